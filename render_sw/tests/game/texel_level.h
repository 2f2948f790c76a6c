// The texel level of the renderer tests: a hall with a ramp that rises from
// its floor to above the eye, a sloped ceiling that comes down below it, and
// pictures at several distances, every surface dressed with a picture of
// single-texel lines in colours of their own colour ranges, so that a texel
// one off, a picture running the other way or a wrong light level shows as a
// wrong colour. The level knows its own slopes (the model reads them from
// here, not from the world's slope code).
#pragma once
#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "render_sw/image.h"
#include "render_sw/palette.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/predefined.h"
#include "world/records/world.h"
#include "world/tests/game/world_builder.h"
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

  // A picture whose rows tell eight apart by colour (row mod 8, one range
  // each), whatever their column: a vertical offset of a few texels shows.
  Texture* row_texture(int w, int h, Fixed scale) {
    Texture* t = line_texture(w, h, scale);
    Bitmap* b = t->frames[0].bitmap;
    for (int c = 0; c < w; ++c)
      for (int r = 0; r < h; ++r) b->pixels[c * h + r] = uint8_t(kRangeFirst + kRangeLength * (r & 7) + 2);
    return t;
  }

  // A square picture whose eight colours step along its columns and rows
  // ((column + 3 x row) mod 8, one range each): a side that is no multiple
  // of 8 shows where it wraps round.
  Texture* step_texture(int side, Fixed scale) {
    Texture* t = line_texture(side, side, scale);
    Bitmap* b = t->frames[0].bitmap;
    for (int c = 0; c < side; ++c)
      for (int r = 0; r < side; ++r)
        b->pixels[c * side + r] = uint8_t(kRangeFirst + kRangeLength * ((c + 3 * r) & 7) + 2);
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
    dress_all();
    obj_set_texture(grille, grille_texture(4 * U), 0);
    // The hall a level brighter than the view's light, the ramp two more,
    // the slope a level darker.
    hall->ambient = U / 16;
    ramp->ambient = 3 * U / 16;
    slope->ambient = -U / 16;
  }

  // The three pictures of every level, on every wall and thing and the floor
  // and ceiling of every region with room inside.
  void dress_all() {
    wall_texture = line_texture(16, 16, 4 * U);
    // One texel of colour 0 in the walls: an opaque wall shows it (a
    // see-through drawer would not).
    wall_texture->frames[0].bitmap->pixels[5 * 16 + 5] = 0;
    flat_texture = line_texture(64, 64, 1 * U);
    thing_texture = line_texture(16, 16, 8 * U);
    for (WorldObject* o = world_objects; o; o = o->next)
      obj_set_texture(o, (o->flags & OBJ_THING) ? thing_texture : wall_texture, 0);
    for (Region* r = world_regions; r; r = r->next) {
      if (r->ceil_hgt <= r->floor_hgt) continue;
      obj_region_set_floor_texture(r, flat_texture, 0);
      obj_region_set_ceil_texture(r, flat_texture, 0);
    }
  }

  // ---- Scenes of their own, each a level of its own, dressed and linked ----

  // Two rooms joined by a grille along x = 16: A 0..16 x 0..16 (floor 0,
  // ceiling 12) and B 16..32 x 0..16 (floor 2, ceiling 10, its floor and
  // ceiling at 2 texels a unit and two levels darker than A's). The grille
  // is TRANSPARENT, and a CURTAIN when `curtain`; between its bars the ray
  // goes on into B, or meets nothing where B's floor and ceiling shut it.
  // A's north and south walls show the row picture raised by an OFFSET_Y of
  // 3 texels.
  void build_grille_rooms(bool curtain) {
    room_a = region("roomA", 0, 12 * U);
    room_b = region("roomB", 2 * U, 10 * U);
    Region* outside = region("outside", 0, 0);
    Vertex *a0 = vertex(0, 0), *a1 = vertex(16 * U, 0), *a2 = vertex(16 * U, 16 * U), *a3 = vertex(0, 16 * U);
    Vertex *b1 = vertex(32 * U, 0), *b2 = vertex(32 * U, 16 * U);
    WorldObject* south = wall(a0, a1, room_a, outside);
    grille = wall(a1, a2, room_a, room_b, OBJ_TRANSPARENT | (curtain ? OBJ_CURTAIN : 0));
    WorldObject* north = wall(a2, a3, room_a, outside);
    wall(a3, a0, room_a, outside);
    wall(a1, b1, room_b, outside);
    wall(b1, b2, room_b, outside);
    wall(b2, a2, room_b, outside);
    level_link_world();
    dress_all();
    obj_set_texture(grille, grille_texture(4 * U), 0);
    Texture* rows = row_texture(16, 16, 4 * U);
    for (WorldObject* w : {south, north}) {
      obj_set_texture(w, rows, 0);
      w->offset_y = 3 * U;
    }
    Texture* fine = line_texture(64, 64, 2 * U);
    obj_region_set_floor_texture(room_b, fine, 0);
    obj_region_set_ceil_texture(room_b, fine, 0);
    room_a->ambient = U / 16;
    room_b->ambient = -U / 16;
  }

  // A hall 0..32 x 0..32 (floor 0, ceiling 20) holding the lift 4..20 x
  // 8..24, FLOOR_ASCEND, whose corners stand at 0, 0, 12 and 0 (the 12 at
  // (20, 24)): not one plane, so its floor is curved, as lift_height gives
  // it. Its floor picture lies at 2 texels a unit, offset by 5 and 3 texels.
  // With `ceiling` the same corners bring the lift's ceiling down instead
  // (CEIL_DESCEND, from the hall's 20 to 8 at (20, 24)) over a floor at 0,
  // and the picture lies on the ceiling.
  void build_curved_lift(bool ceiling = false) {
    hall = region("hall", 0, 20 * U);
    lift = region("lift", 0, 20 * U, ceiling ? REGION_CEIL_DESCEND : REGION_FLOOR_ASCEND);
    Region* outside = region("outside", 0, 0);
    room({vertex(0, 0), vertex(32 * U, 0), vertex(32 * U, 32 * U), vertex(0, 32 * U)}, hall, outside);
    room({vertex(4 * U, 8 * U, 0), vertex(20 * U, 8 * U, 0), vertex(20 * U, 24 * U, 12 * U), vertex(4 * U, 24 * U, 0)},
         lift, hall);
    level_link_world();
    dress_all();
    Texture* fine = line_texture(64, 64, 2 * U);
    if (ceiling) {
      obj_region_set_ceil_texture(lift, fine, 0);
      lift->ceil_offs_x = 5 * U;
      lift->ceil_offs_y = 3 * U;
    } else {
      obj_region_set_floor_texture(lift, fine, 0);
      lift->floor_offs_x = 5 * U;
      lift->floor_offs_y = 3 * U;
    }
    hall->ambient = U / 16;
    lift->ambient = 3 * U / 16;
  }
  // The lift's rise: the heights of its south and north walls at x
  // interpolated along y (both walls run the whole width).
  static double lift_height(double x, double y) {
    double north = 12 * (x - 4) / 16, south = 0;
    return south + (north - south) * (y - 8) / 16;
  }

  // A hall 0..32 x 0..32 (floor 0, ceiling 20) holding the hump 4..20 x
  // 8..24, FLOOR_ASCEND, whose south and north walls are raised in their
  // middle corners, to 6 at (12, 8) and 4 at (12, 24): its floor rises from
  // its west wall to a ridge along x 12 and falls to its east wall, as
  // hump_height gives it, and a low eye sees the ridge hide its far side and
  // the foot of the hall's east wall. The hump's floor picture lies at 2
  // texels a unit, the hall's walls at 1 texel a unit, so that the far wall
  // is magnified where the ridge meets it. With `ceiling` the same ridge
  // brings the hump's ceiling down from 20 instead (CEIL_DESCEND), and a high
  // eye sees it hide the top of the east wall. With `behind`, a picture 4
  // units wide and 8 high stands beyond the ridge at (17, 15.5), on the
  // floor (1.9 there) or, under the ceiling's hump, from 10 up: the ridge
  // hides its foot (its top) from the eye of kTexelHump (kTexelHumpCeiling).
  void build_hump(bool ceiling = false, bool behind = false) {
    hall = region("hall", 0, 20 * U);
    lift = region("hump", 0, 20 * U, ceiling ? REGION_CEIL_DESCEND : REGION_FLOOR_ASCEND);
    Region* outside = region("outside", 0, 0);
    room({vertex(0, 0), vertex(32 * U, 0), vertex(32 * U, 32 * U), vertex(0, 32 * U)}, hall, outside);
    room({vertex(4 * U, 8 * U, 0), vertex(12 * U, 8 * U, 6 * U), vertex(20 * U, 8 * U, 0), vertex(20 * U, 24 * U, 0),
          vertex(12 * U, 24 * U, 4 * U), vertex(4 * U, 24 * U, 0)},
         lift, hall);
    if (behind) {
      things.push_back(thing(17 * U, 31 * U / 2, lift, 2 * U, 8 * U));
      if (ceiling) things.back()->height = 10 * U;
    }
    level_link_world();
    dress_all();
    if (behind) obj_set_texture(things.back(), line_texture(16, 32, 4 * U), 0);
    if (ceiling) obj_region_set_ceil_texture(lift, line_texture(64, 64, 2 * U), 0);
    else obj_region_set_floor_texture(lift, line_texture(64, 64, 2 * U), 0);
    Texture* coarse = line_texture(16, 16, 1 * U);
    for (WorldObject* o = world_objects; o; o = o->next)
      if (!(o->flags & OBJ_THING) && o->left == outside) obj_set_texture(o, coarse, 0);
    hump = true;
    hall->ambient = U / 16;
    lift->ambient = 3 * U / 16;
  }
  // The hump's rise: the tents of its south and north walls at x
  // interpolated along y.
  static double hump_height(double x, double y) {
    double tent = std::max(0.0, 1 - std::fabs(x - 12) / 8);
    double south = 6 * tent, north = 4 * tent;
    return south + (north - south) * (y - 8) / 16;
  }

  // A room 0..32 x 0..32 (floor 0, ceiling 8) with a solid pillar 12..14 x
  // 14..16 (a region of no height, its walls from the south-east corner on,
  // so that its hidden east face joins the view's lists before its south
  // face) and a slab a quarter unit thick whose face runs from (15.75, 10.5)
  // to (18.5, 18), seen along its length from the camera of kTexelPillar.
  // The picture `beside`, 4 units wide, stands in front of the pillar's
  // south face and reaches past its east corner; the picture `hidden` stands
  // wholly behind the slab's face, nearer than that face's far end and
  // farther than its near end.
  void build_pillar_room() {
    hall = region("room", 0, 8 * U);
    Region* pillar = region("pillar", 0, 0);
    Region* slab = region("slab", 0, 0);
    Region* outside = region("outside", 0, 0);
    room({vertex(0, 0), vertex(32 * U, 0), vertex(32 * U, 32 * U), vertex(0, 32 * U)}, hall, outside);
    room({vertex(14 * U, 14 * U), vertex(14 * U, 16 * U), vertex(12 * U, 16 * U), vertex(12 * U, 14 * U)}, pillar, hall);
    room({vertex(63 * U / 4, 21 * U / 2), vertex(16 * U, 83 * U / 8), vertex(75 * U / 4, 143 * U / 8),
          vertex(37 * U / 2, 18 * U)},
         slab, hall);
    beside = thing(14 * U + 307, 12 * U + 205, hall, 4 * U, 2 * U);
    hidden = thing(73 * U / 4, 27 * U / 2, hall, 2 * U, 2 * U);
    things = {beside, hidden};
    level_link_world();
    dress_all();
    hall->ambient = U / 16;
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
  double height(const Region* r, bool ceiling, double x, double y) const {
    double h = (ceiling ? r->ceil_hgt : r->floor_hgt) / 1024.0;
    double rise = (y - 16) / 4;  // both slopes rise 8 units over y 16..48
    if (r == ramp && !ceiling) h += rise;
    if (r == slope && ceiling) h -= rise;
    if (r == lift) {
      double rise = hump ? hump_height(x, y) : lift_height(x, y);
      if ((r->flags & REGION_FLOOR_ASCEND) && !ceiling) h += rise;
      if ((r->flags & REGION_CEIL_DESCEND) && ceiling) h -= rise;
    }
    return h;
  }

  Region *hall = nullptr, *ramp = nullptr, *slope = nullptr, *dais = nullptr;
  Region *room_a = nullptr, *room_b = nullptr, *lift = nullptr;
  bool hump = false;  // the lift is the hump
  WorldObject* grille = nullptr;
  WorldObject *beside = nullptr, *hidden = nullptr;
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
// The scenes of their own: the grille between rooms A and B faced squarely
// and obliquely; the curved lift seen from its low corner, across its
// rising far side; the pillar room.
inline constexpr TexelLevel::Camera kTexelGrille{"grille", 4 * U, 8 * U, 5 * U, 0, &TexelLevel::room_a};
inline constexpr TexelLevel::Camera kTexelGrilleOblique{"grille_oblique", 5 * U, 3 * U, 6 * U, 700,
                                                        &TexelLevel::room_a};
inline constexpr TexelLevel::Camera kTexelCurvedLift{"curved_lift", 2 * U, 3 * U, 9 * U, 1072, &TexelLevel::hall};
// The curved lift's ceiling from below, as its floor is seen from above;
// the hump from its low west side, its ridge against the hall's east wall,
// and its ceiling from as far below the hall's ceiling.
inline constexpr TexelLevel::Camera kTexelCurvedCeiling{"curved_ceiling", 2 * U, 3 * U, 11 * U, 1072,
                                                        &TexelLevel::hall};
inline constexpr TexelLevel::Camera kTexelHump{"hump", 1 * U, 15 * U, 5 * U / 2, 60, &TexelLevel::hall};
inline constexpr TexelLevel::Camera kTexelHumpCeiling{"hump_ceiling", 1 * U, 15 * U, 35 * U / 2, 60,
                                                      &TexelLevel::hall};
inline constexpr TexelLevel::Camera kTexelPillar{"pillar", 12 * U, 8 * U, 3 * U, 1072, &TexelLevel::hall};
