// One frame of the running game: ticks, game commands and render interpolation.
#pragma once
#include <cstdint>

// Status of the last tick's game-command step; -5 and -6 are abort statuses.
extern int32_t eng_frame_status;

void eng_frame();
// Clears the frame state that the option defaults reset (the FLIC-playing
// flag and the last game-command status).
void eng_clear_frame_state();
