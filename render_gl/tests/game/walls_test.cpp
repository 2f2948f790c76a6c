// Wall quads and attached textures of the OpenGL world mesh, on hand-built
// levels: vertices, batches, keys and texture coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

#include "render_gl/tests/gl_fixture.h"
#include "render_gl/texture.h"
#include "render_gl/walls.h"
#include "render_gl/world_frame.h"
#include "render_sw/sw.h"
#include "render_sw/tests/game/sw_level.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "world/records/world.h"
#include "world/tests/game/level_fixture.h"
#include "world/tests/game/world_builder.h"

namespace {

// A texture record with its frames and bitmaps, owned by the test.
struct TestTexture {
  Texture tex = {};
  std::vector<TextureFrame> frames;
  std::deque<Bitmap> bitmaps;
  std::deque<std::vector<uint8_t>> pixels;
};

// The view's camera and light, set for a wide view and given back afterwards.
struct CameraGlobals {
  CameraGlobals() {
    sw_setup.tan_half_arc = 4096;
    sw_setup.vert_tan = 8192;
    sw_setup.cam_tilt = 0;
    sw_setup.light.base = 2048;
  }
  ~CameraGlobals() { sw_setup = saved; }
  // The eye at (x, y, z) looking along (cos, sin) x 1024.
  static void look_from(Fixed x, Fixed y, Fixed z, int32_t cos, int32_t sin) {
    sw_setup.cam_x = x;
    sw_setup.cam_y = y;
    sw_setup.eye_z = z;
    sw_setup.cos = cos;
    sw_setup.sin = sin;
    gl_set_stack_reference(z);
  }
  ViewSetup saved = sw_setup;
};

class WallWorld : public LevelWorld, public WorldBuilder {
 protected:
  using WorldBuilder::region;
  void SetUp() override {
    LevelWorld::SetUp();
    world_has_map = 1;
    look_from(2 * U, 5 * U, 3 * U, 1024, 0);
    gl_sky_offset = 0;
  }
  void TearDown() override {
    gl_shutdown();
    LevelWorld::TearDown();
  }
  static void look_from(Fixed x, Fixed y, Fixed z, int32_t cos, int32_t sin) {
    CameraGlobals::look_from(x, y, z, cos, sin);
  }
  static Texture* sky(TestTexture& t) {
    t.tex.flags = TEX_SKY;
    t.tex.scale_x = t.tex.scale_y = 16 * U;
    return &t.tex;
  }
  // A texture of sides x cycles frames, each its own w x h bitmap.
  Texture* frames(int sides, int cycles, int w, int h, uint32_t flags = 0) {
    TestTexture& t = textures_.emplace_back();
    t.tex.flags = flags;
    t.tex.scale_x = t.tex.scale_y = 16 * U;
    t.tex.sides = sides;
    t.tex.cycles = cycles;
    for (int i = 0; i < sides * cycles; ++i) {
      std::vector<uint8_t>& px = t.pixels.emplace_back(size_t(w) * h, uint8_t(i + 1));
      Bitmap& b = t.bitmaps.emplace_back();
      b.width = w;
      b.height = h;
      b.pixels = px.data();
      t.frames.push_back({1, &b, 0, 0});
    }
    t.tex.frames = t.frames.data();
    return &t.tex;
  }
  static uint32_t texture_of(const Bitmap* b) {
    int32_t i = gl_texture_for_bitmap(b->pixels, b->height, b->width);
    return i < 0 ? 0 : gl_texture_cache[i].texture;
  }
  static const GlVertex& vertex_at(int64_t i) { return gl_state.vertices[i]; }
  static void expect_pos(int64_t i, float x, float y, float z) {
    const GlVertex& v = vertex_at(i);
    EXPECT_NEAR(v.pos[0], x, 1e-4) << "vertex " << i;
    EXPECT_NEAR(v.pos[1], y, 1e-4) << "vertex " << i;
    EXPECT_NEAR(v.pos[2], z, 1e-4) << "vertex " << i;
  }
  // Builds the walls from vertex 0 with a fresh batch list.
  static int64_t build() {
    gl_batch_count = 0;
    return gl_build_walls(0);
  }

