// The views a tick builds without drawing them (deterministic play): they mark
// what a drawn view marks, write back the skills a view writes by the view's
// own rules, and follow the ticks alone, whatever frames are drawn between.
#include <algorithm>

#include "core/fixcell.h"
#include "core/options.h"
#include "render_sw/drawn_skills.h"
#include "render_sw/marks.h"
#include "render_sw/tests/game/sw_world.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "world/records/world.h"
#include "world/texture.h"

namespace {

// What the views leave for the scripts: the marks of every object and region
// and the drawn skills the tick owns.
struct Marks {
  std::vector<uint32_t> objects, regions;
  std::vector<Fixed> distances, skills;
  bool operator==(const Marks&) const = default;
};

constexpr uint32_t kObjectMarks = OBJ_CLIPPED | OBJ_VISIBLE | OBJ_SEEN;
constexpr uint32_t kRegionMarks = REGION_VISIBLE | REGION_SEEN;

Marks marks() {
  Marks m;
  for (const WorldObject* o = world_objects; o; o = o->next) {
    m.objects.push_back(o->flags & kObjectMarks);
    m.distances.push_back(o->distance);
  }
  for (const Region* r = world_regions; r; r = r->next) m.regions.push_back(r->flags & kRegionMarks);
  for (const DrawnSkill& s : vm_drawn_skill_table)
    if (s.tick_owned) m.skills.push_back(fix_cell(*s.cell));
  return m;
}

// Where SPANS lies among the tick-owned skills of marks().
size_t spans_index() {
  size_t i = 0;
  for (const DrawnSkill& s : vm_drawn_skill_table) {
    if (!s.tick_owned) continue;
    if (s.cell == &vm_skill_spans) return i;
    ++i;
  }
  return i;
}

void forget_marks() {
  for (WorldObject* o = world_objects; o; o = o->next) {
    o->flags &= ~kObjectMarks;
    o->distance = 0;
  }
  for (Region* r = world_regions; r; r = r->next) r->flags &= ~kRegionMarks;
}

class TickMarks : public SwWorld {
 protected:
  void SetUp() override {
    SwWorld::SetUp();
    opt.deterministic = 1;
  }
  void TearDown() override {
    opt.deterministic = 0;
    *vm_skill_motion_blur = 0;
    SwWorld::TearDown();
  }
  void draw() {
    sw_render_frame();
    sw_end_views();
  }
  // Every floor and ceiling of one plain texture, so that the views draw
  // floor spans.
  void pave() {
    paving_pixels_.assign(16 * 16, 40);
    paving_bitmap_ = Bitmap{};
    paving_bitmap_.width = paving_bitmap_.height = 16;
    paving_bitmap_.pixels = paving_pixels_.data();
    obj_texture_init(&paving_);
    paving_frame_ = TextureFrame{1, &paving_bitmap_, 0, 0};
    paving_.frames = &paving_frame_;
    paving_.scale_x = paving_.scale_y = U;
    for (Region* r = world_regions; r; r = r->next) {
      obj_region_set_floor_texture(r, &paving_, 0);
      obj_region_set_ceil_texture(r, &paving_, 0);
    }
  }
  std::vector<uint8_t> paving_pixels_;
  Bitmap paving_bitmap_{};
  TextureFrame paving_frame_{};
  Texture paving_{};
};

struct Camera {
  const char* name;
  Fixed x, y, z, angle;
  int region;  // 0 room A, 1 room B
};

// One computation for both modes: the views a tick builds mark the objects and
// regions and write the skills exactly as the same views drawn do, for views
// of the opening, the stack, the ramp and the FENCE, and with a VIEW object.
TEST_F(TickMarks, TheTicksViewsMarkWhatTheDrawnViewsMark) {
  build_level();
  pave();
  open_screen(320, 200);
  const Camera cameras[] = {{"room", 2 * U, 8 * U, 3 * U, 0, 0},
                            {"opening", 13 * U, 8 * U, 2 * U, 0, 0},
                            {"stack", 20 * U, 8 * U, 3 * U, 0, 1},
                            {"ramp", 6 * U, 4 * U, 3 * U, 1608, 0},
                            {"back", 30 * U, 12 * U, 3 * U, 3400, 1}};
  for (bool with_view_object : {false, true}) {
    if (with_view_object) {
      add_view_object(30 * U, 2 * U, b, 4 * U, 2600, 160 * U, 100 * U);
    }
    for (const Camera& c : cameras) {
      SCOPED_TRACE(std::string(c.name) + (with_view_object ? " with a VIEW object" : ""));
      place_player(c.x, c.y, c.z, c.angle, c.region ? b : a);
      forget_marks();
      draw();
      Marks drawn = marks();
      EXPECT_GT(*vm_skill_spans, 0) << "floors are drawn";
      EXPECT_GT(*vm_skill_hpixels, *vm_skill_spans);
      forget_marks();
      // The floor counts too are the tick's views' own.
      *vm_skill_spans = *vm_skill_hpixels = 0;
      sw_mark_views();
      EXPECT_TRUE(marks() == drawn);
      EXPECT_EQ(*vm_skill_spans, drawn.skills[spans_index()]);
      EXPECT_NE(std::count(drawn.objects.begin(), drawn.objects.end(), kObjectMarks), 0) << "something shows";
    }
  }
}

// A hall with a pillar (a block whose floor meets its ceiling) and, beyond a
// doorway in its east wall, a closet. The camera stands at (2, 8) facing east
// with the default arc of 1.0 (about 29 degrees to either side).
class HiddenThings : public TickMarks {
 protected:
  void build(Fixed door_ceiling) {
    hall = region("hall", 0, 8 * U);
    Region* pillar = region("pillar", 8 * U, 8 * U);
    Region* door = region("door", 0, door_ceiling);
    Region* closet = region("closet", 0, 8 * U);
    auto v = [this](int x, int y) { return vertex(x * U, y * U); };
    wall(v(0, 0), v(24, 0), hall, hall);
    wall(v(24, 0), v(24, 6), hall, hall);
    wall(v(24, 10), v(24, 16), hall, hall);
    wall(v(24, 16), v(0, 16), hall, hall);
    wall(v(0, 16), v(0, 0), hall, hall);
    room({v(10, 5), v(12, 5), v(12, 7), v(10, 7)}, pillar, hall);
    wall(v(24, 6), v(25, 6), door, door);
    wall(v(25, 6), v(25, 10), door, closet);
    wall(v(25, 10), v(24, 10), door, door);
    wall(v(24, 10), v(24, 6), door, hall);
    wall(v(25, 0), v(33, 0), closet, closet);
    wall(v(33, 0), v(33, 16), closet, closet);
    wall(v(33, 16), v(25, 16), closet, closet);
    wall(v(25, 16), v(25, 10), closet, closet);
    wall(v(25, 6), v(25, 0), closet, closet);
    front = thing(8 * U, 10 * U, hall, U, 2 * U);
    behind_pillar = thing(20 * U, 3 * U + 512, hall, U, 2 * U);  // seen past the pillar's middle
    in_closet = thing(29 * U, 8 * U, closet, U, 2 * U);
    behind_camera = thing(1 * U, 8 * U, hall, U, 2 * U);
    level_link_world();
    open_screen(320, 200);
    place_player(2 * U, 8 * U, 3 * U, 0, hall);
  }
  static bool visible(const WorldObject* o) { return (o->flags & OBJ_VISIBLE) != 0; }
  static bool clipped(const WorldObject* o) { return (o->flags & OBJ_CLIPPED) != 0; }
  Region* hall = nullptr;
  WorldObject *front = nullptr, *behind_pillar = nullptr, *in_closet = nullptr, *behind_camera = nullptr;
};

TEST_F(HiddenThings, APillarAndAClosedDoorHideWhatLiesBehindThem) {
  build(0);  // the door's floor meets its ceiling: shut
  sw_mark_views();
  EXPECT_TRUE(visible(front));
  EXPECT_EQ(front->distance, 8 * U) << "|8 - 2| + |10 - 8|";
  EXPECT_FALSE(visible(behind_pillar));
  EXPECT_TRUE(clipped(behind_pillar)) << "within range, only hidden";
  EXPECT_FALSE(visible(in_closet));
  EXPECT_FALSE(visible(behind_camera));
  EXPECT_TRUE(clipped(behind_camera));
}

TEST_F(HiddenThings, AnOpenDoorShowsTheCloset) {
  build(8 * U);
  sw_mark_views();
  EXPECT_TRUE(visible(in_closet));
  EXPECT_FALSE(visible(behind_pillar));
}

// The skills a view writes, by the view's rules, from the tick's camera: the
// drawing angle kept SKIP_ANGLE away from the quarter-turn marks and its sine
// and cosine truncated (not the deterministic CORDIC values), the field of
// view, the light distance and RENDER_MODE.
TEST_F(TickMarks, TheTicksViewsWriteTheViewsSkillsByTheirRules) {
  build_level();
  open_screen(320, 200);
  struct Row {
    Fixed skip, angle;
    Fixed sin, cos;
  };
  // SKIP_ANGLE 10: 1610 is drawn at 1618, cos(1618 / 1024) x 1024 = -9.50;
  // 3 is drawn at 10, sin(10 / 1024) x 1024 = 9.9999.
  for (Row row : {Row{10, 1610, 1023, -9}, Row{10, 3, 9, 1023}, Row{0, 3, 2, 1023}, Row{0, 0, 0, 1024}}) {
    SCOPED_TRACE(testing::Message() << "SKIP_ANGLE " << row.skip << ", angle " << row.angle);
    *vm_skill_skip_angle = row.skip;
    place_player(2 * U, 8 * U, 3 * U, row.angle, a);
    sw_mark_views();
    EXPECT_EQ(*vm_skill_player_sin, row.sin);
    EXPECT_EQ(*vm_skill_player_cos, row.cos);
    EXPECT_EQ(*vm_skill_player_msin, -row.sin);
  }
  *vm_skill_skip_angle = 0;
  struct Clamp {
    Fixed** cell;
    Fixed set, read;
  };
  for (Clamp c : {Clamp{&vm_skill_player_arc, 100, 409}, Clamp{&vm_skill_player_arc, 3 * U, 2560},
                  Clamp{&vm_skill_light_dist, 500, U}, Clamp{&vm_skill_render_mode, 2 * U, 512},
                  Clamp{&input_skill_screen_width, 900 * U, 320 * U}}) {
    SCOPED_TRACE(c.set);
    **c.cell = c.set;
    sw_mark_views();
    EXPECT_EQ(**c.cell, c.read);
  }
}

// The tick's views compare with the last tick's, not with the frames drawn in
// between: with MOTION_BLUR a camera that moved since the last tick is seen at
// half resolution even when a frame was drawn from the new place already, and
// the marks come out the same.
TEST_F(TickMarks, TheTicksViewsFollowTheTicksAlone) {
  build_level();
  open_screen(320, 200);
  *vm_skill_motion_blur = 1024;
  auto two_ticks = [&](bool frame_between) {
    place_player(2 * U, 8 * U, 3 * U, 0, a);
    sw_mark_views();
    place_player(4 * U, 7 * U, 3 * U, 200, a);
    if (frame_between) {
      sw_keep_tick_marks();
      draw();
      sw_put_back_tick_marks();
    }
    forget_marks();
    sw_mark_views();
    int half = sw_half_res;
    return std::pair{half, marks()};
  };
  auto [half_alone, marks_alone] = two_ticks(false);
  auto [half_between, marks_between] = two_ticks(true);
  EXPECT_EQ(half_alone, 1);
  EXPECT_EQ(half_between, 1);
  EXPECT_TRUE(marks_between == marks_alone);
}

// A frame drawn from another camera (the blended one) leaves the marks and
// skills of the tick's views as they were: from elsewhere (every DISTANCE
// changes), and turned where the tick stood (only what each sees differs).
TEST_F(TickMarks, ADrawnFrameLeavesWhatTheTickMarked) {
  build_level();
  pave();
  open_screen(320, 200);
  const Camera frames[] = {{"elsewhere", 30 * U, 12 * U, 3 * U, 3400, 1},
                           {"turned north", 2 * U, 8 * U, 3 * U, 1608, 0},
                           {"turned south", 2 * U, 8 * U, 3 * U, 4824, 0}};
  for (const Camera& c : frames) {
    SCOPED_TRACE(c.name);
    forget_marks();
    place_player(2 * U, 8 * U, 3 * U, 0, a);
    sw_mark_views();
    Marks tick = marks();
    sw_keep_tick_marks();
    place_player(c.x, c.y, c.z, c.angle, c.region ? b : a);
    draw();
    EXPECT_FALSE(marks() == tick) << "the frame saw something else";
    sw_put_back_tick_marks();
    EXPECT_TRUE(marks() == tick);
  }
}

}  // namespace
