// Setting textures on objects and region surfaces.
#include <gtest/gtest.h>

#include "core/options.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "world/records/world.h"
#include "world/texture.h"

namespace {

// Drives obj_set_texture and the two region setters on records built on the stack. Scene gives
// each test fresh bitmaps of different sizes, so that the pointer and the object's size both tell
// which frame was taken. Its texture borrows the frame table inside the Scene and must not outlive
// it. The oneshot test also changes the globals opt and vm_skill_time_fac and puts them back for
// the tests that follow.
struct Scene {
  Bitmap wide{}, tall{};
  TextureFrame frames[4]{};
  Texture texture{};
  WorldObject thing{};
  Scene() {
    wide.width = 64, wide.height = 32;
    tall.width = 16, tall.height = 64;
    obj_texture_init(&texture);
    texture.frames = frames;
    obj_object_init(&thing);
    thing.flags = OBJ_THING;
  }
};

TEST(TextureSetter, ThingShowsTheFirstFrameThatHasABitmap) {
  struct Case {
    Bitmap* first;
    Bitmap* second;
    int sides;
    int shown;  // 0 wide, 1 tall, -1 none
  } cases[] = {
      {nullptr, nullptr, 2, -1},  // none has one: the last entry
      {nullptr, reinterpret_cast<Bitmap*>(1), 2, 1},
      {reinterpret_cast<Bitmap*>(1), nullptr, 1, 0},
  };
  for (const Case& c : cases) {
    Scene s;
    // The pointer value 1 in a case only marks that the entry has a bitmap; it is never followed.
    s.frames[0].bitmap = c.first ? &s.wide : nullptr;
    s.frames[1].bitmap = c.second ? &s.tall : nullptr;
    s.texture.sides = c.sides;
    obj_set_texture(&s.thing, &s.texture, 0);
    Bitmap* expected = c.shown == 0 ? &s.wide : c.shown == 1 ? &s.tall : nullptr;
    EXPECT_EQ(s.thing.bitmap, expected) << c.shown;
    if (expected) {
      // The wide bitmap gives (65535 << 10) / 16384 = 4095, just under four units.
      EXPECT_EQ(s.thing.size_x, ((expected->width * 1024 - 1) << 10) / (16 * 1024));
      EXPECT_EQ(s.thing.size_y, ((expected->height * 1024 - 1) * 1024) / (16 * 1024));
    }
    EXPECT_EQ(s.thing.texture, &s.texture);
    EXPECT_EQ(s.thing.cycle, 1024);
  }
}

TEST(TextureSetter, OneshotStopsPlayUnlessTheOldRuleIsAsked) {
  Scene s;
  s.frames[0].bitmap = &s.wide;
  s.frames[0].delay = 3 | FRAME_MIRROR;
  s.texture.flags = TEX_ONESHOT;
  s.thing.flags |= OBJ_PLAY;
  Fixed time_fac = 1024;
  vm_skill_time_fac = &time_fac;
  obj_set_texture(&s.thing, &s.texture, 0);
  // The cell points at a local, so it must be cleared before the test returns.
  vm_skill_time_fac = nullptr;
  EXPECT_EQ(s.thing.flags & OBJ_PLAY, 0u);
  EXPECT_EQ(s.thing.state1 & OBJ_S1_MIRRORED, OBJ_S1_MIRRORED);
  EXPECT_EQ(s.thing.countdown, 3 * 1024);
  opt.v308_frames = 1;
  s.thing.flags |= OBJ_PLAY;
  obj_set_texture(&s.thing, &s.texture, 0);
  EXPECT_EQ(s.thing.flags & OBJ_PLAY, OBJ_PLAY);
  opt.v308_frames = 0;
  // A frame number from outside the table shows entry 0.
  s.thing.cycle = 99 * 1024;
  // Cycle 99 with frame_base 0 asks for entry 98.
  obj_set_texture(&s.thing, &s.texture, 1);
  EXPECT_EQ(s.thing.bitmap, &s.wide);
}

TEST(TextureSetter, RegionSurfacesTakeTheirPixelsAndSkyMarks) {
  Scene s;
  uint8_t pixels[4] = {};
  s.wide.pixels = pixels;
  s.frames[0].bitmap = &s.wide;
  // The copy shares the frame table, so floor and ceiling differ only in their flags.
  Texture sky = s.texture;
  sky.flags = TEX_SKY;
  Region r{};
  obj_region_set_floor_texture(&r, &s.texture, 0);
  obj_region_set_ceil_texture(&r, &sky, 0);
  EXPECT_EQ(r.floor_pixels, pixels);
  EXPECT_EQ(r.floor_cycle, 1024);
  EXPECT_EQ(r.flags & (REGION_PLAY_F | REGION_PLAY_C | REGION_CEIL_SKY | REGION_FLOOR_SKY),
            REGION_PLAY_F | REGION_PLAY_C | REGION_CEIL_SKY);
  // The same texture again restarts its animation only from frame 0.
  r.floor_cycle = 2048;
  obj_region_set_floor_texture(&r, &s.texture, 0);
  EXPECT_EQ(r.floor_cycle, 2048);
  // A null texture leaves the surface as it was.
  obj_region_set_floor_texture(&r, nullptr, 0);
  EXPECT_EQ(r.floor_tex, &s.texture);
}

}  // namespace
