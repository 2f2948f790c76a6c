// Visibility of one view: the vertex transform, the projection of walls and
// things into column ranges, the right-to-left column scan with its
// depth-sorted active list, and the per-column draw records and per-row flat
// spans that the drawers read.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/types.h"

struct Region;
struct Vertex;
struct WorldObject;
struct Texture;
struct TextureFrame;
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
  WallEntry* next;         // start list of its first column, then the active list
  WallEntry* link;         // the view's used-entry list
  DrawRecord* records;     // newest record made from this entry
  WorldObject* object;
  Region* near_region;
  Region* far_region;
  uint32_t kind;
  uint32_t surface;
  int32_t rows[4];         // 22.10 rows at the current column
  int32_t row_steps[4];
  // 22.10 rows of the near region's lifted floor (0) and ceiling (1) where
  // they reach highest (lowest) on the column between where its ray entered
  // that region and the wall: a crest that hides what lies behind the wall
  // above (below) it. INT32_MAX (INT32_MIN) for none.
  int32_t crest[2] = {INT32_MAX, INT32_MIN};
  int32_t scale;           // at the current column
  int32_t scale_step;      // per column step, in 1/1024 of a scale unit
  int32_t scale_end;       // at the last column
  int32_t near_depth, far_depth;
  int32_t start_x, end_x;  // 22.10 column positions of the two ends
  int32_t insert_col;      // column at which the entry joined the active list
  int32_t end_col;         // covers its first column down to, but not including, this one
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

// Pools (allocated by sw_init).
extern WallEntry* sw_entry_pool;
extern WallEntry* sw_entry_next;
extern WallEntry* sw_entry_last;
extern DrawRecord* sw_record_pool;
extern DrawRecord* sw_record_next;
extern DrawRecord* sw_record_last;
extern FlatSpan* sw_span_pool;
extern FlatSpan* sw_span_next;
extern FlatSpan* sw_span_last;
// Per-column heads (screen-width entries) and per-row span heads (screen height).
extern WallEntry** sw_col_start;
extern DrawRecord** sw_col_first;
extern DrawRecord** sw_col_last;
extern FlatSpan** sw_row_first;
extern FlatSpan** sw_row_current;
// The used entries of the view (newest first) and its fill records.
extern WallEntry* sw_entry_list;
extern DrawRecord* sw_fill_list;
// The used entries from the farthest to the nearest, through `nearer`: an
// entry joins it where it joins the active list and keeps its place after it
// leaves, so in every column its records lie behind those of the entries
// after it. Drawn in this order nothing covers what stands in front of it.
extern WallEntry* sw_draw_first;
// Set when a rebuild made the lists above; cleared by sw_free.
extern int sw_lists_valid;

// Scan state.
extern int32_t sw_scan_col, sw_prev_col;
extern WallEntry* sw_active;
extern Region* sw_span_region;
extern int32_t sw_last_scale;

// Allocates the pools for NEXUS and the screen size; 0 when memory ran out.
int sw_lists_alloc(int32_t nexus, int32_t width, int32_t height);
void sw_lists_free();
// Forgets every list built from the pools.
void sw_lists_forget();

size_t sw_flat_pool_size(int32_t nexus, int32_t rows);

// Every vertex in view space from the camera (each view transforms them all).
void sw_transform_vertices(Vertex* head);
void sw_transform_vertex(Vertex* vertex);

void sw_project_walls();
// The frame's distance limits of things and actors: THING_DIST and
// ACTOR_DIST of the camera region's CLIP_DIST (0 without a camera region).
void sw_thing_cut_offs(int64_t* thing, int64_t* actor);
void sw_project_wall(WorldObject* object, Texture* attach);
// The frame a thing's ATTACH texture shows: the one of the thing's side and
// cycle when the two textures have the same SIDES and CYCLES, else its first.
const TextureFrame* sw_attach_frame(const WorldObject* thing);
void sw_scan_columns();
void sw_column_sort();
void sw_build_column(int32_t top, int32_t bottom, Region* region, WallEntry* first);
void sw_region_heights(WallEntry* entry, const WorldObject* object, const Region* near_region,
                       const Region* far_region, int32_t heights[4]);
int sw_clip_slice(WallEntry* entry, const WorldObject* object, const Region* near_region, int32_t heights[4]);

// Where the ray of a view column meets a wall's line: the share num / den of
// the way from its first vertex to its second (den is never 0).
struct SwWallCrossing {
  __int128 num, den;
};
SwWallCrossing sw_wall_crossing(const WorldObject* wall, int32_t column);
// The map point where the ray of a view column meets a wall, kept between
// its ends.
void sw_wall_point_at(const WorldObject* wall, int32_t column, Fixed* x, Fixed* y);
// The lift of a wall at a view column: the world's lift along the wall at
// that point.
int64_t sw_wall_lift_at(const WorldObject* wall, int32_t column);
// The view depth where the ray of a view column meets a wall, kept between
// its ends' depths.
int64_t sw_wall_depth_at(const WorldObject* wall, int32_t column);
// A region's floor (ceiling 0) or ceiling (1) where the ray of a view column
// meets a wall of it: lifted by the wall's lift there.
int64_t sw_part_height_at(const Region* region, int ceiling, const WorldObject* wall, int32_t column);
// A point of a view column's ray on a lifted floor or ceiling: its view
// depth, its map point and the surface's height there.
struct SwPartPoint {
  int64_t depth, z;
  Fixed x, y;
};
// The 22.10 row where the column's ray at a point's depth meets its height;
// the eye's own point lies past the view's bottom (a floor, ceiling 0) or
// top (a ceiling, 1).
int64_t sw_part_row(const SwPartPoint& point, int ceiling);
// Where the ray of a view column entered a region before a record of it: at
// the nearest wall into the region among `before` and the records in front
// of it, or at the eye's own point; the region's floor or ceiling there.
SwPartPoint sw_part_enter(const DrawRecord* before, const Region* region, int ceiling, int32_t column);
// Where the ray of a view column leaves a region through a wall of it; the
// region's floor or ceiling there.
SwPartPoint sw_part_leave(const WorldObject* wall, const Region* region, int ceiling, int32_t column);
// A region's lifted floor or ceiling along the ray of a view column from
// `enter` to `leave`, as the world's rule gives it: the ends of straight
// pieces each within a quarter row of the rule, nearest first, `enter` first
// and `leave` last; their number, 2 to SW_PART_MAX_POINTS.
constexpr int SW_PART_MAX_POINTS = 257;
int sw_part_profile(const Region* region, int ceiling, SwPartPoint enter, SwPartPoint leave,
                    SwPartPoint out[SW_PART_MAX_POINTS]);
// Appends a record of the entry to the scanned column: its kind bits, the
// column's open interval top..bottom and the region walked there (null or
// the abyss: the entry's own region). Null when the pool is full.
DrawRecord* sw_push_record(WallEntry* entry, WorldObject* object, uint32_t kind, int32_t top, int32_t bottom,
                           Region* region);

void sw_rows_reset();
void sw_rows_span(int32_t r0, int32_t r1);
void sw_rows_open(int32_t r0, int32_t r1);
void sw_rows_close(int32_t r0, int32_t r1);
void sw_rows_close_rest(int32_t r0, int32_t r1);
