// The world mesh: batch list growth, the quad emitter, flat texture
// coordinates, and the floors and ceilings of hand-built levels (which are
// built from which eye height, hash tints, shade, slopes, light maps and the
// batches surfaces of one texture share).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/msg.h"
#include "render_gl/mesh.h"
#include "render_gl/tests/gl_fixture.h"
#include "render_gl/texture.h"
#include "render_gl/tri_alloc.h"
#include "render_gl/world_mesh.h"
#include "render_sw/sw.h"
#include "script/base/lexer.h"
#include "script/base/records.h"
#include "script/predefined.h"
#include "world/records/world.h"
#include "world/sim/release.h"
#include "world/tests/game/world_builder.h"
#include "world/texture.h"

namespace {

// A level of four rooms inside an outside region "out", itself ringed by
// "void" whose floor and ceiling are never seen (the two rings have one area;
// out's is the counter-clockwise one, which makes out the border): "room" (index 1,
// 0..16 x 0..16, floor 0, ceiling 8), "step" (0..16 x 18..22, floor 6,
// ceiling 10), "ramp" (20..28 x 0..8, floor 5 plus the lift of its far
// corners, 1 unit, ceiling 8) and "high" (20..28 x 18..22, floor 1, ceiling 3).
// The camera stands well back at (14, -40) looking along +y at a 90 degree
// field both ways, so that every room lies inside it.
struct MeshLevel : WorldBuilder {
  void setup() {
    saved = sw_setup;
    qsc_init_char_classes();
    release();
    ASSERT_EQ(vm_register_predefined_skills(), 0);
    world_has_map = 1;
    look(14 * U, -40 * U, 4 * U, 0, 1024);
    sw_setup.vert_tan = 2048;
    sw_setup.tan_half_arc = 1024;
    sw_setup.cam_tilt = 0;
    sw_setup.light.base = 640;
  }
  void teardown() {
    release();
    sw_setup = saved;
  }
  static void release() {
    gl_flats_free();
    mem_fail_after(-1);
    world_load_mode = 0;
    world_release(WORLD_RELEASE_ALL & ~WORLD_RELEASE_ENGINE);
    world_has_map = 0;
    msg_error_count = 0;
  }
  static void look(Fixed x, Fixed y, Fixed eye, int32_t cos, int32_t sin) {
    sw_setup.cam_x = x;
    sw_setup.cam_y = y;
    sw_setup.eye_z = eye;
    sw_setup.cos = cos;
    sw_setup.sin = sin;
  }

  void build() {
    out = region("out", 0, 12 * U);
    room_ = region("room", 0, 8 * U);
    step = region("step", 6 * U, 10 * U);
    ramp = region("ramp", 5 * U, 8 * U, REGION_FLOOR_ASCEND);
    high = region("high", 1 * U, 3 * U);
    Region* none = region("void", 100 * U, -100 * U);
    room({vertex(-8 * U, -8 * U), vertex(40 * U, -8 * U), vertex(40 * U, 30 * U), vertex(-8 * U, 30 * U)}, none, out);
    room({vertex(0, 0), vertex(16 * U, 0), vertex(16 * U, 16 * U), vertex(0, 16 * U)}, room_, out);
    room({vertex(0, 18 * U), vertex(16 * U, 18 * U), vertex(16 * U, 22 * U), vertex(0, 22 * U)}, step, out);
    room({vertex(20 * U, 0), vertex(28 * U, 0), vertex(28 * U, 8 * U, 1 * U), vertex(20 * U, 8 * U, 1 * U)}, ramp,
         out);
    room({vertex(20 * U, 18 * U), vertex(28 * U, 18 * U), vertex(28 * U, 22 * U), vertex(20 * U, 22 * U)}, high, out);
    level_link_world();
  }
  // The vertices of every batch, in batch order, tagged with the batch.
  struct Drawn {
    const GlBatch* batch;
    const GlVertex* v;
  };
  static std::vector<Drawn> drawn() {
    std::vector<Drawn> all;
    for (int32_t b = 0; b < gl_batch_count; ++b)
      for (int64_t i = 0; i < gl_batches[b].count; ++i)
        all.push_back({&gl_batches[b], &gl_state.vertices[gl_batches[b].first + i]});
    return all;
  }
  // Vertices inside the box [x0, x1] x [y0, y1] at height z, in map units.
  static std::vector<Drawn> at(float x0, float y0, float x1, float y1, float z) {
    std::vector<Drawn> found;
    for (const Drawn& d : drawn())
      if (d.v->pos[0] >= x0 && d.v->pos[0] <= x1 && d.v->pos[1] >= y0 && d.v->pos[1] <= y1 &&
          std::fabs(d.v->pos[2] - z) < 1e-4f)
        found.push_back(d);
    return found;
  }

