// Region meshes, outlines, stacks and bounds of the OpenGL world.
#include "render_gl/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <tuple>
#include <utility>

#include "core/msg.h"
#include "render_gl/tri_alloc.h"
#include "world/records/heights.h"
#include "world/records/world.h"

// Turns the walls of map regions into triangulated outlines and supplies the height, span, bounds
// and camera arithmetic for the OpenGL world. A region's wall lists become directed edges, then
// contours, then triangles, and the mesh vertices are linked back to walls so that sloped heights
// can be found at them. gl_region_outlines keeps the results in these globals and rebuilds single
// outlines whose wall vertices moved. The stack functions turn linked regions into open intervals
// and subtract one side's from the other's; they read gl_stack_reference, so it has to be set
// before they are called.
RegionOutline* gl_outlines = nullptr;
int32_t gl_outline_count = 0;
Region* gl_outline_key = nullptr;
uint32_t gl_outline_generation = 0;
int32_t gl_stack_reference = 0;

namespace {

constexpr int32_t kMaxListWalls = 0x40000;
constexpr uint32_t kLiftedFlags =
    REGION_FLOOR_ASCEND | REGION_FLOOR_DESCEND | REGION_CEIL_ASCEND | REGION_CEIL_DESCEND;

// A region without a `top` link is its own head. Wall lists are read from the head, so the regions
// of one stack get the same edges.
Region* stack_head(Region* r) { return r->top ? r->top : r; }

// Keeps the first of equal pointers, in order; false when memory runs out.
template <typename T>
bool keep_first_of_each(TriArray<T*>* items) {
  struct Seen {
    T* item;
    size_t at;
  };
  TriArray<Seen> sorted;
  TriArray<uint8_t> drop;
  if (!sorted.resize(items->size()) || !drop.resize(items->size())) return false;
  for (size_t i = 0; i < items->size(); ++i) sorted[i] = {(*items)[i], i};
  // Position breaks ties, so the earliest copy leads its run and later ones are dropped. Items A,
  // B, A sort to A@0, A@2, B@1; slot 2 is dropped and A, B remain in their old order.
  std::sort(sorted.begin(), sorted.end(), [](const Seen& a, const Seen& b) {
    return a.item != b.item ? std::less<T*>()(a.item, b.item) : a.at < b.at;
  });
  for (size_t i = 1; i < sorted.size(); ++i)
    if (sorted[i].item == sorted[i - 1].item) drop[sorted[i].at] = 1;
  size_t kept = 0;
  for (size_t i = 0; i < items->size(); ++i)
    if (!drop[i]) (*items)[kept++] = (*items)[i];
  items->resize(kept);
  return true;
}

// The walls of a region's stack head, left list then right list, each once.
// 1; 0 when a list is too long to be a real one; -1 when memory runs out.
int region_walls(Region* region, TriArray<WorldObject*>* walls) {
  walls->clear();
  Region* head = stack_head(region);
  for (int side = 0; side < 2; ++side) {
    int32_t entries = 0;
    for (WorldObject* o = side == 0 ? head->left_list : head->right_list; o;
         o = side == 0 ? o->left_link : o->right_link) {
      // Entries are counted per list, things included, so a list that links back into itself ends
      // here instead of looping forever. The cleared array makes callers see a region without
      // walls.
      if (++entries > kMaxListWalls) {
        walls->clear();
        return 0;
      }
      if (o->flags & OBJ_THING) continue;
      if (!o->vertex1 || !o->vertex2) continue;
      if (!walls->push(o)) return -1;
    }
  }
  return keep_first_of_each(walls) ? 1 : -1;
}

// Keeps the region pointer while zeroing the rest, so a cached outline whose rebuild failed still
// knows which region to try again.
void free_outline(RegionOutline* o) {
  tri_polyset_free(&o->polys);
  tri_free(o->links);
  tri_free(o->wall_vertices);
  Region* region = o->region;
  std::memset(o, 0, sizeof *o);
  o->region = region;
}

}  // namespace

