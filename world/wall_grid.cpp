// The grids of the walls of each region stack.
#include "world/wall_grid.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "script/vm.h"
#include "world/world.h"

namespace {

// A wall whose box spans more cells is tested in every pick.
constexpr int64_t kMostCellsOfAWall = 256;
constexpr int64_t kMostCellsAlongAnAxis = 4096;
constexpr int kFinestShift = 8;  // cells of a quarter unit at the finest
constexpr int kCoarsestShift = 30;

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

}  // namespace

void move_grid_clear() {
  grids.clear();
  thing_vertices.clear();
}

void move_grid_build() {
  move_grid_clear();
  grids_generation = world_generation;
  for (const WorldObject* o = world_objects; o; o = o->next)
    if (o->flags & OBJ_THING) thing_vertices.insert(o->vertex1);
  for (int i = 0; i < WORLD_MAX_ACTORS && world_actors[i]; ++i) thing_vertices.insert(world_actors[i]->vertex1);
  for (const Region* r = world_regions; r; r = r->next) {
    if (r->top != r || (!r->left_list && !r->right_list)) continue;
    build_grid(r, grids[r]);
  }
}

void move_grid_walls_moved() { ++walls_moved_serial; }

bool move_grid_pick(const Region* head, int64_t x, int64_t y, int64_t h, MoveGridPick* out) {
  if (!head || grids_generation != world_generation || grids.empty()) return false;
  auto found = grids.find(head);
  if (found == grids.end()) return false;
  StackGrid& g = found->second;
  if (head->left_list != g.left_first || head->right_list != g.right_first) return false;
  if (vm_placing_runs() > 0 || g.checked_place_serial != vm_place_serial || g.checked_moved_serial != walls_moved_serial)
    check_walls(g);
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
