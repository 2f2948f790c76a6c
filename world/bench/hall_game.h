// A hall of square pillars (the field of the renderer's benchmarks) written
// as a game folder, with its map as text or as a binary map, and actors that
// follow the player through the lanes. The world's benchmarks load it as the
// program loads a level.
#pragma once
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "render_sw/bench/bench_scenes.h"

namespace hall {

enum class MapForm { Text, Binary };

// The script: the field's pictures and textures, and `actors` hounds that
// follow the player at half a unit a tick (FAR, so that each moves every tick
// whether or not a view shows it).
inline std::string script_text(MapForm form) {
  return std::string("/* A hall of square pillars, written by the world's benchmarks. */\n") +
         (form == MapForm::Binary ? "MAPFILE <HALL.BIN>;\n" : "MAPFILE <HALL.QLV>;\n") +
         "VIDEO S640x480;\n"
         "NEXUS 200;\n"
         "PALETTE grey { PALFILE <BRICK.PCX>; }\n"
         "BMAP brick_picture, <BRICK.PCX>;\n"
         "BMAP hound_picture, <HOUND.PCX>;\n"
         "TEXTURE bricks { BMAPS brick_picture; }\n"
         "TEXTURE hound_sprite { BMAPS hound_picture; }\n"
         "REGION field { FLOOR_TEX bricks; CEIL_TEX bricks; }\n"
         "WALL brick { TEXTURE bricks; }\n"
         "ACTOR hound { TEXTURE hound_sprite; TARGET FOLLOW; SPEED 1; FLAGS CAREFULLY, FAR; }\n";
}

inline std::string units(Fixed v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v / 1024.0);
  return text;
}

// The map as text: the outer walls' four vertices, then four for each pillar;
// regions 0 (the field) and 1 (the pillars' stone); the actors in the lanes.
inline std::string text_map(const bench::FieldLayout& f, int actors) {
  std::string map;
  Fixed side = f.side();
  for (auto [x, y] : {std::pair{0, 0}, {side, 0}, {side, side}, {0, side}})
    map += "VERTEX " + units(x) + " " + units(y) + ";\n";
  for (int i = 0; i < f.pillar_count(); ++i) {
    Fixed x = f.pillar_x(i), y = f.pillar_y(i);
    for (auto [dx, dy] : {std::pair{0, 0}, {2 * U, 0}, {2 * U, 2 * U}, {0, 2 * U}})
      map += "VERTEX " + units(x + dx) + " " + units(y + dy) + ";\n";
  }
  map += "REGION field 0 12;\nREGION pillar 0 0;\n";
  for (int k = 0; k < 4; ++k) map += "WALL brick " + std::to_string(k) + " " + std::to_string((k + 1) % 4) + " field field;\n";
  for (int i = 0; i < f.pillar_count(); ++i)
    for (int k = 0; k < 4; ++k) {
      int first = 4 + 4 * i;
      map += "WALL brick " + std::to_string(first + k) + " " + std::to_string(first + (k + 1) % 4) + " 1 0;\n";
    }
  for (int i = 0; i < actors; ++i) map += "ACTOR hound " + units(f.thing_x(i)) + " " + units(f.thing_y(i)) + " 0 field;\n";
  map += "PLAYER_START " + units(f.centre()) + " " + units(f.centre()) + " 0 field;\n";
  return map;
}

// The same map as binary records (little-endian, after a header of 40 zero bytes).
inline std::string binary_map(const bench::FieldLayout& f, int actors) {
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
  auto name = [&](const char* n) {
    out += static_cast<char>(std::strlen(n));
    out += n;
  };
  auto vertex = [&](Fixed x, Fixed y) {
    u32(1);
    f32(x / 1024.0);
    f32(y / 1024.0);
    f32(0);
  };
  // The record names the wall's second end first.
  auto wall = [&](int v1, int v2, uint32_t right, uint32_t left) {
    u32(3);
    name("brick");
    u32(static_cast<uint32_t>(v2));
    u32(static_cast<uint32_t>(v1));
    u32(right);
    u32(left);
    f32(0);
    f32(0);
  };
  Fixed side = f.side();
  for (auto [x, y] : {std::pair{0, 0}, {side, 0}, {side, side}, {0, side}}) vertex(x, y);
  for (int i = 0; i < f.pillar_count(); ++i) {
    Fixed x = f.pillar_x(i), y = f.pillar_y(i);
    for (auto [dx, dy] : {std::pair{0, 0}, {2 * U, 0}, {2 * U, 2 * U}, {0, 2 * U}}) vertex(x + dx, y + dy);
  }
  for (auto [n, floor, ceil] : {std::tuple{"field", 0.0, 12.0}, {"pillar", 0.0, 0.0}}) {
    u32(2);
    name(n);
    f32(floor);
    f32(ceil);
  }
  for (int k = 0; k < 4; ++k) wall(k, (k + 1) % 4, 0, 0);
  for (int i = 0; i < f.pillar_count(); ++i)
    for (int k = 0; k < 4; ++k) wall(4 + 4 * i + k, 4 + 4 * i + (k + 1) % 4, 1, 0);
  for (int i = 0; i < actors; ++i) {
    u32(5);
    name("hound");
    f32(f.thing_x(i) / 1024.0);
    f32(f.thing_y(i) / 1024.0);
    f32(0);
    u32(0);
  }
  u32(6);
  f32(f.centre() / 1024.0);
  f32(f.centre() / 1024.0);
  f32(0);
  u32(0);
  return out;
}

// Writes HALL.QSC, its map and its pictures into the folder; false when a
// file cannot be written.
inline bool write_game(const std::filesystem::path& folder, const bench::FieldLayout& f, int actors, MapForm form) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const std::pair<const char*, std::string> files[] = {
      {"HALL.QSC", script_text(form)},
      {form == MapForm::Binary ? "HALL.BIN" : "HALL.QLV", form == MapForm::Binary ? binary_map(f, actors) : text_map(f, actors)},
      {"BRICK.PCX", bench::pcx_picture(64, 64, bench::field_brick_texel)},
      {"HOUND.PCX", bench::pcx_picture(16, 32, bench::field_sprite_texel)}};
  for (const auto& [file_name, text] : files) {
    std::ofstream file(folder / file_name, std::ios::binary);
    file << text;
    if (!file) return false;
  }
  return true;
}

// The hall's folder beside the benchmark program (hall-40004, hall-100000-bin),
// where the program can be run on it as on any game.
inline std::filesystem::path folder_of(int walls, MapForm form) {
  const char* base = SDL_GetBasePath();
  return std::filesystem::path(base ? base : "./") /
         ("hall-" + std::to_string(walls) + (form == MapForm::Binary ? "-bin" : ""));
}

// The field of about `walls` walls: the four outer walls and four for each
// pillar, on the smallest square of cells that holds the pillars.
inline bench::FieldLayout layout_of(int walls) {
  int pillars = (walls - 4) / 4;
  int cells = 1;
  while (cells * cells < pillars) ++cells;
  return bench::FieldLayout{cells, pillars, 0};
}

}  // namespace hall