int32_t mesh_collect_edges(Region* region, TriEdge** out) {
  *out = nullptr;
  TriArray<WorldObject*> walls;
  if (!region || region_walls(region, &walls) <= 0) return 0;
  Region* head = stack_head(region);
  TriArray<TriEdge> edges;
  for (WorldObject* w : walls) {
    // A wall with the same region on both sides lies inside it and bounds nothing, so it adds no
    // edge.
    if (w->region == w->left) continue;
    Vertex *a = w->vertex1, *b = w->vertex2;
    if (a->x == b->x && a->y == b->y) continue;
    bool pushed = true;
    // The direction depends on which side the stack head is on: vertex1 to vertex2 for `left`, the
    // reverse for `region`. Neighbouring walls therefore join end to start even when their own
    // vertex orders disagree, which the contour builder and repair_open_chain rely on.
    if (w->left == head) pushed = edges.push({a->x, a->y, b->x, b->y});
    else if (w->region == head) pushed = edges.push({b->x, b->y, a->x, a->y});
    if (!pushed) return 0;
  }
  int32_t n = int32_t(edges.size());
  *out = edges.release();
  return n;
}

int32_t mesh_collect_walls(Region* region, OutlineWallVertex** out) {
  *out = nullptr;
  TriArray<WorldObject*> walls;
  TriArray<Vertex*> seen;
  if (!region || region_walls(region, &walls) <= 0) return 0;
  for (WorldObject* w : walls)
    if (!seen.push(w->vertex1) || !seen.push(w->vertex2)) return 0;
  if (!keep_first_of_each(&seen)) return 0;
  TriArray<OutlineWallVertex> vertices;
  if (!vertices.reserve(seen.size())) return 0;
  // The position is stored beside the pointer so that gl_region_outlines can later compare the two
  // and notice a moved vertex.
  for (Vertex* v : seen) vertices.push({v, v->x, v->y});
  int32_t n = int32_t(vertices.size());
  *out = vertices.release();
  return n;
}

int32_t mesh_match_edges_walls(Region* region, const int32_t* points, int32_t count, Vertex** out) {
  TriArray<WorldObject*> walls;
  if (region) region_walls(region, &walls);
  // The walls' ends by position: at each, the first wall's second vertex if
  // it lies there, else its first.
  struct End {
    int32_t x, y;
    size_t wall;
    int32_t second;
    Vertex* vertex;
  };
  // Sorting by wall after position puts the first wall's end in front. The negated `second`
  // matters for a zero-length wall, where both ends share a position and vertex2 has to win, as it
  // does in the loop used without an index.
  auto key = [](const End& e) { return std::make_tuple(e.x, e.y, e.wall, -e.second); };
  TriArray<End> ends;
  bool indexed = ends.reserve(2 * walls.size());
  for (size_t w = 0; w < walls.size() && indexed; ++w) {
    ends.push({walls[w]->vertex1->x, walls[w]->vertex1->y, w, 0, walls[w]->vertex1});
    ends.push({walls[w]->vertex2->x, walls[w]->vertex2->y, w, 1, walls[w]->vertex2});
  }
  std::sort(ends.begin(), ends.end(), [&](const End& a, const End& b) { return key(a) < key(b); });
  int32_t found = 0;
  for (int32_t i = 0; i < count; ++i) {
    out[i] = nullptr;
    int32_t x = points[i * 2], y = points[i * 2 + 1];
    if (indexed) {
      // The comparison looks at x and y alone, so the search lands on the front entry of a run of
      // equal positions, the one the sort key preferred.
      const End* e =
          std::lower_bound(ends.begin(), ends.end(), std::make_pair(x, y),
                           [](const End& a, std::pair<int32_t, int32_t> p) { return std::make_pair(a.x, a.y) < p; });
      if (e != ends.end() && e->x == x && e->y == y) out[i] = e->vertex;
    } else {
      // Without memory for the index, wall by wall.
      for (WorldObject* w : walls) {
        for (Vertex* v : {w->vertex1, w->vertex2})
          if (v->x == x && v->y == y) out[i] = v;
        if (out[i]) break;
      }
    }
    found += out[i] != nullptr;
  }
  return found;
}

