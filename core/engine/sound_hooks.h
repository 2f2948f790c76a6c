// Connects the sound front-end to the script's skills and SOUND objects.
#pragma once

void eng_connect_sound();
