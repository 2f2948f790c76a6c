// Things, actors and models in the OpenGL world mesh, on the renderer tests'
// hand-built level: quads facing the camera (frames, cut-offs, kinds, keys,
// batches, mirroring), models (box, pose, skin, seam, back faces, the
// triangle limit) and the player's overlay model, with damaged script values.
#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <memory>
#include <vector>

#include "render_gl/tests/gl_fixture.h"
#include "render_gl/texture.h"
#include "render_gl/world_frame.h"
#include "render_gl/world_mesh.h"
#include "render_sw/model.h"
#include "render_sw/sw.h"
#include "render_sw/tests/game/model_writer.h"
#include "render_sw/tests/game/sw_level.h"
#include "script/base/lexer.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/predefined.h"
#include "world/records/world.h"
#include "world/sim/release.h"
#include "world/texture.h"

namespace {

// A bitmap texture of `count` frames (SIDES 1, CYCLES count); frame i is
// `width` columns of `height + i` rows, so a quad's texel rows tell the frame.
struct Sprite {
  Sprite(int32_t width, int32_t height, int32_t count = 1) {
    obj_texture_init(&texture);
    texture.cycles = count;
    for (int32_t i = 0; i < count; ++i) {
      pixels.emplace_back(static_cast<size_t>(width) * (height + i), static_cast<uint8_t>(20 + i));
      bitmaps.emplace_back();
      Bitmap& b = bitmaps.back();
      b.width = width;
      b.height = height + i;
      b.pixels = pixels.back().data();
      b.cut_x = b.cut_y = -1;
    }
    frames.resize(count);
    size_t i = 0;
    for (Bitmap& b : bitmaps) frames[i++].bitmap = &b;
    texture.frames = frames.data();
  }
  std::list<std::vector<uint8_t>> pixels;
  std::list<Bitmap> bitmaps;
  std::vector<TextureFrame> frames;
  Texture texture{};
};

// A MODEL texture over a model read from hand-written bytes.
struct ModelTexture {
  explicit ModelTexture(const MdlModel& w) {
    MdlBytes bytes = w.bytes();
    ok = model_parse_file(bytes.data(), bytes.size(), &model) != nullptr && model_build_frames(&model) > 0;
    obj_texture_init(&texture);
    texture.scale_x = texture.scale_y = 1024;
    texture.flags |= TEX_MULTI | TEX_MODEL;
    texture.frames = &frame;
    texture.title_model = &model;
  }
  ~ModelTexture() { model_free_parts(&model); }
  Model model{};
  Texture texture{};
  TextureFrame frame{};
  bool ok = false;
};

struct Built {
  std::vector<GlBatch> batches;
  std::vector<GlVertex> vertices;
  const GlVertex* first_of(size_t batch) const { return &vertices[batches[batch].first]; }
};

// The world, the camera and the frame values the mesh builder reads.
struct ThingScene : SwLevel {
  void open_world() {
    qsc_init_char_classes();
    release();
    ASSERT_EQ(vm_register_predefined_skills(), 0);
    world_has_map = 1;
    build_level();
    for (Region* r : {a, b, s, s1, l}) r->clip_dist = 100 * U;
    *vm_skill_thing_dist = 1024;
    *vm_skill_actor_dist = 1024;
    sw_setup.light.base = 0;
    gl_ndc_map[4] = gl_ndc_map[5] = 1;
  }
  static void release() {
    world_held_actor = nullptr;
    world_load_mode = 0;
    world_release(WORLD_RELEASE_ALL & ~WORLD_RELEASE_ENGINE);
    world_has_map = 0;
  }
  // The eye at (x, y, eye) facing `angle`, the horizontal view 90 degrees wide
  // and the vertical one tan_v, in region a; every thing's DISTANCE as the
  // software transform stores it.
  void look(Fixed x, Fixed y, Fixed eye, double angle, double tan_v = 0.625) {
    sw_setup.cam_x = x;
    sw_setup.cam_y = y;
    sw_setup.cam_z = sw_setup.eye_z = eye;
    sw_setup.cos = static_cast<int32_t>(std::lround(std::cos(angle / 1024.0) * 1024));
    sw_setup.sin = static_cast<int32_t>(std::lround(std::sin(angle / 1024.0) * 1024));
    sw_setup.cam_tilt = 0;
    sw_setup.tan_half_arc = 1024;
    sw_setup.vert_tan = static_cast<int32_t>(tan_v * 2048);
    sw_setup.cam_region = a;
    for (WorldObject* o = world_objects; o; o = o->next)
      if ((o->flags & OBJ_THING) && o->vertex1)
        o->distance = std::abs(o->vertex1->x - x) + std::abs(o->vertex1->y - y);
  }
  // A thing of room a showing the texture with the given sizes.
  WorldObject* shows(WorldObject* o, Texture* t, Fixed size_x, Fixed size_y) {
    obj_set_texture(o, t, 0);
    o->size_x = size_x;
    o->size_y = size_y;
    return o;
  }
  static Built build() {
    gl_batch_count = 0;
    int64_t n = gl_build_things(0);
    Built out;
    out.batches.assign(gl_batches, gl_batches + gl_batch_count);
    out.vertices.assign(gl_state.vertices, gl_state.vertices + n);
    int64_t covered = 0;
    for (const GlBatch& batch : out.batches) {
      EXPECT_EQ(batch.first, covered) << "batches follow each other";
      EXPECT_GT(batch.count, 0);
      covered += batch.count;
    }
    EXPECT_EQ(covered, n) << "every vertex lies in a batch";
    return out;
  }
};

class GlThings : public testing::Test, public ThingScene {
 protected:
  void SetUp() override { open_world(); }
  void TearDown() override {
    release();
    gl_shutdown();
  }
};

// ---- Quads ------------------------------------------------------------------------------

TEST_F(GlThings, QuadFacesTheCameraWithTexelRowsShadeAndMirror) {
  Sprite sprite(4, 8);
  sprite.texture.ambient = 100;
  sprite.texture.radiance = 2048;
  a->ambient = 68;
  sw_setup.light.base = 1000;
  shows(post, &sprite.texture, 2 * U, 3 * U);
  post->height = U / 2;
  look(2 * U, 8 * U, 3 * U, 0);
  Built m = build();
  ASSERT_EQ(m.batches.size(), 1u);
  EXPECT_EQ(m.batches[0].texture, 0u) << "no context: drawn untextured";
  EXPECT_EQ(m.batches[0].kind, 0);
  EXPECT_EQ(m.batches[0].layer, 0);
  ASSERT_EQ(m.vertices.size(), 6u);
  // Facing +x the camera's right is -y: end 0 lies at y 9, end 1 at y 7.
  const GlVertex& bottom0 = m.vertices[0];
  const GlVertex& bottom1 = m.vertices[1];
  const GlVertex& top1 = m.vertices[2];
  const GlVertex& top0 = m.vertices[5];
  EXPECT_FLOAT_EQ(bottom0.pos[0], 10);
  EXPECT_FLOAT_EQ(bottom0.pos[1], 9);
  EXPECT_FLOAT_EQ(bottom1.pos[1], 7);
  EXPECT_FLOAT_EQ(bottom0.pos[2], 0.5f);
  EXPECT_FLOAT_EQ(top1.pos[2], 3.5f);
  // s runs up the bitmap's 8 rows from bottom to top; t across its 4 columns.
  EXPECT_NEAR(bottom0.uv[0], 0, 1e-5);
  EXPECT_NEAR(top0.uv[0], 8, 1e-5);
  EXPECT_FLOAT_EQ(bottom0.uv[1], 0);
  EXPECT_FLOAT_EQ(bottom1.uv[1], 4);
  // The hash colour of the object's number, and the light of texture and region.
  uint32_t h = static_cast<uint32_t>(post->number) * 0x85EBCA77u + 0x85EBCA6Bu;
  EXPECT_FLOAT_EQ(bottom0.col[0], (h & 0xFF) * 0.7f / 255 + 0.3f);
  EXPECT_FLOAT_EQ(bottom0.col[2], ((h >> 16) & 0xFF) * 0.7f / 255 + 0.3f);
  EXPECT_FLOAT_EQ(bottom0.shade[0], float((1000 - 168) >> 6));
  EXPECT_FLOAT_EQ(bottom0.shade[1], -16);
  EXPECT_FLOAT_EQ(bottom0.key, 1.0f);

  // Mirrored, the last column comes to the camera's left (end 0).
  post->state1 |= OBJ_S1_MIRRORED;
  m = build();
  ASSERT_EQ(m.vertices.size(), 6u);
  EXPECT_FLOAT_EQ(m.vertices[0].uv[1], 4);
  EXPECT_FLOAT_EQ(m.vertices[1].uv[1], 0);

  // A thing of no height gets the whole bitmap over a height of 1.
  post->size_y = 0;
  m = build();
  ASSERT_EQ(m.vertices.size(), 6u);
  EXPECT_NEAR(m.vertices[5].uv[0] - m.vertices[0].uv[0], 0, 1e-5);
  EXPECT_NEAR(m.vertices[0].uv[0], 0, 1e-4);
}

TEST_F(GlThings, FrameKindAndKeyOfAQuad) {
  Sprite sprite(4, 8, 3);  // frame i is 8 + i rows high
  shows(post, &sprite.texture, 2 * U, 3 * U);
  look(2 * U, 8 * U, 3 * U, 0);
  struct Case {
    const char* what;
    Fixed cycle;
    int32_t frame_base;
    uint32_t flags;
    float rows;  // texel rows the quad spans: which bitmap it shows
    int32_t kind;
    float key;
  };
  const Case cases[] = {
      {"first frame", 1024, 0, 0, 8, 0, 1},
      {"third frame", 3072, 0, 0, 10, 0, 1},
      {"frame base and CYCLE", 2048, 1, 0, 10, 0, 1},
      {"CYCLE 0 is held at the first", 0, 0, 0, 8, 0, 1},
      {"a negative CYCLE too", -50 * 1024, 0, 0, 8, 0, 1},
      {"past the table: the bitmap shown now", 40 * 1024, 0, 0, 9, 0, 1},
      {"past the table through the frame base", 1024, 1 << 30, 0, 9, 0, 1},
      {"a FLIC shows its first frame", 3072, 0, TEX_FLIC, 8, 0, 1},
      {"DIAPHANOUS is translucent", 1024, 0, TEX_DIAPHANOUS, 8, 2, 1},
      {"GHOST keys every second pixel", 1024, 0, TEX_GHOST, 8, 0, 2},
  };
  for (const Case& c : cases) {
    post->bitmap = &*std::next(sprite.bitmaps.begin());  // the second frame is on show
    post->cycle = c.cycle;
    post->frame_base = c.frame_base;
    sprite.texture.flags = c.flags;
    Built m = build();
    ASSERT_EQ(m.vertices.size(), 6u) << c.what;
    EXPECT_NEAR(m.vertices[5].uv[0] - m.vertices[0].uv[0], c.rows, 1e-4) << c.what;
    EXPECT_EQ(m.batches[0].kind, c.kind) << c.what;
    EXPECT_FLOAT_EQ(m.vertices[0].key, c.key) << c.what;
  }
}

TEST_F(GlThings, QuadsLeftOutEvenInsideTheFrustum) {
  Sprite empty(4, 8);
  empty.bitmaps.front().pixels = nullptr;
  ModelTexture model(mdl_tetrahedron());
  ASSERT_TRUE(model.ok);
  struct Case {
    const char* what;
    void (*spoil)(GlThings&, WorldObject*);
    bool drawn;
  };
  const Case cases[] = {
      {"as it is", [](GlThings&, WorldObject*) {}, true},
      {"INVISIBLE", [](GlThings&, WorldObject* o) { o->flags |= OBJ_INVISIBLE; }, false},
      {"not a thing", [](GlThings&, WorldObject* o) { o->flags &= ~OBJ_THING; }, false},
      {"without a frame table", [](GlThings&, WorldObject* o) { o->texture->frames = nullptr; }, false},
      {"beyond its region's CLIP_DIST",
       [](GlThings& t, WorldObject* o) {
         o->region = t.s1;
         t.s1->clip_dist = 8 * U;
       },
       false},
      {"just inside its region's CLIP_DIST",
       [](GlThings& t, WorldObject* o) {
         o->region = t.s1;
         t.s1->clip_dist = 8 * U + 1;
       },
       true},
      {"beyond the thing cut-off", [](GlThings&, WorldObject*) { *vm_skill_thing_dist = 80; }, false},
      {"no thing cut-off without the skill", [](GlThings&, WorldObject*) { vm_skill_thing_dist = nullptr; }, false},
      {"an actor beyond the actor cut-off",
       [](GlThings&, WorldObject* o) {
         o->flags |= OBJ_ACTOR;
         *vm_skill_actor_dist = 80;
       },
       false},
      {"an actor is not held to its region's CLIP_DIST",
       [](GlThings& t, WorldObject* o) {
         o->flags |= OBJ_ACTOR;
         o->region = t.s1;
         t.s1->clip_dist = 8 * U;
       },
       true},
      {"an actor with TARGET HOLD",
       [](GlThings&, WorldObject* o) {
         o->flags |= OBJ_ACTOR;
         o->target_mode = TM_HOLD;
       },
       false},
      {"a plain thing with TARGET HOLD", [](GlThings&, WorldObject* o) { o->target_mode = TM_HOLD; }, true},
      {"behind the camera", [](GlThings& t, WorldObject* o) { o->vertex1 = t.vertex(-4 * U, 8 * U); }, false},
      {"without a vertex", [](GlThings&, WorldObject* o) { o->vertex1 = nullptr; }, false},
  };
  for (const Case& c : cases) {
    release();
    open_world();
    Sprite fresh(4, 8);
    shows(post, &fresh.texture, 2 * U, 3 * U);
    look(2 * U, 8 * U, 3 * U, 0);
    Fixed* thing_dist = vm_skill_thing_dist;
    c.spoil(*this, post);
    if (post->vertex1) look(2 * U, 8 * U, 3 * U, 0);
    EXPECT_EQ(build().vertices.size(), c.drawn ? 6u : 0u) << c.what;
    vm_skill_thing_dist = thing_dist;
  }
  release();
  open_world();
  shows(post, &empty.texture, 2 * U, 3 * U);
  look(2 * U, 8 * U, 3 * U, 0);
  EXPECT_TRUE(build().vertices.empty()) << "a bitmap without pixels";
  shows(post, &model.texture, 2 * U, 3 * U);
  model.texture.scale_x = 0;
  EXPECT_TRUE(build().vertices.empty()) << "a model texture is never a quad";
}

TEST_F(GlThings, DamagedSizesStayInBounds) {
  Sprite sprite(4, 8, 2);
  shows(post, &sprite.texture, 2 * U, 3 * U);
  look(2 * U, 8 * U, 3 * U, 0);
  struct Case {
    Fixed size_x, size_y, height;
    int32_t sides, cycles;
  };
  const Case cases[] = {
      {0, 0, 0, 1, 2},
      {-4 * U, -3 * U, 0, 1, 2},
      {INT32_MAX, INT32_MAX, INT32_MAX, 1, 2},
      {INT32_MIN, INT32_MIN, INT32_MIN, 1, 2},
      {2 * U, 3 * U, 0, 0, 0},
      {2 * U, 3 * U, 0, -7, -7},
  };
  for (const Case& c : cases) {
    post->size_x = c.size_x;
    post->size_y = c.size_y;
    post->height = c.height;
    sprite.texture.sides = c.sides;
    sprite.texture.cycles = c.cycles;
    post->cycle = 2048;  // the second frame of two when the table has them, else the bitmap shown
    Built m = build();
    EXPECT_LE(m.vertices.size(), 6u);
    for (const GlVertex& v : m.vertices)
      for (float f : {v.pos[0], v.pos[1], v.pos[2], v.uv[0], v.uv[1]}) EXPECT_TRUE(std::isfinite(f));
  }
}

// ---- Models -----------------------------------------------------------------------------

class GlModels : public GlThings {
 protected:
  // A model on the post, turned 0, standing on its floor.
  void place(ModelTexture& m) {
    ASSERT_TRUE(m.ok);
    shows(post, &m.texture, 12 * U, 3 * U);
    post->angle = 0;
    post->height = 0;
  }
  // A front face facing -x, seen from the default eye.
  static void add_front_face(MdlModel& w) {
    mdl_add_face(w, w.frames[0].poses[0], {0, 0, 0, 0}, {0, 24, 0, 0}, {0, 0, 24, 0}, {6, 6, 6}, 0);
  }
};

TEST_F(GlModels, FacesTowardTheEyeWithTheirSkinCoordinates) {
  ModelTexture tet(mdl_tetrahedron());
  place(tet);
  // From (2, 2) toward the model at (10, 8): the faces toward -x and -y face
  // the eye, the base and the slanted face turn away.
  look(2 * U, 2 * U, 3 * U, 650);
  Built m = build();
  ASSERT_EQ(m.batches.size(), 1u);
  EXPECT_EQ(m.batches[0].kind, 0);
  EXPECT_EQ(m.batches[0].layer, 0);
  ASSERT_EQ(m.vertices.size(), 6u);
  // Face 1 (toward -y, skin quadrant 1) and face 2 (toward -x, quadrant 2).
  for (size_t k = 0; k < 6; ++k) {
    const GlVertex& v = m.vertices[k];
    EXPECT_FLOAT_EQ(v.key, 0);
    if (k < 3) {
      EXPECT_NEAR(v.pos[1], 8, 1e-5) << "the face toward -y lies at y 8";
      EXPECT_GE(v.uv[0], 4);
      EXPECT_LT(v.uv[1], 4);
    } else {
      EXPECT_NEAR(v.pos[0], 10, 1e-5) << "the face toward -x lies at x 10";
      EXPECT_LT(v.uv[0], 4);
      EXPECT_GE(v.uv[1], 4);
    }
    EXPECT_GE(v.pos[2], -1e-5);
    EXPECT_LE(v.pos[2], 3 + 1e-5);
  }

  // Turned a quarter (ANGLE 1608 ~ pi / 2 x 1024): the model's +x runs along +y.
  post->angle = 1608;
  look(2 * U, 2 * U, 3 * U, 650);
  m = build();
  bool reaches = false;
  for (const GlVertex& v : m.vertices) reaches = reaches || std::fabs(v.pos[1] - 11) < 0.01f;
  EXPECT_TRUE(reaches) << "a corner 3 units along the model's x ends at y 11";

  // The software projection's visibility rules hold for models too.
  post->angle = 0;
  a->clip_dist = 14 * U;
  look(2 * U, 2 * U, 3 * U, 650);
  EXPECT_TRUE(build().vertices.empty()) << "beyond CLIP_DIST";
  a->clip_dist = 100 * U;
  post->target_mode = TM_HOLD;
  EXPECT_TRUE(build().vertices.empty()) << "TARGET HOLD";
}

TEST_F(GlModels, SeamVerticesOfBackTrianglesMoveHalfASkin) {
  MdlModel w = mdl_tetrahedron();
  add_front_face(w);
  size_t last = w.skin_verts.size() - 3;
  w.skin_verts[last] = {MODEL_SEAM, 1, 1};
  w.triangles.back()[0] = 0;  // the file's "faces front" of the new face
  ModelTexture tet(w);
  place(tet);
  look(2 * U, 8 * U, 3 * U, 0);
  Built m = build();
  bool moved = false;
  for (const GlVertex& v : m.vertices) moved = moved || (v.uv[0] == 1 + 8 / 2 && v.uv[1] == 1);
  EXPECT_TRUE(moved);
}

TEST_F(GlModels, AtMost2048TrianglesOfAPose) {
  MdlModel w = mdl_tetrahedron();
  add_front_face(w);
  const std::array<int32_t, 4> front = w.triangles.back();
  while (w.triangles.size() < 3000) w.triangles.push_back(front);
  ModelTexture big(w);
  place(big);
  look(2 * U, 8 * U, 3 * U, 0);
  Built m = build();
  // Of the first 2048 the tetrahedron's face toward -x and 2044 copies face the eye.
  EXPECT_EQ(m.vertices.size(), 3u * 2045u);
}

TEST_F(GlModels, TheBoxCoversTheRaisedModel) {
  // Made 3 units below its origin, the model was raised to stand on z = 0: a
  // narrow view at the eye height 1.5 sees it.
  MdlModel w = mdl_tetrahedron();
  w.origin[2] = -3.0f;
  ModelTexture low(w);
  place(low);
  look(2 * U, 8 * U, 3 * U / 2, 0, 0.1);
  EXPECT_FALSE(build().vertices.empty());
  // Wholly above the view it is left out.
  post->height = 4 * U;
  EXPECT_TRUE(build().vertices.empty());
}

TEST_F(GlModels, DamagedModelValuesStayInBounds) {
  // Pose 0 is 3 units high, pose 1 half that: the top of the drawn triangles tells the pose.
  MdlModel w = mdl_tetrahedron();
  MdlPose low = w.frames[0].poses[0];
  for (MdlPacked& v : low.verts) v[2] = static_cast<uint8_t>(v[2] / 2);
  w.frames.push_back({{low}});
  ModelTexture tet(w);
  place(tet);
  look(2 * U, 2 * U, 3 * U, 650);
  Model& model = tet.model;
  struct Case {
    const char* what;
    void (*spoil)(ModelTexture&, WorldObject*);
    size_t vertices;
    float top;
  };
  const Case cases[] = {
      {"as it is", [](ModelTexture&, WorldObject*) {}, 6, 3},
      {"the next pose", [](ModelTexture&, WorldObject* o) { o->cycle = 2048; }, 6, 1.5},
      {"SCALE_X 0", [](ModelTexture& m, WorldObject*) { m.texture.scale_x = 0; }, 0, 0},
      {"SCALE_Y 0", [](ModelTexture& m, WorldObject*) { m.texture.scale_y = 0; }, 0, 0},
      {"no poses", [](ModelTexture& m, WorldObject*) { m.model.pose_count = 0; }, 0, 0},
      {"CYCLE far past the poses: the last", [](ModelTexture&, WorldObject* o) { o->cycle = INT32_MAX; }, 6, 1.5},
      {"CYCLE below the first, taken as unsigned: the last", [](ModelTexture&, WorldObject* o) { o->cycle = 0; }, 6,
       1.5},
      {"SIDES huge", [](ModelTexture& m, WorldObject*) { m.texture.sides = INT32_MAX; }, 6, 1.5},
      {"SIDES negative", [](ModelTexture& m, WorldObject*) { m.texture.sides = INT32_MIN; }, 6, 1.5},
      {"a pose vertex index past the pose",
       [](ModelTexture& m, WorldObject*) { m.model.poses[0].triangles[1].index[2] = 60000; }, 3, 3},
      {"a file triangle index past the pose", [](ModelTexture& m, WorldObject*) { m.model.triangles[2].index[0] = 12; },
       3, 3},
      {"a negative file triangle index", [](ModelTexture& m, WorldObject*) { m.model.triangles[2].index[1] = -5; }, 3,
       3},
      {"a pose without triangles", [](ModelTexture& m, WorldObject*) { m.model.poses[0].triangle_count = 0; }, 0, 0},
      {"more pose triangles than the file has",
       [](ModelTexture& m, WorldObject*) { m.model.poses[0].triangle_count = 4000; }, 6, 3},
      {"a skin index past the skins", [](ModelTexture& m, WorldObject*) { m.model.skin = 5; }, 6, 3},
      {"a negative skin index", [](ModelTexture& m, WorldObject*) { m.model.skin = -1; }, 6, 3},
      {"negative scales", [](ModelTexture& m, WorldObject*) { m.texture.scale_x = m.texture.scale_y = -1024; }, 6, 0},
  };
  const ModelFrame saved_pose = model.poses[0];
  const ModelTriangle saved_triangle = model.poses[0].triangles[1];
  const ModelFileTriangle saved_file = model.triangles[2];
  for (const Case& c : cases) {
    post->cycle = 1024;
    c.spoil(tet, post);
    Built m = build();
    EXPECT_EQ(m.vertices.size(), c.vertices) << c.what;
    float top = m.vertices.empty() ? 0.0f : -1e9f;
    for (const GlVertex& v : m.vertices) {
      for (float f : {v.pos[0], v.pos[1], v.pos[2], v.uv[0], v.uv[1]}) EXPECT_TRUE(std::isfinite(f)) << c.what;
      top = std::max(top, v.pos[2]);
    }
    EXPECT_NEAR(top, c.top, 1e-4) << c.what;
    model.poses[0] = saved_pose;
    model.poses[0].triangles[1] = saved_triangle;
    model.triangles[2] = saved_file;
    model.pose_count = 2;
    model.skin = 0;
    tet.texture.scale_x = tet.texture.scale_y = 1024;
    tet.texture.sides = 1;
  }
}

TEST_F(GlModels, TheHeldActorIsOnlyTheOverlayModel) {
  ModelTexture tet(mdl_tetrahedron());
  ASSERT_TRUE(tet.ok);
  obj_set_texture(actor, &tet.texture, 0);
  actor->target_mode = TM_HOLD;
  actor->target_x = 0;
  actor->target_y = 5 * U;
  actor->height = 0;
  actor->angle = 3216;  // turned toward the eye
  world_held_actor = actor;
  a->ambient = 64;
  sw_setup.light.base = 64 * 9;
  // The actor stands in view, yet only the overlay shows it.
  look(2 * U, 4 * U, 3 * U, 0);
  Built m = build();
  ASSERT_FALSE(m.batches.empty());
  for (const GlBatch& batch : m.batches) EXPECT_EQ(batch.layer, 1);
  // 5 units ahead of the eye, centred on its line and half its height below it.
  for (const GlVertex& v : m.vertices) {
    EXPECT_GT(v.pos[0], 2 + 5 - 3.01f);
    EXPECT_LT(v.pos[0], 2 + 5 + 0.01f);
    EXPECT_GT(v.pos[1], 4 - 3.01f);
    EXPECT_LT(v.pos[1], 4 + 3.01f);
    EXPECT_GE(v.pos[2], 3 - 1.5f - 1e-4);
    EXPECT_LE(v.pos[2], 3 + 1.5f + 1e-4);
    EXPECT_FLOAT_EQ(v.shade[0], 8) << "lit by the camera's region";
  }
  // Carried along with a turned camera: ahead is now +y.
  look(2 * U, 4 * U, 3 * U, 1608);
  m = build();
  ASSERT_FALSE(m.vertices.empty());
  for (const GlVertex& v : m.vertices) EXPECT_GT(v.pos[1], 4 + 5 - 3.01f);

  // With a bitmap texture a held actor is drawn nowhere.
  Sprite sprite(4, 8);
  shows(actor, &sprite.texture, U, 4 * U);
  EXPECT_TRUE(build().vertices.empty());
}

// WIRE draws the edges of the triangles that face the eye, CLUSTER their
// corners (WIRE winning when both are set): untextured quads in the object's
// MAP_COLOR through the palette, unshaded, one plane pixel across at their
// depth in the view (320 x 200 when there is none).
TEST_F(GlModels, WireAndPointModesDrawEdgesAndCornersInTheMapColour) {
  ModelTexture tet(mdl_tetrahedron());
  place(tet);
  post->map_color = 7;
  uint8_t palette[768] = {};
  palette[21] = 40, palette[22] = 20, palette[23] = 63;
  gl_set_palette(palette);
  look(2 * U, 2 * U, 3 * U, 650);
  const float colour[3] = {float(40 << 2 | 40 >> 4) / 256, float(20 << 2 | 20 >> 4) / 256, 255.0f / 256};
  // The eye's frame: plane pixels across and up from the view's centre.
  auto on_view = [&](const GlVertex& v, double* x, double* y) {
    double dx = sw_setup.cos / 1024.0, dy = sw_setup.sin / 1024.0;
    double ex = v.pos[0] - sw_setup.cam_x / 1024.0, ey = v.pos[1] - sw_setup.cam_y / 1024.0, depth = ex * dx + ey * dy;
    *x = (ex * dy - ey * dx) / depth * 160 / 1.0;
    *y = (v.pos[2] - sw_setup.eye_z / 1024.0) / depth * 100 / 0.625;
    return depth;
  };
  auto distance = [&](const GlVertex& a, const GlVertex& b) {
    double ax, ay, bx, by;
    on_view(a, &ax, &ay);
    on_view(b, &bx, &by);
    return std::hypot(bx - ax, by - ay);
  };
  const uint32_t modes[] = {TEX_WIRE, TEX_CLUSTER, TEX_WIRE | TEX_CLUSTER};
  for (uint32_t mode : modes) {
    bool wire = mode & TEX_WIRE;
    tet.texture.flags = (tet.texture.flags & ~(TEX_WIRE | TEX_CLUSTER)) | mode;
    Built m = build();
    ASSERT_EQ(m.batches.size(), 1u) << mode;
    EXPECT_EQ(m.batches[0].texture, 0u);
    EXPECT_EQ(m.batches[0].kind, 0);
    // The two faces toward the eye: three edges or three corners each.
    ASSERT_EQ(m.vertices.size(), 2u * 3 * 6) << mode;
    for (const GlVertex& v : m.vertices) {
      for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(v.col[k], colour[k]);
      EXPECT_LT(v.shade[0], -100) << "below every level the distance could lift it to";
      EXPECT_FLOAT_EQ(v.shade[1], 0);
      EXPECT_FLOAT_EQ(v.key, 0);
    }
    // Corners 0, 1, 2 and 5 of each quad, in order round it.
    for (size_t q = 0; q < m.vertices.size(); q += 6) {
      const GlVertex* c = &m.vertices[q];
      EXPECT_NEAR(distance(c[0], c[5]), 1.0, 1e-3) << "one pixel across";
      EXPECT_NEAR(distance(c[1], c[2]), 1.0, 1e-3);
      if (!wire) {
        EXPECT_NEAR(distance(c[0], c[1]), 1.0, 1e-3) << "a corner is a pixel square";
      }
    }
    if (wire) {
      // An edge's quad reaches half a pixel past both of its corners.
      double longest = 0;
      for (size_t q = 0; q < m.vertices.size(); q += 6)
        longest = std::max(longest, distance(m.vertices[q], m.vertices[q + 1]));
      EXPECT_GT(longest, 20.0);
    }
  }

  // Nothing of a triangle with a corner less than half a unit ahead of the
  // eye, where the solid model still shows it.
  look(9 * U + 6 * U / 10, 9 * U, 1 * U, 0);
  tet.texture.flags &= ~(TEX_WIRE | TEX_CLUSTER);
  EXPECT_FALSE(build().vertices.empty());
  tet.texture.flags |= TEX_WIRE;
  EXPECT_TRUE(build().vertices.empty());

  // The player's overlay model in wire mode: its layer is drawn level, so
  // its edges are a pixel wide for a camera without tilt, whatever the tilt.
  obj_set_texture(actor, &tet.texture, 0);
  actor->target_mode = TM_HOLD;
  actor->target_y = 5 * U;
  actor->angle = 3216;
  actor->map_color = 7;
  world_held_actor = actor;
  post->flags |= OBJ_INVISIBLE;
  look(2 * U, 4 * U, 3 * U, 0);
  sw_setup.cam_tilt = 200;
  Built held = build();
  ASSERT_FALSE(held.vertices.empty());
  for (const GlBatch& batch : held.batches) EXPECT_EQ(batch.layer, 1);
  for (size_t q = 0; q < held.vertices.size(); q += 6) {
    const GlVertex* c = &held.vertices[q];
    EXPECT_NEAR(distance(c[0], c[5]), 1.0, 1e-3);
    EXPECT_FLOAT_EQ(c[0].col[0], colour[0]);
  }
}

// ---- With textures uploaded --------------------------------------------------------------

class GlThingBatches : public GlWindowTest, public ThingScene {
 protected:
  void SetUp() override {
    GlWindowTest::SetUp();
    if (IsSkipped()) return;
    start();
    open_world();
  }
  void TearDown() override {
    release();
    GlWindowTest::TearDown();
  }
};

TEST_F(GlThingBatches, OneBitmapSharesABatchAndAnotherSplitsIt) {
  Sprite shared(4, 8), other(4, 6), see_through(4, 8);
  see_through.texture.frames = shared.texture.frames;  // the same bitmap, DIAPHANOUS
  see_through.texture.flags |= TEX_DIAPHANOUS;
  // In list order (the newest object comes first), all in view of the eye at (2, 8).
  Texture* textures[5] = {&shared.texture, &shared.texture, &other.texture, &shared.texture, &see_through.texture};
  for (int i = 4; i >= 0; --i) shows(thing((6 + i) * U, (7 + i % 3) * U, a, U, 2 * U), textures[i], U, 2 * U);
  post->flags |= OBJ_INVISIBLE;
  look(2 * U, 8 * U, 3 * U, 0);
  Built m = build();
  ASSERT_EQ(m.batches.size(), 4u);
  EXPECT_EQ(m.batches[0].count, 12) << "two things, one bitmap: one batch";
  EXPECT_EQ(m.batches[1].count, 6);
  EXPECT_EQ(m.batches[2].count, 6);
  EXPECT_EQ(m.batches[3].count, 6);
  EXPECT_NE(m.batches[0].texture, 0u);
  EXPECT_NE(m.batches[1].texture, m.batches[0].texture);
  EXPECT_EQ(m.batches[2].texture, m.batches[0].texture);
  EXPECT_EQ(m.batches[3].texture, m.batches[0].texture);
  EXPECT_EQ(m.batches[3].kind, 2) << "the translucent one is a batch of its own";
  EXPECT_FLOAT_EQ(m.vertices[0].col[0], 1.0f) << "textured: no tint";
  // The bitmap's columns are the texture's rows.
  int32_t i = gl_texture_for_bitmap(shared.bitmaps.front().pixels, 8, 4);
  ASSERT_GE(i, 0);
  EXPECT_EQ(gl_texture_cache[i].texture, m.batches[0].texture);
}

TEST_F(GlThingBatches, ModelSkinsAreTexturedAndASkinSetShowsItsFirstImage) {
  MdlModel w = mdl_tetrahedron();
  w.skins[0].images = {mdl_quadrant_skin(8, 8, {1, 2, 3, 4}), MdlBytes(64, 9)};
  w.skins[0].set = true;
  ModelTexture tet(w);
  ASSERT_TRUE(tet.ok);
  shows(post, &tet.texture, 12 * U, 3 * U);
  post->angle = 0;
  look(2 * U, 2 * U, 3 * U, 650);
  Built m = build();
  ASSERT_EQ(m.batches.size(), 1u);
  int32_t i = gl_texture_for_bitmap(tet.model.skins[0].images[0], 8, 8);
  ASSERT_GE(i, 0);
  EXPECT_EQ(m.batches[0].texture, gl_texture_cache[i].texture);
  EXPECT_FLOAT_EQ(m.vertices[0].col[1], 1.0f);
}

}  // namespace