  ViewSetup saved{};  // the view the mesh builder reads, put back afterwards
  Region *out = nullptr, *step = nullptr, *ramp = nullptr, *high = nullptr;
  Region* room_ = nullptr;
};

class WorldMesh : public testing::Test, public MeshLevel {
 protected:
  void SetUp() override { setup(); }
  void TearDown() override {
    teardown();
    gl_mesh_free();
    tri_free(gl_state.vertices);
    gl_state.vertices = nullptr;
    gl_state.vertex_capacity = 0;
  }
};

float tint_channel(uint32_t byte, bool ceiling) { return (0.35f + 0.65f * byte / 255.0f) * (ceiling ? 0.7f : 1.0f); }

TEST(WorldMeshBatches, TheListStartsAt64AndDoublesWithItsParallelArrays) {
  gl_mesh_free();
  EXPECT_EQ(gl_add_batch(7, 0, 0, 0), 1) << "an empty run adds nothing but succeeds";
  EXPECT_EQ(gl_batch_count, 0);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(gl_add_batch(uint32_t(i + 1), i * 6, 6, i % 3), 1);
  EXPECT_EQ(gl_batch_capacity, 64);
  ASSERT_EQ(gl_add_batch(GL_SKY_BATCH, 384, 3, 0), 1);
  EXPECT_EQ(gl_batch_capacity, 128);
  for (int i = 65; i < 129; ++i) ASSERT_EQ(gl_add_batch(1, i, 1, 0), 1);
  EXPECT_EQ(gl_batch_count, 129);
  EXPECT_EQ(gl_batch_capacity, 256);
  // The draw arrays hold as many entries as the list.
  gl_batch_firsts[gl_batch_capacity - 1] = 1;
  gl_batch_counts[gl_batch_capacity - 1] = 1;
  const GlBatch& b = gl_batches[10];
  EXPECT_EQ(b.texture, 11u);
  EXPECT_EQ(b.first, 60);
  EXPECT_EQ(b.count, 6);
  EXPECT_EQ(b.kind, 1);
  EXPECT_EQ(b.depth_key, 0.0f);
  EXPECT_EQ(b.offset, 0);
  EXPECT_EQ(b.layer, 0);
  EXPECT_EQ(gl_batches[64].texture, GL_SKY_BATCH);
  gl_mesh_free();
  EXPECT_EQ(gl_batches, nullptr);
  EXPECT_EQ(gl_batch_capacity, 0);
}

TEST(WorldMeshQuad, TwoTrianglesFromTheBottomOfEndZeroWithSRunningUpTheColumn) {
  GlVertex v[6];
  const float tint[3] = {0.5f, 0.25f, 1.0f};
  const float shade[2] = {9.0f, -3.0f};
  // End 0 at (1, 2) from 0 to 4, end 1 at (5, 2) from 1 to 3; s = 8 x height + offset.
  gl_emit_quad(v, tint, shade, 1, 2, 5, 2, 0, 4, 1, 3, 10, 42, 8, 100, 200, 2);
  struct Corner {
    float x, y, z, s, t;
  } want[6] = {{1, 2, 0, 100, 10},  {5, 2, 1, 208, 42}, {5, 2, 3, 224, 42},
               {1, 2, 0, 100, 10},  {5, 2, 3, 224, 42}, {1, 2, 4, 132, 10}};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v[i].pos[0], want[i].x);
    EXPECT_EQ(v[i].pos[1], want[i].y);
    EXPECT_EQ(v[i].pos[2], want[i].z);
    EXPECT_EQ(v[i].uv[0], want[i].s);
    EXPECT_EQ(v[i].uv[1], want[i].t);
    EXPECT_EQ(v[i].col[0], 0.5f);
    EXPECT_EQ(v[i].col[1], 0.25f);
    EXPECT_EQ(v[i].col[2], 1.0f);
    EXPECT_EQ(v[i].shade[0], 9.0f);
    EXPECT_EQ(v[i].shade[1], -3.0f);
    EXPECT_EQ(v[i].key, 2.0f);
  }
}

