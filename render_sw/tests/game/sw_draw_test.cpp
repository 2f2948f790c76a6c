// The hand-built level dressed with the demo game's pictures through the
// world's texture setters, drawn lit through the demo palette: golden 8-bit
// planes of walls, things, floors and ceilings, and the drawing rules they
// show.
#include <fstream>
#include <iterator>

#include "render_sw/draw.h"
#include "render_sw/image.h"
#include "render_sw/palette.h"
#include "render_sw/tests/game/sw_world.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "world/records/world.h"
#include "world/texture.h"

namespace {

// A picture of the demo assets as a column-major, bottom-up bitmap.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string asset(const char* name) { return std::string(VELMOR_BINARY_DIR) + "/demo/gen/" + name; }

Picture load_picture(const char* name, int x = 0, int y = 0, int w = 0, int h = 0) {
  Picture p;
  std::vector<uint8_t> bytes = read_file(asset(name));
  ImageData* image = img_decode_pcx(bytes.data(), bytes.size());
  if (!image) return p;
  if (!w) w = image->width, h = image->height;
  p.width = w;
  p.height = h;
  p.pixels.resize(static_cast<size_t>(w) * h);
  const uint8_t* rows = img_pixels(image);
  for (int c = 0; c < w; ++c)
    for (int r = 0; r < h; ++r) p.pixels[static_cast<size_t>(c) * h + r] = rows[(y + h - 1 - r) * image->width + x + c];
  mem_free(image);
  return p;
}

// The demo palette's colours (the PCX's table, 8-bit components) in 6 bits,
// with one shading range per ramp of 64 colours, shaded toward colour 1
// (black) and lightened toward colour 2, made white here.
bool load_palette(Palette* p) {
  std::vector<uint8_t> bytes = read_file(asset("DEMOPAL.PCX"));
  if (bytes.size() < 769 || bytes[bytes.size() - 769] != 0x0C) return false;
  for (int i = 0; i < 768; ++i) p->rgb[i] = bytes[bytes.size() - 768 + i] >> 2;
  p->rgb[6] = p->rgb[7] = p->rgb[8] = 63;
  p->flags = PAL_AUTORANGE;
  pal_add_range(p, 3, 61);
  for (int ramp = 1; ramp < 4; ++ramp) pal_add_range(p, ramp * 64, ramp == 3 ? 63 : 64);
  return true;
}

class Drawing : public SwWorld {
 protected:
  void SetUp() override {
    SwWorld::SetUp();
    build_level();
    ASSERT_TRUE(load_pictures());
    dress();
  }
  void TearDown() override {
    pal_forget_palettes();
    qsc_dither = 1;
    SwWorld::TearDown();
  }

  bool load_pictures() {
    wall_pic = load_picture("DEMOWALL.PCX");
    floor_pic = load_picture("DEMOFLR.PCX");
    ceil_pic = load_picture("DEMOCEIL.PCX");
    sky_pic = load_picture("DEMOSKY.PCX");
    grille_pic = load_picture("DEMOGRIL.PCX");
    for (int i = 0; i < 8; ++i) statue_pic[i] = load_picture("DEMOSPR.PCX", 32 * i, 0, 32, 64);
    guard_pic = load_picture("DEMOSPR.PCX", 0, 64, 32, 64);
    flame_pic = load_picture("DEMOSPR.PCX", 64, 64, 16, 32);
    return wall_pic.width == 64 && sky_pic.width == 256 && statue_pic[7].width == 32 && load_palette(&palette);
  }
  Bitmap* bitmap(Picture& p) {
    Bitmap* b = &bitmaps[bitmaps_used++];
    *b = Bitmap{};
    b->width = p.width;
    b->height = p.height;
    b->pixels = p.pixels.data();
    return b;
  }
  Texture* texture(std::vector<Bitmap*> frames, int sides = 1, uint32_t flags = 0) {
    Texture* t = &textures[textures_used];
    *t = Texture{};
    obj_texture_init(t);
    t->sides = sides;
    t->cycles = static_cast<int32_t>(frames.size()) / sides;
    t->flags = flags;
    t->frames = frame_tables[textures_used++];
    for (size_t i = 0; i < frames.size(); ++i) t->frames[i] = TextureFrame{1, frames[i], 0, 0};
    return t;
  }

