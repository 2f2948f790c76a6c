// Textures on world objects: animation, sides, sizes and side lights.
#include "core/audio/mixer.h"
#include "core/audio/sound.h"
#include "core/audio/tests/audio_fixtures.h"
#include "core/clock.h"
#include "core/engine/sound_hooks.h"
#include "core/options.h"
#include "render_sw/span.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/symbols.h"
#include "world/object_sound.h"
#include "world/records/world.h"
#include "world/tests/game/level_fixture.h"
#include "world/texture.h"

namespace {

// Checks how a texture drives the object or region that carries it: which frame shows, how large
// the object is, which side is seen, how a wall is lit and which sounds stop or start. A test
// builds textures with the fixture's helper, sets them on an object, floor or ceiling, and then
// calls the animate step once per tick. Cycles are fixed point and count from one, with 1024 to a
// frame, so 1024 is the first frame and 2048 the second.
class Textures : public LevelWorld {
 protected:
  void SetUp() override {
    LevelWorld::SetUp();
    // The skill cell points into the fixture, so TearDown has to clear it before the fixture goes
    // away.
    vm_skill_time_fac = &time_fac;
    for (int i = 0; i < 16; ++i) {
      bitmaps[i] = Bitmap{};
      bitmaps[i].width = bitmaps[i].height = 64;
      // The bitmaps share one pixel buffer, so frames are told apart by bitmap address and not by
      // their pixels.
      bitmaps[i].pixels = pixels;
    }
  }
  void TearDown() override {
    vm_skill_time_fac = nullptr;
    // The delay test turns this option on. Later tests count on a zero delay lasting no tick, so
    // it must not stay set.
    opt.fixed_cycle = 0;
    LevelWorld::TearDown();
  }
  // A texture of sides x cycles frames, each lasting `delay` ticks.
  Texture* texture(int sides, int cycles, uint32_t delay = 1, uint32_t flags = 0) {
    // Each call takes the next of four slots and its row of 64 frames, so a test can make at most
    // four textures and sides x cycles must stay within 64. The count has already gone up here,
    // hence used - 1 for the row.
    Texture* t = &textures[used++];
    *t = Texture{};
    obj_texture_init(t);
    t->sides = sides;
    t->cycles = cycles;
    t->flags = flags;
    t->frames = frames[used - 1];
    for (int i = 0; i < sides * cycles; ++i) t->frames[i] = TextureFrame{delay, &bitmaps[i % 16], 0, 0};
    return t;
  }
  WorldObject* thing() {
    WorldObject* o;
    obj_new_object("thing", SYM_THING, &o);
    o->flags |= OBJ_THING;
    Vertex* v;
    obj_vertex_new(&v);
    o->vertex1 = v;
    return o;
  }
  Fixed time_fac = 1024;
  Bitmap bitmaps[16];
  uint8_t pixels[64 * 64] = {};
  Texture textures[4];
  TextureFrame frames[4][64];
  int used = 0;
};

TEST_F(Textures, SizesComeFromTheFrame) {
  WorldObject* o = thing();
  obj_set_texture(o, texture(1, 1), 0);
  EXPECT_EQ(o->size_x, 4095) << "64 texels at SCALE 16";
  EXPECT_EQ(o->size_y, 4095);
  EXPECT_EQ(o->bitmap, &bitmaps[0]);
  EXPECT_EQ(o->cycle, 1024);
  EXPECT_TRUE(o->flags & OBJ_PLAY);
}

TEST_F(Textures, OneShotStopsOnItsLastFrameAndRestarts) {
  WorldObject* o = thing();
  Texture* t = texture(1, 3, 1, TEX_ONESHOT);
  obj_set_texture(o, t, 0);
  EXPECT_FALSE(o->flags & OBJ_PLAY) << "ONESHOT waits to be started";
  o->flags |= OBJ_PLAY;
  int wraps = 0;
  // Twelve ticks would be several rounds of three one-tick frames, yet one wrap is counted: the
  // end clears OBJ_PLAY, and the later steps leave the cycle on frame three.
  for (int tick = 0; tick < 12; ++tick) wraps += obj_texture_animate_step(o, t, 0);
  EXPECT_EQ(wraps, 1);
  EXPECT_FALSE(o->flags & OBJ_PLAY);
  EXPECT_EQ(o->cycle, 3 * 1024);
  o->flags |= OBJ_PLAY;
  obj_texture_animate_step(o, t, 0);
  EXPECT_EQ(o->cycle, 1024) << "started again from the first frame";
}

TEST_F(Textures, ZeroDelaysAndFcd) {
  EXPECT_EQ(obj_texture_frame_delay(0), 0);
  // The delay word holds flag bits beside the tick count, and they have to be masked off before it
  // is used as a time.
  EXPECT_EQ(obj_texture_frame_delay(FRAME_MIRROR | 5), 5);
  opt.fixed_cycle = 1;
  EXPECT_EQ(obj_texture_frame_delay(0), 1);
  WorldObject* o = thing();
  Texture* t = texture(1, 4, 0);
  obj_set_texture(o, t, 0);
  // Setting the texture leaves the cycle at 1024. Three steps then make two advances, reaching
  // 2048 after the second and 3072 after the third.
  obj_texture_animate_step(o, t, 0);
  obj_texture_animate_step(o, t, 0);
  EXPECT_EQ(o->cycle, 2048);
  obj_texture_animate_step(o, t, 0);
  EXPECT_EQ(o->cycle, 3072) << "a frame of delay 0 lasts one tick under -FCD";
}

TEST_F(Textures, RandomJitterIsRepeatable) {
  Texture* t = texture(1, 2, 1);
  t->random = 1024;
  auto run = [&] {
    // Seeding inside the run and taking a fresh object gives both runs the same draws. Otherwise
    // the second would go on from where the first left the generator.
    rng_seed(1);
    WorldObject* o = thing();
    obj_set_texture(o, t, 0);
    for (int i = 0; i < 8; ++i) obj_texture_animate_step(o, t, 0);
    return o->cycle_speed;
  };
  Fixed first = run();
  EXPECT_GT(first, 1024) << "the jitter adds to TIME_FAC";
  EXPECT_EQ(run(), first);
}

TEST_F(Textures, EightSidesFollowTheViewer) {
  WorldObject* o = thing();
  Texture* t = texture(8, 1);
  obj_set_texture(o, t, 0);
  player_x = 10 * 1024;  // straight ahead of ANGLE 0
  player_y = 0;
  obj_select_side_frame(o);
  EXPECT_EQ(o->frame_base, 0);
  // Angles are radians times 1024: 2 pi x 1024 is about 6434, so this comes back to side 0.
  o->angle = 6433;  // a full turn
  obj_select_side_frame(o);
  EXPECT_EQ(o->frame_base, 0);
  // However extreme the angle, the result has to land in 0 to 7, because the texture has just
  // eight frames to choose from.
  o->angle = -2147483647;
  obj_select_side_frame(o);
  EXPECT_GE(o->frame_base, 0);
  EXPECT_LT(o->frame_base, 8);
  // The viewer is now half a turn round. Eight sides cover 45 degrees each, and 180 / 45 gives
  // side 4.
  player_x = -10 * 1024;
  o->angle = 0;
  obj_select_side_frame(o);
  EXPECT_EQ(o->frame_base, 4) << "seen from behind";
}

TEST_F(Textures, WallLights) {
  WorldObject* w;
  obj_new_object("wall", SYM_WALL, &w);
  Vertex *a, *b;
  obj_vertex_new(&a);
  obj_vertex_new(&b);
  b->x = 4096;
  w->vertex1 = a;
  w->vertex2 = b;
  // The length is filled in by hand and matches the distance between the vertices. At a scale of
  // 16 the width becomes 16 x 4096 = 65536.
  w->length = 4096;
  Texture* t = texture(1, 1);
  t->ambient = 300;
  obj_set_texture(w, t, 0);
  EXPECT_EQ(w->right_light, 300);
  EXPECT_EQ(w->left_light, 300) << "ALBEDO 0: both sides AMBIENT";
  EXPECT_EQ(w->size_x, 65536) << "SCALE_X x LENGTH";
  t->albedo = 1024;
  // A quarter turn, pi / 2 x 1024. With ALBEDO set, one side gains what the other loses, so the
  // sum stays 2 x 300 while each side moves away from 300.
  qsc_light_angle = 1608;
  obj_wall_side_light(w);
  EXPECT_EQ(w->right_light + w->left_light, 600);
  EXPECT_NE(w->right_light, 300) << "the light angle was taken anew";
  qsc_light_angle = 0;
}

TEST_F(Textures, FloorTextures) {
  Region* r;
  obj_region_new(&r);
  Texture* t = texture(1, 2, 1);
  obj_region_set_floor_texture(r, t, 0);
  EXPECT_EQ(r->floor_cycle, 1024);
  EXPECT_EQ(r->floor_pixels, pixels);
  EXPECT_EQ(r->floor_drawers[0], span_flat_select(64).plain);
  EXPECT_TRUE(r->flags & REGION_PLAY_F);
  r->floor_cycle = 2048;
  obj_region_set_floor_texture(r, t, 0);
  EXPECT_EQ(r->floor_cycle, 2048) << "the same texture again keeps its frame";
  // A cycle of zero counts as no frame yet, so even the same texture starts at its first frame.
  r->floor_cycle = 0;
  obj_region_set_floor_texture(r, t, 0);
  EXPECT_EQ(r->floor_cycle, 1024);
  Texture* sky = texture(1, 1, 1, TEX_SKY);
  obj_region_set_ceil_texture(r, sky, 0);
  EXPECT_TRUE(r->flags & REGION_CEIL_SKY);
  r->floor_cycle = 99 * 1024;  // a saved frame outside the table
  // The last argument picks what is stepped: 0 an object, 1 a region's floor, 2 its ceiling. Frame
  // 99 is not in a table of two, so the step falls back to the first.
  obj_texture_animate_step(r, t, 1);
  EXPECT_EQ(r->floor_cycle, 1024);
  // Drawers depend on the bitmap's width and are chosen again even for an unchanged texture. Entry
  // 0 is the plain drawer and entry 1 the lit one. A width of 96, no power of two, still gets a
  // drawer, but a width of 0 gets none.
  bitmaps[0].width = 96;
  obj_region_set_floor_texture(r, t, 0);
  EXPECT_EQ(r->floor_drawers[1], span_flat_select(96).lit);
  EXPECT_NE(r->floor_drawers[1], span_flat_none) << "every side is drawn";
  bitmaps[0].width = 0;
  obj_region_set_floor_texture(r, t, 0);
  EXPECT_EQ(r->floor_drawers[1], span_flat_none);
}

// Without a sound device the texture sounds play nothing, and a new texture
// still forgets the object's playing sound.
TEST_F(Textures, SoundsWithoutADevice) {
  WorldObject* o = thing();
  Texture* t = texture(1, 2, 0, TEX_HAS_SOUND | TEX_SLOOP);
  obj_set_texture(o, t, 0);
  // Set by hand, since without a device no sound would be playing to set it.
  o->state2 |= OBJ_S2_SOUND;
  obj_set_texture(o, texture(1, 1), 0);
  EXPECT_FALSE(o->state2 & OBJ_S2_SOUND);
  obj_set_texture(o, t, 0);
  for (int i = 0; i < 4; ++i) obj_texture_animate_step(o, t, 0);
  EXPECT_EQ(o->cycle, 1024) << "a frame without delay lasts no tick: four steps are two rounds";
  Region* r;
  obj_region_new(&r);
  world_player_region = r;
  Texture* c = texture(1, 2, 0);
  c->frames[1].delay |= FRAME_SOUND;
  obj_region_set_ceil_texture(r, c, 0);
  for (int i = 0; i < 3; ++i) obj_texture_animate_step(r, c, 2);
  obj_region_set_ceil_texture(r, t, 0);
  obj_region_set_ceil_texture(r, c, 0);
  world_player_region = nullptr;
  EXPECT_EQ(r->ceil_tex, c);
}

// With the offline mixer as the device: the player's ceiling plays its frame
// sound for the region, and new textures stop the sounds of the old ones.
TEST_F(Textures, SoundsThroughTheFrontEnd) {
  ASSERT_EQ(snd_mix_open_offline(44100), 1);
  eng_connect_sound();
  Fixed sound_vol = 1024;
  vm_skill_sound_vol = &sound_vol;
  snd_caps = 0x24;
  Bytes wav = constant_wav(44100, 0.5, 44100);
  SoundDef hum{};
  hum.sound = snd_make_record(2, wav.data(), static_cast<int32_t>(wav.size()));
  hum.kind = 2;
  ASSERT_NE(hum.sound, nullptr);
  // Sound slots are found by a 64-bit owner number, here the record's address. The ceiling uses
  // the region's own address and the floor a number from world_floor_voice, so each can be stopped
  // alone.
  auto owner = [](const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); };

