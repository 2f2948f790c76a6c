// Polygon triangulation over integer map coordinates: loose edges become
// closed contours (outer outlines and holes), and the area between them
// becomes triangles, by ear clipping with bridged holes or by slabs between
// distinct vertex coordinates. Integers only, so the result never depends on
// floating-point rounding; products are computed wide enough for any i32 input.
#pragma once
#include <cstdint>

using TriWide = __int128;

struct TriPoint {
  int32_t x, y;
};

// One edge: from (x0, y0) to (x1, y1).
struct TriEdge {
  int32_t x0, y0, x1, y1;
};

struct Contour {
  TriPoint* points;  // count points; the first is not repeated at the end
  int32_t count;
  int32_t hole;      // 1 inside an odd number of other contours
  int32_t reversed;  // 1 when the chain was found clockwise and was reversed
  int32_t spare;     // kept 0
};

// Owns all its arrays (tri_alloc memory); tri_polyset_free frees them and
// clears the record.
struct PolySet {
  Contour* contours;
  int32_t contour_count;
  int32_t* triangles;  // three vertex indices per triangle
  int32_t triangle_count;
  int32_t* vertices;   // x, y per vertex
  int32_t vertex_count;
};

void tri_polyset_free(PolySet* set);
// Frees only the triangles and vertices.
void tri_polyset_free_mesh(PolySet* set);

// Twice the signed area of the closed ring (positive: counter-clockwise, y up).
TriWide tri_contour_area2(const TriPoint* points, int32_t count);
// Even-odd test of the point (x2 / 2, y2 / 2); 1 inside.
int tri_point_in_polygon(int64_t x2, int64_t y2, const TriPoint* points, int32_t count);
// The smallest contour of the other kind that holds contour index; -1 none.
// A contour holds another when it holds the other's first edge midpoint,
// or, when it passes through that midpoint, a point just inside the other
// beside it and is not the smaller of the two: so contours that touch there
// are told apart the same way whichever edge comes first.
int tri_find_parent_contour(const PolySet* set, int32_t index);
// Sets `hole` (1 when an odd number of the other contours hold the contour,
// as above), makes outer contours counter-clockwise and holes clockwise;
// the number of holes.
int tri_orient_contours(PolySet* set);

// Prunings on a removed flag per edge (1 removed); 1, or -1 when memory runs
// out (the flags are then as they were).
int tri_prune_dangling(const TriEdge* edges, int32_t count, uint8_t* removed);
int tri_prune_open_edges(const TriEdge* edges, int32_t count, uint8_t* removed);

// The turn chooser of the contour walk, at point a, arrived from b: 1 when
// the candidate end c is reached by a smaller counter-clockwise turn from the
// direction a->b than the best end d so far, the sharper right turn walking
// on (the direction back to b ranks last; equal directions: 0).
int tri_sharper_turn(TriPoint a, TriPoint b, TriPoint c, TriPoint d);

// The contour count, or -1 when the edges form no closed contours (the set
// is then empty). Edges between the same two points, either way round,
// cancel in pairs, except those that all come in pairs and meet no other
// edge: each pair of them counts once.
int tri_build_contours(const TriEdge* edges, int32_t count, PolySet* set);
// Ear clipping with holes; the triangle count or -1. Contours that touch
// inside an edge, run along one another, cross, or meet at two points (and
// so may overlap without crossing) are first remade into the
// outlines and holes of the floor by the even-odd rule (the points inside an
// odd number of them), which meet at vertices at most; -1 when crossings
// away from whole coordinates cannot be settled. Each hole joins where it
// touches, else by a bridge from its leftmost vertex; where no ear is left
// the polygon is cut and clipping goes on, and what cannot be cut is cut
// into slabs. Falls back on slabs of the whole floor when even those are
// refused. The set's contours stay as they were found (oriented).
int tri_ear_clip(PolySet* set);
// Slabs cut at distinct y values, or at the axis's values (0 x, 1 y), of the
// floor by the even-odd rule; the triangle count or -1.
int tri_slabs_y(PolySet* set);
int tri_slabs_axis(PolySet* set, int axis);
// Slab triangulation for sloped regions: axis 0 or 1 for the whole set, -1 to
// choose per outer contour; the triangle count or -1.
int tri_special(PolySet* set, int axis);

// How often each of the triangulation's ways round a difficulty was taken
// since the last reset, so that a benchmark or a test can tell which of them
// made a floor.
struct TriPathCounts {
  uint64_t undirected_chains;  // walls chained without regard to their directions
  uint64_t even_odd_remakes;   // contours remade by the even-odd rule
  uint64_t diagonal_cuts;      // polygons with no ear left, cut in two along a diagonal
  uint64_t piece_slabs;        // such pieces that no diagonal cuts, cut into slabs
  uint64_t group_slabs;        // outlines whose holes could not be joined or clipped, cut into slabs
  uint64_t floor_slabs;        // floors that ear clipping gave up, cut into slabs whole
  uint64_t strip_floors;       // floors too costly to cut exactly, or whose crossings did not settle, in strips
};
TriPathCounts tri_path_counts();
void tri_path_counts_reset();
