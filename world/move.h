// Player and actor movement.
#pragma once

// Once per tick after the game command and the look steps.
void world_tick_player();