int32_t mesh_triangle_walls(Region* region, const int32_t* points, int32_t count, VertexLink** out) {
  *out = nullptr;
  if (count <= 0) return 0;
  TriArray<WorldObject*> walls;
  TriArray<Vertex*> at;
  auto* links = static_cast<VertexLink*>(tri_calloc(size_t(count), sizeof(VertexLink)));
  // A result of 0 from region_walls is accepted here: there are no walls to match, so the links
  // stay zeroed and the function reports 0 points linked. Running out of memory is the failing
  // case.
  if (!links || region_walls(region, &walls) < 0 || !at.resize(size_t(count))) {
    tri_free(links);
    return -1;
  }
  *out = links;
  mesh_match_edges_walls(region, points, count, at.data());
  int32_t linked = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (at[size_t(i)]) {
      // A point on a map vertex gets that vertex as both ends, which mesh_interp_height recognises
      // and answers with the vertex's own z.
      links[i] = {at[size_t(i)], at[size_t(i)], 0};
      ++linked;
      continue;
    }
    int64_t px = points[i * 2], py = points[i * 2 + 1];
    for (WorldObject* w : walls) {
      int64_t x1 = w->vertex1->x, y1 = w->vertex1->y, x2 = w->vertex2->x, y2 = w->vertex2->y;
      int64_t dx = x2 - x1, dy = y2 - y1;
      int64_t extent = std::max(std::llabs(dx), std::llabs(dy));
      if (extent == 0) continue;  // a zero-length wall carries no point
      // The cross product is the distance from the wall's line times the wall's length. The length
      // is at least `extent`, so passing the next test means the point is within one unit of the
      // line. Products of two 32-bit differences can exceed 64 bits, hence TriWide.
      TriWide cross = TriWide(dx) * (py - y1) - TriWide(dy) * (px - x1);
      if ((cross < 0 ? -cross : cross) > extent) continue;
      // The line test says nothing about where along the line the point is; this box, one unit
      // wider than the wall, rejects points beyond its ends.
      if (px < std::min(x1, x2) - 1 || px > std::max(x1, x2) + 1 || py < std::min(y1, y2) - 1 ||
          py > std::max(y1, y2) + 1)
        continue;
      bool along_x = std::llabs(dx) >= std::llabs(dy);
      int64_t offset = along_x ? px - x1 : py - y1, span = along_x ? dx : dy;
      // Measured along the longer axis, so `span` is not zero. For a wall from x 100 to 300 and a
      // point at 150 this is 50 * 1024 / 200 = 256, a quarter of the way. The clamp handles points
      // in the one-unit margin past an end.
      int64_t fraction = std::clamp<int64_t>(offset * 1024 / span, 0, 1024);
      links[i] = {w->vertex1, w->vertex2, int32_t(fraction)};
      ++linked;
      break;
    }
  }
  return linked;
}

Fixed mesh_interp_height(const VertexLink* link) {
  // A mesh vertex that matched no wall has a zeroed link and so gets no lift.
  if (!link || !link->from) return 0;
  const Vertex *a = link->from, *b = link->to;
  if (!b || b == a) return a->z;
  // The world's lift along the wall at the linked point.
  auto at = [&](int64_t p, int64_t q) { return static_cast<Fixed>(p + ((int64_t(link->fraction) * (q - p)) >> 10)); };
  return world_lift_along(a, b, at(a->x, b->x), at(a->y, b->y));
}

namespace {

// Closes one open chain: exactly one stopping end and one starting end, at
// different positions, get an edge between them. 1, 0 for any other pattern,
// -1 when memory runs out.
int repair_open_chain(TriArray<TriEdge>* edges) {
  // Every end point, sorted, to count how often a position occurs.
  auto less = [](TriPoint a, TriPoint b) { return a.x != b.x ? a.x < b.x : a.y < b.y; };
  TriArray<TriPoint> ends;
  if (!ends.reserve(2 * edges->size())) return -1;
  for (const TriEdge& e : *edges) {
    ends.push({e.x0, e.y0});
    ends.push({e.x1, e.y1});
  }
  std::sort(ends.begin(), ends.end(), less);
  // In a closed outline each position occurs at least twice, once as an end and once as a start. A
  // position that occurs once is a loose end.
  auto occurrences = [&](TriPoint p) {
    return std::upper_bound(ends.begin(), ends.end(), p, less) - std::lower_bound(ends.begin(), ends.end(), p, less);
  };
  int stops = 0, starts = 0;
  TriPoint stop{}, start{};
  for (const TriEdge& e : *edges) {
    if (occurrences({e.x1, e.y1}) == 1) ++stops, stop = {e.x1, e.y1};
    if (occurrences({e.x0, e.y0}) == 1) ++starts, start = {e.x0, e.y0};
  }
  // With edges A to B and B to C, A occurs once as a start and C once as a stop, so C to A is
  // added. Two or more gaps are refused because the right pairing of loose ends would be a guess.
  if (stops != 1 || starts != 1 || (stop.x == start.x && stop.y == start.y)) return 0;
  return edges->push({stop.x, stop.y, start.x, start.y}) ? 1 : -1;
}

// Whether memory ran out since the count was taken.
bool refused_since(uint64_t refusals) { return tri_alloc_stats().refusals != refusals; }

}  // namespace

