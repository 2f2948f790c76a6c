// Scenes the software renderer's benchmarks draw: the demo started in-process
// as the program starts it, and a generated field of square pillars with
// things in the lanes between them.
#pragma once
#include <unistd.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/audio/mixer.h"
#include "core/engine/engine.h"
#include "core/engine/options.h"
#include "core/engine_state.h"
#include "core/input/input.h"
#include "core/platform/plat_video.h"
#include "render_sw/image.h"
#include "render_sw/sw.h"
#include "script/base/lexer.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/parser.h"
#include "script/predefined.h"
#include "world/geometry.h"
#include "world/records/heights.h"
#include "world/records/world.h"
#include "world/sim/release.h"
#include "world/tests/game/world_builder.h"
#include "world/texture.h"

namespace bench {

// ---- Games started in-process ----

struct GameRun {
  std::filesystem::path folder;
  bool scratch = false;  // the folder is removed when the game stops
  std::string old_cwd;
  bool started = false;
};

// Starts the game `game` (a script or an archive) in run->folder as the
// program does, with the extra option words, ready for its main loop's
// frames, or says why it cannot. SDL's video driver is the caller's choice.
inline std::string start_game(GameRun* run, const std::string& game, const std::vector<std::string>& extra) {
  setenv("SDL_AUDIO_DRIVER", "dummy", 0);
  char cwd[4096];
  if (run->old_cwd.empty() && getcwd(cwd, sizeof cwd)) run->old_cwd = cwd;
  if (chdir(run->folder.c_str()) != 0) return "no game folder";
  std::vector<std::string> words = {"dravo", game, "-WND", "-NVSYNC", "-RESW=640", "-RESH=480"};
  words.insert(words.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(words.size());
  eng_parse_options(argc, argv.data());
  eng_install_hooks();
  if (!plat_video_init()) return "no SDL video";
  run->started = true;
  eng_start_pause_ms = 0;  // the start-up's pause holds nothing a benchmark times
  bool started = eng_start(argc, argv.data()) != 0;
  eng_start_pause_ms = kEngStartPauseMs;
  if (!started) return "the game did not start";
  eng_enter_loop();
  return "";
}

// Starts the demo in a scratch folder, without sound, as start_game does.
inline std::string start_demo(GameRun* run, const std::vector<std::string>& extra = {}) {
  const char* base = SDL_GetBasePath();
  std::filesystem::path archive = std::filesystem::path(base ? base : "./") / ".." / "demo" / "DEMO.QAR";
  std::error_code error;
  if (!std::filesystem::exists(archive, error)) return "the demo archive is not built";
  run->folder = std::filesystem::temp_directory_path() / ("dravo-sw-bench-" + std::to_string(getpid()));
  run->scratch = true;
  std::filesystem::create_directories(run->folder, error);
  std::filesystem::copy_file(archive, run->folder / "DEMO.QAR", std::filesystem::copy_options::overwrite_existing,
                             error);
  if (error) return "no scratch folder";
  std::vector<std::string> words = {"-OT"};
  words.insert(words.end(), extra.begin(), extra.end());
  return start_game(run, "DEMO.QAR", words);
}

inline void stop_game(GameRun* run) {
  if (run->started) {
    eng_run_state &= static_cast<uint8_t>(~ENG_RUNNING);
    eng_shutdown();
    // The program ends here; the next start opens a mixer of its own once SDL
    // has gone.
    snd_mix_close();
    plat_video_shutdown();
    plat_free_plane();
    run->started = false;
  }
  if (!run->old_cwd.empty() && chdir(run->old_cwd.c_str()) != 0) return;
  std::error_code error;
  if (run->scratch && !run->folder.empty()) std::filesystem::remove_all(run->folder, error);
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

// The texels of the field's pictures, stored as bitmaps are (column by
// column, each bottom-up): a ramp of colours 16 to 215 on 64 x 64 for the
// walls, floor and ceiling, so every texel read costs what a real one does,
// and a 16 x 32 sprite of colour 200 with holes for the things.
inline uint8_t field_brick_texel(int i) { return static_cast<uint8_t>(16 + i % 200); }
inline uint8_t field_sprite_texel(int i) { return static_cast<uint8_t>(i % 3 ? 200 : 0); }

// The 64 x 64 texture the benchmarks lay on walls, floors and ceilings.
inline Texture* brick_texture() {
  static uint8_t texels[64 * 64];
  static Bitmap bitmap;
  static TextureFrame frame = {1, &bitmap, 0, 0};
  static Texture texture;
  if (!texture.frames) {
    for (int i = 0; i < 64 * 64; ++i) texels[i] = field_brick_texel(i);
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
// n x n things in the lanes between, each at a place of its own. The one
// layout of the field built in memory and of the field written as a game.
struct FieldLayout {
  int cells = 0, pillars = 0, things = 0;
  // The pillars spread evenly over the cells, else in the first of them.
  bool spread = false;
  // The field's floor lifted (FLOOR_ASCEND) to the plane z = y / 50, or to
  // a ridge along the middle that falls away from it to both sides as
  // steeply (the surface is no plane), its ceiling at 20; else flat (0 and 12).
  enum Lift { Flat, Plane, Ridge } lift = Flat;
  bool lifted() const { return lift != Flat; }
  Fixed side() const { return cells * 8 * U; }
  int pillar_count() const { return std::min(pillars, cells * cells); }
  // The south-west corner of pillar i; the cells are taken column by column.
  int pillar_cell(int i) const {
    return spread ? static_cast<int>(int64_t{i} * cells * cells / std::max(pillar_count(), 1)) : i;
  }
  Fixed pillar_x(int i) const { return (pillar_cell(i) / cells * 8 + 4) * U; }
  Fixed pillar_y(int i) const { return (pillar_cell(i) % cells * 8 + 4) * U; }
  Fixed vertex_z(Fixed y) const { return lift == Plane ? y / 50 : lift == Ridge ? std::min(y, side() - y) / 50 : 0; }
  int ceiling() const { return lifted() ? 20 : 12; }
  Fixed thing_x(int i) const { return ((i * 7) % cells * 8 + 1) * U + U / 2; }
  Fixed thing_y(int i) const { return ((i * 11 + i / cells) % cells * 8 + 1) * U + U / 2; }
  // A lane crossing near the middle.
  Fixed centre() const { return (cells / 2 * 8 + 3) * U; }
};

struct Field : WorldBuilder {
  Region* ground = nullptr;
  FieldLayout layout;
  void build(int n, int pillars, int things) {
    layout = {n, pillars, things};
    Fixed side = layout.side();
    ground = region("field", 0, 12 * U);
    room({vertex(0, 0), vertex(side, 0), vertex(side, side), vertex(0, side)}, ground);
    Region* stone = region("pillar", 0, 0);
    // The pillars' corners are all apart: made without looking for one
    // already there, all before the walls, as a map makes them.
    std::vector<Vertex*> corners;
    for (int i = 0; i < layout.pillar_count(); ++i) {
      Fixed x = layout.pillar_x(i), y = layout.pillar_y(i);
      for (auto [dx, dy] : {std::pair{0, 0}, {2 * U, 0}, {2 * U, 2 * U}, {0, 2 * U}}) {
        Vertex* v = nullptr;
        obj_vertex_new(&v);
        v->x = x + dx;
        v->y = y + dy;
        corners.push_back(v);
      }
    }
    for (size_t i = 0; i + 3 < corners.size(); i += 4)
      room({corners[i], corners[i + 1], corners[i + 2], corners[i + 3]}, stone, ground);
    for (int i = 0; i < things; ++i) thing(layout.thing_x(i), layout.thing_y(i), ground, U, 2 * U);
    level_link_world();
  }
  Fixed centre() const { return layout.centre(); }
};

// An 8-bit PCX picture of w x h with a grey palette, texel(i) giving the
// pixel of bitmap index i (column by column, bottom-up).
template <typename Texel>
inline std::string pcx_picture(int w, int h, Texel texel) {
  std::string out(128, '\0');
  auto put16 = [&](size_t at, int v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>(v >> 8);
  };
  out[0] = 10, out[1] = 5, out[2] = 1, out[3] = 8;
  put16(8, w - 1);
  put16(10, h - 1);
  out[65] = 1;
  int line = w + (w & 1);
  put16(66, line);
  put16(68, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < line; ++x) {
      uint8_t p = x < w ? texel(x * h + (h - 1 - y)) : 0;
      if (p >= 0xC0) out += static_cast<char>(0xC1);
      out += static_cast<char>(p);
    }
  out += static_cast<char>(12);
  for (int i = 0; i < 256; ++i) out.append(3, static_cast<char>(i));
  return out;
}

// The field as a game folder: FIELD.QSC, its map FIELD.QLV and its pictures,
// with the player at the lane crossing near the middle, turning a little
// every tick. False when a file cannot be written.
inline bool write_field_game(const std::filesystem::path& folder, const FieldLayout& f) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  auto units = [](Fixed v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v / 1024.0);
    return std::string(text);
  };
  std::string script =
      "/* A square field of pillars with things in the lanes between them, written by\n"
      "   the software renderer's benchmarks. The player stands at a lane crossing\n"
      "   near the middle and turns. */\n"
      "MAPFILE <FIELD.QLV>;\n"
      "VIDEO S640x480;\n"
      "PALETTE grey { PALFILE <BRICK.PCX>; }\n"
      "BMAP brick_picture, <BRICK.PCX>;\n"
      "BMAP post_picture, <POST.PCX>;\n"
      "TEXTURE bricks { BMAPS brick_picture; }\n"
      "TEXTURE post_sprite { BMAPS post_picture; }\n"
      "REGION field { FLOOR_TEX bricks; CEIL_TEX bricks;" + std::string(f.lifted() ? " FLAGS FLOOR_ASCEND;" : "") +
      " }\n"
      "WALL brick { TEXTURE bricks; }\n"
      "THING post { TEXTURE post_sprite; }\n"
      "EACH_TICK turn;\n"
      "ACTION turn { SET PLAYER_VROT, 0.05; }\n";
  std::string map;
  Fixed side = f.side();
  auto vertex = [&](Fixed x, Fixed y) {
    return "VERTEX " + units(x) + " " + units(y) + (f.lifted() ? " " + units(f.vertex_z(y)) : "") + ";\n";
  };
  for (auto [x, y] : {std::pair{0, 0}, {side, 0}, {side, side}, {0, side}}) map += vertex(x, y);
  for (int i = 0; i < f.pillar_count(); ++i) {
    Fixed x = f.pillar_x(i), y = f.pillar_y(i);
    for (auto [dx, dy] : {std::pair{0, 0}, {2 * U, 0}, {2 * U, 2 * U}, {0, 2 * U}}) map += vertex(x + dx, y + dy);
  }
  map += "REGION field 0 " + std::to_string(f.ceiling()) + ";\nREGION pillar 0 0;\n";
  for (int k = 0; k < 4; ++k) map += "WALL brick " + std::to_string(k) + " " + std::to_string((k + 1) % 4) + " field field;\n";
  for (int i = 0; i < f.pillar_count(); ++i)
    for (int k = 0; k < 4; ++k) {
      int first = 4 + 4 * i;
      map += "WALL brick " + std::to_string(first + k) + " " + std::to_string(first + (k + 1) % 4) + " pillar field;\n";
    }
  for (int i = 0; i < f.things; ++i) map += "THING post " + units(f.thing_x(i)) + " " + units(f.thing_y(i)) + " 0 field;\n";
  map += "PLAYER_START " + units(f.centre()) + " " + units(f.centre()) + " " + units(f.vertex_z(f.centre())) +
         " field;\n";
  const std::pair<const char*, std::string> files[] = {
      {"FIELD.QSC", script},
      {"FIELD.QLV", map},
      {"BRICK.PCX", pcx_picture(64, 64, field_brick_texel)},
      {"POST.PCX", pcx_picture(16, 32, field_sprite_texel)}};
  for (const auto& [name, text] : files) {
    std::ofstream file(folder / name, std::ios::binary);
    file << text;
    if (!file) return false;
  }
  return true;
}

// Builds the field (textured walls, floor and ceiling, a sprite with holes on
// every thing) and sets the renderer up for a plane of w x h with the camera
// at the field's middle. SDL's video driver is the caller's choice.
inline bool open_field(Field* field, int cells, int pillars, int things, int w, int h) {
  if (!open_empty_world()) return false;
  *field = Field{};
  field->build(cells, pillars, things);
  static uint8_t sprite[16 * 32];
  for (int i = 0; i < 16 * 32; ++i) sprite[i] = field_sprite_texel(i);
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