TEST(WorldMeshFlatUv, OffsetsOfEachSideAndARotationAboutTheLightObject) {
  Region r{};
  r.floor_offs_x = 256;
  r.floor_offs_y = 512;
  r.ceil_offs_x = 1024;
  r.ceil_offs_y = 3072;
  float u, v;
  gl_flat_uv(&r, 0, 2048, 1024, &u, &v, 3, 5);
  EXPECT_FLOAT_EQ(u, -10.5f);
  EXPECT_FLOAT_EQ(v, -3.25f);
  gl_flat_uv(&r, 1, 2048, 1024, &u, &v, 3, 5);
  EXPECT_FLOAT_EQ(u, -13.0f);
  EXPECT_FLOAT_EQ(v, -4.0f);

  // A quarter turn (1608 / 1024 radians): cos truncates to 0 and sin to
  // 1023 / 1024; the pivot is the light object at (2, 1), the camera at (4, 0).
  Vertex at{};
  at.x = 2 * U;
  at.y = 1 * U;
  WorldObject genius{};
  genius.vertex1 = &at;
  Region turned{};
  turned.floor_angle = 1608;
  turned.genius = &genius;
  Fixed cam_x = sw_setup.cam_x, cam_y = sw_setup.cam_y;
  sw_setup.cam_x = 4 * U;
  sw_setup.cam_y = 0;
  gl_flat_uv(&turned, 0, 2048, 1024, &u, &v, 3, 5);
  EXPECT_NEAR(u, -2.0f, 1e-4);
  EXPECT_NEAR(v, -5117.0f / 1024.0f, 1e-4);
  // Without a light object the pivot is the origin.
  turned.genius = nullptr;
  gl_flat_uv(&turned, 0, 1024, 1024, &u, &v, 3, 5);
  float s = 1023.0f / 1024.0f;
  EXPECT_NEAR(u, 3 * s, 1e-4);
  EXPECT_NEAR(v, -(s * 5), 1e-4);
  sw_setup.cam_x = cam_x;
  sw_setup.cam_y = cam_y;
}

TEST_F(WorldMesh, NoOutlineGivesNothingAndClearsTheLastFramesBatches) {
  ASSERT_EQ(gl_add_batch(5, 0, 6, 0), 1);
  EXPECT_EQ(gl_build_world(), 0);
  EXPECT_EQ(gl_batch_count, 0);
}

TEST_F(WorldMesh, UntexturedSurfacesGetTheirRegionsHashTintAndShareOneBatch) {
  build();
  ASSERT_EQ(room_->index, 1);
  room_->ambient = 700;  // (640 - 700) >> 6 shifts down to -1
  int64_t n = gl_build_world();
  ASSERT_GT(n, 0);
  // Every surface is untextured: one opaque batch of texture 0 holds them all.
  ASSERT_EQ(gl_batch_count, 1);
  EXPECT_EQ(gl_batches[0].texture, 0u);
  EXPECT_EQ(gl_batches[0].kind, 0);
  EXPECT_EQ(gl_batches[0].first, 0);
  EXPECT_EQ(gl_batches[0].count, n);
  EXPECT_EQ(n % 3, 0);

  auto floor = at(0, 0, 16, 16, 0);
  ASSERT_FALSE(floor.empty());
  for (const Drawn& d : floor) {
    EXPECT_FLOAT_EQ(d.v->col[0], 0.35f + 0.65f * 0xB1 / 255.0f);
    EXPECT_FLOAT_EQ(d.v->col[1], 0.35f + 0.65f * 0x79 / 255.0f);
    EXPECT_FLOAT_EQ(d.v->col[2], 0.35f + 0.65f * 0x37 / 255.0f);
    EXPECT_EQ(d.v->shade[0], -1.0f);
    EXPECT_EQ(d.v->shade[1], 0.0f);
    EXPECT_EQ(d.v->uv[0], 0.0f);
    EXPECT_EQ(d.v->uv[1], 0.0f);
    EXPECT_EQ(d.v->key, 0.0f);
  }
  // The ceiling's hash adds 0x9E3779B9: 0x3C6EF36A, darkened to 0.7.
  auto ceiling = at(0, 0, 16, 16, 8);
  ASSERT_FALSE(ceiling.empty());
  for (const Drawn& d : ceiling) {
    EXPECT_FLOAT_EQ(d.v->col[0], tint_channel(0x6A, true));
    EXPECT_FLOAT_EQ(d.v->col[1], tint_channel(0xF3, true));
    EXPECT_FLOAT_EQ(d.v->col[2], tint_channel(0x6E, true));
  }
  // Another region's floor: its own index, its own shade.
  auto high = at(20, 18, 28, 22, 1);
  ASSERT_FALSE(high.empty());
  uint32_t h = uint32_t(this->high->index) * 0x9E3779B1u;
  EXPECT_FLOAT_EQ(high[0].v->col[0], tint_channel(h & 0xFF, false));
  EXPECT_FLOAT_EQ(high[0].v->col[2], tint_channel((h >> 16) & 0xFF, false));
  EXPECT_EQ(high[0].v->shade[0], 10.0f);
  // Neither the border region nor the void around it is drawn.
  EXPECT_TRUE(at(-8, -8, 40, 30, 12).empty());
  EXPECT_TRUE(at(-8, -8, -1, 30, 0).empty());
}

