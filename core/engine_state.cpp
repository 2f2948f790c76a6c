/*
 * Defines the engine's shared state with its values before start-up.
 */
#include "core/engine_state.h"

uint8_t eng_run_state = 0;
int32_t eng_display_flags = 0;
uint8_t eng_stopped = 1;
int32_t eng_frame_status = 0;
int32_t eng_sound_request = 32;
int32_t eng_music_request = 4;
