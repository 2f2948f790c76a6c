// Building the OpenGL world mesh of one frame on the CPU (no context: every
// surface goes in untextured): the demo's hall as it ships, and a grid of
// 32 x 32 rooms of two heights seen from above its middle.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/msg.h"
#include "render_gl/mesh.h"
#include "render_gl/world_mesh.h"
#include "render_sw/sw.h"
#include "script/lexer.h"
#include "script/parser.h"
#include "script/predefined.h"
#include "world/release.h"
#include "world/tests/world_builder.h"

namespace {

std::vector<char> text_of(const std::string& s) {
  std::vector<char> text(s.begin(), s.end());
  text.push_back(0);
  text.push_back(0);
  return text;
}

bool fresh_world() {
  gl_flats_free();
  qsc_init_char_classes();
  world_release(WORLD_RELEASE_ALL & ~WORLD_RELEASE_ENGINE);
  world_has_map = 1;
  return vm_register_predefined_skills() == 0;
}

void camera(Fixed x, Fixed y, Fixed eye, int32_t cos, int32_t sin) {
  sw_cam_x = x;
  sw_cam_y = y;
  sw_eye_z = eye;
  sw_cos = cos;
  sw_sin = sin;
  sw_cam_tilt = 0;
  sw_vert_tan = 2048;
  sw_tan_half_arc = 1024;
  sw_light_base = 640;
}

bool load_hall() {
  if (!fresh_world()) return false;
  std::filesystem::path hall = std::filesystem::path(__FILE__).parent_path() / "../../demo/src/HALL.QLV";
  std::ifstream in(hall);
  std::stringstream map;
  map << in.rdbuf();
  std::vector<char> map_text = text_of(map.str());
  if (map_read_text(map_text.data(), static_cast<int32_t>(map_text.size() - 2)) != 0) return false;
  std::vector<char> script = text_of(
      "BMAP pic, <PIC.PCX>; TEXTURE plain { BMAPS pic; }\n"
      "ACTOR guard { TEXTURE plain; }\nTHING lamp { TEXTURE plain; }\nTHING statue { TEXTURE plain; }\n");
  world_load_mode = WORLD_LOAD_SKIP_DATA;
  int parsed = qsc_parse_text(script.data(), static_cast<int32_t>(script.size() - 2));
  world_load_mode = 0;
  if (parsed != 0 || msg_error_count != 0) return false;
  level_link_world();
  camera(16 * U, 16 * U, 3 * U, 724, 724);
  return true;
}

bool load_grid() {
  if (!fresh_world()) return false;
  WorldBuilder b;
  constexpr int N = 32, SIDE = 8;
  Region* out = b.region("out", 0, 64 * U);
  Region* none = b.region("void", 100 * U, -100 * U);
  Fixed far = (N * SIDE + 8) * U;
  b.room({b.vertex(-8 * U, -8 * U), b.vertex(far, -8 * U), b.vertex(far, far), b.vertex(-8 * U, far)}, none, out);
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < N; ++i) {
      std::string name = "cell" + std::to_string(j * N + i);
      Region* r = b.region(name.c_str(), ((i + j) % 2) * U, 12 * U);
      Fixed x0 = i * SIDE * U, y0 = j * SIDE * U, x1 = x0 + (SIDE - 2) * U, y1 = y0 + (SIDE - 2) * U;
      b.room({b.vertex(x0, y0), b.vertex(x1, y0), b.vertex(x1, y1), b.vertex(x0, y1)}, r, out);
    }
  level_link_world();
  camera(N * SIDE / 2 * U, -4 * U, 6 * U, 0, 1024);
  return true;
}

void build_frames(benchmark::State& state, bool (*load)()) {
  if (!load()) {
    state.SkipWithError("the level did not load");
    return;
  }
  int64_t vertices = 0;
  for (auto _ : state) {
    vertices = gl_build_world();
    benchmark::DoNotOptimize(vertices);
  }
  state.counters["vertices"] = static_cast<double>(vertices);
  state.counters["batches"] = gl_batch_count;
  gl_flats_free();
}

void BM_BuildWorldDemoHall(benchmark::State& state) { build_frames(state, load_hall); }
void BM_BuildWorldRoomGrid(benchmark::State& state) { build_frames(state, load_grid); }
BENCHMARK(BM_BuildWorldDemoHall);
BENCHMARK(BM_BuildWorldRoomGrid);

}  // namespace
