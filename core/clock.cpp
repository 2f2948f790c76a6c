// Placeholder: stands for the game clock and the demo tape until they are built.
#include "core/clock.h"

namespace {
uint32_t rng_state = 1;
int mode = TAPE_OFF;
}  // namespace

void clock_start(int32_t) {}
void clock_resume() {}

void rng_seed(uint32_t seed) { rng_state = seed; }
int32_t rng_next() {
  rng_state = rng_state * 1103515245u + 12345u;
  return static_cast<int32_t>((rng_state >> 16) & 0x7FFF);
}

int tape_mode() { return mode; }
int tape_start_record(const char*, int) {
  mode = TAPE_RECORD;
  return 1;
}
int tape_start_replay(const char*, int) {
  mode = TAPE_REPLAY;
  return 1;
}
void tape_read_frame() {}
void tape_write_frame() {}