TEST_F(WorldMesh, OutOfMemoryWhatDoesNotFitIsLeftOutAndSaidOnceTheFramesGoOn) {
  build();
  ASSERT_GT(gl_build_world(), 0);  // the outlines are made
  auto frames_short_of_memory = [] {
    gl_mesh_free();
    tri_free(gl_state.vertices);
    gl_state.vertices = nullptr;
    gl_state.vertex_capacity = 0;
    testing::internal::CaptureStderr();
    tri_alloc_refuse_after(0);
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(gl_build_world(), 0) << "nothing fits";
    tri_alloc_refuse_after(-1);
    return testing::internal::GetCapturedStderr();
  };
  const std::string kSaid = "dravo: out of memory for the world's floors and ceilings; it is left out";
  std::string console = frames_short_of_memory();
  EXPECT_EQ(console.find(kSaid), 0u) << console;
  EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
  // A frame built whole, and a shortage is said again.
  EXPECT_GT(gl_build_world(), 0);
  console = frames_short_of_memory();
  EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
}

TEST_F(WorldMesh, WhichFloorsAndCeilingsTheEyeHeightShows) {
  build();
  struct Case {
    Fixed eye;
    bool room_floor, room_ceiling, step_floor, step_ceiling, ramp_floor, high_ceiling;
  } cases[] = {
      // Below the ramp's floor: it is lifted, so it is built all the same.
      {4 * U, true, true, false, true, true, false},
      {7 * U, true, true, true, true, true, false},
      {9 * U, true, false, true, true, true, false},
      {-1 * U, false, true, false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.eye);
    sw_setup.eye_z = c.eye;
    gl_build_world();
    EXPECT_EQ(!at(0, 0, 16, 16, 0).empty(), c.room_floor);
    EXPECT_EQ(!at(0, 0, 16, 16, 8).empty(), c.room_ceiling);
    EXPECT_EQ(!at(0, 18, 16, 22, 6).empty(), c.step_floor);
    EXPECT_EQ(!at(0, 18, 16, 22, 10).empty(), c.step_ceiling);
    EXPECT_EQ(!at(20, 0, 28, 0, 5).empty(), c.ramp_floor);
    EXPECT_EQ(!at(20, 18, 28, 22, 3).empty(), c.high_ceiling);
  }
}

TEST_F(WorldMesh, ALiftedFloorFollowsItsCornersHeights) {
  build();
  sw_setup.eye_z = 0;
  ASSERT_GT(gl_build_world(), 0);
  int ramp_vertices = 0;
  for (const Drawn& d : drawn()) {
    const float* p = d.v->pos;
    if (p[0] < 20 || p[0] > 28 || p[1] < 0 || p[1] > 8 || p[2] > 7.5f) continue;
    ++ramp_vertices;
    EXPECT_NEAR(p[2], 5.0f + p[1] / 8.0f, 1.0f / 1024) << p[0] << ", " << p[1];
  }
  EXPECT_GE(ramp_vertices, 6);
  EXPECT_FALSE(at(20, 8, 28, 8, 6).empty()) << "the far edge is lifted by one unit";
}

