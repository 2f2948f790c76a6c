// FLIC textures: the player's bitmap follows the texture's animation frame by
// frame (delta frames built on the ones before), never the display palette.
#include <cstdio>
#include <unistd.h>
#include <string>

#include "render_sw/tests/flic_writer.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/symbols.h"
#include "world/records/world.h"
#include "world/tests/game/level_fixture.h"
#include "world/texture.h"
#include "world/texture_media.h"

namespace {

constexpr int W = 8, H = 4;

// Frame 0 fills the picture with colour 10; frame k sets pixel (k, 0) to 20 + k.
FlicBytes animation(int frames) {
  FlicWriter w(false, W, H, 100);
  ChunkBytes colours;
  colours.u16(1).u8(0).u8(1).u8(63).u8(0).u8(0);
  w.chunk(4, colours).chunk(16, ChunkBytes{}.raw(FlicBytes(W * H, 10))).end_frame();
  for (int k = 1; k < frames; ++k) {
    ChunkBytes delta;
    delta.u16(0).u16(1).u8(1).u8(k).u8(1).u8(20 + k);
    w.chunk(12, delta).end_frame();
  }
  return w.finish();
}

// Pixel (x, y) of a column-major, bottom-up bitmap.
uint8_t at(const Bitmap& b, int x, int y) { return b.pixels[x * b.height + (b.height - 1 - y)]; }

class FlicTextures : public LevelWorld {
 protected:
  void SetUp() override {
    LevelWorld::SetUp();
    vm_skill_time_fac = &time_fac;
    path = testing::TempDir() + "tex" + std::to_string(getpid()) + ".flc";
    FlicBytes bytes = animation(4);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    ASSERT_EQ(flic_open(path.c_str(), &flic), &flic);
    player = obj_texture_open_flic(&flic);
    ASSERT_NE(player, nullptr);
    obj_texture_init(&texture);
    texture.flags |= TEX_MULTI | TEX_FLIC;
    texture.title_flic = player;
    texture.cycles = flic.frames;
    frame = TextureFrame{1, &player->bitmap, 0, 0};
    texture.frames = &frame;
  }
  void TearDown() override {
    obj_texture_free_flic(player);
    flic_free_data(&flic);
    vm_skill_time_fac = nullptr;
    LevelWorld::TearDown();
  }
  Fixed time_fac = 1024;
  std::string path;
  Flic flic{};
  FlicTexture* player = nullptr;
  Texture texture{};
  TextureFrame frame{};
};

TEST_F(FlicTextures, OpenShowsTheFirstFrameWithoutThePalette) {
  EXPECT_EQ(player->frame_number, 0);
  EXPECT_EQ(player->bitmap.width, W);
  EXPECT_EQ(player->bitmap.height, H);
  EXPECT_EQ(at(player->bitmap, 0, 0), 10);
  EXPECT_EQ(at(player->bitmap, 7, 3), 10);
  // Colour chunks of a texture never reach the palette buffer.
  EXPECT_NE(flic_palette_buffer()[3], 63);
  Flic empty{};
  EXPECT_EQ(obj_texture_open_flic(&empty), nullptr);
}

TEST_F(FlicTextures, FramesBuildOnEachOtherAndEarlierOnesStartOver) {
  struct Step {
    int32_t n;
    int result;
    int frame_after;
  };
  // Forward, the same again, past the end, back to an earlier one, then 0.
  const Step steps[] = {{1, 0, 1}, {3, 0, 3}, {3, 1, 3}, {4, 1, 3}, {-1, 1, 3}, {2, 0, 2}, {0, 0, 0}};
  for (const Step& s : steps) {
    EXPECT_EQ(model_select_frame(&texture, s.n), s.result) << s.n;
    EXPECT_EQ(player->frame_number, s.frame_after) << s.n;
    for (int k = 1; k < 4; ++k)
      EXPECT_EQ(at(player->bitmap, k, 0), k <= s.frame_after ? 20 + k : 10) << s.n << " pixel " << k;
  }
  Texture plain{};
  EXPECT_EQ(model_select_frame(&plain, 1), 1);
  model_select_frame(&texture, 2);
  model_reset_frame(&texture);
  EXPECT_EQ(player->frame_number, 0);
  EXPECT_EQ(at(player->bitmap, 1, 0), 10);
}

TEST_F(FlicTextures, TheAnimationOfAnObjectSelectsTheFrames) {
  WorldObject* o;
  obj_new_object("screen", SYM_THING, &o);
  o->flags |= OBJ_THING;
  model_select_frame(&texture, 2);
  obj_set_texture(o, &texture, 0);
  EXPECT_EQ(player->frame_number, 0);  // setting the texture starts the FLIC over
  EXPECT_EQ(o->bitmap, &player->bitmap);
  int wraps = 0;
  for (int tick = 0; tick < 8; ++tick) {
    wraps += obj_texture_animate_step(o, &texture, 0);
    EXPECT_EQ(player->frame_number, (o->cycle >> 10) - 1) << tick;
  }
  EXPECT_GE(wraps, 1);
}

}  // namespace