  std::deque<TestTexture> textures_;
  TestTexture sky_;
  CameraGlobals camera_;
};

// The renderer on a hidden window, for walls whose bitmaps must be uploaded.
class GlWindow : public GlWindowTest {
 public:
  void TestBody() override {}
  void open() {
    SetUp();
    if (!testing::Test::IsSkipped()) start();
  }
  void close() { TearDown(); }
};

class WallWorldGl : public WallWorld {
 protected:
  void SetUp() override {
    WallWorld::SetUp();
    window_.open();
    if (IsSkipped()) return;
    ASSERT_TRUE(gl_has_context());
  }
  void TearDown() override {
    WallWorld::TearDown();
    window_.close();
  }
  GlWindow window_;
};

// ---------------------------------------------------------------------------
// Spans, pairing and sides

TEST_F(WallWorld, OneSidedWallDrawsTheNearFloorToCeilingFromItsRightSideOnly) {
  Region* a = region("room", 0, 8 * U);
  a->ambient = 512;
  Texture* t = sky(sky_);
  WorldObject* right_only = wall(vertex(10 * U, 0), vertex(10 * U, 10 * U), a, nullptr);
  right_only->texture = t;
  right_only->size_x = 160 * U;
  right_only->target_x = 8 * U;
  right_only->target_y = 3 * U;
  level_link_world();
  right_only->right_light = 128;  // the link lights walls from their texture
  ASSERT_EQ(build(), 6);
  ASSERT_EQ(gl_batch_count, 1);
  EXPECT_EQ(gl_batches[0].texture, GL_SKY_BATCH);
  EXPECT_EQ(gl_batches[0].first, 0);
  EXPECT_EQ(gl_batches[0].count, 6);
  EXPECT_EQ(gl_batches[0].kind, 0);
  expect_pos(0, 10, 0, 0);
  expect_pos(1, 10, 10, 0);
  expect_pos(2, 10, 10, 8);
  expect_pos(5, 10, 0, 8);
  const GlVertex& v0 = vertex_at(0);
  EXPECT_FLOAT_EQ(v0.uv[1], 168.0f) << "SIZE_X + OFFSET_X at vertex 1";
  EXPECT_FLOAT_EQ(vertex_at(1).uv[1], 8.0f);
  EXPECT_FLOAT_EQ(v0.uv[0], 3.0f) << "world-aligned: 16 x 0 + OFFSET_Y";
  EXPECT_FLOAT_EQ(vertex_at(2).uv[0], 16.0f * 8 + 3.0f);
  EXPECT_FLOAT_EQ(v0.shade[0], float(sw_wall_level(sw_setup.light, right_only, 0, a))) << "its right side's light";
  EXPECT_FLOAT_EQ(v0.key, 0.0f);
  EXPECT_EQ(gl_sky_offset, 3 * U);

  // The same wall mirrored swaps its columns; one facing its left region
  // only is drawn from that side with the left light.
  right_only->state1 |= OBJ_S1_MIRRORED;
  right_only->region = nullptr;
  right_only->left = a;
  right_only->left_light = 64;
  ASSERT_EQ(build(), 6);
  EXPECT_FLOAT_EQ(vertex_at(0).uv[1], 8.0f);
  EXPECT_FLOAT_EQ(vertex_at(1).uv[1], 168.0f);
  EXPECT_FLOAT_EQ(vertex_at(0).shade[0], float(sw_wall_level(sw_setup.light, right_only, 1, a)))
      << "its left side's light";
}

TEST_F(WallWorld, TheLastSkyWallBuiltSetsTheSkyOffsetAndCulledWallsDoNot) {
  Region* a = region("room", 0, 8 * U);
  Texture* t = sky(sky_);
  // The object list meets the newest first: the first made is built last.
  WorldObject* last_built = wall(vertex(10 * U, 0), vertex(10 * U, 4 * U), a, nullptr);
  WorldObject* first_built = wall(vertex(10 * U, 4 * U), vertex(10 * U, 8 * U), a, nullptr);
  WorldObject* behind = wall(vertex(-10 * U, 0), vertex(-10 * U, 8 * U), a, nullptr);
  for (WorldObject* o : {last_built, first_built, behind}) o->texture = t;
  last_built->offset_y = 7 * U;
  first_built->offset_y = 5 * U;
  behind->offset_y = 9 * U;
  level_link_world();
  EXPECT_EQ(build(), 12) << "the wall behind the eye is culled";
  EXPECT_EQ(gl_sky_offset, 7 * U);
  ASSERT_EQ(gl_batch_count, 1) << "one batch while texture and kind stay";
  EXPECT_EQ(gl_batches[0].count, 12);
}

TEST_F(WallWorld, StepsLintelsAndSlopesGiveTheOpenSpansOfTheNearSide) {
  // Room a (0..8) against b (1..6): a's side shows the step 0..1 and the
  // lintel 6..8, b's side nothing.
  Region* a = region("room", 0, 8 * U);
  Region* b = region("hall", 1 * U, 6 * U);
  Texture* t = sky(sky_);
  WorldObject* step = wall(vertex(10 * U, 0), vertex(10 * U, 4 * U), a, b);
  step->texture = t;
  level_link_world();
  ASSERT_EQ(build(), 12);
  expect_pos(0, 10, 0, 0);
  expect_pos(2, 10, 4, 1);
  expect_pos(6, 10, 0, 6);
  expect_pos(8, 10, 4, 8);

  // A ramp rising from 0 at vertex 1 to 1 at vertex 2: its edge against the
  // flat room is open at vertex 2 only; the end-0 heights come from the
  // bounding floors there, a triangle.
  clear_world();
  world_has_map = 1;
  a = region("room", 0, 8 * U);
  Region* ramp = region("ramp", 0, 8 * U, REGION_FLOOR_ASCEND);
  WorldObject* edge = wall(vertex(10 * U, 0, 0), vertex(10 * U, 4 * U, 1 * U), a, ramp);
  edge->texture = t;
  level_link_world();
  ASSERT_EQ(build(), 6);
  expect_pos(0, 10, 0, 0);
  expect_pos(1, 10, 4, 0);
  expect_pos(2, 10, 4, 1);
  expect_pos(5, 10, 0, 0);
}

TEST_F(WallWorld, PairingMatchesBoundsAndTakesMissingEndsFromTheSurfaces) {
  Region* near = region("near", 0, 8 * U);
  Region* far = region("far", 2 * U, 6 * U, REGION_FLOOR_ASCEND);
  Region* lower = region("lower", 0, 1 * U);
  // End 0: a floor-to-floor span and a ceiling-to-floor span; end 1: the
  // same floor-to-floor span (paired, other heights) and an unpaired one.
  WallSpan at0[2] = {{0, 2 * U, near, far, 0, 0}, {1 * U, 3 * U, lower, far, 1, 0}};
  WallSpan at1[3] = {{0, 3 * U, near, far, 0, 0}, {6 * U, 8 * U, far, near, 1, 1}, {0, 4, near, far, 0, 0}};
  WallQuad quads[GL_WALL_MAX_QUADS];
  ASSERT_EQ(gl_pair_wall_spans(at0, 2, at1, 3, near, far, 0, 1 * U, quads), 4);
  struct Expected {
    Fixed b0, t0, b1, t1;
    Region *inside, *outside;
  } expected[4] = {
      {0, 2 * U, 0, 3 * U, near, far},                // paired with end 1's first span
      {1 * U, 3 * U, 1 * U, 3 * U, near, lower},      // lower's ceiling and far's floor (+ z1) at end 1
      {6 * U, 8 * U, 6 * U, 8 * U, near, far},        // end 1 only: its heights at end 0 from the surfaces
      {0, 2 * U, 0, 4, near, far},                    // an end-1 duplicate is not taken twice
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(quads[i].bottom0, expected[i].b0);
    EXPECT_EQ(quads[i].top0, expected[i].t0);
    EXPECT_EQ(quads[i].bottom1, expected[i].b1);
    EXPECT_EQ(quads[i].top1, expected[i].t1);
    EXPECT_EQ(quads[i].inside, expected[i].inside);
    EXPECT_EQ(quads[i].outside, expected[i].outside);
  }
  // A span whose bounds have no region keeps its own heights at the other end.
  WallSpan open[1] = {{U, 5 * U, nullptr, nullptr, 0, 1}};
  ASSERT_EQ(gl_pair_wall_spans(open, 1, nullptr, 0, near, nullptr, 0, 0, quads), 1);
  EXPECT_EQ(quads[0].bottom1, U);
  EXPECT_EQ(quads[0].top1, 5 * U);
  EXPECT_EQ(quads[0].inside, near);
  EXPECT_EQ(quads[0].outside, nullptr);
}

TEST_F(WallWorld, FenceSpansFollowTheStackAndTheFenceHeight) {
  Region* head = region("bridge", 3 * U, 6 * U);
  Region* under = region("under", 1 * U, 2 * U, REGION_FLOOR_ASCEND);
  Region* shut = region("shut", 0, 0);
  head->below = under;
  under->below = shut;
  WorldObject* fence = wall(vertex(0, 0), vertex(4 * U, 0), head, head, OBJ_FENCE);
  fence->size_y = 3 * U / 2;
  struct Case {
    Fixed height;
    int count;
    Fixed head_bottom, head_top, under_bottom_a, under_top_b;
  } cases[] = {
      {0, 2, 3 * U, 4 * U + U / 2, 1 * U, 2 * U},  // standing on each floor, cut at the ceiling
      {-U, 2, 4 * U, 5 * U + U / 2, 2 * U, 2 * U},  // lifted: under is shut at end a, open at end b
      {U, 2, 3 * U, 3 * U + U / 2, 1 * U, 1 * U},   // sunk by one unit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    fence->height = c.height;
    WallSpan a[GL_WALL_MAX_SPANS], b[GL_WALL_MAX_SPANS];
    // End a at height offset 0, end b at -1/2: under's floor lies lower there.
    ASSERT_EQ(gl_wall_stack_spans(fence, head, 0, -U / 2, a, b), c.count);
    EXPECT_EQ(a[0].low, c.head_bottom);
    EXPECT_EQ(a[0].high, c.head_top);
    EXPECT_EQ(a[0].below, head);
    EXPECT_EQ(a[0].above, head);
    EXPECT_EQ(a[0].low_kind, 0);
    EXPECT_EQ(a[0].high_kind, 1);
    EXPECT_EQ(a[1].below, under);
    EXPECT_EQ(a[1].low, c.under_bottom_a);
    EXPECT_EQ(b[1].high, std::min<Fixed>(c.under_top_b, 2 * U));
    WallSpan once[GL_WALL_MAX_SPANS];
    EXPECT_EQ(gl_wall_stack_spans(fence, head, 0, -U / 2, once, nullptr), c.count);
    EXPECT_EQ(once[1].low, a[1].low);
  }
  // A stack that loops back on itself stops after 16 regions.
  shut->floor_hgt = 0;
  shut->ceil_hgt = 8 * U;
  shut->below = head;
  WallSpan a[GL_WALL_MAX_SPANS], b[GL_WALL_MAX_SPANS];
  EXPECT_EQ(gl_wall_stack_spans(fence, head, 0, 0, a, b), 16);
  EXPECT_EQ(gl_wall_stack_spans(fence, nullptr, 0, 0, a, b), 0);
}

TEST_F(WallWorld, FenceBetweenEqualFloorsIsDrawnOnceAndBetweenUnequalOnesFromBothSides) {
  Region* a = region("room", 0, 8 * U);
  Region* b = region("hall", 1 * U, 8 * U);
  Texture* t = sky(sky_);
  WorldObject* inside = wall(vertex(10 * U, 0), vertex(10 * U, 4 * U), a, a, OBJ_FENCE);
  WorldObject* between = wall(vertex(10 * U, 4 * U), vertex(10 * U, 8 * U), a, b, OBJ_FENCE);
  for (WorldObject* o : {inside, between}) {
    o->texture = t;
    o->size_y = 2 * U;
  }
  level_link_world();
  ASSERT_EQ(build(), 18);
  // between (the newest) first: a's side 0..2, then b's side 1..3.
  expect_pos(0, 10, 4, 0);
  expect_pos(5, 10, 4, 2);
  expect_pos(6, 10, 4, 1);
  expect_pos(11, 10, 4, 3);
  expect_pos(12, 10, 0, 0);
  expect_pos(17, 10, 0, 2);
}

TEST_F(WallWorld, InvisibleWallLeavesFloorAndCeilingPatchesOfTheOutsideRegion) {
  Region* a = region("room", 0, 8 * U);
  Region* b = region("hall", 1 * U, 6 * U);
  b->ambient = 256;
  WorldObject* hidden = wall(vertex(10 * U, 0), vertex(10 * U, 4 * U), a, b, OBJ_INVISIBLE);
  level_link_world();
  ASSERT_EQ(build(), 12);
  ASSERT_EQ(gl_batch_count, 1);
  EXPECT_EQ(gl_batches[0].texture, 0u);
  EXPECT_EQ(gl_batches[0].kind, 0);
  // The step 0..1: the eye above it sees b's floor continued at a's floor
  // height, reaching 1.5 times as far from the eye as the wall.
  float far_x = 2 + 1.5f * 8;
  expect_pos(0, 10, 0, 0);
  expect_pos(1, 10, 4, 0);
  expect_pos(2, far_x, 5 + 1.5f * (4 - 5), 0);
  expect_pos(3, 10, 0, 0);
  expect_pos(4, far_x, 5 + 1.5f * (4 - 5), 0);
  expect_pos(5, far_x, 5 + 1.5f * (0 - 5), 0);
  // The lintel 6..8 gives a ceiling patch at 8, 5/3 of the way.
  expect_pos(8, 2 + 8 * 5.0f / 3, 5 + (4 - 5) * 5.0f / 3, 8);
  uint32_t floor_hash = uint32_t(b->index) * 0x9E3779B1u;
  uint32_t ceil_hash = floor_hash + 0x9E3779B9u;
  for (int i = 0; i < 3; ++i) {
    float channel = float((floor_hash >> (8 * i)) & 0xFF) * 0.65f / 255 + 0.35f;
    EXPECT_FLOAT_EQ(vertex_at(0).col[i], channel);
    EXPECT_FLOAT_EQ(vertex_at(6).col[i], (float((ceil_hash >> (8 * i)) & 0xFF) * 0.65f / 255 + 0.35f) * 0.7f);
  }
  EXPECT_FLOAT_EQ(vertex_at(0).shade[0], float((2048 - 256) >> 6));
  EXPECT_FLOAT_EQ(vertex_at(0).uv[0], 0.0f);
  EXPECT_FLOAT_EQ(vertex_at(0).key, 0.0f);

  // An invisible curtain draws nothing; an invisible wall with the eye at
  // the height of its lintel's bottom leaves only the floor patch.
  hidden->flags |= OBJ_CURTAIN;
  EXPECT_EQ(build(), 0);
  hidden->flags &= ~OBJ_CURTAIN;
  look_from(2 * U, 5 * U, 6 * U, 1024, 0);
  EXPECT_EQ(build(), 6);
}

// The renderer tests' level (stack, ramp, fence, steps) with every wall a sky
// wall: the batches tile the vertices and every quad stays inside the level.
class WallLevel : public LevelWorld, public SwLevel {
 protected:
  using SwLevel::region;
  void TearDown() override {
    gl_shutdown();
    LevelWorld::TearDown();
  }
  CameraGlobals camera_;
};

TEST_F(WallLevel, EveryWallOfTheLevelStaysInsideItAndTheBatchesTileTheVertices) {
  world_has_map = 1;
  build_level();
  TestTexture sky_texture;
  sky_texture.tex.flags = TEX_SKY;
  sky_texture.tex.scale_y = 16 * U;
  for (WorldObject* o = world_objects; o; o = o->next)
    if (!(o->flags & OBJ_THING)) o->texture = &sky_texture.tex;
  CameraGlobals::look_from(2 * U, 8 * U, 3 * U, 1024, 0);
  gl_batch_count = 0;
  int64_t n = gl_build_walls(0);
  ASSERT_GT(n, 0);
  EXPECT_EQ(n % 6, 0);
  int64_t next = 0;
  for (int i = 0; i < gl_batch_count; ++i) {
    EXPECT_EQ(gl_batches[i].first, next);
    EXPECT_GT(gl_batches[i].count, 0);
    next += gl_batches[i].count;
  }
  EXPECT_EQ(next, n);
  for (int64_t i = 0; i < n; ++i) {
    const GlVertex& v = gl_state.vertices[i];
    EXPECT_TRUE(v.pos[0] >= 0 && v.pos[0] <= 32 && v.pos[1] >= 0 && v.pos[1] <= 16) << i;
    EXPECT_TRUE(v.pos[2] >= 0 && v.pos[2] <= 8) << i;
  }
  // The fence grille stands in room A from its floor, 2 units high, drawn once.
  int fence_quads = 0;
  for (int64_t i = 0; i < n; i += 6)
    if (gl_state.vertices[i].pos[1] == 3.0f && gl_state.vertices[i + 1].pos[1] == 3.0f) {
      ++fence_quads;
      EXPECT_FLOAT_EQ(gl_state.vertices[i + 2].pos[2], 2.0f);
    }
  EXPECT_EQ(fence_quads, 1);
}

// ---------------------------------------------------------------------------
// Textured walls

TEST_F(WallWorldGl, TransparentGhostAndDiaphanousWallsGetTheirKeysAndKinds) {
  Region* a = region("room", 0, 8 * U);
  Texture* ghost = frames(1, 1, 16, 16, TEX_GHOST);
  Texture* diaphanous = frames(1, 1, 16, 16, TEX_DIAPHANOUS);
  struct Case {
    Texture* texture;
    uint32_t flags;
    float key;
    int32_t kind;
  } cases[] = {
      {ghost, OBJ_TRANSPARENT, 2.0f, 0},
      {diaphanous, OBJ_TRANSPARENT, 1.0f, 2},
      {diaphanous, 0, 0.0f, 0},
      {ghost, 0, 0.0f, 0},
  };
  // Made in reverse so that the list meets them in table order.
  for (int i = 3; i >= 0; --i) {
    WorldObject* o = wall(vertex(10 * U, i * U), vertex(10 * U, (i + 1) * U), a, nullptr, cases[i].flags);
    o->texture = cases[i].texture;
  }
  level_link_world();
  ASSERT_EQ(build(), 24);
  ASSERT_EQ(gl_batch_count, 4) << "every change of texture or kind breaks the batch";
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(gl_batches[i].first, 6 * i);
    EXPECT_EQ(gl_batches[i].texture, texture_of(cases[i].texture->frames[0].bitmap));
    EXPECT_NE(gl_batches[i].texture, 0u);
    EXPECT_EQ(gl_batches[i].kind, cases[i].kind);
    EXPECT_FLOAT_EQ(vertex_at(6 * i).key, cases[i].key);
    EXPECT_FLOAT_EQ(vertex_at(6 * i).col[0], 1.0f);
  }
}