TEST_F(WorldMesh, SurfacesOutsideTheViewAreCulled) {
  build();
  look(14 * U, -40 * U, 4 * U, 0, -1024);  // facing away from the level
  EXPECT_EQ(gl_build_world(), 0);
  EXPECT_EQ(gl_batch_count, 0);
  // Facing +x from the far right: only what lies beyond x = 30 (nothing) ...
  look(30 * U, 10 * U, 4 * U, 1024, 0);
  EXPECT_EQ(gl_build_world(), 0);
  // ... and from x = 18 the ramp and the high room but not the room or the step.
  look(18 * U, 10 * U, 4 * U, 1024, 0);
  ASSERT_GT(gl_build_world(), 0);
  EXPECT_TRUE(at(0, 0, 16, 16, 0).empty());
  EXPECT_TRUE(at(0, 18, 16, 22, 10).empty());
  EXPECT_FALSE(at(20, 18, 28, 22, 1).empty());
  EXPECT_FALSE(at(20, 0, 28, 8, 8).empty());
}

TEST_F(WorldMesh, AHallsFloorAndCeilingKeepTheTrianglesInViewAndLeaveOutThoseBehindTheEye) {
  // A hall 0..64 x 0..64 (floor 0, ceiling 8) round 16 pillars 4 units
  // square, seen from its middle along +y: its floor and ceiling are one
  // outline each, of triangles all over the hall.
  Region* hall = region("hall", 0, 8 * U);
  Region* none = region("void", 100 * U, -100 * U);
  Region* solid = region("pillar", 100 * U, -100 * U);
  room({vertex(0, 0), vertex(64 * U, 0), vertex(64 * U, 64 * U), vertex(0, 64 * U)}, hall, none);
  for (int k = 0; k < 16; ++k) {
    Fixed x = (k % 4 * 16 + 6) * U, y = (k / 4 * 16 + 6) * U;
    room({vertex(x, y), vertex(x + 4 * U, y), vertex(x + 4 * U, y + 4 * U), vertex(x, y + 4 * U)}, solid, hall);
  }
  level_link_world();
  look(32 * U, 32 * U, 4 * U, 0, 1024);
  ASSERT_GT(gl_build_world(), 0);
  const RegionOutline* outline = nullptr;
  for (int32_t i = 0; i < gl_outline_count; ++i)
    if (gl_outlines[i].region == hall) outline = &gl_outlines[i];
  ASSERT_NE(outline, nullptr);
  // The triangles drawn at each height, as sorted corner triples.
  using Corners = std::vector<std::pair<float, float>>;
  auto drawn_at = [](float z) {
    std::vector<Corners> out;
    for (int32_t b = 0; b < gl_batch_count; ++b)
      for (int64_t i = 0; i + 2 < gl_batches[b].count; i += 3) {
        const GlVertex* v = &gl_state.vertices[gl_batches[b].first + i];
        if (v[0].pos[2] != z || v[1].pos[2] != z || v[2].pos[2] != z) continue;
        Corners c = {{v[0].pos[0], v[0].pos[1]}, {v[1].pos[0], v[1].pos[1]}, {v[2].pos[0], v[2].pos[1]}};
        std::sort(c.begin(), c.end());
        out.push_back(c);
      }
    std::sort(out.begin(), out.end());
    return out;
  };
  const PolySet& p = outline->polys;
  int behind = 0, ahead = 0;
  for (float z : {0.0f, 8.0f}) {
    SCOPED_TRACE(z);
    std::vector<Corners> drawn = drawn_at(z);
    for (int32_t t = 0; t < p.triangle_count; ++t) {
      Corners c;
      bool all_behind = true, one_ahead = false;
      for (int k = 0; k < 3; ++k) {
        int32_t v = p.triangles[t * 3 + k];
        float x = p.vertices[v * 2] / 1024.0f, y = p.vertices[v * 2 + 1] / 1024.0f;
        c.push_back({x, y});
        all_behind = all_behind && y < 32.0f;
        // Well inside the 90 degree view, far enough ahead for the floor and
        // the ceiling 4 units off the eye to be in view too.
        one_ahead = one_ahead || (y > 36.0f && std::fabs(x - 32.0f) < 0.9f * (y - 32.0f));
      }
      std::sort(c.begin(), c.end());
      bool shown = std::binary_search(drawn.begin(), drawn.end(), c);
      if (all_behind) {
        EXPECT_FALSE(shown) << "triangle " << t << " behind the eye";
        ++behind;
      }
      if (one_ahead) {
        EXPECT_TRUE(shown) << "triangle " << t << " in view";
        ++ahead;
      }
    }
  }
  EXPECT_GT(behind, 10);
  EXPECT_GT(ahead, 10);
}

