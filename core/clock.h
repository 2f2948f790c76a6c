// The game clock, the demo tape and the random generator.
#pragma once
#include <cstdint>

void clock_start(int32_t ms);
void clock_resume();

void rng_seed(uint32_t seed);
int32_t rng_next();

enum TapeMode { TAPE_OFF = 0, TAPE_RECORD = 1, TAPE_REPLAY = 2 };
int tape_mode();
// Start recording or replaying a tape; path null means the default "QSCTape.REC".
int tape_start_record(const char* path, int with_header);
int tape_start_replay(const char* path, int with_header);
void tape_read_frame();
void tape_write_frame();
