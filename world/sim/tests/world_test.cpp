// World records: definitions, reuse by name, finders and release by mask.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/msg.h"
#include "core/options.h"
#include "render_sw/palette.h"
#include "script/base/defines.h"
#include "script/base/symbols.h"
#include "script/dbpiece.h"
#include "world/define.h"
#include "world/records/world.h"
#include "world/sim/release.h"

namespace {

// Drives the world's record lists from outside: tests define records by name, read the list heads,
// counters and obj_current_ pointers that the definitions leave behind, and then release. That
// state is global, so one test's leftovers would shift the next one's numbers. The fixture
// therefore runs reset() both before and after a test. A test that changes the load mode, the
// compatibility options or the allocation limit can leave them set, while a pointer it stored to
// one of its own locals must be taken out before it returns.
class World : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  // Order matters here: the allocation limit is lifted and the modes are back at 0 before the
  // release runs, and the error count is cleared after it, so a report made during the release is
  // not charged to the next test.
  static void reset() {
    mem_fail_after(-1);
    world_load_mode = 0;
    opt.v308 = 0;
    opt.v308_names = 0;
    db_building = 0;
    world_release(WORLD_RELEASE_ALL);
    msg_error_count = 0;
    msg_reports_armed = 1;
    msg_reset_reports();
  }
};

// Works on any record type linked through a next member; an empty list counts as 0.
template <typename T>
int count(T* head) {
  int n = 0;
  for (; head; head = head->next) ++n;
  return n;
}

// Kind 0 puts no kind on the lookup, so one helper serves regions, objects and panels. The result
// is null for an unknown name, and the callers here dereference it at once, so pass only names
// that were defined before.
Symbol* symbol(const char* name) {
  Symbol* s = sym_lookup(name, 0);
  return s;
}

// --- Create, reuse, find, release, create again ------------------------------------

TEST_F(World, NumbersListsAndGenerationAcrossARelease) {
  // The expected numbers are literals that hold in both rounds. Only the generation moves on
  // between rounds, so it is read at the top of the round and compared as old value plus one after
  // the release.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    uint32_t generation = world_generation;
    ASSERT_EQ(obj_define_region("hall"), 0);
    ASSERT_EQ(obj_define_region("yard"), 0);
    ASSERT_EQ(obj_define_texture("stone"), 0);
    ASSERT_EQ(obj_define_texture("wood"), 0);
    ASSERT_EQ(obj_define_palette("pal"), 0);
    ASSERT_EQ(obj_define_view("cam"), 0);
    ASSERT_EQ(obj_define_object("door", SYM_WALL), 0);
    ASSERT_EQ(obj_define_object("lamp", SYM_THING), 0);
    ASSERT_EQ(obj_define_database("db"), 0);
    ASSERT_EQ(obj_define_dataview("dv"), 0);
    Panel panel_work{};
    ScreenText text_work{};
    ScreenObject* panel = nullptr;
    ScreenObject* text = nullptr;
    // The call writes the address of the named record to the third argument, while the fourth is a
    // staging record owned by the caller. Panel and text share one list and one number sequence,
    // so "hud" gets 1 and "msg" gets 2.
    ASSERT_EQ(obj_define_panel("hud", SCREEN_PANEL, &panel, &panel_work.obj), 0);
    ASSERT_EQ(obj_define_panel("msg", SCREEN_TEXT, &text, &text_work.obj), 0);
    EXPECT_EQ(msg_error_count, 0);

    // Regions count from 0, objects and screen objects from 1, textures and
    // palettes from the head's number; lists are newest first.
    EXPECT_EQ(world_regions->index, 1);
    EXPECT_EQ(world_regions->next->index, 0);
    // world_first_region is the oldest region, index 0, while world_regions is the newest. With
    // two regions the oldest is the head's next.
    EXPECT_EQ(world_first_region, world_regions->next);
    EXPECT_EQ(world_region_table[1], world_regions);
    EXPECT_EQ(world_textures->number, 2);
    EXPECT_STREQ(world_textures->name, "wood");
    EXPECT_EQ(world_palettes->number, 1);
    EXPECT_EQ(world_views->number, 1);
    EXPECT_EQ(world_objects->number, 2);
    EXPECT_EQ(world_object_count, 2);
    EXPECT_EQ(world_databases->number, 1);
    EXPECT_EQ(world_databases->separator, ',');
    EXPECT_EQ(count(world_dataviews), 1);
    EXPECT_EQ(text, scr_object_list);
    EXPECT_EQ(text->number, 2);
    EXPECT_EQ(text->type, SCREEN_TEXT);
    EXPECT_EQ(panel->number, 1);

    // Names are the world's copies of the symbols' texts, which outlive the
    // symbols; the symbols hold the records.
    EXPECT_STREQ(world_objects->name, symbol("LAMP")->name);
    // Equal text at a different address: the record must not borrow the symbol's buffer. The
    // lookup of "LAMP" also shows that names match without regard to case, since the object was
    // defined as "lamp".
    EXPECT_NE(world_objects->name, symbol("LAMP")->name);
    EXPECT_EQ(symbol("Lamp")->object, world_objects);
    EXPECT_EQ(symbol("hud")->object, panel);

    // Reuse by name: a region without textures and an object without a texture.
    Region* hall = world_regions->next;
    ASSERT_EQ(obj_define_region("HALL"), 0);
    // The return value is 0 for a new region and for a reused one alike. Reuse shows only in
    // obj_current_region pointing at the old record and in the list length staying at 2.
    EXPECT_EQ(obj_current_region, hall);
    EXPECT_EQ(count(world_regions), 2);
    WorldObject* door = world_objects->next;
    ASSERT_EQ(obj_define_object("Door", SYM_WALL), 0);
    EXPECT_EQ(obj_current_object, door);
    EXPECT_EQ(count(world_objects), 2);

    // Finders by number and by kind.
    EXPECT_EQ(obj_find_object(1), door);
    EXPECT_EQ(obj_find_by_kind(SYM_WALL, 1), door);
    // The number passed with a kind follows that kind's own counting: 0 is the first region, but 1
    // is the first wall, texture or panel.
    EXPECT_EQ(obj_find_by_kind(SYM_REGION, 0), hall);
    EXPECT_EQ(obj_find_by_kind(SYM_TEXTURE, 1), world_textures->next);
    EXPECT_EQ(obj_find_by_kind(SYM_PANEL, 1), panel);
    EXPECT_EQ(obj_find_by_kind(SYM_TEXT, 2), text);
    EXPECT_EQ(obj_find_palette(1), world_palettes);
    EXPECT_EQ(obj_find_by_kind(SYM_SKILL, 1), nullptr);

    world_release(WORLD_RELEASE_ALL);
    // One release call raises the generation by exactly one, however many records it frees.
    EXPECT_EQ(world_generation, generation + 1);
    EXPECT_EQ(world_regions, nullptr);
    EXPECT_EQ(world_first_region, nullptr);
    EXPECT_EQ(world_region_table[0], nullptr);
    EXPECT_EQ(world_objects, nullptr);
    EXPECT_EQ(world_object_count, 0);
    EXPECT_EQ(world_textures, nullptr);
    EXPECT_EQ(world_palettes, nullptr);
    EXPECT_EQ(world_views, nullptr);
    EXPECT_EQ(world_view_count, 0);
    EXPECT_EQ(scr_object_list, nullptr);
    EXPECT_EQ(world_display_count, 0);
    EXPECT_EQ(world_databases, nullptr);
    EXPECT_EQ(world_dataviews, nullptr);
    EXPECT_EQ(world_database_count, 0);
    // Symbols hold pointers to the records, so an entry that outlived the release would point at
    // freed memory.
    EXPECT_EQ(sym_count, 0);
    // The next round must number everything from the start again.
  }
}