TEST_F(WallWorldGl, StackLevelsChooseTheirSideOfTheTexture) {
  // Hall b (0..8) against the bridge stack: head s (3..6) over s1 (1..2).
  // b's side shows 0..1 and 2..3 (against level 2) and 6..8 (level 1).
  Region* b = region("hall", 0, 8 * U);
  Region* s = region("bridge", 3 * U, 6 * U);
  Region* s1 = region("under", 1 * U, 2 * U);
  s->below = s1;
  Texture* t = frames(12, 1, 8, 16);
  WorldObject* edge = wall(vertex(10 * U, 0), vertex(10 * U, 4 * U), b, s);
  edge->texture = t;
  Bitmap current = *t->frames[0].bitmap;
  std::vector<uint8_t> current_pixels(8 * 16, 99);
  current.pixels = current_pixels.data();
  edge->bitmap = &current;
  level_link_world();
  ASSERT_EQ(s1->stack_index, 2);
  struct Case {
    int32_t frame_base;
    Fixed cycle;
    int level2, level1;  // frame, -1 for the current bitmap
  } cases[] = {
      {0, 1024, 4, 0},        // 8 + 0 + 1 - 5 and 4 + 0 + 1 - 5
      {1, 2048, 6, 2},
      {0, 8 * 1024, 11, 7},
      {0, 9 * 1024, -1, 8},   // beyond the table: the current bitmap
      {-8, 1024, -1, -1},     // below it
      {0, 0x7FFFFC00, -1, -1},
      {INT32_MAX, INT32_MAX, -1, -1},
      {INT32_MIN, 0, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frame_base << " " << c.cycle);
    edge->frame_base = c.frame_base;
    edge->cycle = c.cycle;
    ASSERT_EQ(build(), 18);
    auto expected = [&](int frame) { return texture_of(frame < 0 ? &current : t->frames[frame].bitmap); };
    for (int i = 0; i < gl_batch_count; ++i) {
      int64_t first = gl_batches[i].first, end = first + gl_batches[i].count;
      for (int64_t quad : {0, 6, 12}) {
        if (first <= quad && quad < end) {
          EXPECT_EQ(gl_batches[i].texture, expected(quad < 12 ? c.level2 : c.level1)) << "quad at " << quad;
        }
      }
    }
    EXPECT_EQ(gl_batch_count, c.level1 == c.level2 ? 1 : 2);
  }
  // Fewer sides than the level needs: the current bitmap everywhere.
  t->sides = 7;
  edge->frame_base = 0;
  edge->cycle = 1024;
  ASSERT_EQ(build(), 18);
  ASSERT_EQ(gl_batch_count, 2);
  EXPECT_EQ(gl_batches[0].texture, texture_of(&current));
  EXPECT_EQ(gl_batches[1].texture, texture_of(t->frames[0].bitmap)) << "level 1 still has sides 0..3";
}

