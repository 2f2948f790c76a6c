// Model picking: the pose's triangles projected like the drawer's, each
// walked into a per-column edge table and tested against the point.
#include "render_sw/pick_model.h"

#include <algorithm>
#include <cstdlib>

#include "world/world.h"

// Answers whether a view pixel touches an object's model by rasterising triangle outlines instead
// of solving edge equations. One table of low and high rows per column is shared by all calls and
// refilled for each triangle that gets that far, so clearing, walking three edges and testing must
// run in that order. The first triangle hit ends the search, so the result says nothing about
// depth.
int32_t pick_edge_low[MODEL_MAX_COLUMNS];
int32_t pick_edge_high[MODEL_MAX_COLUMNS];
int32_t pick_edge_first = 0, pick_edge_last = -1;

namespace {
// Projected corners farther out than this are not walked: such a triangle
// reaches past the eye and a walk would cost its length.
constexpr int64_t kFarPixel = int64_t{1} << 16;
}  // namespace

void pick_edges_clear(int32_t first, int32_t last) {
  pick_edge_first = std::max(first, 0);
  pick_edge_last = std::min(last, MODEL_MAX_COLUMNS - 1);
  for (int32_t c = pick_edge_first; c <= pick_edge_last; ++c) {
    // Low above high marks a column no edge has reached, so every row fails the test there.
    pick_edge_low[c] = INT32_MAX;
    pick_edge_high[c] = INT32_MIN;
  }
}

void pick_walk_edge(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  int64_t dx = std::llabs(int64_t{x1} - x0), dy = -std::llabs(int64_t{y1} - y0);
  int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  // From (0,0) to (2,1), dx is 2, dy is -1 and err starts at 1; the walk visits (0,0), (1,1),
  // (2,1).
  int64_t err = dx + dy;
  int64_t x = x0, y = y0;
  for (;;) {
    if (x >= pick_edge_first && x <= pick_edge_last) {
      int32_t c = static_cast<int32_t>(x), row = static_cast<int32_t>(y);
      pick_edge_low[c] = std::min(pick_edge_low[c], row);
      pick_edge_high[c] = std::max(pick_edge_high[c], row);
    }
    // Tested after recording, so the end pixel counts and a zero-length edge still marks one
    // pixel.
    if (x == x1 && y == y1) break;
    int64_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

int pick_point_in_triangle(int32_t column, int32_t row) {
  if (column < pick_edge_first || column > pick_edge_last) return 0;
  return row >= pick_edge_low[column] && row <= pick_edge_high[column] ? 1 : 0;
}

int pick_model_hit(WorldObject* object, int32_t column, int32_t row) {
  int32_t pose = model_pose_of(object);
  if (pose < 0) return 0;
  // A failed transform counts as a miss.
  if (!model_transform_current(object, pose) && !model_transform_frame(object, pose)) return 0;
  const Model* m = object->texture->title_model;
  const ModelFrame& f = m->poses[pose];
  int32_t examined = std::min<int32_t>(f.triangle_count, MODEL_MAX_DRAWN);
  for (int32_t i = 0; i < examined; ++i) {
    const ModelTriangle& t = f.triangles[i];
    bool front = true;
    // One corner at depth 512 or nearer drops the whole triangle; nothing is cut here.
    for (uint16_t k : t.index) front = front && f.vertices[k].view_depth > 512;
    if (!front) continue;
    int32_t px[3], py[3];
    bool near = true;
    for (int k = 0; k < 3; ++k) {
      ModelScreenPoint p = model_project_vertex(f.vertices[t.index[k]]);
      int64_t x = p.x >> 10, y = p.row >> 10;
      near = near && x > -kFarPixel && x < kFarPixel && y > -kFarPixel && y < kFarPixel;
      px[k] = static_cast<int32_t>(x);
      py[k] = static_cast<int32_t>(y);
    }
    if (!near) continue;
    int32_t lo = std::min({px[0], px[1], px[2]}), hi = std::max({px[0], px[1], px[2]});
    if (column < lo || column > hi) continue;
    // Rows left by earlier triangles outside lo..hi stay in the table, but the range hides them.
    pick_edges_clear(lo, hi);
    for (int k = 0; k < 3; ++k) pick_walk_edge(px[k], py[k], px[(k + 1) % 3], py[(k + 1) % 3]);
    if (pick_point_in_triangle(column, row)) return 1;
  }
  return 0;
}
