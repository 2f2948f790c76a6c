// Polygon triangulation: the order its stages run in (tri_stages.h) and the
// fallbacks between them. Every array lives in tri_alloc memory; a refused
// allocation ends the call with -1 and frees what the call took. Whatever
// needs to look near a place (the contours around a point, the edges along a
// bridge, the vertices in an ear) looks through a grid, so that big floors
// with many holes take time close to linear in their walls.
#include "render_gl/triangulate.h"

#include <algorithm>

#include "render_gl/tri_alloc.h"
#include "render_gl/tri_probe.h"
#include "render_gl/tri_stages.h"

TriPathCounts tri_paths = {};

TriPathCounts tri_path_counts() { return tri_paths; }
void tri_path_counts_reset() { tri_paths = {}; }

namespace {

void free_contours(PolySet* set) {
  for (int32_t i = 0; i < set->contour_count; ++i) tri_free(set->contours[i].points);
  tri_free(set->contours);
  set->contours = nullptr;
  set->contour_count = 0;
}

// Replaces the set's triangles and vertices; the triangle count, or -1 when
// there are none or memory ran out.
int store_mesh(PolySet* set, TriMeshOut* mesh) {
  tri_polyset_free_mesh(set);
  if (mesh->failed || mesh->triangles.empty()) return -1;
  set->triangle_count = int32_t(mesh->triangles.size() / 3);
  set->vertex_count = mesh->vertex_count();
  set->triangles = mesh->triangles.release();
  set->vertices = mesh->vertices.release();
  return set->triangle_count;
}

}  // namespace

void tri_polyset_free_mesh(PolySet* set) {
  tri_free(set->triangles);
  tri_free(set->vertices);
  set->triangles = nullptr;
  set->vertices = nullptr;
  set->triangle_count = 0;
  set->vertex_count = 0;
}

void tri_polyset_free(PolySet* set) {
  free_contours(set);
  tri_polyset_free_mesh(set);
}

TriWide tri_contour_area2(const TriPoint* points, int32_t count) {
  TriWide sum = 0;
  for (int32_t i = 0; i < count; ++i) {
    TriPoint a = points[i], b = points[(i + 1) % count];
    sum += TriWide(a.x) * b.y - TriWide(b.x) * a.y;
  }
  return sum;
}