int mesh_build_polygons(Region* region, PolySet* set) {
  tri_polyset_free(set);
  // The collectors return 0 both for no result and for a refused allocation; comparing this
  // counter afterwards tells the two apart.
  uint64_t refusals = tri_alloc_stats().refusals;
  TriEdge* collected = nullptr;
  int32_t n = mesh_collect_edges(region, &collected);
  TriArray<TriEdge> edges;
  bool copied = n > 0 && edges.append(collected, size_t(n));
  tri_free(collected);
  if (!copied) return refused_since(refusals) ? -1 : 0;
  int contours = tri_build_contours(edges.data(), n, set);
  // The repair is tried once, on the copied edges, and not after a refused allocation, since a
  // missing edge is then not the reason for the failure.
  if (contours <= 0 && n > 2 && !refused_since(refusals)) {
    int repaired = repair_open_chain(&edges);
    if (repaired <= 0) return repaired;
    contours = tri_build_contours(edges.data(), int32_t(edges.size()), set);
  }
  if (contours <= 0) return contours;
  uint32_t flags = region->flags | mesh_pick_lower(region)->flags | mesh_pick_upper(region)->flags;
  // A lifted floor or ceiling, on this region or on the neighbours picked in its stack, first gets
  // the special triangulation. A negative result from it falls through to ear clipping.
  if (flags & kLiftedFlags) {
    int special = tri_special(set, -1);
    if (special >= 0) return special;
  }
  uint64_t before_clipping = tri_alloc_stats().refusals;
  int triangles = tri_ear_clip(set);
  // Out of memory clipping ears: the slabs may still fit.
  if (triangles < 0 && refused_since(before_clipping)) triangles = tri_slabs_y(set);
  if (triangles < 0) {
    tri_polyset_free(set);
    return -1;
  }
  return triangles;
}

namespace {

// One outline, as mesh_build_region; a region left out is named on the
// console when `report` is set.
int build_outline(RegionOutline* outline, Region* region, bool report) {
  free_outline(outline);
  outline->region = region;
  uint64_t refusals = tri_alloc_stats().refusals;
  const PolySet& p = outline->polys;
  // At least one triangle is required, so an outline that passes has vertices and the box below
  // can start from the first one.
  bool built = mesh_build_polygons(region, &outline->polys) >= 1 &&
               mesh_triangle_walls(region, p.vertices, p.vertex_count, &outline->links) >= 0;
  if (built) {
    uint64_t before_walls = tri_alloc_stats().refusals;
    outline->wall_vertex_count = mesh_collect_walls(region, &outline->wall_vertices);
    // Zero wall vertices alone is no error, but a refused allocation is: an outline without its
    // watch list would miss later vertex moves.
    built = !refused_since(before_walls);
  }
  if (!built) {
    free_outline(outline);
    const char* name = region && region->name ? region->name : "?";
    TriEdge* edges = nullptr;
    if (report && refused_since(refusals))
      msg_line("dravo: out of memory triangulating region %s; its floor and ceiling are not drawn\n", name);
    else if (report && mesh_collect_edges(region, &edges) > 0)
      // Walls that enclose no floor that any method covers: gaps, or
      // outlines that cross.
      msg_line("dravo: cannot triangulate region %s; its floor and ceiling are not drawn\n", name);
    tri_free(edges);
    return 0;
  }
  outline->min_x = outline->max_x = p.vertices[0];
  outline->min_y = outline->max_y = p.vertices[1];
  for (int32_t i = 1; i < p.vertex_count; ++i) {
    outline->min_x = std::min(outline->min_x, p.vertices[i * 2]);
    outline->max_x = std::max(outline->max_x, p.vertices[i * 2]);
    outline->min_y = std::min(outline->min_y, p.vertices[i * 2 + 1]);
    outline->max_y = std::max(outline->max_y, p.vertices[i * 2 + 1]);
  }
  return 1;
}

}  // namespace

int mesh_build_region(RegionOutline* outline, Region* region) { return build_outline(outline, region, true); }

// Marks the outline with the largest total area of non-hole contours as the border. On equal
// totals, one whose largest contour was not reversed beats one whose was; otherwise the earlier
// outline stays. With no outlines nothing is written.
void mesh_mark_largest(RegionOutline* outlines, int32_t count) {
  int32_t winner = -1;
  TriWide winner_total = 0;
  bool winner_ccw = false;
  for (int32_t i = 0; i < count; ++i) {
    const PolySet& p = outlines[i].polys;
    TriWide total = 0, largest = -1;
    bool ccw = false;
    for (int32_t c = 0; c < p.contour_count; ++c) {
      if (p.contours[c].hole) continue;
      TriWide area = tri_contour_area2(p.contours[c].points, p.contours[c].count);
      total += area;
      if (area > largest) largest = area, ccw = p.contours[c].reversed == 0;
    }
    if (winner < 0 || total > winner_total || (total == winner_total && ccw && !winner_ccw)) {
      winner = i;
      winner_total = total;
      winner_ccw = ccw;
    }
  }
  for (int32_t i = 0; i < count; ++i) outlines[i].border = i == winner;
}

