#include "core/engine_state.h"

uint8_t eng_run_state = 0;
int32_t eng_display_flags = 0;
uint8_t eng_stopped = 1;
