// The player-position check (-HERECHECK) and the fuzz walk (-FUZZWALK): after
// every player tick the region the mover left the player in (HERE) is compared
// with the region the map gives for the player's point.
#pragma once
#include <cstddef>
#include <cstdint>

struct Region;

// Right before and right after the player's tick.
void herecheck_before_step();
void herecheck_after_step();
// The after-step check with the map's answer for the player's point already
// found (null: the map gives none, and the tick is not checked).
void herecheck_after_step_against(const Region* map_region);
// At program exit (registered by the first check): the summary line when the
// check ran and never gave up.
void herecheck_summary_at_exit();
// "#%d %s", "#%d" for an unnamed region, "(none)".
void herecheck_region_label(const Region* region, char* buffer, size_t size);
// Writes the report of a first lost tick.
void herecheck_report_desync(const Region* here, const Region* map_region);
// Appends to the 8192-byte report; appending stops when it is full.
void herecheck_append(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Test hooks: the report text and a reset of the whole check state.
const char* herecheck_report_text();
void herecheck_reset_for_test();
