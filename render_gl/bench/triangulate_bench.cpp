// Outline building of one large region: a 1,800-edge outer wall with 50
// square pillars (2,000 edges), shuffled as a map's wall lists would give them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "render_gl/triangulate.h"

namespace {

std::vector<TriEdge> large_region() {
  std::vector<TriEdge> edges;
  const int outer = 1800;
  const double radius = 1 << 20;
  std::vector<TriPoint> ring;
  for (int i = 0; i < outer; ++i) {
    double a = 2 * M_PI * i / outer;
    ring.push_back({int32_t(std::lround(radius * std::cos(a))), int32_t(std::lround(radius * std::sin(a)))});
  }
  for (int i = 0; i < outer; ++i) {
    TriPoint p = ring[i], q = ring[(i + 1) % outer];
    edges.push_back({p.x, p.y, q.x, q.y});
  }
  for (int h = 0; h < 50; ++h) {
    int32_t x = (h % 10 - 5) * 120000, y = (h / 10 - 2) * 120000, s = 30000;
    TriPoint sq[4] = {{x, y}, {x, y + s}, {x + s, y + s}, {x + s, y}};  // clockwise
    for (int k = 0; k < 4; ++k) edges.push_back({sq[k].x, sq[k].y, sq[(k + 1) % 4].x, sq[(k + 1) % 4].y});
  }
  std::shuffle(edges.begin(), edges.end(), std::mt19937(1));
  return edges;
}

void BM_ContoursAndEarClip(benchmark::State& state) {
  std::vector<TriEdge> edges = large_region();
  for (auto _ : state) {
    PolySet set{};
    tri_build_contours(edges.data(), int32_t(edges.size()), &set);
    benchmark::DoNotOptimize(tri_ear_clip(&set));
    tri_polyset_free(&set);
  }
}
BENCHMARK(BM_ContoursAndEarClip)->Unit(benchmark::kMillisecond);

void BM_ContoursAndSlabs(benchmark::State& state) {
  std::vector<TriEdge> edges = large_region();
  for (auto _ : state) {
    PolySet set{};
    tri_build_contours(edges.data(), int32_t(edges.size()), &set);
    benchmark::DoNotOptimize(tri_special(&set, -1));
    tri_polyset_free(&set);
  }
}
BENCHMARK(BM_ContoursAndSlabs)->Unit(benchmark::kMillisecond);

}  // namespace
