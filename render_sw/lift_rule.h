// The slope rule of lifted floors and ceilings (world_slope_offset_at) read
// through a stack's index of its walls in strips (WorldSlopeIndex), for the
// many points a view asks for along its columns' rays: the same walls, the
// same order among equals and the same roundings, with the divisions of
// small values done through the floating-point unit, which gives the same
// truncated quotients there, and the walls that run along x or keep one
// height read without any.
#pragma once
#include <cstdint>
#include <vector>

#include "core/types.h"

struct WorldSlopeIndex;
struct WorldObject;

// The lift of the index's stack at the map point: world_slope_offset_at for
// a lifted region of that stack.
Fixed sw_lift_rule_at(const WorldSlopeIndex& index, Fixed x, Fixed y);

// The walls of a stack's index again, in slabs between the x where a wall
// begins or ends to straddle: every wall of a slab straddles each x of it,
// so that a look-up reads no wall that does not, sorted along y as the
// index sorts its strips. Kept while the index's walls and their ends stay
// as they were; where the slabs would hold more than eight times the walls,
// the look-up reads the index's strips instead.
struct SwLiftTable {
  // The index it was built from, as that index was built.
  const WorldSlopeIndex* index = nullptr;
  uint32_t index_builds = 0;
  bool built = false, slabs = false;
  std::vector<int64_t> bounds;   // slab i: x from bounds[i] to bounds[i + 1] - 1
  std::vector<uint32_t> starts;  // slab i's walls: entries[starts[i] .. starts[i + 1])
  struct Entry {
    int64_t low;  // the least y of its line over the slab
    uint32_t order;
    Fixed x1, y1, x2, y2, z1, z2;  // its ends, as the index was built from them
  };
  std::vector<Entry> entries;
  std::vector<int64_t> spread;  // slab i: the most a line's y varies over it
  // Slab i: whether its walls all keep height 0 along their length (the
  // lift there is 0 throughout).
  std::vector<uint8_t> level;
  // The slab at or before x: bucket (x - bounds[0]) >> bucket_shift.
  int bucket_shift = 0;
  std::vector<uint32_t> bucket_slab;
};
// Builds the table of the index's walls, or keeps it when built from the
// same index as it stands.
void sw_lift_table_build(SwLiftTable* table, const WorldSlopeIndex& index);
// sw_lift_rule_at through the table.
Fixed sw_lift_table_at(const SwLiftTable& table, const WorldSlopeIndex& index, Fixed x, Fixed y);