// Textures need the renderer's context to be uploaded.
class WorldMeshTextured : public GlWindowTest, public MeshLevel {
 protected:
  void SetUp() override {
    GlWindowTest::SetUp();
    if (IsSkipped()) return;
    start();
    setup();
    for (int i = 0; i < 64 * 64; ++i) pixels_a[i] = uint8_t(1 + i % 200), pixels_b[i] = uint8_t(200 - i % 100);
    for (int i = 0; i < 16 * 32; ++i) light[i] = uint8_t(16 + i % 32);
    bitmap(&bmap_a, pixels_a, 64, 64);
    bitmap(&bmap_b, pixels_b, 64, 64);
    bitmap(&bmap_light, light, 16, 32);
    texture(&tex_a, &frame_a, &bmap_a);
    texture(&tex_b, &frame_b, &bmap_b);
    texture(&tex_light, &frame_light, &bmap_light);
    tex_light.flags |= TEX_LIGHTMAP;
    texture(&tex_sky, &frame_sky, &bmap_b);
    tex_sky.flags |= TEX_SKY;
  }
  void TearDown() override {
    if (!IsSkipped()) teardown();
    GlWindowTest::TearDown();
  }
  static void bitmap(Bitmap* b, uint8_t* pixels, int w, int h) {
    *b = Bitmap{};
    b->width = w;
    b->height = h;
    b->pixels = pixels;
  }
  static void texture(Texture* t, TextureFrame* frame, Bitmap* b) {
    *t = Texture{};  // the fixture's storage is not cleared, as the world's allocator clears a record
    obj_texture_init(t);
    *frame = {1, b, 0, 0};
    t->frames = frame;
  }
  static uint32_t gl_name_of(const uint8_t* pixels) {
    for (int32_t i = 0; i < gl_texture_count; ++i)
      if (gl_texture_cache[i].pixels == pixels) return gl_texture_cache[i].texture;
    return 0;
  }
  static const GlBatch* batch_of(uint32_t texture, int32_t kind) {
    for (int32_t i = 0; i < gl_batch_count; ++i)
      if (gl_batches[i].texture == texture && gl_batches[i].kind == kind) return &gl_batches[i];
    return nullptr;
  }

  uint8_t pixels_a[64 * 64], pixels_b[64 * 64], light[16 * 32];
  Bitmap bmap_a, bmap_b, bmap_light;
  TextureFrame frame_a, frame_b, frame_light, frame_sky;
  Texture tex_a, tex_b, tex_light, tex_sky;
};