TEST_F(WallWorldGl, FenceAndPortcullisTexturesHangFromTheirSpan) {
  Region* a = region("room", 0, 8 * U);
  Region* closed = region("closed", 0, 0);
  Texture* t = frames(1, 1, 8, 32);
  WorldObject* fence = wall(vertex(10 * U, 0), vertex(10 * U, 4 * U), a, a, OBJ_FENCE);
  WorldObject* portcullis = wall(vertex(10 * U, 4 * U), vertex(10 * U, 8 * U), a, closed, OBJ_PORTCULLIS);
  for (WorldObject* o : {fence, portcullis}) {
    o->texture = t;
    o->size_y = 2 * U;
    o->target_y = 5 * U;  // ignored by hanging textures
  }
  level_link_world();
  // HEIGHT 0: the bottom row on the span's bottom. The portcullis spans the
  // room, its bitmap from the floor; the fence stands 0..2.
  ASSERT_EQ(build(), 12);
  EXPECT_FLOAT_EQ(vertex_at(0).uv[0], 0.0f);
  EXPECT_FLOAT_EQ(vertex_at(5).uv[0], 16.0f * 8);
  EXPECT_FLOAT_EQ(vertex_at(6).uv[0], 0.0f);
  EXPECT_FLOAT_EQ(vertex_at(11).uv[0], 16.0f * 2);
  // A positive HEIGHT sinks the fence (0..1) and hangs the bitmap's top
  // row (its height, 32) at the span's top.
  fence->height = U;
  portcullis->height = U;
  ASSERT_EQ(build(), 12);
  EXPECT_FLOAT_EQ(vertex_at(5).uv[0], 32.0f);
  EXPECT_FLOAT_EQ(vertex_at(0).uv[0], 32.0f - 16.0f * 8);
  expect_pos(11, 10, 0, 1);
  EXPECT_FLOAT_EQ(vertex_at(11).uv[0], 32.0f);
  EXPECT_FLOAT_EQ(vertex_at(6).uv[0], 32.0f - 16.0f);
}

