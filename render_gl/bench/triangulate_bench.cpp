// Outline building and triangulation of large regions, shuffled as a map's
// wall lists would give them: a ring of walls around one round pillar of as
// many walls (2,000 + 2,000 and 5,000 + 5,000), a 2,000-wall ring around
// 2,000 square pillars (10,000 walls in all), combs of 50,000 walls, 10,000
// square and 10,000 triangular pillars, 1,000 pillars touching in a column,
// every shape at 10,000 and 100,000 walls, a spiral of 50,000 walls and
// 20,000 and 40,000 pillars; and the shapes that once took time growing
// with the square of their walls, at 10,000 and 100,000 walls: pillars standing on
// the outline, a row of pillars sharing sides, nests 200 deep, a ribbon
// crossing itself at every step and random outlines crossing themselves
// everywhere. Each reports its peak memory: how far the resident set
// grew above where it stood before the call, and the most the
// triangulation's own allocations held at once; and how often the floor
// took each of the triangulation's ways round a difficulty (tri_path_counts).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "render_gl/tests/floor_shapes.h"
#include "render_gl/tri_alloc.h"
#include "render_gl/triangulate.h"

namespace {

std::vector<TriPoint> circle(int n, double radius, bool clockwise) {
  std::vector<TriPoint> ring;
  for (int i = 0; i < n; ++i) {
    double a = 2 * M_PI * (clockwise ? n - i : i) / n;
    ring.push_back({int32_t(std::lround(radius * std::cos(a))), int32_t(std::lround(radius * std::sin(a)))});
  }
  return ring;
}

void add_ring(std::vector<TriEdge>* edges, const std::vector<TriPoint>& ring) {
  for (size_t i = 0; i < ring.size(); ++i) {
    TriPoint p = ring[i], q = ring[(i + 1) % ring.size()];
    edges->push_back({p.x, p.y, q.x, q.y});
  }
}

std::vector<TriEdge> ring_around_pillar(int outer, int hole) {
  std::vector<TriEdge> edges;
  add_ring(&edges, circle(outer, 1 << 20, false));
  add_ring(&edges, circle(hole, 1 << 19, true));
  std::shuffle(edges.begin(), edges.end(), std::mt19937(1));
  return edges;
}

std::vector<TriEdge> ring_around_pillars(int outer, int pillars) {
  std::vector<TriEdge> edges;
  add_ring(&edges, circle(outer, 1 << 22, false));
  int side = int(std::ceil(std::sqrt(pillars)));
  for (int h = 0; h < pillars; ++h) {
    int32_t x = (h % side - side / 2) * 60000, y = (h / side - side / 2) * 60000, s = 20000;
    add_ring(&edges, {{x, y}, {x, y + s}, {x + s, y + s}, {x + s, y}});
  }
  std::shuffle(edges.begin(), edges.end(), std::mt19937(1));
  return edges;
}

// The resident set's high-water mark, reset to the current size (Linux).
long status_kb(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0) kb = std::atol(line + n + 1);
  std::fclose(f);
  return kb;
}