// Covers two sorts of fresh record: those made by a define call, read through the obj_current_
// pointer, and screen records that the caller owns and hands to an init function.
TEST_F(World, InitialValues) {
  ASSERT_EQ(obj_define_object("a", SYM_THING), 0);
  WorldObject* o = obj_current_object;
  EXPECT_EQ(o->distance, 1024000);
  EXPECT_EQ(o->size_x, 16384);
  EXPECT_EQ(o->size_y, 16384);
  EXPECT_EQ(o->map_color, 1);
  EXPECT_EQ(o->node, 0xFF);
  EXPECT_EQ(o->last_waypoint, -1024);

  ASSERT_EQ(obj_define_texture("t"), 0);
  Texture* t = obj_current_texture;
  EXPECT_EQ(t->scale_x, 16384);
  EXPECT_EQ(t->scale_y, 16384);
  EXPECT_EQ(t->sides, 1);
  EXPECT_EQ(t->cycles, 1);
  EXPECT_EQ(t->sdist, 102400);
  EXPECT_EQ(t->svol, 512);
  EXPECT_EQ(t->work, -1);

  // A region copies the default that is in force when it is defined, so the default has to be set
  // before the call.
  world_clip_dist_default = 5 * FIXED_ONE;
  ASSERT_EQ(obj_define_region("r"), 0);
  EXPECT_EQ(obj_current_region->clip_dist, 5 * FIXED_ONE);
  // Put back by hand, because reset() does not assign this default itself and later regions would
  // start with the changed distance.
  world_clip_dist_default = WORLD_CLIP_DIST_INITIAL;

  Panel p;
  // The 0x5A fill makes a field that the init function skips show up as a nonzero value. On a
  // zeroed record the null and zero checks below would pass even if the function did nothing.
  std::memset(&p, 0x5A, sizeof p);
  obj_panel_init(&p);
  EXPECT_EQ(p.last_x, 0x7FFFFFFF);
  EXPECT_EQ(p.last_y, 0x7FFFFFFF);
  EXPECT_EQ(p.buttons, nullptr);
  EXPECT_EQ(p.obj.flags, 0u);
  Overlay ov;
  std::memset(&ov, 0x5A, sizeof ov);
  obj_overlay_init(&ov);
  EXPECT_EQ(ov.sides, 1024);
  EXPECT_EQ(ov.side, 1024);
  EXPECT_EQ(ov.cycles, 1024);
  EXPECT_EQ(ov.frames, nullptr);
  ScreenText tx;
  std::memset(&tx, 0x5A, sizeof tx);
  obj_text_init(&tx);
  EXPECT_EQ(tx.index, 1024);
  EXPECT_EQ(tx.size_y, 0x7FFFFFFF);
  EXPECT_EQ(tx.string_count, 1);
  EXPECT_EQ(tx.font, nullptr);
  EXPECT_EQ(tx.current, nullptr);
}

// --- Reuse rules ---------------------------------------------------------------------

