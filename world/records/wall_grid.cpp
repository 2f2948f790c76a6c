// The grids of the walls of each region stack.
#include "world/records/wall_grid.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "script/base/records.h"
#include "world/records/world.h"

namespace {

// A wall whose box spans more cells is tested in every pick.
constexpr int64_t kMostCellsOfAWall = 256;
constexpr int64_t kMostCellsAlongAnAxis = 4096;
constexpr int kFinestShift = 8;  // cells of a quarter unit at the finest
constexpr int kCoarsestShift = 30;
// A stack of fewer objects has no grid: a walk of its lists is as quick as a
// pick, and a level of ten thousand small rooms makes no grid for each.
constexpr int kFewestObjectsOfAGrid = 32;

struct Bounds {
  int32_t min_x, min_y, max_x, max_y;
  bool operator==(const Bounds&) const = default;
};

Bounds bounds_of(const WorldObject* w) {
  const Vertex* a = w->vertex1;
  const Vertex* b = w->vertex2;
  return {std::min(a->x, b->x), std::min(a->y, b->y), std::max(a->x, b->x), std::max(a->y, b->y)};
}

struct StackGrid {
  const WorldObject* left_first = nullptr;  // the list heads the grid was built from
  const WorldObject* right_first = nullptr;
  // The left list, then the right list: an object's position is its index here.
  std::vector<WorldObject*> objects;
  uint32_t right_begin = 0;
  // Per position: whether the object is found through the cells, and the box
  // it was filed under.
  std::vector<uint8_t> in_cells;
  std::vector<Bounds> filed;
  uint32_t filed_count = 0;
  // Positions every pick gives, in order.
  std::vector<uint32_t> always;
  // The cells: column-major runs of positions.
  int64_t origin_x = 0, origin_y = 0;
  int shift = 10;
  int64_t columns = 0, rows = 0;
  std::vector<uint32_t> cell_start;
  std::vector<uint32_t> cell_items;
  // Per position: the pick that last collected it.
  std::vector<uint32_t> seen;
  uint32_t stamp = 0;
  // What the walls were last compared at.
  uint32_t checked_place_serial = 0;
  uint64_t checked_moved_serial = 0;
  uint32_t moved = 0;  // filed walls found moved since the cells were made
};

std::unordered_map<const Region*, StackGrid> grids;
uint32_t grids_generation = 0;
// The grid of every wall of world_objects, in list order, and the list it was
// made from. Things stay things, so they are left out of it.
StackGrid world_grid;
bool world_grid_made = false;
uint32_t world_grid_generation = 0;
uint64_t world_grid_list_version = 0;
uint64_t walls_moved_serial = 0;
// Vertices that things or actors stand on: a wall that shares one moves with
// them, so it is tested in every pick.
std::unordered_set<const Vertex*> thing_vertices;

// The pick's output, and what it collects on the way.
std::vector<uint32_t> collected;
std::vector<WorldObject*> picked_left, picked_right;

bool fileable(const WorldObject* o) {
  return obj_is_placed_wall(o) && !thing_vertices.count(o->vertex1) && !thing_vertices.count(o->vertex2);
}

int64_t cell_of(int64_t v, int64_t origin, int shift) { return (v - origin) >> shift; }

// Files every fileable object of the grid's lists in the cells that its box
// covers; the rest are picked always.
void file_objects(StackGrid& g) {
  const size_t n = g.objects.size();
  g.in_cells.assign(n, 0);
  g.filed.assign(n, Bounds{});
  g.always.clear();
  g.filed_count = 0;
  g.moved = 0;
  int64_t min_x = INT64_MAX, min_y = INT64_MAX, max_x = INT64_MIN, max_y = INT64_MIN;
  for (size_t i = 0; i < n; ++i) {
    const WorldObject* o = g.objects[i];
    if (!fileable(o)) continue;
    Bounds b = bounds_of(o);
    g.filed[i] = b;
    g.in_cells[i] = 1;
    ++g.filed_count;
    min_x = std::min<int64_t>(min_x, b.min_x), min_y = std::min<int64_t>(min_y, b.min_y);
    max_x = std::max<int64_t>(max_x, b.max_x), max_y = std::max<int64_t>(max_y, b.max_y);
  }
  g.columns = g.rows = 0;
  g.cell_start.clear();
  g.cell_items.clear();
  if (g.filed_count > 0) {
    // Cells of about the area each wall has to itself, a power of two in size.
    double area = (double(max_x - min_x) + 1024.0) * (double(max_y - min_y) + 1024.0);
    double side = std::sqrt(area / g.filed_count);
    int shift = kFinestShift;
    while (shift < kCoarsestShift && double(int64_t{1} << shift) < side) ++shift;
    auto span = [&](int64_t lo, int64_t hi, int s) { return ((hi - lo) >> s) + 1; };
    while (shift < kCoarsestShift &&
           (span(min_x, max_x, shift) > kMostCellsAlongAnAxis || span(min_y, max_y, shift) > kMostCellsAlongAnAxis ||
            span(min_x, max_x, shift) * span(min_y, max_y, shift) > 4 * int64_t(g.filed_count) + 64))
      ++shift;
    g.shift = shift;
    g.origin_x = min_x;
    g.origin_y = min_y;
    g.columns = span(min_x, max_x, shift);
    g.rows = span(min_y, max_y, shift);
    g.cell_start.assign(size_t(g.columns * g.rows + 1), 0);
  }
  // Counted first, then placed: each cell's positions in list order.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < n; ++i) {
      if (!g.in_cells[i]) {
        if (pass == 0) g.always.push_back(uint32_t(i));
        continue;
      }
      const Bounds& b = g.filed[i];
      int64_t c0 = cell_of(b.min_x, g.origin_x, g.shift), c1 = cell_of(b.max_x, g.origin_x, g.shift);
      int64_t r0 = cell_of(b.min_y, g.origin_y, g.shift), r1 = cell_of(b.max_y, g.origin_y, g.shift);
      if ((c1 - c0 + 1) * (r1 - r0 + 1) > kMostCellsOfAWall) {
        if (pass == 0) {
          g.in_cells[i] = 0;
          --g.filed_count;
          g.always.push_back(uint32_t(i));
        }
        continue;
      }
      for (int64_t c = c0; c <= c1; ++c)
        for (int64_t r = r0; r <= r1; ++r) {
          uint32_t& slot = g.cell_start[size_t(c * g.rows + r + (pass == 0 ? 1 : 0))];
          if (pass == 0) ++slot;
          else g.cell_items[slot++] = uint32_t(i);
        }
    }
    if (pass == 0) {
      for (size_t k = 1; k < g.cell_start.size(); ++k) g.cell_start[k] += g.cell_start[k - 1];
      g.cell_items.assign(g.cell_start.empty() ? 0 : g.cell_start.back(), 0);
    }
  }
  // The second pass moved each start to the next cell's; back by one cell.
  if (!g.cell_start.empty()) {
    for (size_t k = g.cell_start.size() - 1; k > 0; --k) g.cell_start[k] = g.cell_start[k - 1];
    g.cell_start[0] = 0;
  }
}