void gl_flats_free() {
  for (int32_t i = 0; i < gl_outline_count; ++i) free_outline(&gl_outlines[i]);
  tri_free(gl_outlines);
  gl_outlines = nullptr;
  gl_outline_count = 0;
  gl_outline_key = nullptr;
  gl_outline_generation = 0;
}

int32_t gl_region_outlines(RegionOutline** out) {
  // The generation is checked as well as the list head, because a different world could have its
  // first region at the same address.
  if (gl_outlines && gl_outline_key == world_regions && gl_outline_generation == world_generation) {
    bool rebuilt = false;
    for (int32_t i = 0; i < gl_outline_count; ++i) {
      RegionOutline& o = gl_outlines[i];
      bool moved = false;
      // Compares the live vertices with the positions stored at the last build; one difference is
      // enough to rebuild this outline and leave the others alone.
      for (int32_t k = 0; k < o.wall_vertex_count && !moved; ++k)
        moved = o.wall_vertices[k].vertex->x != o.wall_vertices[k].x ||
                o.wall_vertices[k].vertex->y != o.wall_vertices[k].y;
      if (!moved) continue;
      // A failed rebuild keeps watching the walls, so the outline comes back
      // when the vertices move again; it says so only when a floor was lost.
      if (!build_outline(&o, o.region, o.polys.triangle_count > 0))
        o.wall_vertex_count = mesh_collect_walls(o.region, &o.wall_vertices);
      rebuilt = true;
    }
    // A moved wall changes areas, so the border may now belong to another outline.
    if (rebuilt) mesh_mark_largest(gl_outlines, gl_outline_count);
    *out = gl_outlines;
    return gl_outline_count;
  }
  gl_flats_free();
  int32_t regions = 0;
  for (Region* r = world_regions; r; r = r->next) ++regions;
  if (regions > 0) gl_outlines = static_cast<RegionOutline*>(tri_calloc(size_t(regions), sizeof(RegionOutline)));
  // The count advances on success alone, so a region that fails leaves its slot to the next one
  // and the array stays dense.
  for (Region* r = world_regions; r && gl_outlines; r = r->next)
    if (mesh_build_region(&gl_outlines[gl_outline_count], r)) ++gl_outline_count;
    else free_outline(&gl_outlines[gl_outline_count]);
  // free_outline leaves the region pointer behind, so the slot after the last outline is cleared
  // completely.
  if (gl_outlines && gl_outline_count < regions) std::memset(&gl_outlines[gl_outline_count], 0, sizeof(RegionOutline));
  gl_outline_key = world_regions;
  gl_outline_generation = world_generation;
  mesh_mark_largest(gl_outlines, gl_outline_count);
  *out = gl_outlines;
  return gl_outline_count;
}

// ---------------------------------------------------------------------------
// Region stacks

Region* mesh_pick_lower(Region* r) {
  // A sloped floor stands for itself, since comparing flat heights would not settle which surface
  // is higher. Otherwise the region below is picked when its floor is at least as high: floors 0
  // and 10 give the one at 10.
  if (r->flags & (REGION_FLOOR_ASCEND | REGION_FLOOR_DESCEND)) return r;
  Region* b = r->below;
  return b && b->floor_hgt >= r->floor_hgt ? b : r;
}

Region* mesh_pick_upper(Region* r) {
  if (r->flags & (REGION_CEIL_ASCEND | REGION_CEIL_DESCEND)) return r;
  Region* t = r->top;
  if (!t || t == r) return r;
  // The lower ceiling wins, and equal heights go to the top region.
  return r->ceil_hgt < t->ceil_hgt ? r : t;
}

// Answers 1 when the height is at or above the head's floor and the region below the head reaches
// up to that floor. The head itself and unstacked regions give 0.
int mesh_height_between(Region* r, Fixed h) {
  Region* head = r->top;
  if (!head || head == r || !head->below) return 0;
  return h >= head->floor_hgt && head->below->ceil_hgt >= head->floor_hgt;
}

int gl_region_slope_sign(const Region* r, int ceiling) { return world_lift_sign(r, ceiling); }

void gl_set_stack_reference(Fixed height) { gl_stack_reference = height; }

