// The texel level of the renderer tests: a hall with a ramp that rises from
// its floor to above the eye, a sloped ceiling that comes down below it, and
// pictures at several distances, every surface dressed with a picture of
// single-texel lines in colours of their own colour ranges, so that a texel
// one off, a picture running the other way or a wrong light level shows as a
// wrong colour. The level knows its own slopes (the model reads them from
// here, not from the world's slope code).
#pragma once
#include <deque>
#include <vector>

#include "render_sw/image.h"
#include "render_sw/palette.h"
#include "script/predefined.h"
#include "world/tests/world_builder.h"
#include "world/texture.h"

struct TexelLevel : WorldBuilder {
  // Eight colour ranges of 32 from colour 16 on (the last of 16), each from
  // its brightest colour to its darkest: grey, green, red, blue, yellow,
  // cyan, purple, orange. Colour 1 is black, colour 2 white.
  static constexpr int kRangeFirst = 16, kRangeLength = 32;
  static void fill_palette(Palette* p) {
    static const int hue[8][3] = {{63, 63, 63}, {20, 63, 20}, {63, 16, 16}, {16, 24, 63},
                                  {63, 60, 12}, {12, 60, 60}, {50, 16, 60}, {63, 40, 8}};
    *p = Palette{};
    for (int i = 3; i < kRangeFirst; ++i) p->rgb[3 * i] = p->rgb[3 * i + 1] = p->rgb[3 * i + 2] = uint8_t(i * 4);
    for (int i = kRangeFirst; i < 256; ++i) {
      int r = (i - kRangeFirst) / kRangeLength, step = (i - kRangeFirst) % kRangeLength;
      int length = r < 7 ? kRangeLength : 16;
      for (int c = 0; c < 3; ++c) p->rgb[3 * i + c] = uint8_t(hue[r][c] * (length - step) / length);
    }
    p->rgb[6] = p->rgb[7] = p->rgb[8] = 63;
    p->flags = PAL_AUTORANGE;
    for (int r = 0; r < 8; ++r) pal_add_range(p, kRangeFirst + kRangeLength * r, r < 7 ? kRangeLength : 16);
  }
  // The texel (column, row from the bottom) of the line pictures: eight
  // colours by column mod 4 and row mod 2, one per range, a few steps into it.
  static uint8_t line_texel(int column, int row) {
    return uint8_t(kRangeFirst + kRangeLength * ((column & 3) + 4 * (row & 1)) + 2);
  }
  // A picture of w x h texels of the line pattern: its top row differs from
  // its bottom row, so a row read past the foot of a wall (wrapping to the
  // top) shows.
  struct Picture {
    std::vector<uint8_t> pixels;
    Bitmap bitmap{};
  };
  Bitmap* line_bitmap(int w, int h) {
    Picture& p = pictures_.emplace_back();
    p.pixels.resize(static_cast<size_t>(w) * h);
    for (int c = 0; c < w; ++c)
      for (int r = 0; r < h; ++r) p.pixels[static_cast<size_t>(c) * h + r] = line_texel(c, r);
    p.bitmap.width = w;
    p.bitmap.height = h;
    p.bitmap.pixels = p.pixels.data();
    return &p.bitmap;
  }
  Texture* line_texture(int w, int h, Fixed scale) {
    Texture& t = textures_.emplace_back();
    obj_texture_init(&t);
    frames_.emplace_back(1, TextureFrame{1, line_bitmap(w, h), 0, 0});
    t.frames = frames_.back().data();
    t.scale_x = t.scale_y = scale;
    return &t;
  }

  // A grille of the line colours: bars on every fourth texel column and row,
  // colour 0 between them.
  Texture* grille_texture(Fixed scale) {
    Texture* t = line_texture(16, 16, scale);
    Bitmap* b = t->frames[0].bitmap;
    for (int c = 0; c < 16; ++c)
      for (int r = 0; r < 16; ++r)
        if (c % 4 != 0 && r % 4 != 0) b->pixels[c * 16 + r] = 0;
    return t;
  }

