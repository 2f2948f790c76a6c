// The records of one view's visible set: a wall or thing projected for the
// view (WallEntry), one drawn slice of a column (DrawRecord), one run of a
// floor or ceiling row (FlatSpan), and the bits they carry.
#pragma once
#include <cstdint>

#include "world/records/wall_order.h"

struct Region;
struct WorldObject;
struct DrawRecord;

// WallEntry and DrawRecord kind bits.
constexpr uint32_t SW_KIND_THING = 0x1;
constexpr uint32_t SW_KIND_TRANSPARENT = 0x4;
constexpr uint32_t SW_KIND_INVISIBLE = 0x40;
constexpr uint32_t SW_KIND_ROWS_VALID = 0x400;
constexpr uint32_t SW_KIND_CLIPPED_THING = 0x4000;
constexpr uint32_t SW_KIND_FILL = 0x8000;           // a record that fills the rows left open
constexpr uint32_t SW_KIND_SLICED = 0x10000;
constexpr uint32_t SW_KIND_NO_OPENING = 0x80000;
constexpr uint32_t SW_KIND_FAR_COPIES = 0x100000;   // copies for the far region's stack follow
constexpr uint32_t SW_KIND_NEAR_COPIES = 0x200000;  // copies for the near region's stack follow
constexpr uint32_t SW_KIND_FAR_LIFT = 0x800000;
constexpr uint32_t SW_KIND_THING_RECORD = 0x1000000;
// One bit, two meanings by the entry's kind: a wall whose first vertex lies
// at the lower column (its texture runs the other way), a thing's entry for
// its ATTACH picture.
constexpr uint32_t SW_KIND_REVERSED = 0x8000000;
constexpr uint32_t SW_KIND_ATTACHED = SW_KIND_REVERSED;
constexpr uint32_t SW_KIND_UPPER = 0x40000000;      // the step down to the far ceiling is visible
constexpr uint32_t SW_KIND_LOWER = 0x80000000;      // the step up to the far floor is visible
constexpr uint32_t SW_RECORD_KIND_MASK = 0x19B8FFFF;
constexpr uint32_t SW_ENTRY_COLLECT = 0xE6460000;

// WallEntry::surface: how the near region's ceiling and floor are drawn.
constexpr uint32_t SW_CEIL_FLAT = 0x20000;
constexpr uint32_t SW_FLOOR_FLAT = 0x40000;
constexpr uint32_t SW_FLOOR_SKY = 0x400000;
constexpr uint32_t SW_CEIL_PART = 0x2000000;
constexpr uint32_t SW_FLOOR_PART = 0x4000000;
constexpr uint32_t SW_CEIL_SKY = 0x20000000;

// Object flag bit of the renderer, cleared with CLIPPED and VISIBLE.
constexpr uint32_t SW_OBJ_MARK = 0x80000000;
// Region flag bit: both ends of a wall of the region lay beyond the cut-off.
constexpr uint32_t SW_REGION_FAR = 0x80;
// Vertex::view_dist of a vertex beyond the cut-off; bits above it are marks of
// the region movers that ask for a full transform.
constexpr uint32_t SW_BEYOND = 0x3FFFFFF;

// Row indexes of WallEntry::rows and DrawRecord::rows.
enum { SW_NEAR_FLOOR = 0, SW_FAR_FLOOR = 1, SW_FAR_CEIL = 2, SW_NEAR_CEIL = 3 };
// A thing's rows: bottom, top, and its region's floor row.
enum { SW_THING_BOTTOM = 0, SW_THING_TOP = 1, SW_THING_FLOOR = 2 };

struct WallEntry {
  // What the column sort reads of each active entry it passes comes first,
  // in one cache line.
  WallEntry* next;         // start list of its first column, then the active list
  WorldObject* object;
  uint32_t kind;
  int32_t scale;           // at the current column
  int32_t scale_step;      // per column step, in 1/1024 of a scale unit
  int32_t insert_col;      // column at which the entry joined the active list
  int32_t end_col;         // covers its first column down to, but not including, this one
  int32_t near_depth, far_depth;
  // A wall's ends and the camera's side of them, taken when it is projected,
  // so that ordering it against the other walls reads no object or vertex.
  WallEnds line;
  bool far_wall;           // the wall's FAR flag, taken with its ends
  WallEntry* link;         // the view's used-entry list
  DrawRecord* records;     // newest record made from this entry
  Region* near_region;
  Region* far_region;
  uint32_t surface;
  int32_t rows[4];         // 22.10 rows at the current column
  int32_t row_steps[4];
  // 22.10 rows of the near region's lifted floor (0) and ceiling (1) where
  // they reach highest (lowest) on the column between where its ray entered
  // that region and the wall: a crest that hides what lies behind the wall
  // above (below) it. INT32_MAX (INT32_MIN) for none.
  int32_t crest[2] = {INT32_MAX, INT32_MIN};
  int32_t scale_end;       // at the last column
  int32_t start_x, end_x;  // 22.10 column positions of the two ends
  int32_t flat_memo[5];    // open interval and column of the last span emission
  int64_t scale_fine;      // scale x 1024, stepped by scale_step
  int32_t first_col;       // column whose start list holds it
  int32_t stack_copy;      // 1 for a copy made for a stacked region
  WallEntry* nearer;       // drawing order: the next entry toward the eye
  WallEntry* farther;
};

struct DrawRecord {
  DrawRecord* next;        // front to back within the column
  DrawRecord* prev;
  DrawRecord* entry_link;  // previous record of the same entry
  int32_t rows[4];
  int32_t crest[2] = {INT32_MAX, INT32_MIN};  // the entry's crest rows at the column
  int32_t top, bottom;     // open 22.10 interval of the column when it was made
  int32_t scale;
  uint32_t kind;
  int32_t column;
  Region* region;
  Region* far_region;
  WorldObject* object;
  void* model_data;
  WallEntry* entry;
};

struct FlatSpan {
  FlatSpan* next;
  Region* region;          // null in a row's first, empty span
  int32_t first_col;       // right end
  int32_t last_col;        // left end; 0 while an open span still grows
  int32_t mark;            // column of the last confirmation of an open span
};