namespace {

// The holes of each outer contour, in their order or sorted by their
// smallest x (equal ones keep their order): `first` has contour count + 1
// offsets into `holes`.
struct HoleLists {
  TriArray<int32_t> first, holes;
};

int32_t min_x(const Contour& c) {
  int32_t m = c.points[0].x;
  for (int32_t i = 1; i < c.count; ++i) m = std::min(m, c.points[i].x);
  return m;
}

bool list_holes(const PolySet* set, const TriArray<int32_t>& parent, bool by_min_x, HoleLists* out) {
  size_t n = size_t(set->contour_count);
  if (!out->first.resize(n + 1)) return false;
  for (size_t i = 0; i < n; ++i)
    if (set->contours[i].hole && parent[i] >= 0) ++out->first[size_t(parent[i]) + 1];
  for (size_t i = 0; i < n; ++i) out->first[i + 1] += out->first[i];
  TriArray<int32_t> fill;
  if (!out->holes.resize(size_t(out->first[n])) || !fill.append(out->first.data(), n)) return false;
  for (size_t i = 0; i < n; ++i)
    if (set->contours[i].hole && parent[i] >= 0) out->holes[size_t(fill[size_t(parent[i])]++)] = int32_t(i);
  for (size_t i = 0; i < n && by_min_x; ++i)
    std::stable_sort(out->holes.begin() + out->first[i], out->holes.begin() + out->first[i + 1],
                     [&](int32_t a, int32_t b) { return min_x(set->contours[a]) < min_x(set->contours[b]); });
  return true;
}

// One outer contour with its holes into mesh: by ear clipping, or when a
// hole cannot be joined or a piece neither clipped nor cut, by slabs of the
// whole group. 1, 0 when even the slabs are refused, -1 when memory runs out.
int triangulate_group(const PolySet* set, int32_t outer, const int32_t* holes, size_t hole_count, TriMeshOut* mesh) {
  TriGroupRings rings;
  TriArray<TriPoint> poly;
  if (!tri_build_group(set, outer, holes, hole_count, &rings)) return -1;
  TriMeshOut::Mark mark = mesh->mark();
  int joined = tri_join_holes(rings, &poly);
  if (joined < 0) return -1;
  if (joined > 0) {
    int32_t base = mesh->vertex_count();
    for (TriPoint p : poly) mesh->add_vertex(p);
    if (mesh->failed) return -1;
    int clipped = tri_clip_ears(poly, base, mesh);
    if (clipped != 0) return mesh->failed ? -1 : clipped;
    mesh->rollback(mark);
  }
  TriArray<TriRingView> views;
  for (int32_t r = 0; r < rings.ring_count(); ++r)
    if (!views.push(rings.view(r))) return -1;
  int slabbed = tri_slab_group(views.data(), views.size(), mesh);
  if (slabbed > 0) ++tri_paths.group_slabs;
  return slabbed == kTriSlabMemory ? -1 : slabbed < 0 ? 0 : 1;
}

// Ear clipping of every outer contour into mesh: 1, 0 when abandoned, 2
// when the rays' budget runs out, -1 when memory runs out.
int ear_clip_all(PolySet* set, TriContourRays* rays, TriMeshOut* mesh) {
  TriArray<int32_t> parent;
  HoleLists lists;
  if (!tri_find_parents(set, rays, &parent)) return rays->budget.spent() ? 2 : -1;
  if (!list_holes(set, parent, true, &lists)) return -1;
  rays->release();
  for (int32_t i = 0; i < set->contour_count; ++i) {
    if (set->contours[i].hole) continue;
    const int32_t* holes = lists.holes.data() + lists.first[size_t(i)];
    int done = triangulate_group(set, i, holes, size_t(lists.first[size_t(i) + 1] - lists.first[size_t(i)]), mesh);
    if (done <= 0) return done;
  }
  return 1;
}

// What an exact cut of a floor of `walls` walls may take: the crossings it
// may cut at, and the grid entries its probe rays may pass. A floor that
// would take more is drawn in strips.
constexpr int64_t kCrossingsFree = 16384;
constexpr int64_t kWallsPerCrossing = 4;
constexpr int64_t kRayEntriesFree = int64_t(1) << 22;
constexpr int64_t kRayEntriesPerWall = 256;

int64_t wall_count(const PolySet* set) {
  int64_t walls = 0;
  for (int32_t i = 0; i < set->contour_count; ++i) walls += set->contours[i].count;
  return walls;
}

// The contours a floor is cut from: the set's own, or those remade from
// them by the even-odd rule where they touch inside an edge, run along one
// another, cross or meet at two points (holes marked and turned as
// orientation leaves them).
struct FloorContours {
  PolySet sub{};
  PolySet* use = nullptr;
  FloorContours() = default;
  FloorContours(const FloorContours&) = delete;
  FloorContours& operator=(const FloorContours&) = delete;
  ~FloorContours() { tri_polyset_free(&sub); }

  // 1 when `use` is ready, 0 when no floor is left, 2 when the floor is
  // left to strips, -1 when memory runs out.
  int take(PolySet* set, TriRayBudget* budget) {
    int64_t crossings = kCrossingsFree + wall_count(set) / kWallsPerCrossing;
    int remade = tri_remake_even_odd(set, &sub, crossings, budget);
    if (remade < 0) return -1;
    if (remade == 2) return 0;
    if (remade == 3) return 2;
    if (remade == 1) {
      tri_orient_by_turn(&sub);
      ++tri_paths.even_odd_remakes;
    }
    use = remade == 1 ? &sub : set;
    return 1;
  }
  bool remade() const { return use == &sub; }
};

// Slabs over all the contours into mesh, as tri_slab_rings.
int slab_contours(const PolySet* set, int axis, TriMeshOut* mesh) {
  TriArray<TriRingView> rings;
  for (int32_t i = 0; i < set->contour_count; ++i)
    if (!rings.push({set->contours[i].points, set->contours[i].count})) return kTriSlabMemory;
  return tri_slab_rings(rings.data(), rings.size(), axis, mesh);
}

// The floor of all the set's contours in strips, stored: the triangle
// count, or -1 when there are none or memory ran out.
int store_strips(PolySet* set) {
  TriArray<TriRingView> rings;
  for (int32_t i = 0; i < set->contour_count; ++i)
    if (!rings.push({set->contours[i].points, set->contours[i].count})) return -1;
  TriMeshOut mesh;
  if (tri_strip_rings(rings.data(), rings.size(), &mesh) < 0) return -1;
  ++tri_paths.strip_floors;
  return store_mesh(set, &mesh);
}

// The floor cut exactly into mesh from the contours taken (FloorContours),
// the rays' budget as left after taking them: 1, 0 when no floor is left,
// 2 when it is left to strips, -1 when memory runs out.
int exact_floor(PolySet* set, TriContourRays* rays, FloorContours* floor, TriMeshOut* mesh) {
  int clipped;
  if (floor->remade()) {
    TriContourRays sub_rays;
    sub_rays.budget = rays->budget;
    rays->release();
    clipped = sub_rays.build(floor->use) ? ear_clip_all(floor->use, &sub_rays, mesh) : -1;
  } else {
    clipped = ear_clip_all(set, rays, mesh);
  }
  if (clipped != 0) return clipped;
  // Ear clipping given up: the whole floor in slabs, or else in strips.
  TriMeshOut slabs;
  int slabbed = slab_contours(floor->use, 1, &slabs);
  if (slabbed == kTriSlabMemory) return -1;
  if (slabbed < 0) return 2;
  ++tri_paths.floor_slabs;
  mesh->triangles.swap(slabs.triangles);
  mesh->vertices.swap(slabs.vertices);
  return 1;
}

}  // namespace