TEST_F(WorldMeshTextured, SurfacesOfOneTextureShareABatchInQueueOrder) {
  build();
  obj_region_set_floor_texture(room_, &tex_a, 0);
  obj_region_set_floor_texture(ramp, &tex_b, 0);
  obj_region_set_floor_texture(step, &tex_a, 0);
  obj_region_set_ceil_texture(room_, &tex_a, 0);
  sw_setup.eye_z = 7 * U;  // the step's floor is seen
  int64_t n = gl_build_world();
  ASSERT_GT(n, 0);
  uint32_t a = gl_name_of(pixels_a), b = gl_name_of(pixels_b);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  const GlBatch* batch_a = batch_of(a, 0);
  const GlBatch* batch_b = batch_of(b, 0);
  const GlBatch* untextured = batch_of(0, 0);
  ASSERT_TRUE(batch_a && batch_b && untextured);
  EXPECT_EQ(gl_batch_count, 3) << "one batch per texture";
  // Texture a: the room's and the step's floors and the room's ceiling.
  int floors = 0, ceilings = 0;
  for (int64_t i = 0; i < batch_a->count; ++i) {
    const GlVertex& v = gl_state.vertices[batch_a->first + i];
    EXPECT_EQ(v.col[0], 1.0f);
    EXPECT_TRUE(v.pos[2] == 0 || v.pos[2] == 6 || v.pos[2] == 8) << v.pos[2];
    floors += v.pos[2] != 8;
    ceilings += v.pos[2] == 8;
  }
  EXPECT_EQ(floors, 12);
  EXPECT_EQ(ceilings, 6);
  // Batches cover the vertices without gaps, in order.
  int64_t next = 0;
  for (int32_t i = 0; i < gl_batch_count; ++i) {
    EXPECT_EQ(gl_batches[i].first, next);
    next += gl_batches[i].count;
  }
  EXPECT_EQ(next, n);
  // SCALE_X and SCALE_Y of 16 texels a unit: the room's corner (16, 0) sits at v = -256.
  bool corner = false;
  for (int64_t i = 0; i < batch_a->count; ++i) {
    const GlVertex& v = gl_state.vertices[batch_a->first + i];
    if (v.pos[0] == 16 && v.pos[1] == 0 && v.pos[2] == 0) {
      corner = true;
      EXPECT_FLOAT_EQ(v.uv[0], 0.0f);
      EXPECT_FLOAT_EQ(v.uv[1], -256.0f);
    }
  }
  EXPECT_TRUE(corner);
}

TEST_F(WorldMeshTextured, ShadeFromTheTexturesAmbientAndRadiance) {
  build();
  tex_a.ambient = 192;
  tex_a.radiance = 20 * 64;  // limited to 16
  obj_region_set_floor_texture(room_, &tex_a, 0);
  ASSERT_GT(gl_build_world(), 0);
  auto floor = at(0, 0, 16, 16, 0);
  ASSERT_FALSE(floor.empty());
  EXPECT_EQ(floor[0].v->shade[0], 7.0f);
  EXPECT_EQ(floor[0].v->shade[1], -16.0f);
}

TEST_F(WorldMeshTextured, LightMapsAndTheSkyGetBatchesOfTheirOwn) {
  build();
  obj_region_set_floor_texture(room_, &tex_a, 0);
  room_->texture[0] = &tex_light;
  tex_light.scale_x = 2048;
  tex_light.scale_y = 1024;
  tex_light.pos_x = 512;
  tex_light.pos_y = 1024;
  // TEXTURE2 without the LIGHTMAP flag is no light map.
  room_->texture[1] = &tex_b;
  obj_region_set_ceil_texture(step, &tex_sky, 0);
  ASSERT_GT(gl_build_world(), 0);
  uint32_t light_name = gl_name_of(light);
  ASSERT_NE(light_name, 0u);
  const GlBatch* lights = batch_of(light_name, 1);
  ASSERT_NE(lights, nullptr);
  EXPECT_EQ(lights->count, 6);
  for (int64_t i = 0; i < lights->count; ++i) {
    const GlVertex& v = gl_state.vertices[lights->first + i];
    EXPECT_EQ(v.pos[2], 0.0f);
    EXPECT_FLOAT_EQ(v.uv[0], -(2048 * v.pos[1] + 1024) / 1024);
    EXPECT_FLOAT_EQ(v.uv[1], -(1024 * v.pos[0] + 512) / 1024);
  }
  EXPECT_EQ(batch_of(gl_name_of(pixels_b), 1), nullptr);
  const GlBatch* sky = batch_of(GL_SKY_BATCH, 0);
  ASSERT_NE(sky, nullptr);
  EXPECT_EQ(sky->count, 6);
  EXPECT_EQ(gl_state.vertices[sky->first].pos[2], 10.0f);
  // A light map without pixels adds nothing.
  bmap_light.pixels = nullptr;
  gl_texture_cache_clear();
  ASSERT_GT(gl_build_world(), 0);
  for (int32_t i = 0; i < gl_batch_count; ++i) EXPECT_NE(gl_batches[i].kind, 1);
}

}  // namespace