  // Bricks on the walls, the grille on the FENCE, the statue (eight sides) and
  // the guard as things; tiles, planks and the evening sky above room B.
  void dress() {
    wall_tex = texture({bitmap(wall_pic)});
    grille_tex = texture({bitmap(grille_pic)});
    floor_tex = texture({bitmap(floor_pic)});
    ceil_tex = texture({bitmap(ceil_pic)});
    sky_tex = texture({bitmap(sky_pic)}, 1, TEX_SKY);
    std::vector<Bitmap*> sides;
    for (Picture& p : statue_pic) sides.push_back(bitmap(p));
    statue_tex = texture(sides, 8);
    guard_tex = texture({bitmap(guard_pic)});
    flame_tex = texture({bitmap(flame_pic)});
    for (WorldObject* o = world_objects; o; o = o->next)
      if (!(o->flags & OBJ_THING)) obj_set_texture(o, o == fence ? grille_tex : wall_tex, 0);
    fence->flags |= OBJ_TRANSPARENT;
    post->flags |= OBJ_VISIBLE;
    obj_set_texture(post, statue_tex, 0);
    obj_set_texture(actor, guard_tex, 0);
    for (Region* r : {a, b, s, s1, l}) obj_region_set_floor_texture(r, floor_tex, 0);
    for (Region* r : {a, s1, l}) obj_region_set_ceil_texture(r, ceil_tex, 0);
    for (Region* r : {b, s}) obj_region_set_ceil_texture(r, sky_tex, 0);
  }

  // The player's light falls off with distance: levels differ across a view.
  void light_up() {
    *vm_skill_player_light = 1024;
    *vm_skill_light_dist = 4 * U;
    *vm_skill_dark_dist = 40 * U;
  }

  // Draws the player's view; lit views use the demo palette's shade tables.
  std::vector<uint8_t> view(int w, int h, Fixed x, Fixed y, Fixed z, Fixed angle, Region* r, bool lit = true) {
    open_screen(w, h);
    // The view fills the screen of this size, whatever an earlier view left.
    *input_skill_screen_x = *input_skill_screen_y = 0;
    *input_skill_screen_width = w * U;
    *input_skill_screen_hgt = h * U;
    if (lit) pal_activate(&palette);
    place_player(x, y, z, angle, r);
    if (post->texture == statue_tex) obj_select_side_frame(post);
    sw_render_frame();
    sw_end_views();
    return std::vector<uint8_t>(plat_plane_pixels(), plat_plane_pixels() + static_cast<size_t>(w) * h);
  }
  void expect_view(const char* name, int w, int h, Fixed x, Fixed y, Fixed z, Fixed angle, Region* r) {
    expect_golden(name, view(w, h, x, y, z, angle, r), w, h);
  }

