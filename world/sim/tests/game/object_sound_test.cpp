// The sound of a world object: the view the sound front-end is given (camera
// space with the depth negative ahead, the pans each vertex keeps), the
// looping voice that stops once the object leaves its range, and the sound
// state that the engine reset and a loaded save clear.
#include "script/base/records.h"
#include "world/object_sound.h"
#include "world/records/world.h"

#include "core/audio/mixer.h"
#include "core/audio/tests/audio_fixtures.h"
#include "core/engine/sound_hooks.h"
#include "render_sw/sw.h"
#include "world/sim/save_sections.h"
#include "world/sim/tick.h"
#include "world/tests/game/motion_fixture.h"

namespace {

const char* kSoundMap =
    "VERTEX 0 0; VERTEX 64 0; VERTEX 64 64; VERTEX 0 64;"
    "REGION room 0 32;"
    "WALL w 0 1 room room; WALL w 1 2 room room; WALL w 2 3 room room; WALL w 3 0 room room;"
    "THING t 16 16 0 room;"
    "PLAYER_START 8 8 0 room;";

const char* kSoundScript =
    "TEXTURE humming { BMAPS pic; SDIST 100; SVOL 1; FLAGS SLOOP; }\n"
    "REGION room { FLOOR_TEX plain; CEIL_TEX plain; }\n"
    "WALL w { TEXTURE plain; }\n"
    "THING t { TEXTURE humming; }\n";

struct Heard {
  float left, right;
};

class ObjectSound : public MotionWorld {
 protected:
  void SetUp() override {
    MotionWorld::SetUp();
    ASSERT_EQ(snd_mix_open_offline(44100), 1);
    eng_connect_sound();
    snd_caps = 0x01;
    Bytes wav = constant_wav(4410, 0.5, 44100);
    write("HUM.WAV", std::string(wav.begin(), wav.end()));
    load(kSoundMap, kSoundScript);
    hum_ = snd_load_file("HUM.WAV");
    ASSERT_NE(hum_, nullptr);
    saved_projection_ = sw_inv_tan_half_arc;
    sw_inv_tan_half_arc = 1024;  // a view whose half arc has a tangent of 1
  }
  void TearDown() override {
    sw_inv_tan_half_arc = saved_projection_;
    snd_stop_all();
    snd_forget_files();
    snd_mix_close();
    snd_reset();
    snd_caps = 0;
    MotionWorld::TearDown();
  }
  // A looping sound on the object's texture, in range and drawn.
  WorldObject* humming(WorldObject* o) {
    o->texture = static_cast<Texture*>(sym_get_object("humming", SYM_TEXTURE));
    o->texture->sound = hum_;
    o->flags |= OBJ_CLIPPED | OBJ_VISIBLE;
    o->distance = 50 * 1024;
    return o;
  }
  static void place(Vertex* v, double side, double depth) {
    v->view_side = static_cast<Fixed>(side * 1024);
    v->view_depth = static_cast<Fixed>(depth * 1024);
  }
  static Heard gains_of(const WorldObject* o) {
    int32_t slot = snd_slot_find(reinterpret_cast<uint64_t>(o));
    float gain = 0, left = 0, right = 0;
    if (slot >= 0) snd_track_gains(slot, &gain, &left, &right);
    return {left, right};
  }
  SoundDef* hum_ = nullptr;
  int32_t saved_projection_ = 0;
};

TEST_F(ObjectSound, AWallTakesTheMeanPanOfItsEndsAndKeepsItBehindTheCamera) {
  WorldObject* wall = humming(object("w"));
  // One end 1 to the left and 2 ahead (pan 0.5), the other 1 to the right and
  // 4 ahead (pan -0.25): the mean 0.125 puts the sound a little to the left.
  place(wall->vertex1, 1, 2);
  place(wall->vertex2, -1, 4);
  world_play_object_sound(wall, nullptr, 0);
  EXPECT_EQ(wall->vertex1->sound_pan, 512);
  EXPECT_EQ(wall->vertex2->sound_pan, -256);
  Heard heard = gains_of(wall);
  EXPECT_FLOAT_EQ(heard.left, 1.0f);
  EXPECT_FLOAT_EQ(heard.right, 0.875f);
  EXPECT_TRUE(wall->state2 & OBJ_S2_SOUND);

  // Turned away from it: both ends behind, the kept pans still hold.
  place(wall->vertex1, -1, -2);
  place(wall->vertex2, 1, -4);
  world_play_object_sound(wall, nullptr, 0);
  heard = gains_of(wall);
  EXPECT_FLOAT_EQ(heard.right, 0.875f);
  EXPECT_EQ(wall->vertex1->sound_pan, 512);
}

TEST_F(ObjectSound, AThingAheadOnTheRightIsHeardOnTheRightUntilItLeavesItsRange) {
  WorldObject* t = humming(object("t"));
  place(t->vertex1, -1, 4);  // pan -0.25: balance 0.25 to the right
  world_play_object_sound(t, nullptr, 0);
  Heard heard = gains_of(t);
  EXPECT_FLOAT_EQ(heard.left, 0.75f);
  EXPECT_FLOAT_EQ(heard.right, 1.0f);
  ASSERT_TRUE(t->state2 & OBJ_S2_SOUND);

  t->distance = 101 * 1024;  // past SDIST
  world_play_object_sound(t, nullptr, 0);
  EXPECT_EQ(snd_slot_find(reinterpret_cast<uint64_t>(t)), -1);
  EXPECT_FALSE(t->state2 & OBJ_S2_SOUND);
}

// Past the clip distance a thing is neither drawn nor ticked: its looping
// voice stops then too, as when it leaves its range.
TEST_F(ObjectSound, ALoopingThingThatDropsOutOfTheTickFallsSilent) {
  WorldObject* t = humming(object("t"));
  place(t->vertex1, -1, 4);
  world_tick_objects();
  ASSERT_NE(snd_slot_find(reinterpret_cast<uint64_t>(t)), -1) << "the tick plays the hum";
  ASSERT_TRUE(t->state2 & OBJ_S2_SOUND);
  t->flags &= ~(OBJ_CLIPPED | OBJ_VISIBLE);
  world_tick_objects();
  EXPECT_EQ(snd_slot_find(reinterpret_cast<uint64_t>(t)), -1);
  EXPECT_FALSE(t->state2 & OBJ_S2_SOUND);
}

// An object that leaves the world keeps no voice, its loop nor a sound it
// played once, so an object made later at its address starts with none.
TEST_F(ObjectSound, AnObjectThatLeavesTheWorldKeepsNoVoice) {
  WorldObject* t = humming(object("t"));
  place(t->vertex1, -1, 4);
  const uint64_t owner = reinterpret_cast<uint64_t>(t);
  world_play_object_sound(t, nullptr, 0);                // the loop
  ASSERT_GE(snd_play_sound(hum_, 1024, owner, 0, 0), 0);  // and once
  int voices = 0;
  for (const SoundSlot& slot : snd_slots) voices += slot.owner == owner;
  ASSERT_EQ(voices, 2);
  world_object_leaves(t);
  EXPECT_EQ(snd_slot_find(owner), -1);
  EXPECT_FALSE(t->state2 & OBJ_S2_SOUND);
}

TEST_F(ObjectSound, TheEngineResetAndALoadedSaveClearTheSoundState) {
  for (void (*reset)() : {level_reset_engine_state, save_reset_touch_state}) {
    snd_music_gain = 300;
    snd_song_once = 1024;
    snd_requested_song = snd_current_song = hum_;
    snd_world_voices[0] = snd_world_voices[2] = 5;
    reset();
    EXPECT_EQ(snd_music_gain, -1);
    EXPECT_EQ(snd_song_once, 0);
    EXPECT_EQ(snd_requested_song, nullptr);
    EXPECT_EQ(snd_current_song, nullptr);
    for (int32_t voice : snd_world_voices) EXPECT_EQ(voice, -1);
  }
}

}  // namespace
