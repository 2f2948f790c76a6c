// Software frames of the demo's hall (started in-process as the program starts
// it, in a hidden 640 x 480 window) at the demo's own 320 x 200 and with the
// renderer set up for a 640 x 480 plane, and of a large generated level:
// 2,000 walls and 200 things in a field of pillars, at 640 x 480. The camera
// turns every frame, so each frame builds its lists anew.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/engine/engine.h"
#include "core/engine/options.h"
#include "core/input/input.h"
#include "core/platform/plat_video.h"
#include "render_sw/image.h"
#include "render_sw/sw.h"
#include "script/lexer.h"
#include "script/parser.h"
#include "script/predefined.h"
#include "world/geometry.h"
#include "world/release.h"
#include "world/tests/world_builder.h"
#include "world/texture.h"

namespace {

// ---- The demo ----

// Starts the demo in a scratch folder as the program does (software
// presentation, no OpenGL), or says why it cannot.
struct DemoRun {
  std::filesystem::path folder;
  std::string old_cwd;
  bool started = false;
};

std::string start_demo(DemoRun* run) {
  setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
  setenv("SDL_AUDIO_DRIVER", "dummy", 0);
  const char* base = SDL_GetBasePath();
  std::filesystem::path archive = std::filesystem::path(base ? base : "./") / ".." / "demo" / "DEMO.QAR";
  std::error_code error;
  if (!std::filesystem::exists(archive, error)) return "the demo archive is not built";
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) run->old_cwd = cwd;
  run->folder = std::filesystem::temp_directory_path() / ("dravo-sw-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(run->folder, error);
  std::filesystem::copy_file(archive, run->folder / "DEMO.QAR", std::filesystem::copy_options::overwrite_existing,
                             error);
  if (error || chdir(run->folder.c_str()) != 0) return "no scratch folder";
  std::vector<std::string> words = {"dravo", "DEMO.QAR", "-WND", "-OT", "-NVSYNC", "-RESW=640", "-RESH=480"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(words.size());
  eng_parse_options(argc, argv.data());
  if (!plat_video_init()) return "no SDL video";
  run->started = true;
  if (!eng_start(argc, argv.data())) return "the demo did not start";
  return "";
}

void stop_demo(DemoRun* run) {
  if (run->started) {
    eng_shutdown();
    plat_video_shutdown();
    plat_free_plane();
  }
  if (!run->old_cwd.empty() && chdir(run->old_cwd.c_str()) != 0) return;
  std::error_code error;
  if (!run->folder.empty()) std::filesystem::remove_all(run->folder, error);
}

// The view fills a screen of w x h.
void fill_screen(int w, int h) {
  *input_skill_screen_x = *input_skill_screen_y = 0;
  *input_skill_screen_width = w * U;
  *input_skill_screen_hgt = h * U;
}

// Cameras round the hall: toward the grille, the statue and the guard's corner.
void hall_frames(benchmark::State& state) {
  struct Spot {
    Fixed x, y, angle;
  };
  const Spot spots[] = {{10 * U, 32 * U, 0}, {26 * U, 24 * U, 880}, {30 * U, 30 * U, 4000}, {50 * U, 20 * U, 2000}};
  size_t i = 0;
  Fixed turn = 0;
  for (auto _ : state) {
    const Spot& s = spots[i++ % 4];
    *vm_skill_player_x = s.x;
    *vm_skill_player_y = s.y;
    *vm_skill_player_z = 10 * U;
    *input_skill_player_angle = (s.angle + turn) % 6433;
    turn = (turn + 37) % 200;
    world_player_region = world_region_at_point(s.x, s.y);
    world_update_floor_ceil(world_player_region);
    sw_render_frame();
    sw_end_views();
  }
}

// Argument: the plane's width (320 as the demo runs, or 640 for 640 x 480).
void BM_DemoHall(benchmark::State& state) {
  DemoRun run;
  std::string why = start_demo(&run);
  int w = static_cast<int>(state.range(0)), h = w == 320 ? 200 : 480;
  if (why.empty() && sw_screen_width != w) {
    fill_screen(w, h);
    if (!sw_init(w, h)) why = "no plane";
  }
  if (why.empty()) hall_frames(state);
  else state.SkipWithError(why.c_str());
  stop_demo(&run);
}
BENCHMARK(BM_DemoHall)->Arg(320)->Arg(640)->ArgName("width")->Unit(benchmark::kMicrosecond);

// ---- A large level ----

struct Field : WorldBuilder {
  Region* ground = nullptr;
  // A field of 200 x 200 units: its four outer walls, 499 square pillars of
  // two units (four walls each) on a grid of eight, and 200 things between.
  void build() {
    ground = region("field", 0, 12 * U);
    room({vertex(0, 0), vertex(200 * U, 0), vertex(200 * U, 200 * U), vertex(0, 200 * U)}, ground);
    Region* stone = region("pillar", 0, 0);
    int pillars = 0;
    for (int gx = 0; gx < 25 && pillars < 499; ++gx)
      for (int gy = 0; gy < 25 && pillars < 499; ++gy, ++pillars) {
        Fixed x = (gx * 8 + 4) * U, y = (gy * 8 + 4) * U;
        room({vertex(x, y), vertex(x + 2 * U, y), vertex(x + 2 * U, y + 2 * U), vertex(x, y + 2 * U)}, stone, ground);
      }
    // In the lanes between the pillars, each at a place of its own.
    for (int i = 0; i < 200; ++i)
      thing(((i * 7) % 25 * 8 + 1) * U + U / 2, ((i * 11 + i / 25) % 25 * 8 + 1) * U + U / 2, ground, U, 2 * U);
    level_link_world();
  }
};

bool open_field() {
  setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
  if (plat_video_init() != 1) return false;
  qsc_init_char_classes();
  world_release(WORLD_RELEASE_ALL & ~WORLD_RELEASE_ENGINE);
  if (vm_register_predefined_skills() != 0) return false;
  world_has_map = 1;
  static Field field;
  field = Field{};
  field.build();
  static uint8_t texels[64 * 64], sprite[16 * 32];
  for (int i = 0; i < 64 * 64; ++i) texels[i] = static_cast<uint8_t>(16 + i % 200);
  for (int i = 0; i < 16 * 32; ++i) sprite[i] = static_cast<uint8_t>(i % 3 ? 200 : 0);
  static Bitmap wall_bitmap, thing_bitmap;
  wall_bitmap.width = wall_bitmap.height = 64;
  wall_bitmap.pixels = texels;
  thing_bitmap.width = 16;
  thing_bitmap.height = 32;
  thing_bitmap.pixels = sprite;
  static TextureFrame wall_frame = {1, &wall_bitmap, 0, 0}, thing_frame = {1, &thing_bitmap, 0, 0};
  static Texture wall_texture, thing_texture;
  obj_texture_init(&wall_texture);
  obj_texture_init(&thing_texture);
  wall_texture.frames = &wall_frame;
  thing_texture.frames = &thing_frame;
  for (WorldObject* o = world_objects; o; o = o->next)
    obj_set_texture(o, (o->flags & OBJ_THING) ? &thing_texture : &wall_texture, 0);
  obj_region_set_floor_texture(field.ground, &wall_texture, 0);
  obj_region_set_ceil_texture(field.ground, &wall_texture, 0);
  qsc_screen_width = 640;
  qsc_screen_height = 480;
  fill_screen(640, 480);
  if (!sw_init(640, 480)) return false;
  world_player_region = field.ground;
  *vm_skill_player_x = 99 * U;
  *vm_skill_player_y = 99 * U;
  *vm_skill_player_z = 3 * U;
  world_update_floor_ceil(field.ground);
  return true;
}

void BM_Field2000Walls200Things640x480(benchmark::State& state) {
  if (!open_field()) return state.SkipWithError("no plane");
  Fixed angle = 0;
  for (auto _ : state) {
    *input_skill_player_angle = angle;
    angle = (angle + 37) % 6433;
    sw_render_frame();
    sw_end_views();
  }
  int64_t walls = 0, things = 0;
  for (const WorldObject* o = world_objects; o; o = o->next) ((o->flags & OBJ_THING) ? things : walls) += 1;
  state.counters["walls"] = static_cast<double>(walls);
  state.counters["things"] = static_cast<double>(things);
}
BENCHMARK(BM_Field2000Walls200Things640x480)->Unit(benchmark::kMillisecond);

}  // namespace
