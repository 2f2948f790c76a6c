// Feeds arbitrary edge sets to the triangulation: the first byte picks small
// coordinates on a grid (shared points, crossings, holes) or any i32 values;
// every path must end, and every triangle must index the vertices it was given.
// Floors whose edges run along the axes and diagonals are checked exactly
// too: the triangles cover the points inside an odd number of the contours
// once and nothing else, unless edges cross off whole coordinates.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render_gl/tests/exact_cover.h"
#include "render_gl/triangulate.h"

namespace {

void check_mesh(const PolySet& set, int result) {
  if (result < 0) return;
  if (result != set.triangle_count) std::abort();
  for (int32_t i = 0; i < set.triangle_count * 3; ++i)
    if (set.triangles[i] < 0 || set.triangles[i] >= set.vertex_count) std::abort();
}

// Whether every edge runs along an axis or a diagonal: then the slabs' sides
// meet the edges at whole coordinates, and only crossings can be moved.
bool on_the_grid(const std::vector<FloorRing>& rings) {
  for (const FloorRing& r : rings)
    for (size_t i = 0; i < r.size(); ++i) {
      int64_t dx = int64_t(r[(i + 1) % r.size()].x) - r[i].x, dy = int64_t(r[(i + 1) % r.size()].y) - r[i].y;
      if (dx != 0 && dy != 0 && dx != dy && dx != -dy) return false;
    }
  return true;
}

// The floor of such contours covered exactly, unless they cross off whole
// coordinates.
void check_cover(const PolySet& set, const std::vector<FloorRing>& rings, int result) {
  if (result < 0 || !on_the_grid(rings)) return;
  std::string fault = exact_cover::fault(set, rings);
  if (fault.empty() || fault == exact_cover::kCrossingOffWhole) return;
  std::fprintf(stderr, "%s\n", fault.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  bool wide = data[0] & 1;
  int axis = int(data[0] >> 1) % 3 - 1;
  ++data, --size;
  std::vector<TriEdge> edges;
  size_t per_edge = wide ? 16 : 4;
  for (size_t at = 0; at + per_edge <= size && edges.size() < 96; at += per_edge) {
    if (wide) {
      int32_t v[4];
      std::memcpy(v, data + at, sizeof v);
      edges.push_back({v[0], v[1], v[2], v[3]});
    } else {
      edges.push_back({data[at] % 16, data[at + 1] % 16, data[at + 2] % 16, data[at + 3] % 16});
    }
  }
  PolySet set{};
  int contours = tri_build_contours(edges.data(), int32_t(edges.size()), &set);
  if (contours > 0) {
    std::vector<FloorRing> rings;
    for (int32_t i = 0; i < set.contour_count; ++i) {
      if (set.contours[i].count < 3) std::abort();
      rings.emplace_back(set.contours[i].points, set.contours[i].points + set.contours[i].count);
    }
    int result = tri_ear_clip(&set);
    check_mesh(set, result);
    check_cover(set, rings, result);
    check_mesh(set, result = tri_special(&set, axis));
    check_cover(set, rings, result);
    check_mesh(set, result = tri_slabs_y(&set));
    check_cover(set, rings, result);
  }
  tri_polyset_free(&set);
  return 0;
}