TEST_F(WallWorldGl, InvisibleWallPatchesTakeTheOutsideSurfacesTextures) {
  Region* a = region("room", 0, 8 * U);
  Region* b = region("hall", 1 * U, 6 * U);
  Texture* floor = frames(1, 1, 16, 16);
  floor->scale_x = 8 * U;
  b->floor_tex = floor;
  b->floor_pixels = floor->frames[0].bitmap->pixels;
  b->ceil_tex = sky(sky_);
  a->floor_tex = a->ceil_tex = frames(1, 1, 16, 16);
  wall(vertex(10 * U, 0), vertex(10 * U, 4 * U), a, b, OBJ_INVISIBLE);
  level_link_world();
  ASSERT_EQ(build(), 12);
  ASSERT_EQ(gl_batch_count, 2);
  EXPECT_EQ(gl_batches[0].texture, texture_of(floor->frames[0].bitmap));
  EXPECT_EQ(gl_batches[1].texture, GL_SKY_BATCH);
  for (int64_t i : {0, 2, 5}) {
    const GlVertex& v = vertex_at(i);
    float u, w;
    gl_flat_uv(b, 0, 8 * U, 16 * U, &u, &w, v.pos[0], v.pos[1]);
    EXPECT_FLOAT_EQ(v.uv[0], u);
    EXPECT_FLOAT_EQ(v.uv[1], w);
    EXPECT_FLOAT_EQ(v.col[0], 1.0f);
  }
}

