// Replays arbitrary bytes as a demo tape: any file must end the replay cleanly.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/clock.h"
#include "core/msg.h"

namespace {
// Carries over from one input to the next, so the clock never runs backward between runs.
uint64_t fake_ms = 0;
uint64_t fake_clock() { return fake_ms += 50; }  // every wait ends quickly
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static char path[64];
  // Built once per process; the process id keeps fuzzers running side by side from overwriting
  // each other's tape.
  if (!path[0]) std::snprintf(path, sizeof path, "/tmp/tape_fuzz_%d.rec", static_cast<int>(getpid()));
  FILE* f = std::fopen(path, "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  clock_set_time_source(fake_clock);
  static uint8_t held[128], pressed[128], any_key, clicks, buttons;
  static int32_t dx, dy, devices;
  tape_bind_input({held, pressed, &any_key, &dx, &dy, &clicks, &buttons, &devices});
  msg_reports_armed = 0;
  rng_seed(1);
  if (tape_start_replay(path, 1) == 0) {
    // The cap ends an input that would keep the replay going; otherwise the loop stops once the
    // mode leaves TAPE_REPLAY.
    for (int n = 0; n < 10000 && tape_mode() == TAPE_REPLAY; ++n) {
      tape_read_frame();
      any_key = 0;
      tape_input_block();
      tape_player_pos();
      for (int k = 0; k < 25; ++k) {
        int32_t v = 0;
        tape_extra_int(&v);
      }
      int32_t a = 0, b = 0, c = 0, t = 0;
      tape_player_vals(&a, &b, &c);
      clock_start(2000);
      tape_sync_time(2000, &t);
    }
  }
  // Also reached when the start failed or the cap left a replay running, and comes before the file
  // is removed.
  tape_stop();
  std::remove(path);
  msg_error_count = 0;
  msg_reset_reports();
  return 0;
}
