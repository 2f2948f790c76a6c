// The player-position check (-HERECHECK) and the fuzz walk (-FUZZWALK).
#pragma once

// Right before and right after the player's tick.
void herecheck_before_step();
void herecheck_after_step();