TEST_F(World, SecondDefinitionOutsideAReload) {
  // Handed to the between steps as a parameter, because a lambda that captures it could not be
  // stored as a plain function pointer.
  Texture dummy{};
  struct Case {
    const char* what;
    int (*define)();
    void (*between)(Texture*);
    int expect;
    int errors;
  };
  const Case cases[] = {
      {"texture", [] { return obj_define_texture("x"); }, nullptr, -1, 1},
      {"palette", [] { return obj_define_palette("x"); }, nullptr, -1, 1},
      {"view", [] { return obj_define_view("x"); }, nullptr, -1, 1},
      {"database", [] { return obj_define_database("x"); }, nullptr, -1, 1},
      {"dataview", [] { return obj_define_dataview("x"); }, nullptr, -1, 1},
      {"region, no texture", [] { return obj_define_region("x"); }, nullptr, 0, 0},
      {"region with floor", [] { return obj_define_region("x"); },
       [](Texture* t) { obj_current_region->floor_tex = t; }, -1, 1},
      {"region with ceiling", [] { return obj_define_region("x"); },
       [](Texture* t) { obj_current_region->ceil_tex = t; }, -1, 1},
      {"wall, no texture", [] { return obj_define_object("x", SYM_WALL); }, nullptr, 0, 0},
      {"wall with texture", [] { return obj_define_object("x", SYM_WALL); },
       [](Texture* t) { obj_current_object->texture = t; }, -1, 1},
      {"panel", [] {
         // A fresh staging record for each call, so nothing the first definition wrote into it can
         // influence the second.
         Panel work{};
         ScreenObject* cell;
         return obj_define_panel("x", SCREEN_PANEL, &cell, &work.obj);
       }, nullptr, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases use the name "x", so the previous case's symbol has to be gone, or the first
    // definition would meet a record of another kind.
    reset();
    ASSERT_EQ(c.define(), 0);
    // Must follow the first definition directly: the step reaches the record through
    // obj_current_region or obj_current_object.
    if (c.between) c.between(&dummy);
    int before = msg_error_count;
    EXPECT_EQ(c.define(), c.expect);
    EXPECT_EQ(msg_error_count - before, c.errors);
    // Refused or reused, the second definition adds no symbol, and a refusal does not remove the
    // existing one.
    EXPECT_EQ(sym_count, 1);
  }
  // Clear the dummy texture from the last records before they are released.
  reset();
}

// The same setup as the "region with floor" case, which is refused with -1, succeeds here because
// db_building is set.
TEST_F(World, RegionWithTextureIsReusedWhileADatabaseRowIsBuilt) {
  Texture t{};
  ASSERT_EQ(obj_define_region("x"), 0);
  Region* r = obj_current_region;
  r->floor_tex = &t;
  db_building = 1;
  EXPECT_EQ(obj_define_region("x"), 0);
  EXPECT_EQ(obj_current_region, r);
  db_building = 0;
  // The texture is a local of this test and TearDown releases the region after the test body has
  // returned, so the pointer must not stay behind.
  r->floor_tex = nullptr;
}

// Defining an existing skill succeeds in both modes, and the load mode decides what happens to its
// contents. Outside a reload val stays at 7 * FIXED_ONE and max at 100; in a reload the same
// record goes back to its initial values.
TEST_F(World, SkillIsKeptOutsideAReloadAndResetInOne) {
  ASSERT_EQ(obj_define_skill("health"), 0);
  Skill* s = obj_current_skill;
  s->val = 7 * FIXED_ONE;
  s->min = 0;
  s->max = 100;
  s->flags = SKILL_GLOBAL;
  // The SKILL header disarms the report of an existing skill.
  msg_reports_armed = 0;
  EXPECT_EQ(obj_define_skill("HEALTH"), 0);
  EXPECT_EQ(msg_error_count, 0);
  EXPECT_EQ(obj_current_skill, s);
  EXPECT_EQ(s->val, 7 * FIXED_ONE);
  EXPECT_EQ(s->max, 100);
  EXPECT_EQ(count(world_skills), 1);

  world_load_mode = WORLD_LOAD_RELOAD;
  EXPECT_EQ(obj_define_skill("health"), 0);
  EXPECT_EQ(obj_current_skill, s);
  EXPECT_EQ(s->val, 0);
  // The lower limit is one above INT32_MIN, which makes the initial range symmetric around 0.
  EXPECT_EQ(s->min, -2147483647);
  EXPECT_EQ(s->max, 2147483647);
  EXPECT_EQ(s->flags, 0);
  EXPECT_EQ(msg_error_count, 0);
}

// Shows what a reload does to records that exist already. They stay at their address, in their
// list and under their number, since other records point at them, but each kind differs in which
// fields it keeps. Marker values are written first, so that kept and reset fields can be told
// apart.
TEST_F(World, ReloadResetsInPlaceAndKeepsNumbers) {
  world_clip_dist_default = WORLD_CLIP_DIST_INITIAL;
  ASSERT_EQ(obj_define_region("r"), 0);
  ASSERT_EQ(obj_define_region("r2"), 0);
  // The older of two regions, with index 0. A region made anew by mistake would get index 2 and
  // become the list head, so reuse cannot be confused with creation.
  Region* r = world_regions->next;
  Texture t{};
  r->floor_tex = &t;
  r->floor_hgt = 3 * FIXED_ONE;
  r->ceil_hgt = 9 * FIXED_ONE;
  r->flags = REGION_SAVE;
  // A ring of one region points at itself. The reload must not cut this link, as the other parts
  // of a ring would lose their way round.
  r->parts_ring = r;

  ASSERT_EQ(obj_define_texture("a"), 0);
  ASSERT_EQ(obj_define_texture("b"), 0);
  Texture* a = world_textures->next;
  a->cycles = 5;

  ASSERT_EQ(obj_define_object("w", SYM_WALL), 0);
  WorldObject* w = obj_current_object;
  w->texture = &t;
  w->region = r;
  w->flags = OBJ_PASSABLE;

  Panel work{};
  ScreenObject* cell;
  ASSERT_EQ(obj_define_panel("p", SCREEN_PANEL, &cell, &work.obj), 0);
  ScreenObject* p = cell;

  ASSERT_EQ(obj_define_palette("pal"), 0);
  world_palettes->rgb[5] = 63;
  world_palettes->flags = 2;

  world_load_mode = WORLD_LOAD_RELOAD;
  EXPECT_EQ(obj_define_region("R"), 0);
  EXPECT_EQ(obj_current_region, r);
  EXPECT_EQ(r->index, 0);
  EXPECT_EQ(r->floor_tex, nullptr);
  EXPECT_EQ(r->flags, 0u);
  EXPECT_EQ(r->ceil_hgt, 9 * FIXED_ONE);   // kept
  EXPECT_EQ(r->floor_hgt, 3 * FIXED_ONE);  // kept
  EXPECT_EQ(r->parts_ring, r);             // kept
  EXPECT_EQ(r->clip_dist, WORLD_CLIP_DIST_INITIAL);

  // A texture body fills the scratch record that carries the existing identity.
  EXPECT_EQ(obj_define_texture("A"), 0);
  // Unlike regions and objects, a reloaded texture is not reset in place. The current pointer goes
  // to the shared scratch record, and obj_reload_texture remembers which record it stands for.
  EXPECT_EQ(obj_current_texture, &obj_texture_scratch);
  EXPECT_EQ(obj_reload_texture, a);
  EXPECT_EQ(obj_texture_scratch.number, 1);
  // With the link, number and name of the old record in the scratch, copying it over that record
  // as a whole would leave the list and the name intact.
  EXPECT_EQ(obj_texture_scratch.next, a->next);
  EXPECT_EQ(obj_texture_scratch.name, a->name);
  EXPECT_EQ(obj_texture_scratch.cycles, 1);
  EXPECT_EQ(a->cycles, 5);  // untouched until the block ends

  // This wall has a texture, which outside a reload would make the second definition fail with -1.
  EXPECT_EQ(obj_define_object("w", SYM_WALL), 0);
  EXPECT_EQ(obj_current_object, w);
  EXPECT_EQ(w->number, 1);
  EXPECT_EQ(w->region, r);  // a map object keeps its regions
  EXPECT_EQ(w->flags, 0u);
  w->texture = nullptr;

  Panel work2{};
  EXPECT_EQ(obj_define_panel("p", SCREEN_PANEL, &cell, &work2.obj), 0);
  EXPECT_EQ(cell, p);
  // The new staging record takes over the number and the name pointer of the existing panel, so a
  // body that fills it works under the old identity.
  EXPECT_EQ(work2.obj.number, p->number);
  EXPECT_EQ(work2.obj.name, p->name);

  EXPECT_EQ(obj_define_palette("pal"), 0);
  EXPECT_EQ(world_palettes->rgb[5], 0);
  EXPECT_EQ(world_palettes->flags, 0u);
  EXPECT_EQ(world_palettes->number, 1);
  EXPECT_STREQ(world_palettes->name, "pal");

  EXPECT_EQ(msg_error_count, 0);
  // Five names were defined again, yet the lists checked here have the lengths they had before the
  // reload.
  EXPECT_EQ(count(world_regions), 2);
  EXPECT_EQ(count(world_textures), 2);
  EXPECT_EQ(count(world_objects), 1);
  // Already expected to be null above, but a failed EXPECT does not stop the test, and a leftover
  // pointer would outlive the local texture.
  r->floor_tex = nullptr;
}

TEST_F(World, PanelReuseWithCompatibilityModeAndStagingRules) {
  Panel work{};
  // Starts as a non-null value so that the null seen after the failed call proves that the
  // function wrote it.
  ScreenObject* cell = reinterpret_cast<ScreenObject*>(1);
  EXPECT_EQ(obj_define_panel("p", SCREEN_PANEL, &cell, nullptr), -1);
  EXPECT_EQ(cell, nullptr);
  // Two different refusals: a missing staging record gives -1, a kind that is not a screen kind
  // gives -2. Neither leaves a symbol behind, as the count below shows.
  EXPECT_EQ(obj_define_panel("p", SYM_WALL, &cell, &work.obj), -2);
  EXPECT_EQ(sym_count, 0);

  Overlay ov_work{};
  ASSERT_EQ(obj_define_panel("o", SCREEN_OVERLAY, &cell, &ov_work.obj), 0);
  ScreenObject* o = cell;
  ASSERT_EQ(obj_define_panel("p", SCREEN_PANEL, &cell, &work.obj), 0);
  // The staging record carries the named record's identity and link.
  EXPECT_EQ(work.obj.number, 2);
  // The overlay was defined first and has number 1; the panel goes in front of it with number 2,
  // and its staging record repeats that link.
  EXPECT_EQ(work.obj.next, o);
  EXPECT_EQ(work.obj.type, SCREEN_PANEL);
  EXPECT_STREQ(work.obj.name, "p");

  // Without this option a second definition of a screen object is refused with -1 and one report.
  // With it the call returns the old record, the new staging record gets the old number 1, and the
  // display count stays at 2.
  opt.v308 = 1;
  Overlay again{};
  EXPECT_EQ(obj_define_panel("o", SCREEN_OVERLAY, &cell, &again.obj), 0);
  EXPECT_EQ(cell, o);
  EXPECT_EQ(again.obj.number, 1);
  EXPECT_EQ(msg_error_count, 0);
  EXPECT_EQ(world_display_count, 2);
}

// Views use one global staging record, obj_view_work, instead of one passed by the caller. Each
// definition loads it with the number, link and name pointer of the view just made, while
// obj_current_view points at the listed record itself.
TEST_F(World, ViewStagingRecord) {
  ASSERT_EQ(obj_define_view("a"), 0);
  ASSERT_EQ(obj_define_view("b"), 0);
  EXPECT_EQ(obj_current_view, world_views);
  EXPECT_EQ(obj_view_work.number, 2);
  EXPECT_EQ(obj_view_work.next, world_views->next);
  EXPECT_EQ(obj_view_work.name, world_views->name);
  EXPECT_EQ(obj_view_work.flags, 0u);
}

// --- Object block headers --------------------------------------------------------------

TEST_F(World, ObjectBlockGivesVerticesRegionsAndKindFlags) {
  ASSERT_EQ(obj_define_region("first"), 0);
  // Objects made by the header start in this region, so it has to exist before the first block.
  Region* first = world_first_region;
  ASSERT_NE(first, nullptr);

  ASSERT_EQ(obj_define_object_block("w", SYM_WALL, false), 0);
  WorldObject* w = obj_current_object;
  EXPECT_EQ(w->region, first);
  EXPECT_EQ(w->left, first);
  ASSERT_NE(w->vertex1, nullptr);
  ASSERT_NE(w->vertex2, nullptr);
  EXPECT_NE(w->vertex1, w->vertex2);
  EXPECT_EQ(w->flags, OBJ_INVISIBLE);

  ASSERT_EQ(obj_define_object_block("t", SYM_THING, false), 0);
  WorldObject* t = obj_current_object;
  EXPECT_EQ(t->vertex2, t->vertex1);
  EXPECT_EQ(t->flags, OBJ_INVISIBLE | OBJ_THING);

  ScreenObject marker{};
  ASSERT_EQ(obj_define_object_block("a", SYM_THING, true), 0);
  WorldObject* a = obj_current_object;
  EXPECT_EQ(a->flags, OBJ_INVISIBLE | OBJ_THING | OBJ_ACTOR);
  a->overlay = &marker;
  // A second ACTOR block reuses the object; its OVERLAY slot is cleared again.
  ASSERT_EQ(obj_define_object_block("a", SYM_THING, true), 0);
  // The actor has no texture yet, so the reuse rule lets the second block through.
  EXPECT_EQ(obj_current_object, a);
  EXPECT_EQ(a->overlay, nullptr);
  // world_vertex_count holds the highest number, not the number of vertices: 3 goes with four list
  // entries. It also shows that the repeated actor block made no further vertex.
  EXPECT_EQ(world_vertex_count, 3);  // 0, 1 for the wall, 2 for the thing, 3 for the actor
  EXPECT_EQ(count(world_vertices), 4);

  // A THING block for the actor keeps OBJ_ACTOR, so the header can refuse it.
  ASSERT_EQ(obj_define_object_block("a", SYM_THING, false), 0);
  EXPECT_TRUE(a->flags & OBJ_ACTOR);
}

TEST_F(World, FailedObjectBlockLeavesTheScratchObjectCurrent) {
  Texture tex{};
  ASSERT_EQ(obj_define_object_block("w", SYM_WALL, false), 0);
  WorldObject* w = obj_current_object;
  w->texture = &tex;
  // A leftover value, so that the zero expected below must come from the failed call.
  obj_scratch_object.flags = 0x1234;
  // Refused because the wall has a texture. The current pointer moves to the scratch object, so
  // later writes through it miss the wall, and the list keeps its single object.
  EXPECT_EQ(obj_define_object_block("w", SYM_WALL, false), -1);
  EXPECT_EQ(obj_current_object, &obj_scratch_object);
  EXPECT_EQ(obj_scratch_object.flags, 0u);
  // A kind clash (a THING block for a wall's name) fails the same way.
  w->texture = nullptr;
  EXPECT_EQ(obj_define_object_block("w", SYM_THING, false), -1);
  EXPECT_EQ(obj_current_object, &obj_scratch_object);
  EXPECT_EQ(count(world_objects), 1);
}

// --- Regions ---------------------------------------------------------------------------

TEST_F(World, RegionIndexTableLimit) {
  Region* r = nullptr;
  // Fills the table to its last slot: 20000 regions with indices 0 to 19999.
  for (int i = 0; i < WORLD_REGION_TABLE_SIZE; ++i) ASSERT_EQ(obj_region_new(&r), 0);
  EXPECT_EQ(r->index, 19999);
  EXPECT_EQ(obj_region_by_index(19999), r);
  EXPECT_EQ(msg_error_count, 0);
  // The 20001st region is refused: it stays in the list, outside the table.
  EXPECT_EQ(obj_region_new(&r), -1);
  EXPECT_EQ(msg_error_count, 1);
  EXPECT_EQ(world_regions, r);
  EXPECT_EQ(r->index, 20000);
  EXPECT_EQ(obj_region_by_index(20000), nullptr);
  EXPECT_EQ(obj_region_by_index(-1), nullptr);
  // The lookup checks both ends of the range, down to the smallest possible integer, before it
  // touches the table.
  EXPECT_EQ(obj_region_by_index(INT32_MIN), nullptr);
  EXPECT_EQ(obj_region_by_index(0)->index, 0);

  // Empties the table and the first-region pointer but does not restart the index count. That is
  // why the next region is still beyond the table and gets -1, although it becomes the first
  // region.
  obj_region_table_clear();
  EXPECT_EQ(obj_region_by_index(0), nullptr);
  EXPECT_EQ(world_first_region, nullptr);
  // The next region after the clear becomes the first region again.
  ASSERT_EQ(obj_region_new(&r), -1);
  EXPECT_EQ(world_first_region, r);
}

// Parts of one name share a name pointer and form a ring, while each has its own index. After "A",
// "B", "a" the rings are a1 to a2 to a1, and b to itself. The symbol stays with the first part,
// and new parts are linked in behind it.
TEST_F(World, MapRegionPartsFormRingsPerName) {
  ASSERT_EQ(obj_add_region_part("A"), 0);
  Region* a1 = world_regions;
  ASSERT_EQ(obj_add_region_part("B"), 0);
  Region* b = world_regions;
  ASSERT_EQ(obj_add_region_part("a"), 0);
  Region* a2 = world_regions;
  EXPECT_EQ(world_last_region_part, a2);
  EXPECT_EQ(symbol("A")->object, a1);
  EXPECT_EQ(a1->parts_ring, a2);
  EXPECT_EQ(a2->parts_ring, a1);
  EXPECT_EQ(b->parts_ring, b);
  EXPECT_EQ(a2->name, a1->name);
  for (int i = 0; i < 3; ++i) EXPECT_NE(obj_region_by_index(i), nullptr);
  // A third part goes in right after the symbol's region.
  ASSERT_EQ(obj_add_region_part("A"), 0);
  Region* a3 = world_regions;
  // The ring now reads a1, a3, a2 and back to a1, so a walk does not meet the parts in the order
  // they were added.
  EXPECT_EQ(a1->parts_ring, a3);
  EXPECT_EQ(a3->parts_ring, a2);
  EXPECT_EQ(obj_add_region_part(""), -1);
  EXPECT_EQ(obj_add_region_part(nullptr), -1);
}

TEST_F(World, RegionRecordByName) {
  // Returns the record itself, or null on refusal, where obj_define_region returns a status. The
  // reuse rule is the same: no second definition once a texture is set.
  Region* r = obj_define_region_record("cave");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(obj_define_region_record("CAVE"), r);
  Texture t{};
  r->ceil_tex = &t;
  EXPECT_EQ(obj_define_region_record("cave"), nullptr);
  r->ceil_tex = nullptr;
  EXPECT_EQ(obj_region_reset(nullptr), -1);
}

// --- Vertices, map objects, ways ------------------------------------------------------------

TEST_F(World, VerticesCountFromZeroAndAreFoundWithTheBase) {
  Vertex* v[3];
  for (Vertex*& p : v) ASSERT_EQ(obj_vertex_new(&p), 0);
  EXPECT_EQ(v[0]->number, 0);
  EXPECT_EQ(v[2]->number, 2);
  EXPECT_EQ(world_vertices, v[2]);
  EXPECT_EQ(obj_vertex_by_index(1), v[1]);
  world_vertex_base = 1;
  // The base is added to the index: 1 + 1 finds vertex 2. Index 2 then asks for vertex 3, which
  // does not exist, so the result is null with one report.
  EXPECT_EQ(obj_vertex_by_index(1), v[2]);
  EXPECT_EQ(msg_error_count, 0);
  EXPECT_EQ(obj_vertex_by_index(2), nullptr);
  EXPECT_EQ(msg_error_count, 1);
}

// The lookup by number finds what a walk of the list from its head finds
// first, whatever changed the list since the last lookup: a run of vertices
// taken out and linked in again (a database piece), a release, numbers that
// start again at 0 and so meet a run's old ones.
TEST_F(World, VerticesAreFoundByNumberAsTheListHoldsThem) {
  // The reference answer: a plain search from the list head, which returns the newest vertex when
  // two have the same number.
  auto walk = [](int32_t number) -> Vertex* {
    for (Vertex* v = world_vertices; v; v = v->next)
      if (v->number == number) return v;
    return nullptr;
  };
  auto expect_as_walked = [&](const char* after) {
    // Runs from one below the first number to one above the highest used here, 6, so gaps and both
    // ends are covered. Lookups that find nothing may add to the error count.
    for (int32_t i = -1; i <= 7; ++i) EXPECT_EQ(obj_vertex_by_index(i), walk(i)) << "vertex " << i << " after " << after;
  };
  Vertex* v[6];
  for (Vertex*& p : v) ASSERT_EQ(obj_vertex_new(&p), 0);
  expect_as_walked("six new vertices");
  DatabasePiece run{};
  // The list runs from high to low numbers, so the first vertex of the run is 4 and the last is 3.
  // Taking the run out leaves 5, 2, 1, 0.
  run.first_vertex = v[4];
  run.last_vertex = v[3];
  run.vertex_number = 4;
  run.vertex_count = 2;
  db_unlink_piece_vertices(&run);
  EXPECT_EQ(obj_vertex_by_index(3), nullptr);
  expect_as_walked("vertices 4 and 3 taken out");
  // Null is accepted when the caller does not need the pointer. Numbering goes on from the highest
  // number, so the gap at 3 and 4 is not filled.
  ASSERT_EQ(obj_vertex_new(nullptr), 0);
  expect_as_walked("a new vertex 6");
  db_link_piece_vertices(&run);
  EXPECT_EQ(obj_vertex_by_index(3), v[3]);
  expect_as_walked("vertices 4 and 3 linked in again");
  // Taken out before the release, so the two vertices are not freed with the list and can be
  // linked in again further down.
  db_unlink_piece_vertices(&run);
  world_release(WORLD_RELEASE_OBJECTS);
  ASSERT_EQ(obj_vertex_new(nullptr), 0);
  expect_as_walked("a release and a new vertex 0");
  world_release(WORLD_RELEASE_OBJECTS);
  db_link_piece_vertices(&run);  // the run alone: the next vertices count on from 1
  Vertex* again[3];
  for (Vertex*& p : again) ASSERT_EQ(obj_vertex_new(&p), 0);
  // Now two vertices have number 3: this one and v[3] from the run. The new one is nearer to the
  // head, so the lookup must return it and not a remembered v[3].
  ASSERT_EQ(again[2]->number, 3);
  EXPECT_EQ(obj_vertex_by_index(3), again[2]);
  expect_as_walked("new vertices 1 to 3 before the run's 4 and 3");
  msg_error_count = 0;
}

// Here a repeated name makes another object instead of reusing the first. The call returns 1 when
// the object got its name and -1 when it did not, and in both cases it hands back a record. The
// symbol keeps pointing at the first object of the name.
TEST_F(World, MapObjectsShareTheirNamesSymbol) {
  WorldObject* a;
  WorldObject* b;
  WorldObject* anon;
  EXPECT_EQ(obj_new_object("crate", SYM_THING, &a), 1);
  EXPECT_EQ(obj_new_object("CRATE", SYM_THING, &b), 1);
  EXPECT_EQ(obj_new_object("", SYM_WALL, &anon), -1);
  EXPECT_EQ(count(world_objects), 3);
  EXPECT_EQ(world_objects, anon);
  EXPECT_EQ(anon->name, nullptr);
  EXPECT_EQ(anon->number, 3);
  EXPECT_EQ(a->name, b->name);
  EXPECT_EQ(symbol("crate")->object, a);
  EXPECT_EQ(b->distance, 1024000);
  EXPECT_EQ(sym_count, 1);
  // A name of another kind yields no object of this kind.
  WorldObject* clash;
  // The record exists but stays without a name, because "crate" already belongs to a thing.
  EXPECT_EQ(obj_new_object("crate", SYM_WALL, &clash), -1);
  EXPECT_EQ(clash->name, nullptr);
}

TEST_F(World, WaysStayInDescendingOrder) {
  const int numbers[] = {3, 5, 1, 3, 4};
  std::vector<Way*> ways;
  for (int n : numbers) {
    // Comes from mem_alloc and not from the stack or new, because the list takes the way over and
    // the release frees it.
    Way* w = static_cast<Way*>(mem_alloc(sizeof(Way)));
    w->number = n;
    ways.push_back(w);
    obj_insert_way(w);
  }
  std::vector<Way*> order;
  for (Way* w = world_ways; w; w = w->next) order.push_back(w);
  // An equal number goes after the existing ways of that number.
  std::vector<Way*> expected = {ways[1], ways[4], ways[0], ways[3], ways[2]};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(obj_find_way(3), ways[0]);
  EXPECT_EQ(obj_find_by_kind(SYM_WAY, 1), ways[2]);
}

// --- Finders ------------------------------------------------------------------------------------

TEST_F(World, FindersBoundsAndReports) {
  ASSERT_EQ(obj_define_texture("t"), 0);
  ASSERT_EQ(obj_define_object("o", SYM_THING), 0);
  struct Case {
    const char* what;
    void* found;
    bool null;
    int errors;
  };
  int before = msg_error_count;
  // Returns the reports made since its last call and moves the baseline on, so each result is
  // charged with its own reports only.
  auto errors = [&] {
    int n = msg_error_count - before;
    before = msg_error_count;
    return n;
  };
  std::vector<Case> results;
  // The members of a braced list are evaluated from left to right, so the finder has run before
  // errors() reads the counter. An ordinary function call would not promise that order.
  results.push_back({"object 1", obj_find_object(1), false, errors()});
  results.push_back({"object -1", obj_find_object(-1), true, errors()});
  results.push_back({"object 9 missing", obj_find_object(9), true, errors()});
  results.push_back({"way missing", obj_find_way(1), true, errors()});
  results.push_back({"palette missing", obj_find_palette(0), true, errors()});
  results.push_back({"texture 0", obj_find_texture(0), true, errors()});
  results.push_back({"texture 1", obj_find_texture(1), false, errors()});
  results.push_back({"texture missing", obj_find_texture(2), true, errors()});
  results.push_back({"panel 0", obj_find_panel(0), true, errors()});
  results.push_back({"kind 9", obj_find_by_kind(SYM_PALETTE, 1), true, errors()});
  // A missing object, way or palette is reported. A negative object number, a missing texture or
  // panel and the search by kind just return null.
  const int expected_errors[] = {0, 0, 1, 1, 1, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(results[i].what);
    EXPECT_EQ(results[i].found == nullptr, results[i].null);
    EXPECT_EQ(results[i].errors, expected_errors[i]);
  }
}

// Regions answer with their index, so the second one gives 1, while the first texture and the
// first thing give 1 as their number. Skills have no such number and give -1, as does a null
// record.
TEST_F(World, ReferenceNumbersByKind) {
  ASSERT_EQ(obj_define_region("r0"), 0);
  ASSERT_EQ(obj_define_region("r1"), 0);
  ASSERT_EQ(obj_define_texture("t"), 0);
  ASSERT_EQ(obj_define_object("o", SYM_THING), 0);
  ASSERT_EQ(obj_define_skill("s"), 0);
  EXPECT_EQ(obj_ref_number(SYM_REGION, world_regions), 1);
  EXPECT_EQ(obj_ref_number(SYM_TEXTURE, world_textures), 1);
  EXPECT_EQ(obj_ref_number(SYM_THING, world_objects), 1);
  EXPECT_EQ(obj_ref_number(SYM_SKILL, world_skills), -1);
  EXPECT_EQ(obj_ref_number(SYM_REGION, nullptr), -1);
}

// --- Out of memory ------------------------------------------------------------------------------

// Every list's records are counted and numbered as its counter says, every
// named record is what its symbol holds.
void expect_consistent() {
  int objects = 0;
  for (WorldObject* o = world_objects; o; o = o->next) {
    ++objects;
    // The head has the highest number and each step goes down by one: with three objects the
    // expected values are 3, 2 and 1. A record that was counted but not linked, or linked but not
    // counted, breaks the sequence.
    EXPECT_EQ(o->number, world_object_count - objects + 1);
    if (o->name) {
      Symbol* s = sym_lookup(o->name, 0);
      ASSERT_NE(s, nullptr);
      // Only tests that the symbol holds something, because objects of the same name share one
      // symbol, which points at just one of them.
      EXPECT_NE(s->object, nullptr);
    }
  }
  int regions = 0;
  for (Region* r = world_regions; r; r = r->next) {
    ++regions;
    // The same descent for indices, ending at 0: a last index of 2 gives 2, 1, 0. The table slot
    // must hold the very region that is in the list.
    EXPECT_EQ(r->index, world_last_region_index - regions + 1);
    EXPECT_EQ(world_region_table[r->index], r);
  }
  int vertices = 0;
  for (Vertex* v = world_vertices; v; v = v->next) {
    ++vertices;
    EXPECT_EQ(v->number, world_vertex_count - vertices + 1);
  }
  int display = 0;
  for (ScreenObject* s = scr_object_list; s; s = s->next) ++display;
  EXPECT_EQ(display, world_display_count);
  EXPECT_EQ(count(world_views), world_view_count);
  EXPECT_EQ(count(world_databases), world_database_count);
  for (Texture* t = world_textures; t; t = t->next) EXPECT_EQ(sym_lookup(t->name, 0)->object, t);
  for (Skill* s = world_skills; s; s = s->next) EXPECT_EQ(sym_lookup(s->name, 0)->object, s);
}

// Runs one definition of each sort in a fixed order and stops at the first negative result, which
// it returns; 0 means the whole scene stands. The steps are plain function pointers, so the output
// cell and the staging records are passed in as arguments.
int build_scene() {
  Panel panel_work{};
  ScreenText text_work{};
  ScreenObject* cell;
  int (*const steps[])(ScreenObject**, Panel*, ScreenText*) = {
      [](ScreenObject**, Panel*, ScreenText*) { return obj_define_region("hall"); },
      [](ScreenObject**, Panel*, ScreenText*) { return obj_add_region_part("hall"); },
      [](ScreenObject**, Panel*, ScreenText*) { return obj_define_skill("score"); },
      [](ScreenObject**, Panel*, ScreenText*) { return obj_define_texture("stone"); },
      [](ScreenObject**, Panel*, ScreenText*) { return obj_define_palette("pal"); },
      [](ScreenObject**, Panel*, ScreenText*) { return obj_define_view("cam"); },
      [](ScreenObject** c, Panel* p, ScreenText*) {
        return obj_define_panel("hud", SCREEN_PANEL, c, &p->obj);
      },
      [](ScreenObject** c, Panel*, ScreenText* t) {
        return obj_define_panel("msg", SCREEN_TEXT, c, &t->obj);
      },
      [](ScreenObject**, Panel*, ScreenText*) {
        return obj_define_object_block("door", SYM_WALL, false);
      },
      [](ScreenObject**, Panel*, ScreenText*) {
        return obj_define_object_block("guard", SYM_THING, true);
      },
      [](ScreenObject**, Panel*, ScreenText*) {
        WorldObject* o;
        // obj_new_object signals success with 1, so that is mapped to 0, and anything else becomes
        // -2, the code expected for exhausted memory.
        return obj_new_object("crate", SYM_THING, &o) == 1 ? 0 : -2;
      },
      [](ScreenObject**, Panel*, ScreenText*) { return obj_vertex_new(nullptr); },
      [](ScreenObject**, Panel*, ScreenText*) { return obj_define_database("db"); },
      [](ScreenObject**, Panel*, ScreenText*) { return obj_define_dataview("dv"); },
  };
  for (auto step : steps) {
    int r = step(&cell, &panel_work, &text_work);
    if (r < 0) return r;
  }
  return 0;
}

TEST_F(World, ExhaustedMemoryGivesMinusTwoAndLeavesTheWorldConsistent) {
  int failures = 0;
  // Allows 0 allocations, then 1, then 2 and so on, so the failure moves through the scene one
  // allocation at a time until the build gets through.
  for (int allowed = 0;; ++allowed) {
    SCOPED_TRACE(allowed);
    reset();
    mem_fail_after(allowed);
    int r = build_scene();
    // The limit has to be off before the checks and before the second build, which is meant to
    // succeed.
    mem_fail_after(-1);
    expect_consistent();
    if (r == 0) break;
    // The object block header answers -1 when its vertices cannot be made.
    EXPECT_TRUE(r == -2 || r == -1) << r;
    ++failures;
    // With memory back, a reload of the same scene completes over what was left.
    world_load_mode = WORLD_LOAD_RELOAD;
    // Needs the reload mode: the first attempt may have left a texture, palette or view, and
    // defining it again in normal mode would be refused with -1.
    EXPECT_EQ(build_scene(), 0);
    world_load_mode = 0;
    expect_consistent();
    // Stops the loop if the scene still fails with 200 allocations allowed.
    ASSERT_LT(allowed, 200);
  }
  // Guards against a limit that has no effect: the loop would then end in its first pass without
  // having tested a failure.
  EXPECT_GT(failures, 10);
}

// --- Release -----------------------------------------------------------------------------------

TEST_F(World, ReleaseFreesOwnedPartsOnce) {
  ASSERT_EQ(obj_define_texture("t"), 0);
  obj_current_texture->frames = static_cast<TextureFrame*>(mem_alloc(4 * sizeof(TextureFrame)));
  Way* way = static_cast<Way*>(mem_alloc(sizeof(Way)));
  way->points = static_cast<WayPoint*>(mem_alloc(3 * sizeof(WayPoint)));
  way->source = static_cast<WaySourcePoint*>(mem_alloc(sizeof(WaySourcePoint)));
  way->source->next = static_cast<WaySourcePoint*>(mem_alloc(sizeof(WaySourcePoint)));
  obj_insert_way(way);

  Panel work{};
  ScreenObject* cell;
  ASSERT_EQ(obj_define_panel("p", SCREEN_PANEL, &cell, &work.obj), 0);
  // The base object is a member of the panel record, so the cell that the definition returned is
  // cast back to reach the panel's own lists.
  Panel* panel = reinterpret_cast<Panel*>(cell);
  // Takes the place of both buttons and windows, with the link as its first member, since the
  // release needs only the link to walk the chain.
  struct Element {
    Element* next;
    int32_t x, y;
  };
  auto chain = [] {
    Element* a = static_cast<Element*>(mem_alloc(sizeof(Element)));
    // The second element's link is not written, so the end of the chain depends on mem_alloc
    // returning zeroed memory.
    a->next = static_cast<Element*>(mem_alloc(sizeof(Element)));
    return a;
  };
  panel->buttons = reinterpret_cast<PanelButton*>(chain());
  panel->windows = reinterpret_cast<PanelWindow*>(chain());
  Overlay ow{};
  ASSERT_EQ(obj_define_panel("o", SCREEN_OVERLAY, &cell, &ow.obj), 0);
  reinterpret_cast<Overlay*>(cell)->frames = static_cast<OverlayFrame*>(mem_alloc(6 * sizeof(OverlayFrame)));
  ScreenText tw{};
  ASSERT_EQ(obj_define_panel("x", SCREEN_TEXT, &cell, &tw.obj), 0);
  reinterpret_cast<ScreenText*>(cell)->strings = static_cast<StringDef**>(mem_alloc(3 * sizeof(void*)));

  ASSERT_EQ(obj_define_database("db"), 0);
  obj_current_database->fields = static_cast<DbField*>(mem_alloc(2 * sizeof(DbField)));
  obj_current_database->buffer = static_cast<uint8_t*>(mem_alloc(64));
  obj_current_database->rows = static_cast<DatabasePiece*>(mem_alloc(sizeof(DatabasePiece)));
  ASSERT_EQ(obj_define_dataview("dv"), 0);
  obj_current_dataview->selection = static_cast<uint8_t*>(mem_alloc(1));

  ASSERT_EQ(obj_define_object("obj", SYM_THING), 0);
  world_actors[0] = obj_current_object;
  // Two tables hold the same object. Both slots must be cleared, but the object may be freed only
  // once.
  net_player_actors[1] = obj_current_object;
  ObjectTemplate* tmpl = static_cast<ObjectTemplate*>(mem_alloc(sizeof(ObjectTemplate)));
  world_templates = tmpl;
  RegionDef* def = static_cast<RegionDef*>(mem_alloc(sizeof(RegionDef)));
  def->name = static_cast<char*>(mem_alloc(4));
  world_region_defs = def;
  ASSERT_EQ(obj_define_region("r"), 0);
  world_player_region = obj_current_region;

  ASSERT_EQ(obj_define_palette("pal"), 0);
  // Both palette pointers refer to the one palette in the list, which again must be freed once and
  // cleared in both places.
  pal_base = pal_current = world_palettes;

  // A level change releases the world and keeps the skills and resources.
  ASSERT_EQ(obj_define_skill("s"), 0);
  world_release(WORLD_RELEASE_OBJECTS);
  EXPECT_EQ(world_ways, nullptr);
  EXPECT_EQ(world_templates, nullptr);
  EXPECT_EQ(world_region_defs, nullptr);
  EXPECT_EQ(world_actors[0], nullptr);
  EXPECT_EQ(net_player_actors[1], nullptr);
  EXPECT_EQ(world_player_region, nullptr);
  EXPECT_EQ(obj_current_object, nullptr);
  EXPECT_EQ(world_palettes, nullptr);
  EXPECT_EQ(pal_base, nullptr);
  EXPECT_EQ(pal_current, nullptr);
  ASSERT_EQ(count(world_skills), 1);
  EXPECT_EQ(sym_lookup("s", SYM_SKILL)->object, world_skills);
  // The one entry left is the skill's; the names of the released records are gone.
  EXPECT_EQ(sym_count, 1);
  // ASan proves every part above was freed exactly once.
}

TEST_F(World, ReleaseMaskWithoutObjectsKeepsTheWorld) {
  ASSERT_EQ(obj_define_object("o", SYM_THING), 0);
  uint32_t generation = world_generation;
  world_release(WORLD_RELEASE_RESOURCES);
  // The generation counts only releases that remove the world, so an unchanged value means that
  // record pointers are still good.
  EXPECT_EQ(world_generation, generation);
  EXPECT_EQ(count(world_objects), 1);
  EXPECT_EQ(sym_lookup("o", SYM_THING)->object, world_objects);
}

// Gives a skill a set of flags, releases with a mask and checks whether it is still there. The
// result depends on the bits of the mask together, not on one bit alone.
TEST_F(World, SkillsLeaveByTheirFlagsAndTheMask) {
  struct Case {
    uint8_t flags;
    int32_t mask;
    bool survives;
  };
  const uint8_t G = SKILL_GLOBAL, L = SKILL_LOCAL, P = SKILL_PLAYER;
  // 0x12A contains 0x20, 0x8 and 0x2, while 0x12C contains 0x20, 0x8 and 0x4. A skill that is only
  // GLOBAL survives the first and leaves with the second, and one that is only LOCAL does the
  // reverse.
  const Case cases[] = {
      // Level change: no skill leaves.
      {0, 8, true}, {G, 8, true}, {L, 8, true}, {uint8_t(G | L | P), 8, true},
      // Without the level-load rules: GLOBAL with 0x4, LOCAL with 0x2.
      {G, 0x4, false}, {L, 0x4, true}, {L, 0x2, false}, {G, 0x2, true}, {0, 0x6, true},
      // LEVEL (0x12A): only GLOBAL skills that are neither LOCAL nor PLAYER stay.
      {G, 0x12A, true}, {uint8_t(G | L), 0x12A, false}, {uint8_t(G | P), 0x12A, false},
      {0, 0x12A, false}, {L, 0x12A, false},
      // Loading another level's save (0x12C): LOCAL non-PLAYER skills stay.
      {L, 0x12C, true}, {uint8_t(L | P), 0x12C, false}, {0, 0x12C, false}, {G, 0x12C, false},
      {uint8_t(G | L), 0x12C, false},
      // 0x20 without 0x2 or 0x4: GLOBAL leaves only when PLAYER.
      {G, 0x20, true}, {uint8_t(G | P), 0x20, false}, {L, 0x20, true}, {P, 0x20, false},
      // Everything.
      {G, WORLD_RELEASE_ALL, false}, {L, WORLD_RELEASE_ALL, false}, {0, WORLD_RELEASE_ALL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "flags " << int(c.flags) << " mask " << c.mask);
    reset();
    ASSERT_EQ(obj_define_skill("keep_me"), 0);
    Skill* s = obj_current_skill;
    s->flags = c.flags;
    s->val = 42;
    world_release(c.mask);
    if (c.survives) {
      // The same address and the value 42 show that the skill was left alone, not removed and made
      // again.
      ASSERT_EQ(world_skills, s);
      EXPECT_EQ(s->val, 42);
      EXPECT_EQ(sym_lookup("keep_me", SYM_SKILL)->object, s);
    } else {
      EXPECT_EQ(world_skills, nullptr);
      // A skill that leaves takes its symbol with it, or the name would still lead to the freed
      // record.
      EXPECT_EQ(sym_lookup("keep_me", 0), nullptr);
    }
  }
}

}  // namespace