// ---------------------------------------------------------------------------
// Attached textures

class WallExtras : public WallWorldGl {
 protected:
  // A wall at x = 100 from (100, 0) to (100, 10), 160 texels wide, in a room
  // against a closed region; the eye at (0, 5), 100 units away.
  void SetUp() override {
    WallWorldGl::SetUp();
    if (IsSkipped()) return;
    room_ = region("room", 0, 8 * U);
    Region* closed = region("closed", 0, 0);
    wall_texture_ = frames(1, 1, 8, 64);
    sign_ = wall(vertex(100 * U, 0), vertex(100 * U, 10 * U), room_, closed);
    sign_->texture = wall_texture_;
    sign_->size_x = 160 * U;
    level_link_world();
    look_from(0, 5 * U, 3 * U, 1024, 0);
  }
  // An attached texture of one 32 x 16 bitmap at POS 64, 16.
  Texture* decal(uint32_t flags = 0) {
    Texture* d = frames(1, 1, 32, 16, flags);
    d->pos_x = 64 * U;
    d->pos_y = 16 * U;
    return d;
  }
  static int64_t build_extras() {
    gl_batch_count = 0;
    return gl_build_wall_extras(0);
  }
  // The distance a decal corner was pushed toward the eye from x = 100.
  static float push_of(int64_t vertex) { return 100.0f - vertex_at(vertex).pos[0]; }