int gl_stack_intervals(Region* r, Fixed a, int sloped, StackInterval* out, int max) {
  int n = 0;
  Region* cur = r;
  for (int walked = 0; cur && walked < 16 && n < max; ++walked) {
    // The starting region is exempt, so the reference height can cut the stack short below it but
    // cannot empty the result at the first step.
    if (cur != r && mesh_height_between(cur, gl_stack_reference)) break;
    int64_t lift = sloped ? a : 0;
    int64_t low = world_lifted_height(cur, 0, lift), high = world_lifted_height(cur, 1, lift);
    // A region whose floor meets or passes its ceiling has no opening and is left out, though the
    // walk goes on below it. Heights are computed in 64 bits and clamped, so a large lift cannot
    // wrap.
    if (low < high)
      out[n++] = {int32_t(std::clamp<int64_t>(low, INT32_MIN, INT32_MAX)),
                  int32_t(std::clamp<int64_t>(high, INT32_MIN, INT32_MAX)), cur, cur, 0, 1};
    if (!cur->below || cur->below == cur) break;
    cur = cur->below;
  }
  return n;
}

namespace {

// A plain insertion sort, enough for the 16 intervals a stack can yield.
void sort_by_low(StackInterval* v, int n) {
  for (int i = 1; i < n; ++i) {
    StackInterval x = v[i];
    int j = i;
    for (; j > 0 && v[j - 1].low > x.low; --j) v[j] = v[j - 1];
    v[j] = x;
  }
}

}  // namespace

// Finds the parts of a's openings that b's openings do not cover. With a open from 0 to 100 and b
// from 20 to 60, the spans are 0 to 20, ending at b's floor, and 60 to 100, starting at b's
// ceiling. Without b, a's openings come back whole. Output stops at `max`.
int gl_wall_spans(Region* a, Region* b, Fixed slope_offset, int sloped, StackInterval* out, int max) {
  StackInterval ia[16], ib[16];
  int na = a ? gl_stack_intervals(a, slope_offset, sloped, ia, 16) : 0;
  int nb = b ? gl_stack_intervals(b, slope_offset, sloped, ib, 16) : 0;
  sort_by_low(ia, na);
  sort_by_low(ib, nb);
  int n = 0;
  for (int i = 0; i < na && n < max; ++i) {
    int32_t bottom = ia[i].low;
    Region* bottom_region = ia[i].below;
    uint8_t bottom_kind = ia[i].low_kind;
    for (int k = 0; k < nb && n < max; ++k) {
      const StackInterval& s = ib[k];
      if (s.high <= bottom) continue;
      // Relies on the sort: once one of b's intervals starts above this opening, the later ones do
      // too.
      if (s.low >= ia[i].high) break;
      if (s.low > bottom) out[n++] = {bottom, s.low, bottom_region, s.below, bottom_kind, s.low_kind};
      // Whatever lies below the top of b's opening is now dealt with, so the next span can start
      // no lower than there and is bounded below by b's ceiling.
      bottom = s.high;
      bottom_region = s.above;
      bottom_kind = s.high_kind;
    }
    if (n < max && bottom < ia[i].high)
      out[n++] = {bottom, ia[i].high, bottom_region, ia[i].above, bottom_kind, ia[i].high_kind};
  }
  return n;
}

// ---------------------------------------------------------------------------
// Bounds

void gl_region_surface_bounds(const RegionOutline* outline, const Region* region, int ceiling, int32_t box[6]) {
  box[0] = outline->min_x;
  box[1] = outline->min_y;
  box[3] = outline->max_x;
  box[4] = outline->max_y;
  int64_t lo = world_lifted_height(region, ceiling, 0), hi = lo;
  // The unlifted height is already in the range; a sloped surface widens it by the lifted height
  // at each mesh vertex. A flat surface, or an outline without links, keeps the single height.
  if (world_lift_sign(region, ceiling) && outline->links) {
    for (int32_t i = 0; i < outline->polys.vertex_count; ++i) {
      int64_t h = world_lifted_height(region, ceiling, mesh_interp_height(&outline->links[i]));
      lo = std::min(lo, h);
      hi = std::max(hi, h);
    }
  }
  box[2] = int32_t(std::clamp<int64_t>(lo, INT32_MIN, INT32_MAX));
  box[5] = int32_t(std::clamp<int64_t>(hi, INT32_MIN, INT32_MAX));
}

