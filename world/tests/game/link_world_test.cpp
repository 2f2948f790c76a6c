// Level linking: stacks, shared BELOW regions, cycles, per-region lists,
// CURTAIN marks, the actor array and the map bounds.
#include "script/base/symbols.h"
#include "world/records/world.h"
#include "world/tests/game/level_fixture.h"

namespace {

// Builds small levels by hand in the world lists, runs level_link_world over them and checks the
// stacks, region lists, actor array, curtain marks and bounds it leaves. SetUp marks a map as
// present because the base fixture clears that flag and linking does nothing without it. A test
// that calls clear_world again must set the flag again and build new records, since the old ones
// are released.
class LinkWorld : public LevelWorld {
 protected:
  void SetUp() override {
    LevelWorld::SetUp();
    world_has_map = 1;
  }
  // Adds a part even when the name is in use, so two calls with one name give two regions. Heights
  // are Fixed with 1024 to the unit: the defaults span 0 to 1.
  static Region* part(const char* name, Fixed floor = 0, Fixed ceil = 1024) {
    EXPECT_EQ(obj_add_region_part(name), 0);
    world_last_region_part->floor_hgt = floor;
    world_last_region_part->ceil_hgt = ceil;
    return world_last_region_part;
  }
  static Vertex* vertex(Fixed x, Fixed y) {
    Vertex* v;
    obj_vertex_new(&v);
    v->x = x;
    v->y = y;
    return v;
  }
  // Each wall gets two vertices of its own, so a test can move one end without touching another
  // object.
  static WorldObject* wall(const char* name, Region* right, Region* left, uint32_t flags = 0) {
    WorldObject* o;
    obj_new_object(name, SYM_WALL, &o);
    o->vertex1 = vertex(0, 0);
    o->vertex2 = vertex(1024, 0);
    o->region = right;
    o->left = left;
    o->flags |= flags;
    return o;
  }
  // The flags replace the default rather than add to it, so an actor has to pass OBJ_THING |
  // OBJ_ACTOR.
  static WorldObject* thing(const char* name, Region* r, uint32_t flags = OBJ_THING) {
    WorldObject* o;
    obj_new_object(name, SYM_THING, &o);
    o->vertex1 = o->vertex2 = vertex(0, 0);
    o->region = r;
    o->flags |= flags;
    return o;
  }
  static bool in_right_list(Region* r, WorldObject* o) {
    for (WorldObject* p = r->right_list; p; p = p->right_link)
      if (p == o) return true;
    return false;
  }
};

// P and Q both stand on R, which stands on Floor. Q's stack becomes Q, copy of R, copy of Floor,
// while P keeps the originals.
TEST_F(LinkWorld, ASharedBelowRegionIsCopiedForTheFirstRegionOfTheList) {
  Region* r = part("R");
  Region* bottom = part("Floor");
  r->below = bottom;
  Region* p = part("P");
  Region* q = part("Q");  // the list head: it comes first
  p->below = r;
  q->below = r;
  level_link_world();
  EXPECT_EQ(p->below, r);
  ASSERT_NE(q->below, r);
  Region* copy = q->below;
  // The pointers are compared, not the text: the copy shares its name with the original.
  EXPECT_EQ(copy->name, r->name);
  EXPECT_NE(copy->index, r->index);
  EXPECT_EQ(obj_region_by_index(copy->index), copy);
  // The chain below R is copied too, so no region is shared any more.
  ASSERT_NE(copy->below, nullptr);
  EXPECT_NE(copy->below, bottom);
  EXPECT_EQ(q->next, copy);  // the copy follows q in the list
  EXPECT_EQ(q->top, q);
  EXPECT_EQ(copy->top, q);
  EXPECT_EQ(copy->below->top, q);
  EXPECT_EQ(copy->below->stack_index, 3);
  EXPECT_EQ(p->top, p);
  EXPECT_EQ(r->top, p);
  EXPECT_EQ(bottom->stack_index, 3);
  // Four parts were added, and the copies of R and Floor make six.
  EXPECT_EQ(count(world_regions), 6);
}

TEST_F(LinkWorld, BelowCyclesAreReportedAndBroken) {
  // Without a head, A and B only point at each other and neither is on top; with one, H leads into
  // the same cycle from outside.
  for (int heads : {0, 1}) {
    clear_world();
    world_has_map = 1;
    Region* a = part("A");
    Region* b = part("B");
    a->below = b;
    b->below = a;
    if (heads) part("H")->below = a;
    level_link_world();
    EXPECT_EQ(msg_error_count, 1) << heads;
    // Every region ends up in a finite stack with a head.
    for (Region* r = world_regions; r; r = r->next) {
      ASSERT_NE(r->top, nullptr);
      int steps = 0;
      // At most three regions exist here, so a cycle left in place fails at ten steps instead of
      // looping for ever.
      for (Region* s = r; s; s = s->below) ASSERT_LT(++steps, 10);
    }
  }
  // A region that is its own BELOW.
  clear_world();
  world_has_map = 1;
  Region* s = part("S");
  s->below = s;
  level_link_world();
  EXPECT_EQ(s->below, nullptr);
  EXPECT_EQ(s->top, s);
  EXPECT_EQ(msg_error_count, 1);
}

TEST_F(LinkWorld, CurtainRules) {
  struct Case {
    const char* why;
    bool same_name, same_region, equal_heights, fence, right_saved, curtain;
  };
  const Case cases[] = {
      {"two parts of one name", true, false, true, false, false, true},
      {"one region both sides", true, true, true, false, false, true},
      {"one region, saved", true, true, true, false, true, true},
      {"two parts, the right one saved", true, false, true, false, true, false},
      {"a fence", true, false, true, true, false, false},
      {"different heights", true, false, false, false, false, false},
      {"different names", false, false, true, false, false, false},
  };
  for (const Case& c : cases) {
    clear_world();
    world_has_map = 1;
    Region* right = part("A");
    Region* left = c.same_region ? right : part(c.same_name ? "A" : "B", 0, c.equal_heights ? 1024 : 2048);
    // When both sides are one region the left side carries this flag too, and the wall stays a
    // curtain; with two parts, saving the right one alone prevents it.
    if (c.right_saved) right->flags |= REGION_SAVE;
    WorldObject* w = wall("w", right, left, c.fence ? OBJ_FENCE : 0);
    level_link_world();
    EXPECT_EQ((w->flags & OBJ_CURTAIN) != 0, c.curtain) << c.why;
  }
}

TEST_F(LinkWorld, ListsGoToStackHeads) {
  Region* bottom = part("Bottom");
  Region* top = part("Top");
  top->below = bottom;
  Region* other = part("Other");
  WorldObject* w = wall("w", bottom, other);
  WorldObject* t = thing("t", bottom);
  WorldObject* a = thing("a", bottom, OBJ_THING | OBJ_ACTOR);
  level_link_world();
  EXPECT_EQ(w->region, top);
  EXPECT_EQ(w->left, other);
  EXPECT_TRUE(in_right_list(top, w));
  EXPECT_EQ(other->left_list, w);
  EXPECT_TRUE(in_right_list(top, t));
  EXPECT_EQ(t->region, bottom);  // a thing keeps its own region
  // Actors are reached through world_actors and stay out of this list.
  EXPECT_FALSE(in_right_list(top, a));
  EXPECT_EQ(world_actors[0], a);
  EXPECT_EQ(world_actors[1], nullptr);
  // Linking again rebuilds the lists rather than adding to them.
  level_link_world();
  int n = 0;
  for (WorldObject* p = top->right_list; p; p = p->right_link) ++n;
  EXPECT_EQ(n, 2);
}

TEST_F(LinkWorld, TheActorArrayHolds1023) {
  Region* r = part("R");
  // Adds one actor more than fits. The slot behind the last actor is kept for the null that ends
  // the array.
  for (int i = 0; i < WORLD_MAX_ACTORS + 1; ++i) thing("a", r, OBJ_THING | OBJ_ACTOR);
  level_link_world();
  for (int i = 0; i < WORLD_MAX_ACTORS; ++i) ASSERT_NE(world_actors[i], nullptr) << i;
  EXPECT_EQ(world_actors[WORLD_MAX_ACTORS], nullptr);
  // The newest comes first in the object list; the oldest is the one left out.
  WorldObject* oldest = world_objects;
  while (oldest->next) oldest = oldest->next;
  for (int i = 0; i < WORLD_MAX_ACTORS; ++i) EXPECT_NE(world_actors[i], oldest);
}

TEST_F(LinkWorld, MapBoundsWidenWithVisibleObjectsOnly) {
  Region* r = part("R");
  WorldObject* w = wall("w", r, r);
  w->vertex1->x = -5000;
  w->vertex2->y = 7000;
  WorldObject* hidden = thing("t", r, OBJ_THING | OBJ_INVISIBLE);
  // Far beyond the wall's end at 1024, so counting this thing would show up in maxx.
  hidden->vertex1->x = 99999;
  level_link_world();
  EXPECT_EQ(minx, -5000);
  EXPECT_EQ(maxy, 7000);
  EXPECT_EQ(maxx, 1024);
  // No map: nothing is linked and the bounds stay.
  world_has_map = 0;
  // This would lower minx to -90000 if the second call still linked.
  w->vertex1->x = -90000;
  level_link_world();
  EXPECT_EQ(minx, -5000);
}

TEST_F(LinkWorld, ClipDistanceIsClamped) {
  Region* r = part("R");
  r->clip_dist = 0x7fffffff;
  level_link_world();
  // 0x3ffffff is 67108863, one step short of 65536 units at 1024 to the unit.
  EXPECT_EQ(r->clip_dist, 0x3ffffff);
}

TEST_F(LinkWorld, ARegionWithoutWallsOrObjectsLinks) {
  Region* r = part("Empty");
  thing("t", nullptr);  // no region: left out of every list
  level_link_world();
  EXPECT_EQ(r->top, r);
  EXPECT_EQ(r->right_list, nullptr);
}

}  // namespace
