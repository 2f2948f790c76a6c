// For the renderer tests whose every surface shows one colour of its own: the
// colour the ray caster's hit shows, the picture it expects, and how much of
// it a drawn view agrees with. The view is drawn unlit (a palette without
// colour ranges), so each pixel shows its texel as it is.
#pragma once
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "render_sw/tests/game/ray_caster.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "world/records/world.h"

// The first texel of the picture a hit shows: a region's floor or ceiling
// texture, a wall's or thing's current bitmap; `none` for what has no
// picture (rows nothing closes), `sky` for the sky.
inline uint8_t ray_solid_colour(const RaySeen& s, uint8_t none, uint8_t sky) {
  auto first = [none](const Bitmap* b) { return b && b->pixels && b->width > 0 ? b->pixels[0] : none; };
  auto frame = [](const Texture* t) { return t && t->frames ? t->frames[0].bitmap : nullptr; };
  switch (s.kind) {
    case RaySeen::FLOOR: return first(frame(s.region->floor_tex));
    case RaySeen::CEILING: return first(frame(s.region->ceil_tex));
    case RaySeen::SKY: return sky;
    case RaySeen::WALL: return first(s.object->bitmap);
    case RaySeen::THING:
    case RaySeen::DECAL: return first(s.bitmap);
    default: return none;
  }
}

// The picture the ray caster expects, row by row from the top.
inline std::vector<uint8_t> ray_solid_picture(const RayCaster& rc, uint8_t none, uint8_t sky) {
  std::vector<RaySeen> seen = ray_picture(rc);
  std::vector<uint8_t> out(seen.size());
  for (size_t i = 0; i < seen.size(); ++i) out[i] = ray_solid_colour(seen[i], none, sky);
  return out;
}

// Pixels of the expected picture whose eight neighbours show the same colour
// (the view's top row, which the renderer clears, left out); `only`, when
// given, keeps those of them it marks.
inline std::vector<size_t> ray_inner_pixels(const std::vector<uint8_t>& want, int w, int h,
                                            const std::vector<bool>* only = nullptr) {
  std::vector<size_t> inner;
  for (int y = 2; y + 1 < h; ++y)
    for (int x = 1; x + 1 < w; ++x) {
      size_t at = static_cast<size_t>(y) * w + x;
      if (only && !(*only)[at]) continue;
      bool edge = false;
      for (int dy = -1; dy <= 1 && !edge; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (want[static_cast<size_t>(y + dy) * w + x + dx] != want[at]) edge = true;
      if (!edge) inner.push_back(at);
    }
  return inner;
}

// The share of those pixels that the drawn view shows alike; `why` lists the
// misses that make up more than a thousandth of them.
inline double ray_agreement(const std::vector<uint8_t>& drawn, const std::vector<uint8_t>& want,
                            const std::vector<size_t>& pixels, std::string* why = nullptr) {
  size_t same = 0;
  std::map<std::pair<int, int>, size_t> misses;
  for (size_t at : pixels) {
    if (drawn[at] == want[at]) ++same;
    else ++misses[{want[at], drawn[at]}];
  }
  if (why)
    for (auto& [k, n] : misses)
      if (n * 1000 > pixels.size())
        *why += " expected " + std::to_string(k.first) + " drew " + std::to_string(k.second) + " x" +
                std::to_string(n) + ";";
  return pixels.empty() ? 0 : static_cast<double>(same) / pixels.size();
}

// With VELMOR_ORACLE_DUMP naming a folder, the drawn and the expected
// picture are written there as <what>_drawn.pgm and <what>_want.pgm.
inline void ray_dump_pictures(const std::string& what, const std::vector<uint8_t>& drawn,
                              const std::vector<uint8_t>& want, int w, int h) {
  const char* dir = std::getenv("VELMOR_ORACLE_DUMP");
  if (!dir) return;
  for (auto [name, plane] : {std::pair{"drawn", &drawn}, std::pair{"want", &want}}) {
    std::ofstream out(std::string(dir) + "/" + what + "_" + name + ".pgm", std::ios::binary);
    out << "P5\n" << w << " " << h << "\n255\n";
    out.write(reinterpret_cast<const char*>(plane->data()), static_cast<std::streamsize>(plane->size()));
  }
}
