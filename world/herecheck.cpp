/*
 * Checks after a player step that world_player_region agrees with the region the map gives for the
 * player's position. herecheck_before_step records where the step starts and, with a fuzz seed,
 * sets pseudo-random player speeds; herecheck_after_step then looks up the region and compares.
 * The first disagreement is written into a buffer, which goes to stderr only if the disagreement
 * lasts for the threshold of steps. All calls share one static state, so the before call must
 * precede the after call of the same step.
 */
#include "world/herecheck.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/fixcell.h"
#include "core/options.h"
#include "script/base/skill_cells.h"
#include "world/records/heights.h"
#include "world/records/world.h"

namespace {

constexpr int kReportSize = 8192;
// Reaches this far to either side of the player, so the tested square is 16 units wide.
constexpr Fixed kNearSquare = 8192;  // 8 units around the player

struct CheckState {
  uint32_t steps;
  // Steps compared, changes of the region found by the map, and disagreements that ended before
  // the threshold.
  int32_t checked, crossings, settled;
  // Compared by address and not followed, unlike before_region, whose name and index go into the
  // report.
  const Region* last_found;
  bool has_last_found;
  // Length of the present run of disagreeing steps; 0 while both agree.
  int32_t lost;
  // Set once a lasting disagreement is printed; it ends the checking and silences the exit
  // summary.
  bool finished;
  bool exit_registered;
  Fixed before_x, before_y, before_z;
  const Region* before_region;
  char report[kReportSize];
  size_t report_length;
  uint32_t fuzz_word;
  bool fuzz_started;
  int32_t fuzz_countdown;
  Fixed fuzz_vx, fuzz_vy, fuzz_vrot;
};
CheckState state{};

// Zero maps to zero and a nonzero word never becomes zero, so a nonzero seed keeps the sequence
// alive. Equal seeds repeat the same walk.
uint32_t xorshift32(uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

void fuzz_walk_step() {
  if (!state.fuzz_started) {
    state.fuzz_word = opt.fuzz_walk_seed;
    state.fuzz_started = true;
  }
  // The countdown starts at 0, so the first step picks a motion at once. A new countdown of 4 to
  // 63 holds the motion for that many steps, the picking step included.
  if (--state.fuzz_countdown <= 0) {
    uint32_t s1 = xorshift32(state.fuzz_word);
    uint32_t s2 = xorshift32(s1);
    uint32_t s3 = xorshift32(s2);
    uint32_t s4 = xorshift32(s3);
    // One value in eight of the low bits makes the player stand, though it may still turn.
    if ((s2 & 7) == 0) {
      state.fuzz_vx = state.fuzz_vy = 0;
    } else {
      // m caps the speed at 0 to 3072, and both components fall within -m..m: for m = 100 the
      // remainder by 201 is 0..200, less 100.
      int64_t m = s1 % 3073;
      state.fuzz_vx = static_cast<Fixed>(static_cast<int64_t>(s3 % (2 * m + 1)) - m);
      state.fuzz_vy = static_cast<Fixed>(static_cast<int64_t>(s4 % (2 * m + 1)) - m);
    }
    uint32_t s5 = xorshift32(s4);
    state.fuzz_vrot = static_cast<Fixed>(s5 % 401) - 200;
    uint32_t s6 = xorshift32(s5);
    state.fuzz_word = s6;
    state.fuzz_countdown = static_cast<int32_t>(s6 % 60) + 4;
  }
  // Written at every step, so a speed changed elsewhere in between does not last.
  fix_cell_set(vm_skill_player_vx, state.fuzz_vx);
  fix_cell_set(vm_skill_player_vy, state.fuzz_vy);
  fix_cell_set(vm_skill_player_vrot, state.fuzz_vrot);
}


// Tests whether the wall's bounding box meets the square around the player, so a long diagonal
// wall can count as near while passing farther off. Both vertices must exist, and 64-bit sums keep
// the square from overflowing at the edge of the range.
bool wall_near(const WorldObject* w, Fixed px, Fixed py) {
  int64_t x1 = w->vertex1->x, x2 = w->vertex2->x, y1 = w->vertex1->y, y2 = w->vertex2->y;
  int64_t lo_x = x1 < x2 ? x1 : x2, hi_x = x1 < x2 ? x2 : x1;
  int64_t lo_y = y1 < y2 ? y1 : y2, hi_y = y1 < y2 ? y2 : y1;
  return hi_x >= int64_t{px} - kNearSquare && lo_x <= int64_t{px} + kNearSquare &&
         hi_y >= int64_t{py} - kNearSquare && lo_y <= int64_t{py} + kNearSquare;
}

}  // namespace

void herecheck_append(const char* format, ...) {
  if (state.report_length >= kReportSize - 1) return;
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(state.report + state.report_length, kReportSize - state.report_length, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the length the whole text would have had, so a cut text could push the
  // length past the buffer; the clamp below stops that and later appends then do nothing.
  state.report_length += static_cast<size_t>(n);
  if (state.report_length > kReportSize - 1) state.report_length = kReportSize - 1;
}

// A region numbered 12 and named HALL gives "#12 HALL", a nameless one "#12". Text that exceeds
// the buffer is cut.
void herecheck_region_label(const Region* region, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  const char* name = region ? region->name : nullptr;
  if (!region)
    std::snprintf(buffer, size, "(none)");
  else if (name)
    std::snprintf(buffer, size, "#%d %s", region->index, name);
  else
    std::snprintf(buffer, size, "#%d", region->index);
}

// Replaces the former report without printing it, since the disagreement may still settle.
void herecheck_report_desync(const Region* here, const Region* map_region) {
  state.report_length = 0;
  state.report[0] = 0;
  char from[64], here_label[64], map_label[64];
  herecheck_region_label(state.before_region, from, sizeof from);
  herecheck_region_label(here, here_label, sizeof here_label);
  herecheck_region_label(map_region, map_label, sizeof map_label);
  const Fixed x = fix_cell(vm_skill_player_x), y = fix_cell(vm_skill_player_y), z = fix_cell(vm_skill_player_z);
  herecheck_append(
      "herecheck: DESYNC at step %u\n  from (%d, %d, z %d) in %s\n  to   (%d, %d, z %d)  delta (%d, %d)  v (%d, %d)\n"
      "  HERE says %s, the map says %s\n",
      state.steps, state.before_x, state.before_y, state.before_z, from, x, y, z,
      static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(state.before_x)),
      static_cast<int32_t>(static_cast<uint32_t>(y) - static_cast<uint32_t>(state.before_y)),
      fix_cell(vm_skill_player_vx), fix_cell(vm_skill_player_vy), here_label, map_label);
  for (const WorldObject* w = world_objects; w; w = w->next) {
    if (!obj_is_placed_wall(w)) continue;
    // Lists walls near the player and those bordering the region it is said to be in, however far
    // away.
    if (!wall_near(w, x, y) && !(here && (w->left == here || w->region == here))) continue;
    char left[64], right[64];
    herecheck_region_label(w->left, left, sizeof left);
    herecheck_region_label(w->region, right, sizeof right);
    herecheck_append("  wall #%d (%d,%d)-(%d,%d) L %s R %s flags %08x\n", w->number, w->vertex1->x, w->vertex1->y,
                     w->vertex2->x, w->vertex2->y, left, right, w->flags);
  }
}

void herecheck_summary_at_exit() {
  if (opt.herecheck_threshold == 0 || state.finished) return;
  std::fprintf(stderr, "herecheck: ok, %u steps, %d checked, %d crossings, %d settled\n", state.steps, state.checked,
               state.crossings, state.settled);
}

void herecheck_before_step() {
  if (opt.herecheck_threshold == 0 && opt.fuzz_walk_seed == 0) return;
  // A fuzz walk without a threshold would run unchecked, so it gets one of 32.
  if (opt.herecheck_threshold == 0) opt.herecheck_threshold = 32;
  if (!state.exit_registered) {
    state.exit_registered = true;
    std::atexit(herecheck_summary_at_exit);
  }
  ++state.steps;
  if (opt.fuzz_walk_seed != 0) fuzz_walk_step();
  state.before_x = fix_cell(vm_skill_player_x);
  state.before_y = fix_cell(vm_skill_player_y);
  state.before_z = fix_cell(vm_skill_player_z);
  state.before_region = world_player_region;
}

void herecheck_after_step() {
  // Leaves before the map lookup when its result would not be used.
  if (opt.herecheck_threshold == 0 || state.finished || !world_player_region) return;
  herecheck_after_step_against(world_region_at_point(fix_cell(vm_skill_player_x), fix_cell(vm_skill_player_y)));
}

void herecheck_after_step_against(const Region* found) {
  if (opt.herecheck_threshold == 0 || state.finished) return;
  const Region* here = world_player_region;
  if (!here) return;
  const Fixed x = fix_cell(vm_skill_player_x), y = fix_cell(vm_skill_player_y);
  // A point where the map finds no region is not counted and leaves a run of disagreement as it
  // stands.
  if (!found) return;
  ++state.checked;
  if (!state.has_last_found || found != state.last_found) {
    if (state.has_last_found) ++state.crossings;
    state.last_found = found;
    state.has_last_found = true;
  }
  // The player may stand in a lower part of a stack, so the found region is compared with the head
  // of that stack.
  const Region* head = world_stack_head(here);
  if (found == head) {
    if (state.lost > 0) ++state.settled;
    state.lost = 0;
    return;
  }
  // Written at the first disagreeing step alone, while the recorded start still shows the move
  // that caused it. With a threshold of 32, a run of 31 steps can still settle and the 32nd prints
  // the report.
  if (++state.lost == 1) herecheck_report_desync(here, found);
  if (state.lost >= opt.herecheck_threshold) {
    state.finished = true;
    char label[64];
    herecheck_region_label(here, label, sizeof label);
    std::fputs(state.report, stderr);
    std::fprintf(stderr, "  still lost %d steps later, at (%d, %d) in %s\n", opt.herecheck_threshold, x, y, label);
  }
}

// Points into the shared buffer: the text changes with the next report and is empty after a reset.
const char* herecheck_report_text() { return state.report; }

void herecheck_reset_for_test() {
  // The exit handler stays registered through a reset; forgetting that would register it again and
  // print the summary twice.
  bool registered = state.exit_registered;
  state = CheckState{};
  state.exit_registered = registered;
}
