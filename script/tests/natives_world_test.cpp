/*
 * Runs the natives that act on objects, regions, texts, the map and textures against small
 * hand-made worlds. WorldNatives swaps the global world lists for empty ones, its helpers link new
 * records into them, and a test then calls a native directly or through a built action. Results
 * come back in the records themselves, in skills such as RESULT and HIT_DIST, and in globals such
 * as vm_hit and vm_my. Moves of vertices are marked per tick, so a test that needs a second move
 * has to call move_marks_clear_for_tick first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "core/fixmath.h"
#include "core/input/input.h"
#include "core/options.h"
#include "render_sw/automap.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/stringdef.h"
#include "script/tests/vm_fixture.h"
#include "world/geometry.h"
#include "world/records/world.h"
#include "world/texture.h"

using namespace vmtest;

namespace {

// 1.0 in fixed point with 1024 steps, so 4 * U is four units.
constexpr Fixed U = 1024;

int64_t object_ref(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }

// Objects of one name share one name text, as the map reader gives them.
const char* shared_name(const char* name) {
  // A std::set never moves its elements, so a pointer handed out earlier stays valid while names
  // are added.
  static std::set<std::string> names;
  return names.insert(name).first->c_str();
}

// A few hand-made objects and regions linked into the world lists for one test.
class WorldNatives : public VmTest {
 protected:
  // The globals are saved before they are cleared, so that natives walking the lists meet just
  // this test's records and TearDown can put the old ones back.
  void SetUp() override {
    VmTest::SetUp();
    saved_objects = world_objects;
    saved_regions = world_regions;
    saved_player_region = world_player_region;
    std::memcpy(saved_actors, world_actors, sizeof saved_actors);
    world_objects = nullptr;
    world_regions = nullptr;
    world_player_region = nullptr;
    std::memset(world_actors, 0, sizeof world_actors);
    vm_hit = nullptr;
    for (const char* name : {"PLAYER_X", "PLAYER_Y", "PLAYER_Z", "PLAYER_ANGLE", "HIT_DIST", "HIT_MINDIST",
                             "INV_DIST", "MINV_DIST", "SHOOT_SECTOR", "GFX_LAST_X", "GFX_LAST_Y"})
      skill(name, 0);
    // With range 500 and factor 1.0, strength falls from 1024 at distance 0 to 0 at 500 units.
    skill("SHOOT_RANGE", 500 * U);
    skill("SHOOT_FAC", U);
  }
  void TearDown() override {
    move_marks_clear_for_tick();  // forget this test's vertices
    world_objects = saved_objects;
    world_regions = saved_regions;
    world_player_region = saved_player_region;
    std::memcpy(world_actors, saved_actors, sizeof saved_actors);
    vm_hit = nullptr;
    // These may point into the fixture's deques, which are destroyed after the test.
    vm_my = nullptr;
    vm_there = nullptr;
    VmTest::TearDown();
  }

  Region* region(const char* name) {
    Region& r = regions.emplace_back();
    r.name = shared_name(name);
    // Prepended, so world_regions runs newest first, the opposite of world_objects.
    r.next = world_regions;
    r.clip_dist = 1000 * U;
    world_regions = &r;
    return &r;
  }
  Vertex* vertex(Fixed x, Fixed y, Fixed z = 0) {
    Vertex& v = vertices.emplace_back();
    v.x = x;
    v.y = y;
    v.z = z;
    return &v;
  }
  // Objects are appended so that the list runs in creation order.
  WorldObject* append(const char* name, uint32_t flags) {
    // A deque keeps the addresses of its elements when it grows at the end, so the raw pointers in
    // the lists stay good.
    WorldObject& o = objects.emplace_back();
    o.name = shared_name(name);
    o.flags = flags;
    WorldObject** tail = &world_objects;
    while (*tail) tail = &(*tail)->next;
    *tail = &o;
    return &o;
  }
  WorldObject* thing(const char* name, Fixed x, Fixed y, Region* r, uint32_t flags = 0) {
    WorldObject* o = append(name, OBJ_THING | flags);
    o->vertex1 = vertex(x, y);
    o->region = r;
    // A thing with a null region is in world_objects but in no region's list; otherwise it goes to
    // the head of right_list.
    if (r) {
      o->right_link = r->right_list;
      r->right_list = o;
    }
    return o;
  }
  WorldObject* wall(const char* name, Vertex* a, Vertex* b, Region* r) {
    WorldObject* o = append(name, 0);
    // Vertices are passed in rather than created here, so two walls can share one. The region must
    // not be null, since its list is written without a check.
    o->vertex1 = a;
    o->vertex2 = b;
    o->region = r;
    o->left = r;
    o->right_link = r->right_list;
    r->right_list = o;
    return o;
  }

  // These own the records; the world lists just link them.
  std::deque<Region> regions;
  std::deque<Vertex> vertices;
  std::deque<WorldObject> objects;
  WorldObject* saved_objects = nullptr;
  Region* saved_regions = nullptr;
  Region* saved_player_region = nullptr;
  WorldObject* saved_actors[WORLD_MAX_ACTORS + 1];
};

// What the IF_HIT actions saw: MY and RESULT at each run.
std::vector<WorldObject*> hit_runs;
int64_t note_hit(int64_t, int64_t) {
  // Adds just vm_my to a global list, so a test clears hit_runs before the call it wants to
  // measure.
  hit_runs.push_back(vm_my);
  return 0;
}

TEST_F(WorldNatives, StrengthAndInverseDistanceKeepDivisorsAwayFromZero) {
  // SHOOT_RANGE 0 divides by 4: strength(d) = 1024 - 256 d for d in units of 1/1024.
  skill("SHOOT_RANGE", 0);
  for (Fixed d = -5; d <= 5; ++d) {
    EXPECT_EQ(vm_strength(d), 1024 - 256 * d) << d;
    vm_set_inv_dist(d);
    // 1048576 is 1024 * 1024, so 1048576 / d is 1 / d in fixed point. Divisors from -4 to 4 are
    // replaced by 4 with the sign of d, zero counting as positive: 1048576 / 4 = 262144.
    Fixed inv = d >= -4 && d <= 4 ? (d < 0 ? -262144 : 262144) : 1048576 / d;
    EXPECT_EQ(*vm_skill_inv_dist, inv) << d;
    EXPECT_EQ(*vm_skill_minv_dist, -inv) << d;
  }
  // Half the range at a factor of 3/1024 rounds half up; huge values saturate.
  skill("SHOOT_RANGE", 100 * U);
  skill("SHOOT_FAC", 3);
  // Half the range gives 0.5, and 0.5 * 3 = 1.5, which rounds to 2.
  EXPECT_EQ(vm_strength(50 * U), 2);
  skill("SHOOT_FAC", INT32_MAX);
  EXPECT_EQ(vm_strength(0), INT32_MAX);
  skill("SHOOT_RANGE", 5);
  // A distance far beyond a range of 5 makes a hugely negative product, which stops at INT32_MIN.
  EXPECT_EQ(vm_strength(INT32_MAX), INT32_MIN);
}

TEST_F(WorldNatives, PushHitsTheNearestVisibleThingWithAnIfHit) {
  Builder hit;
  hit.native(OP_NATIVE_ADDR, note_hit, 0);
  Region* room = region("room");
  WorldObject* far = thing("crate", 8 * U, 0, room, OBJ_VISIBLE);
  WorldObject* hidden = thing("crate", 1 * U, 0, room);  // not VISIBLE
  WorldObject* near = thing("crate", 4 * U, 0, room, OBJ_VISIBLE);
  WorldObject* inert = thing("crate", 2 * U, 0, room, OBJ_VISIBLE);  // no IF_HIT
  far->distance = 8 * U;
  hidden->distance = 1 * U;
  near->distance = 4 * U;
  inert->distance = 2 * U;
  // Each of the two nearer crates fails one condition: hidden, at 1 unit, is not visible, and
  // inert, at 2, has no action. That leaves near, at 4, ahead of far, at 8.
  far->if_hit = hidden->if_hit = near->if_hit = &hit.action;
  hit_runs.clear();
  vm_push(10 * U, 0);
  EXPECT_EQ(vm_hit, near);
  EXPECT_EQ(*vm_skill_hit_mindist, 4 * U);
  // The strength is taken over the pushed range of 10 units, not SHOOT_RANGE: 1024 - 409 = 615.
  EXPECT_EQ(*vm_skill_result, 1024 - 4 * 1024 / 10);
  ASSERT_EQ(hit_runs.size(), 1u);
  EXPECT_EQ(hit_runs[0], near);

  hit_runs.clear();
  vm_push(3 * U, 0);  // nothing within range
  EXPECT_EQ(vm_hit, nullptr);
  EXPECT_EQ(*vm_skill_result, 0);
  // Without a hit, HIT_DIST holds the range that was pushed.
  EXPECT_EQ(*vm_skill_hit_dist, 3 * U);
  EXPECT_TRUE(hit_runs.empty());
}

TEST_F(WorldNatives, ExplodeHitsFragileThingsAndThenThePlayer) {
  Builder hit;
  hit.native(OP_NATIVE_ADDR, note_hit, 0);
  Region* room = region("room");
  WorldObject* bomb = thing("bomb", 0, 0, room, OBJ_FRAGILE);
  WorldObject* a = thing("jar", 30 * U, 0, room, OBJ_FRAGILE);
  WorldObject* b = thing("jar", 0, 10 * U, room, OBJ_FRAGILE);
  WorldObject* hidden = thing("jar", 1 * U, 0, room, OBJ_FRAGILE | OBJ_INVISIBLE);
  WorldObject* sturdy = thing("jar", 2 * U, 0, room);
  // The bomb has an action and is fragile too, yet it must not hit itself; hidden and sturdy each
  // miss one condition.
  for (WorldObject* o : {bomb, a, b, hidden, sturdy}) o->if_hit = &hit.action;
  a->size_x = 4 * U;  // its box reaches 2 units nearer
  bomb->distance = 100 * U;
  hit_runs.clear();
  vm_explode(object_ref(bomb), 0);
  // The hits come in list order, not by distance: a, 28 units away, runs before b, 10 units away.
  ASSERT_EQ(hit_runs.size(), 2u);
  EXPECT_EQ(hit_runs[0], a);
  EXPECT_EQ(hit_runs[1], b);
  // The distance is 30 less half of size_x, so 28: 28 * 1024 / 500 = 57, leaving 967.
  EXPECT_EQ(a->result, 1024 - 28 * 1024 / 500);
  EXPECT_EQ(b->result, 1024 - 10 * 1024 / 500);
  EXPECT_EQ(vm_hit, b);
  EXPECT_EQ(*vm_skill_hit_mindist, 10 * U);
  EXPECT_TRUE(bomb->flags & OBJ_FRAGILE);  // restored
  // The player is 100 units off: its damage is the bomb's strength there.
  EXPECT_EQ(*vm_skill_hit_dist, 100 * U);
  // 100 * 1024 / 500 = 204, so the player gets 820 of 1024.
  EXPECT_EQ(*vm_skill_result, 1024 - 100 * 1024 / 500);
  // The integer division gives 10, cut down from 10.24.
  EXPECT_EQ(*vm_skill_inv_dist, 1048576 / (100 * U));

  bomb->distance = 600 * U;  // beyond SHOOT_RANGE
  vm_explode(object_ref(bomb), 0);
  EXPECT_EQ(*vm_skill_result, 0);
  EXPECT_EQ(*vm_skill_hit_dist, 0);
}

TEST_F(WorldNatives, NextMyAndNextThereWrapAroundTheList) {
  Region* room = region("room");
  WorldObject* single = thing("lamp", 0, 0, room);
  WorldObject* a = thing("crate", 0, 0, room);
  thing("other", 0, 0, room);
  // Has no region, yet vm_next_my must still find it, so that walk goes by name through
  // world_objects and not through a room.
  WorldObject* b = thing("crate", 0, 0, nullptr);
  WorldObject* c = thing("crate", 0, 0, room);

  vm_my = single;
  vm_next_my(0, 0);
  EXPECT_EQ(vm_my, single);
  vm_my = a;
  for (WorldObject* expected : {b, c, a}) {
    vm_next_my(0, 0);
    EXPECT_EQ(vm_my, expected);
  }
  vm_my = a;
  // In right_list the object after a is the lamp, so landing on "other" shows that the walk
  // follows world_objects and filters by region.
  vm_next_my_there(0, 0);  // the next object in the room, whatever its name
  EXPECT_EQ(vm_my->region, room);
  EXPECT_STREQ(vm_my->name, "other");
  vm_my = nullptr;
  vm_next_my(0, 0);
  EXPECT_EQ(vm_my, nullptr);

  Region* hall1 = region("hall");
  region("cellar");
  Region* hall2 = region("hall");
  vm_there = hall2;  // the list runs newest first: hall2, cellar, hall1, room
  // Passes cellar to reach the next region of the same name; the second call runs off the end past
  // room and wraps to hall2.
  vm_next_there(0, 0);
  EXPECT_EQ(vm_there, hall1);
  vm_next_there(0, 0);
  EXPECT_EQ(vm_there, hall2);
}

TEST_F(WorldNatives, LiftAndTiltMoveASharedVertexOnceUntilItIsTransformed) {
  Region* room = region("room");
  Vertex* a = vertex(0, 0, 1 * U);
  // Belongs to both walls, so without the marks a single lift would raise it twice.
  Vertex* shared = vertex(4 * U, 0, 1 * U);
  Vertex* c = vertex(4 * U, 4 * U, 1 * U);
  wall("w", a, shared, room);
  wall("w", shared, c, room);
  WorldObject* grounded = thing("crate", 1 * U, 1 * U, room, OBJ_GROUND);
  vm_lift(object_ref(room), 2 * U);
  vm_lift(object_ref(room), 2 * U);  // same tick: the walls' vertices are marked
  EXPECT_EQ(a->z, 3 * U);
  EXPECT_EQ(shared->z, 3 * U);
  EXPECT_EQ(c->z, 3 * U);
  // A thing's height has no such mark, so both lifts count: 0 + 2 + 2 = 4.
  EXPECT_EQ(grounded->height, 4 * U);
  move_marks_clear_for_tick();  // the next tick
  vm_lift(object_ref(room), 2 * U);
  EXPECT_EQ(shared->z, 5 * U);

  // Tilting multiplies heights, here by 0.5. The lift just before has not blocked it, so the two
  // kinds of move are marked apart, while the second tilt is held back: 5 becomes 2.5, not 1.25.
  vm_tilt(object_ref(room), U / 2);
  vm_tilt(object_ref(room), U / 2);
  EXPECT_EQ(shared->z, 5 * U / 2);
  move_marks_clear_for_tick();
  shared->z = 5;
  vm_tilt(object_ref(room), U / 2);
  EXPECT_EQ(shared->z, 3);  // 2.5 in 1/1024 rounds half up
  vm_lift(object_ref(room), INT32_MAX);  // saturates rather than wrapping
  EXPECT_EQ(grounded->height, INT32_MAX);
  vm_lift(0, U);  // null region: nothing
}

TEST_F(WorldNatives, RotateTurnsTheRegionAndAStickyPlayerAroundTheGenius) {
  Region* deck = region("deck");
  deck->flags |= REGION_STICKY;
  WorldObject* pivot = thing("pivot", 10 * U, 10 * U, deck);
  pivot->angle = 100;
  deck->genius = pivot;
  // Ten units along x from the pivot, so a quarter turn takes it to (10, 20); b likewise goes from
  // (10, 20) to (0, 10).
  Vertex* a = vertex(20 * U, 10 * U);
  Vertex* b = vertex(10 * U, 20 * U);
  wall("w", a, b, deck);
  // The player stands in this sticky region and is carried along, from (15, 10) to (10, 15), with
  // the angle turned as well.
  world_player_region = deck;
  skill("PLAYER_X", 15 * U);
  skill("PLAYER_Y", 10 * U);
  skill("PLAYER_ANGLE", 0);
  input_skill_player_angle = vm_skill_cell("PLAYER_ANGLE");
  vm_rotate(object_ref(deck), 1608);  // a quarter turn (pi/2 x 1024)
  // 1608 is a little less than pi/2 * 1024, so the points land within a few steps of the exact
  // quarter turn.
  EXPECT_NEAR(a->x, 10 * U, 8);
  EXPECT_NEAR(a->y, 20 * U, 8);
  EXPECT_NEAR(b->x, 0, 8);
  EXPECT_NEAR(b->y, 10 * U, 8);
  // The pivot keeps its place but its own angle grows by the turn: 100 + 1608.
  EXPECT_EQ(pivot->angle, 1708);
  EXPECT_NEAR(*vm_skill_cell("PLAYER_X"), 10 * U, 8);
  EXPECT_NEAR(*vm_skill_cell("PLAYER_Y"), 15 * U, 8);
  EXPECT_EQ(*vm_skill_cell("PLAYER_ANGLE"), 1608);
  vm_rotate(object_ref(deck), 1608);  // the same tick: the walls and the pivot stay
  EXPECT_NEAR(a->x, 10 * U, 8);
  EXPECT_EQ(pivot->angle, 1708);
  deck->genius = nullptr;
  vm_rotate(object_ref(deck), 1608);  // no pivot: nothing
  EXPECT_NEAR(a->x, 10 * U, 8);
}

// In deterministic mode ROTATE turns by the integer rotation of the CORDIC
// maths: s and c are its 16.16 sine and cosine scaled to 2^29, put into the
// turn of each point around the pivot.
TEST_F(WorldNatives, DeterministicRotateTurnsByTheIntegerRotation) {
  Region* deck = region("deck");
  WorldObject* pivot = thing("pivot", 10 * U, 10 * U, deck);
  deck->genius = pivot;
  // On the pivot's x axis, so x depends on the cosine alone and y on the sine alone. The long arm
  // of 1000 units makes a small difference in either show up in the result.
  Vertex* a = vertex(1010 * U, 10 * U);
  wall("w", a, vertex(10 * U, 1010 * U), deck);
  int32_t s16 = 0, c16 = 0;
  fix_cordic_sin_cos_16(1608, &s16, &c16);
  // 8192 is 2^13, which takes 16 fraction bits to 29. The products need 64 bits: 2^29 times
  // 1024000 is far beyond 32.
  const int64_t s = int64_t{s16} * 8192, c = int64_t{c16} * 8192, d = 1000 * U;
  opt.deterministic = 1;
  vm_rotate(object_ref(deck), 1608);
  opt.deterministic = 0;
  // Compared exactly, unlike the test above, because this mode must give the same integers each
  // time. The shift by 29 takes the scale off again.
  EXPECT_EQ(a->x, ((c * d) >> 29) + 10 * U);
  EXPECT_EQ(a->y, ((s * d) >> 29) + 10 * U);
}

TEST_F(WorldNatives, ShakeMeasuresDistanceAndKeepsSizesWithoutTexture) {
  Region* room = region("room");
  WorldObject* w = wall("w", vertex(3 * U, 0), vertex(3 * U, 4 * U), room);
  w->size_y = 77;
  vm_shake(object_ref(w), 0);
  // The player is at (0, 0) and the wall runs along x = 3 from y = 0 to 4, so its distance is 3
  // and its length 4.
  EXPECT_EQ(w->distance, 3 * U);
  EXPECT_EQ(w->length, 4 * U);
  EXPECT_EQ(w->size_y, 77);  // no texture: no scale to divide by

  Texture flat{};
  flat.scale_x = 16 * U;
  flat.scale_y = 0;
  w->texture = &flat;
  vm_shake(object_ref(w), 0);
  // The wall's length times the texture's scale: 4 * 16 = 64.
  EXPECT_EQ(w->size_x, 64 * U);
  EXPECT_EQ(w->size_y, 77);  // a zero scale leaves the height too

  WorldObject* far = thing("far", INT32_MAX, INT32_MAX, room);
  skill("PLAYER_X", INT32_MIN);
  skill("PLAYER_Y", INT32_MIN);
  // The coordinates differ by 2^32 - 1 on each axis, more than 32 signed bits hold, so this pins
  // the result at the extremes of the range.
  vm_shake(object_ref(far), 0);
  EXPECT_EQ(far->distance, 1482910);
  vm_target_stick(object_ref(far), 0);
  EXPECT_EQ(far->target_mode, 8);
  EXPECT_EQ(far->target_y, INT32_MIN);
  vm_shake(0, 0);
}

TEST_F(WorldNatives, DropPutsTheThingInFrontOfThePlayer) {
  Region* room = region("room");
  world_player_region = room;
  // Starts without a region, so the drop has to link it into the player's.
  WorldObject* o = thing("box", 0, 0, nullptr);
  o->dist = 10 * U;
  skill("PLAYER_X", 5 * U);
  skill("PLAYER_Y", 5 * U);
  skill("PLAYER_COS", 0);
  // Cosine 0 and sine 1 face along y, so 10 units ahead of (5, 5) is (5, 15).
  skill("PLAYER_SIN", U);
  skill("MOUSE_MODE", 0);
  input_skill_mouse_mode = vm_skill_cell("MOUSE_MODE");
  vm_drop(object_ref(o), 0);
  EXPECT_EQ(o->vertex1->x, 5 * U);
  EXPECT_EQ(o->vertex1->y, 15 * U);
  EXPECT_EQ(o->region, room);
  EXPECT_EQ(o->distance, 10 * U);
}

TEST_F(WorldNatives, SetAllReachesEveryObjectOfTheName) {
  Region* room = region("room");
  // Passed in to choose the name; it is in the list itself and must change along with a and b.
  WorldObject* def = thing("crate", 0, 0, nullptr);
  WorldObject* a = thing("crate", 1 * U, 0, room);
  WorldObject* b = thing("crate", 2 * U, 0, room);
  b->vertex1->z = 3 * U;
  WorldObject* other = thing("barrel", 3 * U, 0, room);
  // The field is named by its byte offset in the record, so one function can set different fields.
  const int64_t skill1 = offsetof(WorldObject, skill);

  vm_set_all_objects(def, skill1, 7 * U, 0, OP_SET, 0, 0);
  vm_set_all_objects(def, offsetof(WorldObject, target), 0, object_ref(other), OP_SET, 0, 1);
  vm_set_all_objects(def, 0, 0, 0, OP_SET_FLAG, OBJ_GROUND, 0);
  vm_set_all_objects(def, 0, 0, object_ref(other), OP_SET_TARGET_OBJECT, 0, 0);
  for (WorldObject* o : {def, a, b}) {
    EXPECT_EQ(o->skill[0], 7 * U);
    EXPECT_TRUE(o->flags & OBJ_GROUND);
    EXPECT_EQ(o->target_mode, 10);
    EXPECT_EQ(o->target, other);
  }
  EXPECT_EQ(b->height, 3 * U);  // GROUND takes the height off the vertex
  EXPECT_EQ(b->vertex1->z, 0);
  EXPECT_EQ(other->skill[0], 0);
  EXPECT_EQ(other->target_mode, 0);

  // A field past the record's end is never written.
  vm_set_all_objects(def, sizeof(WorldObject) - 2, 1, 0, OP_SET, 0, 0);
  // A negative offset lies before the record, the other end of the same range.
  vm_set_all_objects(def, -8, 1, 0, OP_SET, 0, 0);

  // The setter is passed as a function address and leaves the same mode 8 as calling
  // vm_target_stick directly.
  vm_set_all_objects(def, 0, 0, 0, OP_SET_TARGET_BY_SETTER, object_ref(reinterpret_cast<void*>(vm_target_stick)), 0);
  EXPECT_EQ(a->target_mode, 8);

  Region* hall1 = region("hall");
  Region* hall2 = region("hall");
  vm_set_all_regions(hall1, offsetof(Region, ambient), 5 * U, 0, OP_SET, 0, 0);
  vm_set_all_regions(hall1, 0, 0, 0, OP_SET_FLAG, REGION_FLAG1, 0);
  for (Region* r : {hall1, hall2}) {
    EXPECT_EQ(r->ambient, 5 * U);
    EXPECT_TRUE(r->flags & REGION_FLAG1);
  }
  // Regions with another name stay as they were.
  EXPECT_EQ(room->ambient, 0);
}

// A TEXT with four slots, the second left without a STRING.
struct TextFixture {
  TestString apple{"apple"}, banana{"Banana\nsplit"}, cherry{"cherry"};
  // Points into the members declared above, so a copied fixture would still refer to the
  // original's strings.
  StringDef* slots[4] = {&apple.def, nullptr, &banana.def, &cherry.def};
  FontDef font{};
  ScreenText text{};
  TextFixture() {
    // Banana's text holds a line break, and the line counts below rely on this being set by hand.
    banana.def.line_count = 2;
    font.cell_h = 8;
    text.font = &font;
    text.strings = slots;
    text.string_count = 4;
    // INDEX counts from 1.0, so 1024 means slots[0].
    text.index = 1024;
    text.current = slots[0];
  }
};

TEST_F(WorldNatives, FindSearchesTheTextsStringsAndSkipsEmptySlots) {
  TextFixture f;
  // Matches "Banana\nsplit" in spite of the case and the missing rest.
  TestString wanted("BAN");
  vm_find(object_ref(&f.text), object_ref(&wanted.def));
  // Slot 2 counted from zero is entry 3; the empty slot before it is skipped but still numbered.
  EXPECT_EQ(*vm_skill_result, 3 * U);
  EXPECT_EQ(f.text.index, 3 * U);
  EXPECT_EQ(f.text.current, &f.banana.def);
  EXPECT_EQ(f.text.offset_y, 8 * 1 * U);  // one line above it: apple's
  // One line for apple, none for the empty slot, two for banana and one for cherry: 4, or 32 units
  // at a cell height of 8.
  EXPECT_EQ(f.text.lines, 4 * U);
  EXPECT_EQ(f.text.size_y, 8 * 4 * U);

  TestString missing("plum");
  vm_find(object_ref(&f.text), object_ref(&missing.def));
  // A miss gives -1 and leaves the earlier selection alone.
  EXPECT_EQ(*vm_skill_result, -U);
  EXPECT_EQ(f.text.current, &f.banana.def);

  // Without a font, with one string or an INDEX out of range: nothing at all.
  struct Case {
    bool font;
    int32_t count;
    Fixed index;
  };
  // Four strings allow an INDEX from 1 to 4, so 5 and 0 fall just outside. The 99 put in RESULT
  // shows whether anything was written.
  for (const Case& c : {Case{false, 4, U}, Case{true, 1, U}, Case{true, 4, 5 * U}, Case{true, 4, 0}}) {
    TextFixture g;
    if (!c.font) g.text.font = nullptr;
    g.text.string_count = c.count;
    g.text.index = c.index;
    *vm_skill_result = 99;
    vm_find(object_ref(&g.text), object_ref(&wanted.def));
    EXPECT_EQ(*vm_skill_result, 99) << c.count << " " << c.index;
  }
}

TEST_F(WorldNatives, ListIndexAndElementStayWithinTheStrings) {
  TextFixture f;
  TestString fig("fig");
  Builder b;
  Instruction* select = b.add(OP_SET_LIST_INDEX);
  Builder::cell(select, 1, &f.text.index);
  // The offset tells which ScreenText field the operand cell is; the native needs the text around
  // it to reach the slots.
  select->op1_offset = offsetof(ScreenText, index);
  Builder::constant(select, 2, 4 * U);
  Instruction* replace = b.add(OP_SET_LIST_ELEMENT);
  Builder::cell(replace, 1, &f.text.current);
  replace->op1_offset = offsetof(ScreenText, current);
  Builder::constant(replace, 2, object_ref(&fig.def));
  vm_run_action(&b.action);
  EXPECT_EQ(f.text.index, 4 * U);
  // Replacing an element changes both the selected slot, 4.0 being slots[3], and the text's
  // current pointer.
  EXPECT_EQ(f.slots[3], &fig.def);
  EXPECT_EQ(f.text.current, &fig.def);

  // Below 1.0 or above the four slots, so the selection stays where it was.
  for (Fixed n : {Fixed{0}, Fixed{U - 1}, 5 * U, Fixed{-U}}) {
    vm_select_list_element(&f.text, n);
    EXPECT_EQ(f.text.index, 4 * U) << n;
  }
  vm_select_list_element(&f.text, 2 * U);  // the empty slot
  // An empty slot may be selected; current is then null.
  EXPECT_EQ(f.text.current, nullptr);
  f.text.index = 9 * U;
  vm_replace_list_element(&f.text, &fig.def);
  // INDEX 9 is past the end, so nothing is stored, not even in slot 2 that was selected last.
  EXPECT_EQ(f.slots[1], nullptr);
}

TEST_F(WorldNatives, ToMapUsesTheGfxBoxWithoutFlippingY) {
  skill("GFX_X", 100 * U);
  skill("GFX_Y", 50 * U);
  skill("GFX_DX", 200 * U);
  skill("GFX_DY", 100 * U);
  skill("MAP_SCALE", U);
  skill("MAP_MINX", -100 * U);
  skill("MAP_MAXX", 100 * U);
  skill("MAP_MINY", -100 * U);
  skill("MAP_MAXY", 100 * U);
  skill("MAP_OFFSY", 3 * U);
  skill("MAP_CENTERX", 2 * U);
  skill("PLAYER_X", 50 * U);  // not used outside the screen map
  // One cell serves as both input and output, so the map coordinates are overwritten with screen
  // ones.
  Fixed x = 10 * U, y = 10 * U;
  Builder b;
  Instruction* to_map = b.add(OP_TO_MAP);
  Builder::cell(to_map, 1, &x);
  Builder::cell(to_map, 2, &y);
  vm_run_action(&b.action);
  // scale x 1.0, scale y 0.5; the box centre (200, 100) less MAP_CENTERX x scale, plus MAP_OFFSY.
  EXPECT_EQ(automap_scale_x, U);
  EXPECT_EQ(automap_scale_y, U / 2);
  EXPECT_EQ(x, (200 - 2 + 10) * U);
  EXPECT_EQ(y, (100 + 3 + 5) * U);

  skill("MAP_MAXX", -100 * U);  // no extent at all divides by one unit
  skill("MAP_MAXY", -100 * U);
  // The y cell may be null. With the maxima equal to the minima, both extents are zero.
  vm_map_to_screen(&x, nullptr);
  EXPECT_GT(automap_scale_x, 0);
}

TEST_F(WorldNatives, ScreenGraphicsFindNoPanel) {
  vm_gfx_error = 0;
  vm_gfx_clear(0, 0);
  // With no panel to draw on, RESULT is -1.
  EXPECT_EQ(*vm_skill_result, -U);
  vm_gfx_lineto(7 * U, 9 * U);
  // The pen position moves even though no line could be drawn.
  EXPECT_EQ(*vm_skill_cell("GFX_LAST_X"), 7 * U);
  EXPECT_EQ(*vm_skill_cell("GFX_LAST_Y"), 9 * U);
  EXPECT_EQ(vm_gfx_error, 1);
  // GFX_MAP's lines (the player's mark at least) find none either.
  vm_gfx_error = 0;
  vm_gfx_map(0, 0);
  EXPECT_EQ(vm_gfx_error, 1);

  // GFX_STRING: an empty text does nothing at all, any other finds no panel.
  TestString empty(""), said("hi");
  for (TestString* s : {&empty, &said}) {
    vm_gfx_error = 0;
    StringDef* cell = &s->def;
    Builder b;
    Instruction* i = b.add(OP_GFX_STRING);
    Builder::constant(i, 1, U);
    Builder::constant(i, 2, U);
    // The operand is the address of a cell holding the StringDef pointer, so cell must live until
    // the action has run.
    i->op3_base = &cell;
    vm_run_action(&b.action);
    EXPECT_EQ(vm_gfx_error, s == &said ? 1 : 0);
  }
}

}  // namespace

namespace {

// INFLATE builds a text texture's bitmap even when the texture waits on
// STANDBY, which a plain rebuild leaves empty.
TEST(Inflate, BuildsAStandbyTextTextureAndIgnoresOthers) {
  FontDef font{};
  font.cell_w = 8;
  font.cell_h = 10;
  StringDef title{};
  // The cast drops const from a literal, so this text may be read but never written.
  title.text = const_cast<char*>("ab\nxyz");
  Bitmap bitmap{};
  TextureFrame frame{};
  frame.bitmap = &bitmap;
  Texture texture{};
  texture.flags = TEX_TEXT | TEX_STANDBY;
  texture.font = &font;
  texture.title = &title;
  texture.frames = &frame;
  // Reports 1 even though it builds no pixels, so the result alone does not tell whether a bitmap
  // exists.
  EXPECT_EQ(obj_texture_build_text(&texture, 0), 1);
  EXPECT_EQ(bitmap.pixels, nullptr) << "a plain rebuild waits on STANDBY";
  EXPECT_EQ(vm_inflate(reinterpret_cast<int64_t>(&texture), 1024), 0);
  ASSERT_NE(bitmap.pixels, nullptr);
  // The longest line, "xyz", has 3 characters of 8 pixels, and 2 lines of 10 make the height 20.
  EXPECT_EQ(bitmap.width, 24);
  EXPECT_EQ(bitmap.height, 20);
  // The bitmap is a local here, so the test has to release the pixels that were built for it.
  mem_free(bitmap.pixels);
  Texture plain{};
  // Without TEX_TEXT there is no text to build; this and a null reference both return 0.
  EXPECT_EQ(vm_inflate(reinterpret_cast<int64_t>(&plain), 1024), 0);
  EXPECT_EQ(vm_inflate(0, 1024), 0);
}

}  // namespace