namespace {

TEST_F(World, RemovedSkillLeavesNoSymbolHoldingItWhenANameHasTwoKinds) {
  // With both options set one name can stand for records of two kinds, so the checks look the
  // skill up by its kind.
  opt.v308 = opt.v308_names = 1;
  ASSERT_EQ(obj_define_object("a", SYM_WALL), 0);
  ASSERT_EQ(obj_define_skill("a"), 0);  // entered hidden: the wall keeps the name
  Skill* skill = obj_current_skill;
  ASSERT_EQ(sym_lookup_typed("a", SYM_SKILL)->object, skill);
  // This skill has no flags, and by the table in the test above such a skill leaves with this
  // mask.
  world_release(0x12A);
  EXPECT_EQ(world_skills, nullptr);
  EXPECT_EQ(sym_lookup_typed("a", SYM_SKILL), nullptr) << "the skill's own entry goes with it";
  // A new SKILL of that name gets a fresh record.
  ASSERT_EQ(obj_define_skill("a"), 0);
  EXPECT_EQ(sym_lookup_typed("a", SYM_SKILL)->object, world_skills);
  world_release(WORLD_RELEASE_ALL);
  EXPECT_EQ(sym_count, 0) << "a full release leaves no entry behind";
}

}  // namespace

namespace {

// A level change drops the defines added with kind 0, while a locked one stays until a full
// release. The lookup returns a pointer, null when the name is not defined.
TEST_F(World, LevelChangeFreesScriptDefinesAndEverythingFreesTheLockedOnes) {
  ASSERT_EQ(qsc_add_define("FROM_SCRIPT", "1", 0), 0);
  ASSERT_EQ(qsc_add_define("FROM_COMMAND_LINE", "1", DEFINE_KIND_LOCKED), 0);
  world_release(WORLD_RELEASE_OBJECTS);
  EXPECT_EQ(qsc_is_defined("FROM_SCRIPT"), nullptr);
  EXPECT_NE(qsc_is_defined("FROM_COMMAND_LINE"), nullptr);
  world_release(WORLD_RELEASE_ALL);
  EXPECT_EQ(qsc_is_defined("FROM_COMMAND_LINE"), nullptr);
}

}  // namespace