int tri_ear_clip(PolySet* set) {
  tri_polyset_free_mesh(set);
  TriContourRays rays;
  rays.budget.entries_left = kRayEntriesFree + kRayEntriesPerWall * wall_count(set);
  bool indexed = rays.build(set);
  // Whether the floor must be remade by the even-odd rule does not depend
  // on which way its contours run, so it is told first, with the budget
  // that finding the contours' holders leaves: a floor that need not be
  // remade has nested contours, whose holders are found from one another.
  FloorContours floor;
  TriRayBudget after_taking;
  int taken = -2;  // not taken yet
  if (indexed) {
    int64_t holders = rays.holder_entries(set);
    if (holders <= rays.budget.entries_left) {
      after_taking.entries_left = rays.budget.entries_left - holders;
      taken = floor.take(set, &after_taking);
      rays.nested = taken == 1 && !floor.remade();
    }
  }
  int holes = tri_orient_with(set, indexed ? &rays : nullptr);
  if (2 * int64_t(holes) + wall_count(set) < 3 || !indexed) return -1;
  if (rays.budget.spent()) return store_strips(set);
  if (taken == -2) taken = floor.take(set, &rays.budget);
  else rays.budget = after_taking;
  int exact = taken;
  if (taken == 1) {
    TriMeshOut mesh;
    exact = exact_floor(set, &rays, &floor, &mesh);
    if (exact == 1) return store_mesh(set, &mesh);
  }
  return exact == 2 ? store_strips(set) : -1;
}

int tri_slabs_axis(PolySet* set, int axis) {
  tri_polyset_free_mesh(set);
  FloorContours floor;
  TriRayBudget budget;
  TriMeshOut mesh;
  int taken = floor.take(set, &budget);
  if (taken == 2) return store_strips(set);
  if (taken != 1 || slab_contours(floor.use, axis ? 1 : 0, &mesh) < 0) return -1;
  return store_mesh(set, &mesh);
}

int tri_slabs_y(PolySet* set) { return tri_slabs_axis(set, 1); }

int tri_special(PolySet* set, int axis) {
  if (axis < -1 || axis > 1) return -1;
  TriContourRays rays;
  bool indexed = rays.build(set);
  tri_orient_with(set, indexed ? &rays : nullptr);
  tri_polyset_free_mesh(set);
  if (axis >= 0) return tri_slabs_axis(set, axis);
  FloorContours floor;
  if (!indexed) return -1;
  int taken = floor.take(set, &rays.budget);
  if (taken == 2) return store_strips(set);
  if (taken != 1) return -1;
  TriContourRays sub_rays;
  if (floor.remade()) {
    rays.release();
    if (!sub_rays.build(floor.use)) return -1;
  }
  PolySet* use = floor.use;
  TriArray<int32_t> parent;
  HoleLists lists;
  if (!tri_find_parents(use, floor.remade() ? &sub_rays : &rays, &parent) || !list_holes(use, parent, false, &lists))
    return -1;
  TriMeshOut mesh;
  TriArray<TriRingView> rings;
  for (int32_t i = 0; i < use->contour_count; ++i) {
    const Contour& c = use->contours[i];
    if (c.hole) continue;
    rings.clear();
    if (!rings.push({c.points, c.count})) return -1;
    for (int32_t k = lists.first[size_t(i)]; k < lists.first[size_t(i) + 1]; ++k) {
      const Contour& h = use->contours[lists.holes[size_t(k)]];
      if (!rings.push({h.points, h.count})) return -1;
    }
    if (tri_slab_group(rings.data(), rings.size(), &mesh) == kTriSlabMemory) return -1;
  }
  return store_mesh(set, &mesh);
}
