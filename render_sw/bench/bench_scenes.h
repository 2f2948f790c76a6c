// Scenes the software renderer's benchmarks draw: the demo started in-process
// as the program starts it, and a generated field of square pillars with
// things in the lanes between them.
#pragma once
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

namespace bench {

// ---- The demo ----

struct DemoRun {
  std::filesystem::path folder;
  std::string old_cwd;
  bool started = false;
};

// Starts the demo in a scratch folder as the program does, with the extra
// option words, or says why it cannot. SDL's video driver is the caller's
// choice.
inline std::string start_demo(DemoRun* run, const std::vector<std::string>& extra = {}) {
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
  words.insert(words.end(), extra.begin(), extra.end());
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

inline void stop_demo(DemoRun* run) {
  if (run->started) {
    eng_shutdown();
    plat_video_shutdown();
    plat_free_plane();
  }
  if (!run->old_cwd.empty() && chdir(run->old_cwd.c_str()) != 0) return;
  std::error_code error;
  if (!run->folder.empty()) std::filesystem::remove_all(run->folder, error);
}

// Opens the video and an empty world with the predefined skills, ready for a
// benchmark's level to be built into it.
inline bool open_empty_world() {
  if (plat_video_init() != 1) return false;
  qsc_init_char_classes();
  world_release(WORLD_RELEASE_ALL & ~WORLD_RELEASE_ENGINE);
  if (vm_register_predefined_skills() != 0) return false;
  world_has_map = 1;
  return true;
}

// The 64 x 64 texture the benchmarks lay on walls, floors and ceilings: a
// ramp of colours 16 to 215, so every texel read costs what a real one does.
inline Texture* brick_texture() {
  static uint8_t texels[64 * 64];
  static Bitmap bitmap;
  static TextureFrame frame = {1, &bitmap, 0, 0};
  static Texture texture;
  if (!texture.frames) {
    for (int i = 0; i < 64 * 64; ++i) texels[i] = static_cast<uint8_t>(16 + i % 200);
    bitmap.width = bitmap.height = 64;
    bitmap.pixels = texels;
    obj_texture_init(&texture);
    texture.frames = &frame;
  }
  return &texture;
}

// The view fills a screen of w x h.
inline void fill_screen(int w, int h) {
  *input_skill_screen_x = *input_skill_screen_y = 0;
  *input_skill_screen_width = w * U;
  *input_skill_screen_hgt = h * U;
}

// A camera of the demo's hall: toward the grille, the statue and the guard's
// corner in turn, turning a little further each round.
inline void demo_hall_camera(int64_t frame) {
  struct Spot {
    Fixed x, y, angle;
  };
  static const Spot spots[] = {{10 * U, 32 * U, 0}, {26 * U, 24 * U, 880}, {30 * U, 30 * U, 4000}, {50 * U, 20 * U, 2000}};
  const Spot& s = spots[frame % 4];
  *vm_skill_player_x = s.x;
  *vm_skill_player_y = s.y;
  *vm_skill_player_z = 10 * U;
  *input_skill_player_angle = static_cast<Fixed>((s.angle + (frame * 37) % 200) % 6433);
  world_player_region = world_region_at_point(s.x, s.y);
  world_update_floor_ceil(world_player_region);
}

// ---- A field of pillars ----

// A square field of n x n cells of eight units: its four outer walls, up to
// n x n pillars of two units (four walls each) on the cells' grid, and up to
// n x n things in the lanes between, each at a place of its own.
struct Field : WorldBuilder {
  Region* ground = nullptr;
  int cells = 0;
  void build(int n, int pillars, int things) {
    cells = n;
    Fixed side = cells * 8 * U;
    ground = region("field", 0, 12 * U);
    room({vertex(0, 0), vertex(side, 0), vertex(side, side), vertex(0, side)}, ground);
    Region* stone = region("pillar", 0, 0);
    int made = 0;
    for (int gx = 0; gx < cells && made < pillars; ++gx)
      for (int gy = 0; gy < cells && made < pillars; ++gy, ++made) {
        Fixed x = (gx * 8 + 4) * U, y = (gy * 8 + 4) * U;
        room({vertex(x, y), vertex(x + 2 * U, y), vertex(x + 2 * U, y + 2 * U), vertex(x, y + 2 * U)}, stone, ground);
      }
    for (int i = 0; i < things; ++i)
      thing(((i * 7) % cells * 8 + 1) * U + U / 2, ((i * 11 + i / cells) % cells * 8 + 1) * U + U / 2, ground, U,
            2 * U);
    level_link_world();
  }
  // A lane crossing near the middle.
  Fixed centre() const { return (cells / 2 * 8 + 3) * U; }
};

// Builds the field (textured walls, floor and ceiling, a sprite with holes on
// every thing) and sets the renderer up for a plane of w x h with the camera
// at the field's middle. SDL's video driver is the caller's choice.
inline bool open_field(Field* field, int cells, int pillars, int things, int w, int h) {
  if (!open_empty_world()) return false;
  *field = Field{};
  field->build(cells, pillars, things);
  static uint8_t sprite[16 * 32];
  for (int i = 0; i < 16 * 32; ++i) sprite[i] = static_cast<uint8_t>(i % 3 ? 200 : 0);
  static Bitmap thing_bitmap;
  thing_bitmap.width = 16;
  thing_bitmap.height = 32;
  thing_bitmap.pixels = sprite;
  static TextureFrame thing_frame = {1, &thing_bitmap, 0, 0};
  static Texture thing_texture;
  obj_texture_init(&thing_texture);
  thing_texture.frames = &thing_frame;
  Texture* wall_texture = brick_texture();
  for (WorldObject* o = world_objects; o; o = o->next)
    obj_set_texture(o, (o->flags & OBJ_THING) ? &thing_texture : wall_texture, 0);
  obj_region_set_floor_texture(field->ground, wall_texture, 0);
  obj_region_set_ceil_texture(field->ground, wall_texture, 0);
  qsc_screen_width = w;
  qsc_screen_height = h;
  fill_screen(w, h);
  if (!sw_init(w, h)) return false;
  world_player_region = field->ground;
  *vm_skill_player_x = field->centre();
  *vm_skill_player_y = field->centre();
  *vm_skill_player_z = 3 * U;
  world_update_floor_ceil(field->ground);
  return true;
}

inline void count_objects(int64_t* walls, int64_t* things) {
  *walls = *things = 0;
  for (const WorldObject* o = world_objects; o; o = o->next) ((o->flags & OBJ_THING) ? *things : *walls) += 1;
}

}  // namespace bench