void build_grid(const Region* head, StackGrid& g) {
  g.left_first = head->left_list;
  g.right_first = head->right_list;
  g.objects.clear();
  for (WorldObject* o = head->left_list; o; o = o->left_link) g.objects.push_back(o);
  g.right_begin = uint32_t(g.objects.size());
  for (WorldObject* o = head->right_list; o; o = o->right_link) g.objects.push_back(o);
  g.seen.assign(g.objects.size(), 0);
  g.stamp = 0;
  file_objects(g);
  g.checked_place_serial = vm_place_serial;
  g.checked_moved_serial = walls_moved_serial;
}

void build_world_grid() {
  StackGrid& g = world_grid;
  g.left_first = g.right_first = world_objects;
  g.objects.clear();
  for (WorldObject* o = world_objects; o; o = o->next) {
    if (o->flags & OBJ_THING) thing_vertices.insert(o->vertex1);
    else g.objects.push_back(o);
  }
  g.right_begin = uint32_t(g.objects.size());
  g.seen.assign(g.objects.size(), 0);
  g.stamp = 0;
  file_objects(g);
  g.checked_place_serial = vm_place_serial;
  g.checked_moved_serial = walls_moved_serial;
  world_grid_made = true;
  world_grid_generation = world_generation;
  world_grid_list_version = obj_object_list_version();
}