  // The hall: 0..64 x 0..64, floor 0, ceiling 12. The ramp P: 16..32 x
  // 16..48, its floor rising from 0 at y 16 to 8 at y 48. The slope C:
  // 40..56 x 16..48, floor 0, its ceiling coming down from 10 at y 16 to 2
  // at y 48. Three pictures in the hall's north part, 2 units square, at
  // (12, 58), (16, 54) and (24, 57). The dais D: 2..14 x 2..10, floor 4,
  // ceiling 10, behind a TRANSPARENT grille along its north side: a step
  // from the hall's floor up to its floor and a lintel down from the hall's
  // ceiling to its ceiling, both of grille bars.
  void build() {
    hall = region("hall", 0, 12 * U);
    ramp = region("ramp", 0, 12 * U, REGION_FLOOR_ASCEND);
    slope = region("slope", 0, 10 * U, REGION_CEIL_DESCEND);
    // Beyond the hall's walls: never entered, never seen.
    Region* outside = region("outside", 0, 0);
    room({vertex(0, 0), vertex(64 * U, 0), vertex(64 * U, 64 * U), vertex(0, 64 * U)}, hall, outside);
    room({vertex(16 * U, 16 * U, 0), vertex(32 * U, 16 * U, 0), vertex(32 * U, 48 * U, 8 * U),
          vertex(16 * U, 48 * U, 8 * U)},
         ramp, hall);
    room({vertex(40 * U, 16 * U, 0), vertex(56 * U, 16 * U, 0), vertex(56 * U, 48 * U, 8 * U),
          vertex(40 * U, 48 * U, 8 * U)},
         slope, hall);
    dais = region("dais", 4 * U, 10 * U);
    room({vertex(2 * U, 2 * U), vertex(14 * U, 2 * U), vertex(14 * U, 10 * U), vertex(2 * U, 10 * U)}, dais, hall);
    for (WorldObject* o = world_objects; o; o = o->next)
      if (!(o->flags & OBJ_THING) && o->region == dais && o->vertex1->y == 10 * U && o->vertex2->y == 10 * U)
        grille = o;
    grille->flags |= OBJ_TRANSPARENT;
    for (Fixed x : {12, 16, 24}) things.push_back(thing(x * U, (x == 16 ? 54 : x == 12 ? 58 : 57) * U, hall, 2 * U, 2 * U));
    level_link_world();
  }
  // Every wall 16 x 16 texels at 4 a unit; floors and ceilings 64 x 64 at 1
  // a unit; the pictures 16 x 16 at 8 a unit (two units square).
  void dress() {
    wall_texture = line_texture(16, 16, 4 * U);
    // One texel of colour 0 in the walls: an opaque wall shows it (a
    // see-through drawer would not).
    pictures_[0].pixels[5 * 16 + 5] = 0;
    flat_texture = line_texture(64, 64, 1 * U);
    thing_texture = line_texture(16, 16, 8 * U);
    for (WorldObject* o = world_objects; o; o = o->next)
      if (!(o->flags & OBJ_THING)) obj_set_texture(o, wall_texture, 0);
    for (WorldObject* t : things) obj_set_texture(t, thing_texture, 0);
    obj_set_texture(grille, grille_texture(4 * U), 0);
    // The hall a level brighter than the view's light, the ramp two more,
    // the slope a level darker.
    hall->ambient = U / 16;
    ramp->ambient = 3 * U / 16;
    slope->ambient = -U / 16;
    for (Region* r : {hall, ramp, slope, dais}) {
      obj_region_set_floor_texture(r, flat_texture, 0);
      obj_region_set_ceil_texture(r, flat_texture, 0);
    }
  }

  // The level's light: the player's light falling off over the hall, four
  // levels brighter than it alone gives; the pictures may be lit brighter
  // than their colours (ALBEDO 1), the walls and floors not. After dress().
  void light_up() {
    *vm_skill_player_light = 1024;
    *vm_skill_light_dist = 6 * U;
    *vm_skill_dark_dist = 100 * U;
    *vm_skill_ambient = U / 4;
    thing_texture->albedo = U;
  }

  // A camera of the renderer tests (angle in 1/1024 radian).
  struct Camera {
    const char* name;
    Fixed x, y, z, angle;
    Region* TexelLevel::*region;
  };
  // Heights of the level's floors and ceilings at a point, in units.
  double height(const Region* r, bool ceiling, double, double y) const {
    double h = (ceiling ? r->ceil_hgt : r->floor_hgt) / 1024.0;
    double lift = (y - 16) / 4;  // both slopes rise 8 units over y 16..48
    if (r == ramp && !ceiling) h += lift;
    if (r == slope && ceiling) h -= lift;
    return h;
  }

  Region *hall = nullptr, *ramp = nullptr, *slope = nullptr, *dais = nullptr;
  WorldObject* grille = nullptr;
  std::vector<WorldObject*> things;
  Texture *wall_texture = nullptr, *flat_texture = nullptr, *thing_texture = nullptr;
  std::deque<Picture> pictures_;
  std::deque<Texture> textures_;
  std::deque<std::vector<TextureFrame>> frames_;
};

// The cameras the renderer tests look from. The hall's north wall at 8 units, faced squarely and at 30 degrees.
inline constexpr TexelLevel::Camera kTexelWallSquare{"wall_square", 32 * U, 56 * U, 3 * U, 1608, &TexelLevel::hall};
inline constexpr TexelLevel::Camera kTexelWall30{"wall_30", 32 * U, 56 * U, 3 * U, 1608 + 536, &TexelLevel::hall};
// The ramp rising away from an eye 3.5 units up, the slope's ceiling coming
// down toward it.
inline constexpr TexelLevel::Camera kTexelRampUp{"ramp_up", 24 * U, 8 * U, 7 * U / 2, 1608, &TexelLevel::hall};
inline constexpr TexelLevel::Camera kTexelSlopeDown{"slope_down", 48 * U, 8 * U, 7 * U / 2, 1608, &TexelLevel::hall};
// The ramp's west wall faced squarely and one degree off; its floor from on it.
inline constexpr TexelLevel::Camera kTexelRampSide{"ramp_side", 8 * U, 32 * U, 3 * U, 0, &TexelLevel::hall};
inline constexpr TexelLevel::Camera kTexelRampSide1Deg{"ramp_side_1deg", 8 * U, 32 * U, 3 * U, 18, &TexelLevel::hall};
inline constexpr TexelLevel::Camera kTexelOnRamp{"on_ramp", 20 * U, 30 * U, 13 * U / 2, 0, &TexelLevel::ramp};
// The pictures at 4, 8 and 16 units.
inline constexpr TexelLevel::Camera kTexelThings{"things", 8 * U, 56 * U, 3 * U, 0, &TexelLevel::hall};
// The dais's grille from below its floor and from above it.
inline constexpr TexelLevel::Camera kTexelGrilleLow{"grille_low", 8 * U, 16 * U, 7 * U / 2, 4824, &TexelLevel::hall};
inline constexpr TexelLevel::Camera kTexelGrilleHigh{"grille_high", 6 * U, 18 * U, 8 * U, 4824 + 200, &TexelLevel::hall};