  Picture wall_pic, floor_pic, ceil_pic, sky_pic, grille_pic, statue_pic[8], guard_pic, flame_pic;
  Palette palette{};
  Bitmap bitmaps[32];
  int bitmaps_used = 0;
  Texture textures[16];
  TextureFrame frame_tables[16][8];
  int textures_used = 0;
  Texture *wall_tex = nullptr, *grille_tex = nullptr, *floor_tex = nullptr, *ceil_tex = nullptr, *sky_tex = nullptr,
          *statue_tex = nullptr, *guard_tex = nullptr, *flame_tex = nullptr;
};

// The record-plane cameras, drawn.
TEST_F(Drawing, DressedLevelGoldens) {
  light_up();
  expect_view("lit_room_320", 320, 200, 2 * U, 8 * U, 3 * U, 0, a);
  expect_view("lit_room_640", 640, 480, 2 * U, 8 * U, 3 * U, 0, a);
  expect_view("lit_opening_800", 800, 600, 13 * U, 8 * U, 2 * U, 0, a);
  expect_view("lit_stack_320", 320, 200, 20 * U, 8 * U, 3 * U, 0, b);
}

// The ramp's lifted floor seen from room A, level and looking down on it.
TEST_F(Drawing, LiftedFloorGoldens) {
  light_up();
  expect_view("lifted_floor_320", 320, 200, 6 * U, 4 * U, 3 * U, 1608, a);
  *input_skill_player_tilt = 300;
  expect_view("lifted_floor_640", 640, 480, 5 * U, 7 * U, 5 * U / 2, 1400, a);
  *input_skill_player_tilt = 0;
}

// The sky above room B seen through the opening, at two headings.
TEST_F(Drawing, SkyGoldens) {
  light_up();
  expect_view("sky_320", 320, 200, 20 * U, 8 * U, 3 * U, 600, b);
  expect_view("sky_turned_320", 320, 200, 20 * U, 8 * U, 3 * U, 5600, b);
}

// Room A's floor and ceiling turned about the statue (its GENIUS).
TEST_F(Drawing, RotatedFloorGolden) {
  light_up();
  a->floor_angle = 800;
  a->ceil_angle = -400;
  a->genius = post;
  expect_view("rotated_floor_320", 320, 200, 2 * U, 8 * U, 3 * U, 300, a);
}

// The grille as a plain TRANSPARENT wall, as GHOST (screen-door) and as
// DIAPHANOUS (blended through the palette's blend table).
TEST_F(Drawing, GrilleGoldens) {
  light_up();
  palette.flags |= PAL_BLUR;
  const Fixed x = 6 * U, y = 0 * U + 600, z = 3 * U, angle = 1608;
  expect_view("grille_320", 320, 200, x, y, z, angle, a);
  grille_tex->flags |= TEX_GHOST;
  expect_view("grille_ghost_320", 320, 200, x, y, z, angle, a);
  grille_tex->flags = TEX_DIAPHANOUS;
  expect_view("grille_blend_320", 320, 200, x, y, z, angle, a);
}

// Half levels dither between two tables with DITHER on and not with it off.
// The regions take their drawers when the script sets their textures, before
// the level is built with the script's DITHER: the setting in force at the
// level build decides, whatever it was when the textures were set.
TEST_F(Drawing, DitherGoldens) {
  light_up();
  qsc_dither = 1;
  std::vector<uint8_t> on = view(320, 200, 2 * U, 8 * U, 3 * U, 0, a);
  expect_golden("dither_on_320", on, 320, 200);
  qsc_dither = 0;  // the next level's script says DITHER 0
  std::vector<uint8_t> off = view(320, 200, 2 * U, 8 * U, 3 * U, 0, a);
  expect_golden("dither_off_320", off, 320, 200);
  EXPECT_NE(on, off);
  // A level dressed while DITHER 0 was in force, built with DITHER 1.
  textures_used = bitmaps_used = 0;
  dress();
  qsc_dither = 1;
  EXPECT_EQ(view(320, 200, 2 * U, 8 * U, 3 * U, 0, a), on);
}

// A moving camera under MOTION_BLUR draws every second column and blends the rest.
TEST_F(Drawing, HalfResolutionGolden) {
  light_up();
  palette.flags |= PAL_BLUR;
  *vm_skill_buffer_mode = 1024;
  // A full frame first: the dithered spans of a half-resolution frame write
  // every second pixel over what the frame before left.
  auto moving_frame = [&] {
    *vm_skill_motion_blur = 0;
    view(320, 200, 2 * U, 8 * U, 3 * U, 0, a);
    *vm_skill_motion_blur = 1024;
    place_player(2 * U + 300, 8 * U, 3 * U, 0, a);
    sw_render_frame();
    EXPECT_EQ(sw_half_res, 1);
    std::vector<uint8_t> plane(plat_plane_pixels(), plat_plane_pixels() + 320 * 200);
    sw_end_views();
    return plane;
  };
  std::vector<uint8_t> filled = moving_frame();
  expect_golden("halfres_lit_320", filled, 320, 200);
  // The skipped columns are filled in the chunky video modes (13, 25 and
  // 259) only, and only with the current palette's own blend table.
  for (int mode : {25, 259}) {
    qsc_video_mode = mode;
    EXPECT_EQ(moving_frame(), filled) << "mode " << mode;
  }
  for (int mode : {1, 5}) {
    qsc_video_mode = mode;
    EXPECT_NE(moving_frame(), filled) << "mode " << mode;
  }
  qsc_video_mode = 13;
  palette.flags &= ~PAL_BLUR;
  EXPECT_NE(moving_frame(), filled) << "a palette without BLUR";
}

// A DIAPHANOUS grille under palettes without BLUR: the first translucent
// column builds the base palette's blend table, so the grille is blended as
// under a BLUR palette instead of showing bars of colour 0.
TEST_F(Drawing, DiaphanousWithoutBlurBuildsTheBlendTable) {
  light_up();
  ASSERT_EQ(pal_blend_palette, nullptr);
  grille_tex->flags = TEX_DIAPHANOUS;
  std::vector<uint8_t> plane = view(320, 200, 6 * U, 600, 3 * U, 1608, a);
  EXPECT_EQ(pal_blend_palette, &palette);
  expect_golden("grille_blend_320", plane, 320, 200);
}

// A region darker than level 15 is filled with colour 1, walls and floor; a
// texture of ALBEDO 2048 in a bright region draws 16 levels brighter.
TEST_F(Drawing, DarkAndBrightGoldens) {
  b->ambient = -2 * U;
  s->ambient = s1->ambient = -2 * U;
  expect_view("dark_region_320", 320, 200, 13 * U, 8 * U, 2 * U, 0, a);
  b->ambient = s->ambient = s1->ambient = 0;
  a->ambient = 2 * U;
  wall_tex->albedo = 2048;
  for (WorldObject* o = world_objects; o; o = o->next)
    if (!(o->flags & OBJ_THING) && o != fence) obj_set_texture(o, wall_tex, 0);
  expect_view("albedo_2048_320", 320, 200, 2 * U, 8 * U, 3 * U, 0, a);
}

// A flame ATTACHed to room A's east wall beside the opening, drawn over the
// bricks (colour 0 keeps the wall).
TEST_F(Drawing, DecalGolden) {
  light_up();
  WorldObject* east = nullptr;
  for (WorldObject* o = world_objects; o; o = o->next)
    if (!(o->flags & OBJ_THING) && o->vertex1->x == 16 * U && o->vertex1->y == 10 * U && o->region == a) east = o;
  ASSERT_NE(east, nullptr);
  flame_tex->pos_x = 20 * U;
  flame_tex->pos_y = 16 * U;
  flame_tex->scale_x = flame_tex->scale_y = 32 * U;
  east->attach = flame_tex;
  std::vector<uint8_t> once = view(640, 480, 8 * U, 12 * U, 3 * U, 0, a);
  expect_golden("decal_640", once, 640, 480);
  // A chain that comes back to itself ends after 1025 textures, drawn over
  // the same texels.
  flame_tex->attach = flame_tex;
  EXPECT_EQ(view(640, 480, 8 * U, 12 * U, 3 * U, 0, a), once);
}

// The rows of lifted parts.
TEST_F(Drawing, PartRows) {
  view(320, 200, 6 * U, 4 * U, 3 * U, 1608, a);
  WallEntry entry{};
  entry.surface = SW_FLOOR_PART;
  DrawRecord r{};
  r.entry = &entry;
  r.top = 20 * 1024;
  r.bottom = 180 * 1024;
  r.rows[SW_NEAR_FLOOR] = 150 * 1024;
  r.rows[SW_NEAR_CEIL] = 40 * 1024;
  int64_t top = 0, bottom = 0;
  ASSERT_EQ(sw_part_row_range(&r, 0, &top, &bottom), 1);
  EXPECT_EQ(top, 150 * 1024);
  EXPECT_EQ(bottom, 180 * 1024);
  EXPECT_EQ(sw_part_row_range(&r, 1, &top, &bottom), 0) << "no ceiling part";
}

// The eight-sided statue from the west and from the south shows two sides.
TEST_F(Drawing, EightSidedThingGoldens) {
  light_up();
  expect_view("statue_west_320", 320, 200, 5 * U, 8 * U, 3 * U, 0, a);
  const Bitmap* west = post->bitmap;
  expect_view("statue_south_320", 320, 200, 10 * U, 2 * U, 3 * U, 1608, a);
  EXPECT_NE(post->bitmap, west);
}

}  // namespace