// Compares the filed walls with where they stand now; a wall that moved is
// picked always from here on, and many moved walls make new cells.
void check_walls(StackGrid& g) {
  std::vector<uint32_t> moved;
  for (size_t i = 0; i < g.objects.size(); ++i) {
    if (!g.in_cells[i]) continue;
    const WorldObject* o = g.objects[i];
    if (obj_is_placed_wall(o) && bounds_of(o) == g.filed[i]) continue;
    g.in_cells[i] = 0;
    moved.push_back(uint32_t(i));
  }
  g.checked_place_serial = vm_place_serial;
  g.checked_moved_serial = walls_moved_serial;
  if (moved.empty()) return;
  g.moved += uint32_t(moved.size());
  if (g.moved > g.filed_count / 8 + 16) {
    file_objects(g);
    return;
  }
  std::vector<uint32_t> merged;
  merged.reserve(g.always.size() + moved.size());
  std::merge(g.always.begin(), g.always.end(), moved.begin(), moved.end(), std::back_inserter(merged));
  g.always.swap(merged);
}

// The grid of the stack head (null: of the world's walls), its walls compared
// again when scripts may have moved them; null when the caller must walk the
// lists.
StackGrid* usable_grid(const Region* head) {
  StackGrid* g = nullptr;
  if (head) {
    if (grids_generation != world_generation || grids.empty()) return nullptr;
    auto found = grids.find(head);
    if (found == grids.end()) return nullptr;
    g = &found->second;
    if (head->left_list != g->left_first || head->right_list != g->right_first) return nullptr;
  } else {
    if (!world_grid_made || world_grid_generation != world_generation || world_grid.left_first != world_objects ||
        world_grid_list_version != obj_object_list_version())
      build_world_grid();
    g = &world_grid;
  }
  if (vm_placing_runs() > 0 || g->checked_place_serial != vm_place_serial ||
      g->checked_moved_serial != walls_moved_serial)
    check_walls(*g);
  return g;
}

// The nearest walls on both sides of the point while the grid's positions are
// visited in any order: the best by offset, then by position.
struct Around {
  WallLine line;
  int32_t x0, y0;
  int64_t split;
  WallOffset offset;
  WallsAround found;
  bool has_greater = false, has_lesser = false;
  uint32_t greater_at = 0, lesser_at = 0;

  void consider(const WorldObject* w, uint32_t at) {
    if (!obj_is_placed_wall(w)) return;
    int64_t a = line == WallLine::AlongY ? int64_t(w->vertex1->x) - x0 : int64_t(w->vertex1->y) - y0;
    int64_t b = line == WallLine::AlongY ? int64_t(w->vertex2->x) - x0 : int64_t(w->vertex2->y) - y0;
    if ((a < 0) == (b < 0)) return;
    int64_t d = offset(w, x0, y0);
    if (d > split) {
      if (!has_greater || d < found.greater_offset || (d == found.greater_offset && at < greater_at))
        has_greater = true, found.greater = w, found.greater_offset = d, greater_at = at;
    } else if (!has_lesser || d > found.lesser_offset || (d == found.lesser_offset && at < lesser_at)) {
      has_lesser = true, found.lesser = w, found.lesser_offset = d, lesser_at = at;
    }
  }
};

// How far an offset may lie outside the span of its wall's ends (rounding).
constexpr int64_t kOffsetSlack = 1024;

void walls_around_in_grid(const StackGrid& g, Around& around) {
  for (uint32_t i : g.always) around.consider(g.objects[i], i);
  if (g.columns == 0) return;
  const bool along_y = around.line == WallLine::AlongY;
  // Across the line: the one column (or row) of cells it runs in; along it,
  // the cells outward from the point's.
  const int64_t across = along_y ? cell_of(around.x0, g.origin_x, g.shift) : cell_of(around.y0, g.origin_y, g.shift);
  const int64_t across_count = along_y ? g.columns : g.rows;
  if (across < 0 || across >= across_count) return;
  const int64_t count = along_y ? g.rows : g.columns;
  const int64_t origin = along_y ? g.origin_y : g.origin_x;
  const int64_t point = along_y ? around.y0 : around.x0;
  auto visit = [&](int64_t k) {
    size_t cell = size_t(along_y ? across * g.rows + k : k * g.rows + across);
    for (uint32_t j = g.cell_start[cell]; j < g.cell_start[cell + 1]; ++j) {
      uint32_t i = g.cell_items[j];
      if (g.in_cells[i]) around.consider(g.objects[i], i);
    }
  };
  const int64_t start = std::clamp<int64_t>(cell_of(point, origin, g.shift), 0, count - 1);
  visit(start);
  // A wall first met in cell k lies wholly beyond the cell's near edge, and
  // so does its offset but for the slack.
  for (int64_t k = start + 1; k < count; ++k) {
    int64_t nearest = origin + (k << g.shift) - point - kOffsetSlack;
    if (around.has_greater && nearest > around.found.greater_offset) break;
    visit(k);
  }
  for (int64_t k = start - 1; k >= 0; --k) {
    int64_t nearest = origin + ((k + 1) << g.shift) - 1 - point + kOffsetSlack;
    if (around.has_lesser && nearest < around.found.lesser_offset) break;
    visit(k);
  }
}

}  // namespace