bool reset_peak() {
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return false;
  bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

int triangulate(const std::vector<TriEdge>& edges) {
  PolySet set{};
  int triangles = -1;
  if (tri_build_contours(edges.data(), int32_t(edges.size()), &set) > 0) triangles = tri_ear_clip(&set);
  tri_polyset_free(&set);
  return triangles;
}

void run(benchmark::State& state, const std::vector<TriEdge>& edges) {
  // One call measured for memory before the timed ones.
  long before = reset_peak() ? status_kb("VmRSS:") : -1;
  uint64_t held = tri_alloc_stats().current;
  tri_alloc_reset_peak();
  tri_path_counts_reset();
  int triangles = triangulate(edges);
  long peak = before >= 0 ? status_kb("VmHWM:") : -1;
  state.counters["alloc_peak_MB"] = double(tri_alloc_stats().peak - held) / (1 << 20);
  // Which ways round a difficulty the floor took.
  TriPathCounts paths = tri_path_counts();
  state.counters["undirected"] = double(paths.undirected_chains);
  state.counters["remade"] = double(paths.even_odd_remakes);
  state.counters["diagonal_cuts"] = double(paths.diagonal_cuts);
  state.counters["piece_slabs"] = double(paths.piece_slabs);
  state.counters["group_slabs"] = double(paths.group_slabs);
  state.counters["floor_slabs"] = double(paths.floor_slabs);
  state.counters["strips"] = double(paths.strip_floors);
  for (auto _ : state) benchmark::DoNotOptimize(triangulate(edges));
  state.counters["edges"] = double(edges.size());
  state.counters["triangles"] = triangles;
  if (peak >= 0) state.counters["peak_MB"] = double(peak - before) / 1024.0;
}

void BM_EarClipRingAroundPillar(benchmark::State& state) {
  run(state, ring_around_pillar(int(state.range(0)), int(state.range(0))));
}
BENCHMARK(BM_EarClipRingAroundPillar)->Arg(2000)->Arg(5000)->ArgName("walls_each")->Unit(benchmark::kMillisecond);

void BM_EarClipRingAroundPillars(benchmark::State& state) {
  run(state, ring_around_pillars(2000, int(state.range(0))));
}
BENCHMARK(BM_EarClipRingAroundPillars)->Arg(50)->Arg(2000)->ArgName("pillars")->Unit(benchmark::kMillisecond);

// The floors of the triangulation's tests, at full size, their walls shuffled.
void BM_EarClipFloorShape(benchmark::State& state) {
  FloorShape shapes[] = {comb_shape(12500), hanging_comb_shape(12500), square_holes_shape(10000),
                         triangle_holes_shape(10000, 1), pillar_chain_shape(1000)};
  const FloorShape& shape = shapes[state.range(0)];
  state.SetLabel(shape.name);
  run(state, floor_edges(shape, 1));
}
BENCHMARK(BM_EarClipFloorShape)->DenseRange(0, 4)->ArgName("shape")->Unit(benchmark::kMillisecond);

// Every floor shape at about 10,000 and 100,000 walls (and the spiral and
// the pillars at the sizes between), the time to look at against a second
// for each.
void BM_EarClipHundredThousandWalls(benchmark::State& state) {
  int64_t walls = state.range(1);
  FloorShape shape;
  switch (state.range(0)) {
    case 0: shape = comb_shape(int(walls / 4)); break;
    case 1: shape = hanging_comb_shape(int(walls / 4)); break;
    case 2: shape = spiral_shape(int(walls / 8)); break;
    case 3: shape = square_holes_shape(int(walls / 4)); break;
    case 4: shape = triangle_holes_shape(int(walls / 3), 1); break;
    case 5: shape = pillar_chain_shape(int(walls / 3)); break;
    case 6: shape = touching_pillars_shape(int(std::lround(std::sqrt(double(walls) / 1.6))), 1); break;
  }
  state.SetLabel(shape.name);
  run(state, floor_edges(shape, 1));
}
BENCHMARK(BM_EarClipHundredThousandWalls)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {10000, 100000}})
    ->Args({2, 50000})
    ->Args({3, 80000})
    ->Args({3, 160000})
    ->Args({4, 60000})
    ->Args({4, 120000})
    ->ArgNames({"shape", "walls"})
    ->Unit(benchmark::kMillisecond);

// Shapes whose walls lie along one another, nest deep or cross, at 10,000
// and 100,000 walls.
void BM_EarClipHardShapes(benchmark::State& state) {
  int walls = int(state.range(1));
  FloorShape shape;
  switch (state.range(0)) {
    case 0: shape = pillars_on_outline_shape(walls / 4); break;
    case 1: shape = pillar_row_shape(walls / 4); break;
    case 2: shape = nests_shape(walls / 1600, 200); break;
    case 3: shape = ribbon_shape(walls / 2); break;
    case 4: shape = random_outline_shape(walls, 1, 1 << 20); break;
    case 5: shape = eight_way_outline_shape(walls, 1, 1 << 12); break;
  }
  state.SetLabel(shape.name);
  run(state, floor_edges(shape, 1));
}
BENCHMARK(BM_EarClipHardShapes)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {10000, 100000}})
    ->ArgNames({"shape", "walls"})
    ->Unit(benchmark::kMillisecond);

void BM_ContoursAndSlabs(benchmark::State& state) {
  std::vector<TriEdge> edges = ring_around_pillars(1800, 50);
  for (auto _ : state) {
    PolySet set{};
    tri_build_contours(edges.data(), int32_t(edges.size()), &set);
    benchmark::DoNotOptimize(tri_special(&set, -1));
    tri_polyset_free(&set);
  }
}
BENCHMARK(BM_ContoursAndSlabs)->Unit(benchmark::kMillisecond);

}  // namespace
