// A hall of square pillars (the field of the renderer's benchmarks) written
// as a game folder, with its map as text or as a binary map, and actors that
// follow the player through the lanes. The world's benchmarks load it as the
// program loads a level.
//
// A hall comes in the shapes a level author with a large map meets: every
// wall of one name or each of its own (with a WALL block for each), its
// pillars' stone in two regions or in thousands of named regions (with a
// REGION block for each), things in the lanes, and a floor lifted to a plane.
#pragma once
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "render_sw/bench/bench_scenes.h"
#include "script/base/skill_cells.h"

namespace hall {

enum class MapForm { Text, Binary };

struct Shape {
  bench::FieldLayout layout;
  MapForm form = MapForm::Text;
  int actors = 100;
  int things = 0;
  // The field and the pillars' regions: 2 puts every pillar in one region;
  // more gives the pillars regions r1, r2, ... in turn.
  int regions = 2;
  bool unique_names = false;  // every wall, thing and actor a name of its own
  bool lifted = false;        // the field's floor rises northwards, z = y / 50

  int wall_count() const { return 4 + 4 * layout.pillar_count(); }
  int pillar_region(int pillar) const { return 1 + pillar % (regions - 1); }
  std::string region_name(int index) const {
    if (index == 0) return "field";
    return regions == 2 ? std::string("pillar") : "r" + std::to_string(index);
  }
  std::string wall_name(int wall) const { return unique_names ? "w" + std::to_string(wall) : "brick"; }
  std::string thing_name(int thing) const { return unique_names ? "t" + std::to_string(thing) : "post"; }
  std::string actor_name(int actor) const { return unique_names ? "a" + std::to_string(actor) : "hound"; }
  // Where a vertex at (x, y) stands.
  Fixed z_at(Fixed y) const { return lifted ? y / 50 : 0; }
  // Things stand in the lanes, two units north of the actors' places.
  Fixed thing_x(int i) const { return layout.thing_x(i); }
  Fixed thing_y(int i) const { return layout.thing_y(i) + 2 * U; }
};

// The script: the field's pictures and textures, a block for each name of the
// map, and the actors: hounds that follow the player at half a unit a tick
// (FAR, so that each moves every tick whether or not a view shows it).
inline std::string script_text(const Shape& s) {
  std::string text = std::string("/* A hall of square pillars, written by the world's benchmarks. */\n") +
                     (s.form == MapForm::Binary ? "MAPFILE <HALL.BIN>;\n" : "MAPFILE <HALL.QLV>;\n") +
                     "VIDEO S640x480;\n"
                     "NEXUS 200;\n"
                     "PALETTE grey { PALFILE <BRICK.PCX>; }\n"
                     "BMAP brick_picture, <BRICK.PCX>;\n"
                     "BMAP hound_picture, <HOUND.PCX>;\n"
                     "TEXTURE bricks { BMAPS brick_picture; }\n"
                     "TEXTURE hound_sprite { BMAPS hound_picture; }\n";
  text += std::string("REGION field { FLOOR_TEX bricks; CEIL_TEX bricks;") + (s.lifted ? " FLAGS FLOOR_ASCEND;" : "") +
          " }\n";
  for (int i = 1; i < s.regions; ++i)
    text += "REGION " + s.region_name(i) + " { FLOOR_TEX bricks; CEIL_TEX bricks; }\n";
  int walls = s.unique_names ? s.wall_count() : 1;
  for (int i = 0; i < walls; ++i) text += "WALL " + s.wall_name(i) + " { TEXTURE bricks; }\n";
  int things = s.unique_names ? s.things : std::min(s.things, 1);
  for (int i = 0; i < things; ++i) text += "THING " + s.thing_name(i) + " { TEXTURE hound_sprite; }\n";
  int actors = s.unique_names ? s.actors : std::min(s.actors, 1);
  for (int i = 0; i < actors; ++i)
    text += "ACTOR " + s.actor_name(i) + " { TEXTURE hound_sprite; TARGET FOLLOW; SPEED 1; FLAGS CAREFULLY, FAR; }\n";
  return text;
}

inline std::string units(Fixed v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v / 1024.0);
  return text;
}

// The corners of the outer walls, then of each pillar.
template <typename F>
void for_each_vertex(const Shape& s, F f) {
  const bench::FieldLayout& l = s.layout;
  Fixed side = l.side();
  for (auto [x, y] : {std::pair{0, 0}, {side, 0}, {side, side}, {0, side}}) f(x, y, s.z_at(y));
  for (int i = 0; i < l.pillar_count(); ++i) {
    Fixed x = l.pillar_x(i), y = l.pillar_y(i);
    for (auto [dx, dy] : {std::pair{0, 0}, {2 * U, 0}, {2 * U, 2 * U}, {0, 2 * U}}) f(x + dx, y + dy, s.z_at(y + dy));
  }
}

// The walls: wall number, its two vertex indexes, its right and left regions.
template <typename F>
void for_each_wall(const Shape& s, F f) {
  for (int k = 0; k < 4; ++k) f(k, k, (k + 1) % 4, 0, 0);
  for (int i = 0; i < s.layout.pillar_count(); ++i)
    for (int k = 0; k < 4; ++k) {
      int first = 4 + 4 * i;
      f(first + k, first + k, first + (k + 1) % 4, s.pillar_region(i), 0);
    }
}

