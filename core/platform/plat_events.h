// Window events: the pump that the main loop runs before each frame.
#pragma once

// Handles every pending event; gives the number handled.
int plat_pump_events();