  Region* room_ = nullptr;
  Texture* wall_texture_ = nullptr;
  WorldObject* sign_ = nullptr;
};

TEST_F(WallExtras, DecalIsPlacedAlongAndUpTheWallWithItsOwnCoordinates) {
  Texture* d = decal();
  d->ambient = 128;
  d->radiance = 64 * 20;
  room_->ambient = 256;
  sign_->right_light = 192;
  sign_->attach = d;
  ASSERT_EQ(build_extras(), 6);
  ASSERT_EQ(gl_batch_count, 1);
  EXPECT_EQ(gl_batches[0].texture, texture_of(d->frames[0].bitmap));
  EXPECT_EQ(gl_batches[0].kind, 0);
  // Columns 64..96 of 160 run from y 6 down to y 4; rows 48..64 of the
  // wall's bitmap (POS_Y 16 below its top) are heights 2..3.
  float push = push_of(0);
  EXPECT_GT(push, 0.0f);
  EXPECT_NEAR(vertex_at(0).pos[1], 6.0f, 1e-3);
  EXPECT_NEAR(vertex_at(1).pos[1], 4.0f, 1e-3);
  EXPECT_NEAR(vertex_at(0).pos[2], 2.0f, 1e-5);
  EXPECT_NEAR(vertex_at(2).pos[2], 3.0f, 1e-5);
  EXPECT_NEAR(vertex_at(0).uv[0], 0.0f, 1e-4);
  EXPECT_NEAR(vertex_at(2).uv[0], 16.0f, 1e-4);
  EXPECT_FLOAT_EQ(vertex_at(0).uv[1], 0.0f);
  EXPECT_FLOAT_EQ(vertex_at(1).uv[1], 32.0f);
  EXPECT_FLOAT_EQ(vertex_at(0).key, 1.0f);
  // Lit by the decal rule (its wall's side, whatever the decal brings), never
  // brighter than the palette.
  EXPECT_FLOAT_EQ(vertex_at(0).shade[0], float(sw_decal_level(sw_setup.light, d, sign_, 0, room_)));
  EXPECT_FLOAT_EQ(vertex_at(0).shade[1], float(SW_DECAL_BRIGHTEST));

  // Clipped to the span: a room ceiling at 2.5 cuts the decal's top.
  room_->ceil_hgt = 5 * U / 2;
  ASSERT_EQ(build_extras(), 6);
  EXPECT_NEAR(vertex_at(2).pos[2], 2.5f, 1e-5);
  EXPECT_NEAR(vertex_at(2).uv[0], 8.0f, 1e-4) << "s still maps the whole decal";
  room_->ceil_hgt = 2 * U;
  EXPECT_EQ(build_extras(), 0) << "nothing left of the decal";
}

TEST_F(WallExtras, ChainKindsKeysAndTheNinthAttachmentPushedByEightSteps) {
  // Ten attachments: the wall's own chain takes precedence over its texture's.
  std::vector<Texture*> chain;
  for (int i = 0; i < 10; ++i) chain.push_back(decal(i == 1 ? TEX_LIGHTMAP | TEX_GHOST : i == 2 ? TEX_DIAPHANOUS : i == 3 ? TEX_GHOST : 0));
  for (int i = 0; i + 1 < 10; ++i) chain[i]->attach = chain[i + 1];
  wall_texture_->attach = decal();
  sign_->attach = chain[0];
  ASSERT_EQ(build_extras(), 60);
  EXPECT_EQ(gl_batch_count, 10);
  EXPECT_EQ(gl_batches[0].texture, texture_of(chain[0]->frames[0].bitmap));
  EXPECT_EQ(gl_batches[1].kind, 1);
  EXPECT_FLOAT_EQ(vertex_at(6).key, 1.0f) << "a ghost light map keeps key 1";
  EXPECT_EQ(gl_batches[2].kind, 2);
  EXPECT_FLOAT_EQ(vertex_at(18).key, 2.0f);
  float step = push_of(0);
  // One 24-bit depth step at 100 units between the planes 0.02 and 8192.
  EXPECT_NEAR(step, 2.0f * 100 * 100 * (8192 - 0.02f) / (8192 * 0.02f) / 16777215, 2e-4);
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(push_of(6 * i), step * std::min(i + 1, 8), 4e-4) << i;
  EXPECT_NEAR(push_of(48), push_of(54), 1e-5) << "the ninth and tenth are both pushed by 8";

  // Near the wall the step is 0.01; a corner nearer to the eye than its push
  // moves along the wall's normal instead (the eye 0.049 from the corner at
  // (100, 6), toward (-0.6, 0.8)).
  look_from(100 * U - 30, 6 * U + 40, 3 * U, 1024, 0);
  ASSERT_EQ(build_extras(), 60);
  EXPECT_NEAR(push_of(0), 0.006f, 1e-5);
  EXPECT_NEAR(vertex_at(0).pos[1], 6.008f, 1e-5);
  EXPECT_NEAR(push_of(48), 0.08f, 1e-5);
  EXPECT_NEAR(vertex_at(48).pos[1], 6.0f, 1e-5);
}