// The map as text: the vertices, the regions (0 the field), the walls, the
// things and the actors in the lanes.
inline std::string text_map(const Shape& s) {
  std::string map;
  for_each_vertex(s, [&](Fixed x, Fixed y, Fixed z) {
    map += "VERTEX " + units(x) + " " + units(y) + (z ? " " + units(z) : "") + ";\n";
  });
  map += "REGION field 0 12;\n";
  for (int i = 1; i < s.regions; ++i) map += "REGION " + s.region_name(i) + " 0 0;\n";
  for_each_wall(s, [&](int wall, int v1, int v2, int right, int left) {
    map += "WALL " + s.wall_name(wall) + " " + std::to_string(v1) + " " + std::to_string(v2) + " " +
           std::to_string(right) + " " + std::to_string(left) + ";\n";
  });
  for (int i = 0; i < s.things; ++i)
    map += "THING " + s.thing_name(i) + " " + units(s.thing_x(i)) + " " + units(s.thing_y(i)) + " 0 field;\n";
  for (int i = 0; i < s.actors; ++i)
    map += "ACTOR " + s.actor_name(i) + " " + units(s.layout.thing_x(i)) + " " + units(s.layout.thing_y(i)) +
           " 0 field;\n";
  map += "PLAYER_START " + units(s.layout.centre()) + " " + units(s.layout.centre()) + " 0 field;\n";
  return map;
}

// The same map as binary records (little-endian, after a header of 40 zero bytes).
inline std::string binary_map(const Shape& s) {
  std::string out(40, '\0');
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
  };
  auto f32 = [&](double v) {
    float x = static_cast<float>(v);
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    u32(bits);
  };
  auto name = [&](const std::string& n) {
    out += static_cast<char>(n.size());
    out += n;
  };
  for_each_vertex(s, [&](Fixed x, Fixed y, Fixed z) {
    u32(1);
    f32(x / 1024.0);
    f32(y / 1024.0);
    f32(z / 1024.0);
  });
  for (int i = 0; i < s.regions; ++i) {
    u32(2);
    name(s.region_name(i));
    f32(0);
    f32(i == 0 ? 12.0 : 0.0);
  }
  // The record names the wall's second end first.
  for_each_wall(s, [&](int wall, int v1, int v2, int right, int left) {
    u32(3);
    name(s.wall_name(wall));
    u32(static_cast<uint32_t>(v2));
    u32(static_cast<uint32_t>(v1));
    u32(static_cast<uint32_t>(right));
    u32(static_cast<uint32_t>(left));
    f32(0);
    f32(0);
  });
  auto thing = [&](uint32_t type, const std::string& n, Fixed x, Fixed y) {
    u32(type);
    name(n);
    f32(x / 1024.0);
    f32(y / 1024.0);
    f32(0);
    u32(0);
  };
  for (int i = 0; i < s.things; ++i) thing(4, s.thing_name(i), s.thing_x(i), s.thing_y(i));
  for (int i = 0; i < s.actors; ++i) thing(5, s.actor_name(i), s.layout.thing_x(i), s.layout.thing_y(i));
  u32(6);
  f32(s.layout.centre() / 1024.0);
  f32(s.layout.centre() / 1024.0);
  f32(0);
  u32(0);
  return out;
}

// Writes HALL.QSC, its map and its pictures into the folder; false when a
// file cannot be written.
inline bool write_game(const std::filesystem::path& folder, const Shape& s) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  bool binary = s.form == MapForm::Binary;
  const std::pair<const char*, std::string> files[] = {
      {"HALL.QSC", script_text(s)},
      {binary ? "HALL.BIN" : "HALL.QLV", binary ? binary_map(s) : text_map(s)},
      {"BRICK.PCX", bench::pcx_picture(64, 64, bench::field_brick_texel)},
      {"HOUND.PCX", bench::pcx_picture(16, 32, bench::field_sprite_texel)}};
  for (const auto& [file_name, text] : files) {
    std::ofstream file(folder / file_name, std::ios::binary);
    file << text;
    if (!file) return false;
  }
  return true;
}

inline bool write_game(const std::filesystem::path& folder, const bench::FieldLayout& f, int actors, MapForm form) {
  Shape s;
  s.layout = f;
  s.actors = actors;
  s.form = form;
  return write_game(folder, s);
}

// The field of about `walls` walls: the four outer walls and four for each
// pillar, on the smallest square of cells that holds the pillars.
inline bench::FieldLayout layout_of(int walls) {
  int pillars = (walls - 4) / 4;
  int cells = 1;
  while (cells * cells < pillars) ++cells;
  return bench::FieldLayout{cells, pillars, 0};
}

// The hall's folder beside the benchmark program (hall-40004, hall-100000-bin,
// hall-100000-unique-10000-regions-1000-things), where the program can be run
// on it as on any game.
inline std::filesystem::path folder_of(const Shape& s, int walls) {
  const char* base = SDL_GetBasePath();
  std::string name = "hall-" + std::to_string(walls);
  if (s.unique_names) name += "-unique";
  if (s.regions > 2) name += "-" + std::to_string(s.regions) + "-regions";
  if (s.things > 0) name += "-" + std::to_string(s.things) + "-things";
  if (s.lifted) name += "-lifted";
  if (s.form == MapForm::Binary) name += "-bin";
  return std::filesystem::path(base ? base : "./") / name;
}

inline std::filesystem::path folder_of(int walls, MapForm form) {
  Shape s;
  s.form = form;
  return folder_of(s, walls);
}

}  // namespace hall