void gl_wall_bounds(const WorldObject* wall, int32_t box[6]) {
  const Vertex *v1 = wall->vertex1, *v2 = wall->vertex2;
  box[0] = std::min(v1->x, v2->x);
  box[1] = std::min(v1->y, v2->y);
  box[3] = std::max(v1->x, v2->x);
  box[4] = std::max(v1->y, v2->y);
  int64_t lo = INT64_MAX, hi = INT64_MIN;
  auto take = [&](int64_t z) {
    lo = std::min(lo, z);
    hi = std::max(hi, z);
  };
  for (Region* side : {wall->region, wall->left}) {
    if (!side) continue;
    if (side->top) take(side->top->ceil_hgt);
    Region* r = side;
    // The limit of six regions bounds the walk down the stack, and a region linked below itself
    // ends it early.
    for (int k = 0; r && k < 6; ++k) {
      take(r->floor_hgt);
      take(r->ceil_hgt);
      if (r->below == r) break;
      r = r->below;
    }
  }
  // No region on either side gave a height, so the box spans a huge vertical range and culling
  // falls back to x and y.
  if (lo > hi) {
    box[2] = -0x40000000;
    box[5] = 0x3FFFFFFF;
    return;
  }
  // Vertex lifts and the wall's own offset can shift it either way, so the range grows by their
  // magnitudes both downwards and upwards.
  int64_t widen = std::max(std::llabs(v1->z), std::llabs(v2->z)) + std::llabs(int64_t(wall->height)) +
                  std::max<int64_t>(wall->size_y, 0);
  box[2] = int32_t(std::clamp<int64_t>(lo - widen, INT32_MIN, INT32_MAX));
  box[5] = int32_t(std::clamp<int64_t>(hi + widen, INT32_MIN, INT32_MAX));
}

// ---------------------------------------------------------------------------
// Colour tables

void gl_ramp_from_shades(const uint8_t* shade_centre, const uint8_t* palette, int32_t ramp[96]) {
  // 1024 is a ratio of one, so missing tables, or a channel that sums to zero, leave the colour
  // unchanged.
  for (int i = 0; i < 96; ++i) ramp[i] = 1024;
  if (!shade_centre || !palette) return;
  for (int e = 0; e < 32; ++e) {
    // shade_centre points at the table of entry 16, so 16 tables of 256 bytes must precede it and
    // 15 follow it.
    const uint8_t* table = shade_centre + (e - 16) * 256;
    for (int ch = 0; ch < 3; ++ch) {
      int64_t num = 0, den = 0;
      for (int k = 1; k < 256; ++k) {
        num += palette[table[k] * 3 + ch];
        den += palette[k * 3 + ch];
      }
      // Colour 0 is left out of both sums. If a table halves the palette's total red, the red
      // ratio is 512.
      if (den > 0) ramp[e * 3 + ch] = int32_t(num * 1024 / den);
    }
  }
}

void gl_palette_to_rgba(const uint8_t* palette, uint8_t rgba[1024]) {
  for (int i = 0; i < 256; ++i) {
    for (int ch = 0; ch < 3; ++ch) {
      uint8_t c = palette[i * 3 + ch];
      // Widens 6-bit components to 8 bits by repeating the top bits at the bottom: 63 becomes 252
      // | 3 = 255, so full brightness is reached, and 32 becomes 128 | 2 = 130.
      rgba[i * 4 + ch] = uint8_t(((c * 4) & 255) | (c >> 4));
    }
    rgba[i * 4 + 3] = i == 0 ? 0 : 255;
  }
}

// ---------------------------------------------------------------------------
// Camera and culling

void gl_make_camera(GlCamera* c, const float direction[2], const float right[2], float eye_x, float eye_y,
                    float eye_z, float slope, float tan_h, float tan_v) {
  c->eye[0] = eye_x;
  c->eye[1] = eye_y;
  c->eye[2] = eye_z;
  // Scales forward and up to unit length, given a unit `direction`; their dot product is zero for
  // such a direction at any slope.
  float e = 1.0f / std::sqrt(slope * slope + 1.0f);
  c->forward[0] = direction[0] * e;
  c->forward[1] = direction[1] * e;
  c->forward[2] = slope * e;
  c->up[0] = -direction[0] * slope * e;
  c->up[1] = -direction[1] * slope * e;
  c->up[2] = e;
  c->right[0] = right[0];
  c->right[1] = right[1];
  c->right[2] = 0.0f;
  // The lower bound keeps the field of view from collapsing and the side planes apart.
  c->tan_h = std::max(tan_h, 0.01f);
  c->tan_v = std::max(tan_v, 0.01f);
}