TEST_F(WallExtras, FenceDecalsHangFromTheSpanAndAreDrawnOnceLikeTheirFence) {
  // A fence 4 units high standing in the room: the decal's top is 48 rows
  // (3 units) above the span's bottom with HEIGHT 0, 1 unit below its top
  // with HEIGHT 1 (the fence sunk to 0..3).
  sign_->left = room_;
  sign_->flags |= OBJ_FENCE;
  sign_->size_y = 4 * U;
  sign_->target_y = 7 * U;  // not used by hanging textures
  sign_->attach = decal(TEX_DIAPHANOUS);
  ASSERT_EQ(build_extras(), 6) << "both sides have the same spans";
  EXPECT_EQ(gl_batches[0].kind, 2);
  EXPECT_NEAR(vertex_at(0).pos[2], 2.0f, 1e-5);
  EXPECT_NEAR(vertex_at(2).pos[2], 3.0f, 1e-5);
  sign_->height = U;
  ASSERT_EQ(build_extras(), 6);
  EXPECT_NEAR(vertex_at(0).pos[2], 1.0f, 1e-5);
  EXPECT_NEAR(vertex_at(2).pos[2], 2.0f, 1e-5);
}

TEST_F(WallExtras, BadScalesFramesAndLoopingChainsStayInBounds) {
  Texture* d = decal();
  d->attach = d;  // a chain that loops
  sign_->attach = d;
  EXPECT_EQ(build_extras(), 6 * 1025);

  // Animated: the wall's cycle picks the attachment's frame when both have
  // equal CYCLES; a cycle beyond the attachment's table falls back to its first.
  Texture* animated = frames(1, 4, 32, 16);
  animated->pos_x = 64 * U;
  animated->pos_y = 16 * U;
  wall_texture_ = frames(1, 4, 8, 64);
  sign_->texture = wall_texture_;
  sign_->attach = animated;
  sign_->cycle = 3 * 1024;
  ASSERT_EQ(build_extras(), 6);
  EXPECT_EQ(gl_batches[0].texture, texture_of(animated->frames[2].bitmap));
  sign_->cycle = 100 * 1024;
  ASSERT_EQ(build_extras(), 6);
  EXPECT_EQ(gl_batches[0].texture, texture_of(animated->frames[0].bitmap));
  animated->cycles = 3;
  sign_->cycle = 3 * 1024;
  ASSERT_EQ(build_extras(), 6);
  EXPECT_EQ(gl_batches[0].texture, texture_of(animated->frames[0].bitmap)) << "unequal CYCLES: the first frame";

  // A scale of 0 on either texture, equal texel columns or a zero-length
  // wall draw nothing.
  animated->scale_x = 0;
  EXPECT_EQ(build_extras(), 0);
  animated->scale_x = 16 * U;
  wall_texture_->scale_y = 0;
  EXPECT_EQ(build_extras(), 0);
  wall_texture_->scale_y = 16 * U;
  sign_->size_x = 0;
  EXPECT_EQ(build_extras(), 0);
  sign_->size_x = 160 * U;
  sign_->vertex2 = sign_->vertex1;
  EXPECT_EQ(build_extras(), 0);
}

TEST_F(WallWorldGl, WallsWithoutPixelsOrFramesAreSkippedUnlessInvisible) {
  Region* a = region("room", 0, 8 * U);
  Texture* t = frames(1, 1, 8, 16);
  WorldObject* o = wall(vertex(10 * U, 0), vertex(10 * U, 4 * U), a, nullptr);
  o->texture = t;
  level_link_world();
  ASSERT_EQ(build(), 6);
  uint8_t* pixels = t->frames[0].bitmap->pixels;
  t->frames[0].bitmap->pixels = nullptr;
  EXPECT_EQ(build(), 0) << "no bitmap to upload";
  t->frames[0].bitmap->pixels = pixels;
  t->frames = nullptr;
  EXPECT_EQ(build(), 0) << "no frame table";
  o->texture = nullptr;
  EXPECT_EQ(build(), 0);
}

}  // namespace