WallsAround move_grid_walls_around(const Region* head, WallLine line, int32_t x0, int32_t y0, int64_t split,
                                   WallOffset offset) {
  Around around{line, x0, y0, split, offset, {}};
  if (StackGrid* g = usable_grid(head)) {
    walls_around_in_grid(*g, around);
  } else if (head) {
    uint32_t at = 0;
    for (const WorldObject* o = head->left_list; o; o = o->left_link) around.consider(o, at++);
    for (const WorldObject* o = head->right_list; o; o = o->right_link) around.consider(o, at++);
  } else {
    uint32_t at = 0;
    for (const WorldObject* o = world_objects; o; o = o->next) around.consider(o, at++);
  }
  return around.found;
}

void move_grid_clear() {
  grids.clear();
  thing_vertices.clear();
  world_grid = StackGrid{};
  world_grid_made = false;
}

void move_grid_build() {
  move_grid_clear();
  grids_generation = world_generation;
  for (const WorldObject* o = world_objects; o; o = o->next)
    if (o->flags & OBJ_THING) thing_vertices.insert(o->vertex1);
  for (int i = 0; i < WORLD_MAX_ACTORS && world_actors[i]; ++i) thing_vertices.insert(world_actors[i]->vertex1);
  for (const Region* r = world_regions; r; r = r->next) {
    if (r->top != r) continue;
    int objects = 0;
    for (const WorldObject* o = r->left_list; o && objects < kFewestObjectsOfAGrid; o = o->left_link) ++objects;
    for (const WorldObject* o = r->right_list; o && objects < kFewestObjectsOfAGrid; o = o->right_link) ++objects;
    if (objects < kFewestObjectsOfAGrid) continue;
    build_grid(r, grids[r]);
  }
}

void move_grid_walls_moved() { ++walls_moved_serial; }

bool move_grid_pick(const Region* head, int64_t x, int64_t y, int64_t h, MoveGridPick* out) {
  if (!head) return false;
  StackGrid* grid = usable_grid(head);
  if (!grid) return false;
  StackGrid& g = *grid;
  if (h < 0) h = 0;
  collected.clear();
  if (g.columns > 0) {
    int64_t c0 = std::max<int64_t>(0, cell_of(x - h, g.origin_x, g.shift));
    int64_t c1 = std::min<int64_t>(g.columns - 1, cell_of(x + h, g.origin_x, g.shift));
    int64_t r0 = std::max<int64_t>(0, cell_of(y - h, g.origin_y, g.shift));
    int64_t r1 = std::min<int64_t>(g.rows - 1, cell_of(y + h, g.origin_y, g.shift));
    if (c0 <= c1 && r0 <= r1) {
      // A box over a good part of the cells gains nothing on the lists' walk.
      if ((c1 - c0 + 1) * (r1 - r0 + 1) > std::max<int64_t>(64, g.columns * g.rows / 4)) return false;
      if (++g.stamp == 0) {
        std::fill(g.seen.begin(), g.seen.end(), 0);
        g.stamp = 1;
      }
      for (int64_t c = c0; c <= c1; ++c)
        for (int64_t r = r0; r <= r1; ++r) {
          size_t cell = size_t(c * g.rows + r);
          for (uint32_t k = g.cell_start[cell]; k < g.cell_start[cell + 1]; ++k) {
            uint32_t i = g.cell_items[k];
            if (g.seen[i] == g.stamp || !g.in_cells[i]) continue;
            g.seen[i] = g.stamp;
            collected.push_back(i);
          }
        }
      std::sort(collected.begin(), collected.end());
    }
  }
  picked_left.clear();
  picked_right.clear();
  auto take = [&](uint32_t i) { (i < g.right_begin ? picked_left : picked_right).push_back(g.objects[i]); };
  size_t a = 0, b = 0;
  while (a < collected.size() || b < g.always.size()) {
    if (b == g.always.size() || (a < collected.size() && collected[a] < g.always[b])) take(collected[a++]);
    else take(g.always[b++]);
  }
  out->left = picked_left;
  out->right = picked_right;
  return true;
}