// Returns 0 when the box lies wholly outside one of five planes through the eye, else 1. A box
// near a corner of the view may pass without being visible; a missing camera or box counts as
// visible.
int gl_box_distance(const GlCamera* c, const int32_t box[6]) {
  if (!c || !box) return 1;
  float centre[3], half[3];
  for (int k = 0; k < 3; ++k) {
    // Box values are in 1/1024 units; dividing the sum by 2048 averages the two corners and
    // converts them at once, before the eye is subtracted.
    centre[k] = (float(box[k]) + float(box[k + 3])) / 2048.0f - c->eye[k];
    half[k] = std::fabs(float(box[k + 3]) - float(box[k])) / 2048.0f;
  }
  float planes[5][3];
  for (int k = 0; k < 3; ++k) {
    planes[0][k] = c->forward[k];
    planes[1][k] = c->right[k] + c->tan_h * c->forward[k];
    planes[2][k] = c->tan_h * c->forward[k] - c->right[k];
    planes[3][k] = c->up[k] + c->tan_v * c->forward[k];
    planes[4][k] = c->tan_v * c->forward[k] - c->up[k];
  }
  for (const auto& n : planes) {
    // Evaluates the plane at the box corner furthest along its normal. If even that is behind, the
    // whole box is. The normals need no unit length because just the sign is used.
    float d = n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2] + std::fabs(n[0]) * half[0] +
              std::fabs(n[1]) * half[1] + std::fabs(n[2]) * half[2];
    if (d < 0) return 0;
  }
  return 1;
}

void gl_rect_ndc_map(const int32_t inner[4], const int32_t outer[4], float out[6]) {
  static constexpr float kIdentity[6] = {1, 1, 0, 0, 1, 1};
  if (!inner || !outer || inner[2] <= 0 || inner[3] <= 0 || outer[2] <= 0 || outer[3] <= 0) {
    std::memcpy(out, kIdentity, sizeof kIdentity);
    return;
  }
  out[0] = float(inner[2]) / float(outer[2]);
  out[1] = float(inner[3]) / float(outer[3]);
  // The centre of the inner rectangle in the outer one's -1..1 range. An inner width of 320 at x 0
  // in an outer width of 640 gives scale 0.5 and offset 320 / 640 - 1 = -0.5.
  out[2] = float(int64_t(inner[2]) + 2 * int64_t(inner[0]) - 2 * int64_t(outer[0])) / float(outer[2]) - 1.0f;
  out[3] = float(int64_t(inner[3]) + 2 * int64_t(inner[1]) - 2 * int64_t(outer[1])) / float(outer[3]) - 1.0f;
  // How far inner coordinates must reach to cover the outer rectangle: with scale 0.5 and offset
  // -0.5 this is 1.5 / 0.5 = 3, and 3 * 0.5 - 0.5 = 1 is the outer edge.
  out[4] = (std::fabs(out[2]) + 1.0f) / out[0];
  out[5] = (std::fabs(out[3]) + 1.0f) / out[1];
}

int gl_cut_quad_at_height(float cx[4], float cy[4], float ch[4], float eye_x, float eye_y, float eye_h,
                          float x0, float y0, float x1, float y1, float h0, float l0, float h1, float l1) {
  int result;
  float near0, far0, near1, far1;  // the edge the patch hangs from, and the one it reaches toward
  // The eye must be below both h heights or above both l heights; otherwise 0 is returned and the
  // corner arrays stay untouched.
  if (eye_h < h0 && eye_h < h1) {
    result = 1;
    near0 = h0, far0 = l0, near1 = h1, far1 = l1;
  } else if (eye_h > l0 && eye_h > l1) {
    result = 2;
    near0 = l0, far0 = h0, near1 = l1, far1 = h1;
  } else {
    return 0;
  }
  // With the eye level with a bound the patch's far corners lie at infinity: no patch.
  if (far0 == eye_h || far1 == eye_h) return 0;
  // The sight line from the eye through the wall at the far height reaches the near height at t
  // times the wall's distance. With the eye at 0, near 20 and far 10, t is 2, so that corner lies
  // twice as far away as the wall.
  float t0 = (near0 - eye_h) / (far0 - eye_h), t1 = (near1 - eye_h) / (far1 - eye_h);
  cx[0] = x0, cy[0] = y0, ch[0] = near0;
  cx[1] = x1, cy[1] = y1, ch[1] = near1;
  cx[2] = eye_x + t1 * (x1 - eye_x), cy[2] = eye_y + t1 * (y1 - eye_y), ch[2] = near1;
  cx[3] = eye_x + t0 * (x0 - eye_x), cy[3] = eye_y + t0 * (y0 - eye_y), ch[3] = near0;
  return result;
}