  Region* r;
  obj_region_new(&r);
  world_player_region = r;
  Texture* c = texture(1, 2, 0);
  c->sound = &hum;
  c->svol = 1024;
  c->frames[1].delay |= FRAME_SOUND;
  obj_region_set_ceil_texture(r, c, 0);
  // With delay 0 a single step reaches the second frame, the one marked FRAME_SOUND.
  obj_texture_animate_step(r, c, 2);
  EXPECT_GE(snd_slot_find(owner(r)), 0) << "the second frame sounds";
  snd_slot_stop(owner(r));

  Texture* loop = texture(1, 1, 1, TEX_SLOOP);
  obj_region_set_floor_texture(r, loop, 0);
  ASSERT_GE(snd_play_sound(&hum, 1024, world_floor_voice(r), 0, 1), 0);
  obj_region_set_floor_texture(r, texture(1, 1), 0);
  EXPECT_LT(snd_slot_find(world_floor_voice(r)), 0);

  WorldObject* o = thing();
  obj_set_texture(o, loop, 0);
  ASSERT_GE(snd_play_sound(&hum, 1024, owner(o), 0, 1), 0);
  // The slot and this flag have to go together when the texture changes. The first frame of the
  // new texture has no FRAME_SOUND, so nothing takes the old sound's place.
  o->state2 |= OBJ_S2_SOUND;
  obj_set_texture(o, c, 0);
  EXPECT_LT(snd_slot_find(owner(o)), 0);
  EXPECT_FALSE(o->state2 & OBJ_S2_SOUND);

  world_player_region = nullptr;
  // The floor's and the object's voices were found stopped above, so neither still uses the record
  // when it is freed. The volume cell points at a local and is cleared before the test returns.
  snd_free_record(static_cast<SoundRecord*>(hum.sound));
  snd_mix_close();
  snd_reset();
  snd_caps = 0;
  vm_skill_sound_vol = nullptr;
}

}  // namespace
