// Models: the reader's checks on hand-built files, the pose builder, and the
// drawer and the pick on the hand-built level (goldens of a model thing and
// the player's model, wire and point modes).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "render_sw/model.h"
#include "render_sw/pick.h"
#include "render_sw/tests/game/model_writer.h"
#include "render_sw/tests/game/sw_world.h"
#include "script/base/skill_cells.h"
#include "world/records/world.h"
#include "world/texture.h"

namespace {

struct Parsed {
  Model model{};
  bool ok = false;
  explicit Parsed(const MdlBytes& bytes) {
    ok = model_parse_file(bytes.data(), bytes.size(), &model) != nullptr && model_build_frames(&model) > 0;
  }
  ~Parsed() { model_free_parts(&model); }
};

TEST(ModelRead, TetrahedronPosesBoundsAndNormals) {
  Parsed p(mdl_tetrahedron().bytes());
  ASSERT_TRUE(p.ok);
  const Model& m = p.model;
  EXPECT_EQ(m.pose_count, 1);
  EXPECT_EQ(m.poses[0].vertex_count, 12);
  EXPECT_EQ(m.poses[0].triangle_count, 4);
  // 24 bytes x 0.125 = 3 units.
  EXPECT_EQ(m.max_x, 3 * 1024);
  EXPECT_EQ(m.min_z, 0);
  EXPECT_EQ(m.height, 3);
  EXPECT_EQ(m.size, 12);  // twice |max x| + |max y|
  // The base's normal points down, the slanted face's outward along (1, 1, 1).
  const ModelTriangle& base = m.poses[0].triangles[0];
  EXPECT_EQ(base.nx, 0);
  EXPECT_EQ(base.ny, 0);
  EXPECT_LT(base.nz, 0);
  const ModelTriangle& slant = m.poses[0].triangles[3];
  EXPECT_GT(slant.nx, 0);
  EXPECT_EQ(slant.nx, slant.ny);
  EXPECT_EQ(slant.ny, slant.nz);
  EXPECT_EQ(slant.kind, 3);
}

TEST(ModelRead, LowestVertexStandsOnZero) {
  MdlModel w = mdl_tetrahedron();
  w.origin[2] = -3.0f;
  Parsed p(w.bytes());
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.model.min_z, -3 * 1024);
  Fixed lowest = INT32_MAX;
  for (int i = 0; i < p.model.poses[0].vertex_count; ++i) lowest = std::min(lowest, p.model.poses[0].vertices[i].z);
  EXPECT_EQ(lowest, 0);
  EXPECT_EQ(p.model.height, 3);
}

TEST(ModelRead, SkinSetAndFrameSet) {
  MdlModel w = mdl_tetrahedron();
  w.skins[0].images = {MdlBytes(64, 11), MdlBytes(64, 12), MdlBytes(64, 13)};
  w.skins[0].set = true;
  MdlPose second = w.frames[0].poses[0];
  for (MdlPacked& v : second.verts) v[2] = static_cast<uint8_t>(v[2] / 2);
  w.frames.push_back({{second, second}, true});
  testing::internal::CaptureStderr();
  Parsed p(w.bytes());
  std::string console = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(console, "group skin 0\n group skin 1\n group skin 2\n ");
  const ModelSkin& skin = p.model.skins[0];
  ASSERT_EQ(skin.image_count, 3);
  EXPECT_EQ(skin.images[0][0], 11);
  EXPECT_EQ(skin.images[2][63], 13);
  EXPECT_EQ(model_skin_image(&p.model), skin.images[0]);
  // One single pose and a set of two.
  EXPECT_EQ(p.model.pose_count, 3);
  EXPECT_EQ(p.model.poses[2].vertices[9].z, p.model.poses[0].vertices[9].z / 2);
}

TEST(ModelRead, DamagedFilesAreRefused) {
  struct Case {
    const char* what;
    void (*spoil)(MdlModel&);
  };
  const Case cases[] = {
      {"no frames", [](MdlModel& m) { m.frames.clear(); }},
      {"4097 vertices", [](MdlModel& m) { m.vertex_count = 4097; }},
      {"a triangle names vertex 12", [](MdlModel& m) { m.triangles[1][2] = 12; }},
      {"a negative index", [](MdlModel& m) { m.triangles[0][1] = -1; }},
      {"skin width 0", [](MdlModel& m) { m.skin_w = 0; }},
      {"an empty skin set", [](MdlModel& m) {
         m.skins[0].images.clear();
         m.skins[0].set = true;
       }},
      {"an empty frame set", [](MdlModel& m) {
         m.frames[0].poses.clear();
         m.frames[0].set = true;
       }},
      {"more frames than written", [](MdlModel& m) { m.frame_count = 2; }},
  };
  for (const Case& c : cases) {
    MdlModel w = mdl_tetrahedron();
    c.spoil(w);
    Parsed p(w.bytes());
    EXPECT_FALSE(p.ok) << c.what;
    EXPECT_EQ(p.model.skins, nullptr) << c.what;
  }
  // Every cut short of the whole file.
  MdlBytes whole = mdl_tetrahedron().bytes();
  for (size_t cut = 0; cut < whole.size(); cut += 7) {
    MdlBytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    Parsed p(part);
    EXPECT_FALSE(p.ok) << cut;
  }
}

TEST(ModelRead, FlippedBytesNeverReadOutsideTheFile) {
  MdlModel sets = mdl_tetrahedron();
  sets.skins[0].images = {MdlBytes(64, 1), MdlBytes(64, 2)};
  sets.skins[0].set = true;
  sets.frames.push_back({{sets.frames[0].poses[0], sets.frames[0].poses[0]}, true});
  testing::internal::CaptureStderr();
  uint32_t seed = 12345;
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  int accepted = 0;
  for (const MdlBytes& whole : {mdl_tetrahedron().bytes(), sets.bytes()}) {
    for (int round = 0; round < 1500; ++round) {
      MdlBytes b = whole;
      for (int k = 0, flips = 1 + int(next() % 4); k < flips; ++k) b[next() % b.size()] = uint8_t(next());
      // Exact-size buffers, so that a read past the end shows under the sanitizers.
      std::vector<uint8_t> exact(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(next() % (b.size() + 1)));
      Parsed p(exact);
      accepted += p.ok;
      if (p.ok) {
        for (int i = 0; i < p.model.poses[0].triangle_count; ++i)
          for (uint16_t v : p.model.poses[0].triangles[i].index) ASSERT_LT(v, p.model.poses[0].vertex_count);
      }
    }
  }
  testing::internal::GetCapturedStderr();
  EXPECT_GT(accepted, 0);
}

TEST(ModelRead, WildScalesSaturate) {
  MdlModel w = mdl_tetrahedron();
  w.scale[0] = std::numeric_limits<float>::quiet_NaN();
  w.scale[1] = 1e30f;
  w.origin[2] = -std::numeric_limits<float>::infinity();
  Parsed p(w.bytes());
  ASSERT_TRUE(p.ok);
  const ModelVertex& v = p.model.poses[0].vertices[1];  // (24, 0, 0)
  EXPECT_EQ(v.x, 0);
  EXPECT_EQ(p.model.poses[0].vertices[4].y, 0);    // byte 0 x 1e30
  EXPECT_EQ(p.model.poses[0].vertices[7].y, INT32_MAX);  // byte 24 x 1e30
}

TEST(ModelLoad, ReadsThroughTheFileLoaderAndFreesOnFailure) {
  std::string path = testing::TempDir() + "tetra" + std::to_string(getpid()) + ".mdl";
  MdlBytes bytes = mdl_tetrahedron().bytes();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  Model m{};
  ASSERT_EQ(model_load(path.c_str(), &m), &m);
  EXPECT_EQ(m.raw_poses, nullptr);
  EXPECT_EQ(m.pose_count, 1);
  model_free_parts(&m);
  EXPECT_EQ(m.poses, nullptr);
  Model missing{};
  EXPECT_EQ(model_load((path + ".none").c_str(), &missing), nullptr);
}

TEST(ModelSort, DescendingWithIndices) {
  std::vector<std::vector<int32_t>> tables = {
      {5}, {1, 2}, {3, 1, 2}, {4, 4, 4, 4}, {9, -3, 7, 0, 7, 12, -8, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
  for (const auto& table : tables) {
    std::vector<int32_t> keys = table, order(table.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
    model_sort_depth(keys.data(), order.data(), 0, static_cast<int32_t>(keys.size()) - 1);
    EXPECT_TRUE(std::is_sorted(keys.rbegin(), keys.rend()));
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i], table[order[i]]);
  }
}

// ---- Drawing on the level -----------------------------------------------------------------

class ModelView : public SwWorld {
 protected:
  void SetUp() override {
    SwWorld::SetUp();
    build_level();
    obj_texture_init(&texture);
    texture.scale_x = texture.scale_y = 1024;
    texture.flags |= TEX_MULTI | TEX_MODEL;
    texture.frames = &frame;
  }
  void TearDown() override {
    world_held_actor = nullptr;
    model_free_parts(&model);
    SwWorld::TearDown();
  }
  void use(const MdlModel& w) {
    MdlBytes bytes = w.bytes();
    ASSERT_NE(model_parse_file(bytes.data(), bytes.size(), &model), nullptr);
    ASSERT_GT(model_build_frames(&model), 0);
    texture.title_model = &model;
  }
  void show_on_post() {
    post->angle = 0;
    obj_set_texture(post, &texture, 0);
  }
  std::vector<uint8_t> view(Fixed x, Fixed y, Fixed angle) {
    open_screen(320, 200);
    place_player(x, y, 3 * U, angle, a);
    sw_render_frame();
    sw_end_views();
    return std::vector<uint8_t>(plat_plane_pixels(), plat_plane_pixels() + 320 * 200);
  }
  static std::set<uint8_t> colours(const std::vector<uint8_t>& plane) { return {plane.begin(), plane.end()}; }

  Model model{};
  Texture texture{};
  TextureFrame frame{};
};

TEST_F(ModelView, ModelThingGoldenAndBackFaces) {
  use(mdl_tetrahedron());
  show_on_post();
  // The thing takes its sizes from the model: 12 units across, 3 high.
  EXPECT_EQ(post->size_x, 12 * U);
  EXPECT_EQ(post->size_y, 3 * U);
  EXPECT_EQ(post->bitmap, nullptr);
  // From (2, 2, 3) toward the model at (10, 8): the faces toward -x and -y face
  // the eye; the base and the slanted face turn away.
  std::vector<uint8_t> plane = view(2 * U, 2 * U, 650);
  std::set<uint8_t> seen = colours(plane);
  EXPECT_EQ(seen.count(201), 0u);
  EXPECT_EQ(seen.count(202), 1u);
  EXPECT_EQ(seen.count(203), 1u);
  EXPECT_EQ(seen.count(204), 0u);
  EXPECT_TRUE(post->flags & OBJ_VISIBLE);
  expect_golden("model_thing_320", plane, 320, 200);
}

// The pick and the drawer agree to the pixel, edges included, with a solid
// skin and with one whose every other texel is transparent: a transparent
// texel is not touched, as a sprite's transparent pixel is not.
TEST_F(ModelView, PickFollowsTheDrawnModel) {
  use(mdl_tetrahedron());
  show_on_post();
  // The pixels drawn in the skin's colours, each checked against the pick.
  auto drawn_and_touched = [&](const char* skin) {
    std::vector<uint8_t> plane = view(2 * U, 2 * U, 650);
    int hits = 0, drawn = 0, agree = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        uint8_t c = plane[static_cast<size_t>(y) * 320 + x];
        bool on = c == 202 || c == 203;
        int hit = pick_model_hit(post, x * 1024 + 512, y * 1024 + 512);
        drawn += on;
        hits += hit;
        agree += on == (hit != 0);
      }
    EXPECT_GT(drawn, 100) << skin;
    EXPECT_EQ(agree, 320 * 200) << skin;
    EXPECT_EQ(hits, drawn) << skin;
    return plane;
  };
  std::vector<uint8_t> plane = drawn_and_touched("solid skin");
  EXPECT_EQ(pick_model_hit(post, 512, 512), 0);
  // An object without a model is never hit.
  EXPECT_EQ(pick_model_hit(actor, 160 * 1024 + 512, 100 * 1024 + 512), 0);
  // The world pick reaches the model's triangles: the middle of the drawn
  // rows of some drawn column is the model, a pixel beside it is not.
  int column = -1, first = -1, last = -1;
  for (int x = 0; x < 320 && column < 0; ++x) {
    first = last = -1;
    for (int y = 0; y < 200; ++y) {
      uint8_t c = plane[static_cast<size_t>(y) * 320 + x];
      if (c != 202 && c != 203) continue;
      if (first < 0) first = y;
      last = y;
    }
    if (first >= 0 && last - first >= 6) column = x + 3;  // away from the model's edge
  }
  ASSERT_GE(column, 0);
  EXPECT_EQ(pick_world_at(column, (first + last) / 2, 1000 * U), post);
  EXPECT_EQ(*vm_skill_hit_x, 1024);
  EXPECT_NE(pick_world_at(0, 0, 1000 * U), post);

  // A transparent texel is not touched, as a sprite's transparent pixel is not.
  int solid = static_cast<int>(std::count(plane.begin(), plane.end(), 202) + std::count(plane.begin(), plane.end(), 203));
  for (int t = 0; t < 8; ++t)
    for (int s = 0; s < 8; ++s)
      if ((s + t) & 1) model.skins[0].image[t * 8 + s] = 0;
  std::vector<uint8_t> holed = drawn_and_touched("skin with every other texel transparent");
  int shown = static_cast<int>(std::count(holed.begin(), holed.end(), 202) + std::count(holed.begin(), holed.end(), 203));
  EXPECT_LT(shown, solid * 3 / 4) << "the transparent texels show";
}

// A model is touched exactly where it is drawn: a cube 16 units across
// straight ahead, near enough to be drawn far larger than its box at its
// centre's depth, is hit at every drawn pixel of the middle column and of
// the horizon's row, and nowhere beside them.
TEST_F(ModelView, AModelIsTouchedWhereItIsDrawn) {
  release();
  ASSERT_EQ(vm_register_predefined_skills(), 0);
  world_has_map = 1;
  Region* hall = region("hall", 0, 40 * U);
  room({vertex(0, 0), vertex(400 * U, 0), vertex(400 * U, 400 * U), vertex(0, 400 * U)}, hall);
  WorldObject* cube = thing(0, 200 * U, hall, U, U);
  level_link_world();
  use(mdl_cube());
  obj_set_texture(cube, &texture, 0);
  open_screen(640, 480);
  for (Fixed depth : {70 * U, 35 * U}) {
    cube->vertex1->x = 100 * U + depth;
    place_player(100 * U, 200 * U, 8 * U, 0, hall);
    sw_redraw = 1;
    sw_render_frame();
    sw_end_views();
    const uint8_t* plane = plat_plane_pixels();
    int drawn = 0;
    auto expect_touched_where_drawn = [&](int x, int y) {
      bool on = plane[static_cast<size_t>(y) * 640 + x] == 202;
      drawn += on;
      EXPECT_EQ(pick_world_at(x, y, 1000 * U) == cube, on) << "depth " << depth / U << " pixel " << x << "," << y;
    };
    for (int y = 0; y < 480; ++y) expect_touched_where_drawn(320, y);
    for (int x = 0; x < 640; ++x) expect_touched_where_drawn(x, 240);
    EXPECT_GT(drawn, 300) << "depth " << depth / U;
  }
}

// Two panels straight ahead, 40 units away in a hall 400 units across, drawn
// in wire, point and textured mode; where a point of the view lies on them
// comes from a pinhole camera with the view's arc and aspect, its middle on
// the left edge of column width / 2 - 1 and its horizon on the middle row.
// Wire and point models are touched all over their faces, between the lines
// and corners they draw, and not in the gap between the panels or beside
// them; a textured model is not touched where its skin is transparent, and
// the wall behind it is.
TEST_F(ModelView, ModelsAreTouchedOnTheirFacesWhateverTheirMode) {
  release();
  ASSERT_EQ(vm_register_predefined_skills(), 0);
  world_has_map = 1;
  Region* hall = region("hall", 0, 40 * U);
  room({vertex(0, 0), vertex(400 * U, 0), vertex(400 * U, 400 * U), vertex(0, 400 * U)}, hall);
  WorldObject* panels = thing(140 * U, 200 * U, hall, U, U);
  level_link_world();
  use(mdl_panels(true));
  obj_set_texture(panels, &texture, 0);
  panels->map_color = 77;
  constexpr int kW = 640, kH = 480;
  open_screen(kW, kH);
  place_player(100 * U, 200 * U, 8 * U, 0, hall);

  // The pinhole: a map point (x ahead of the eye, y to its left, z up from
  // its floor) to the view pixel it lies in.
  int64_t arc = std::clamp<int64_t>(*vm_skill_player_arc, 409, 2560);
  int64_t tan_half = static_cast<int64_t>(std::tan((arc >> 1) / 1024.0) * 1024);
  int64_t vert = ((4 * tan_half * *vm_skill_aspect + 512) >> 10) / 3;
  double tan_across = tan_half / 1024.0, tan_up = std::max<int64_t>(vert, 10) / 2048.0;
  auto pixel_of = [&](double ahead, double left, double up) {
    double col = kW / 2 - 1 - left / ahead / tan_across * (kW / 2);
    double row = kH / 2 - (up - 8) / ahead / tan_up * (kH / 2);
    return std::pair<int, int>{static_cast<int>(std::floor(col)), static_cast<int>(std::floor(row))};
  };
  // Points on the panels: u across a panel from its right edge, v up it; the
  // panels stand 40 ahead, from 2 to 8 units right and left of the eye.
  struct Point {
    const char* where;
    double left, up;
    bool on_opaque, on_see_through;
  };
  std::vector<Point> points;
  for (double u : {0.15, 0.5, 0.85})
    for (double v : {0.1, 0.5, 0.9}) {
      points.push_back({"on the opaque panel", -8 + 6 * u, 16 * v, true, false});
      points.push_back({"on the see-through panel", 2 + 6 * u, 16 * v, false, true});
    }
  points.push_back({"in the gap", 0, 8, false, false});
  points.push_back({"in the gap, low", 0.5, 2, false, false});
  points.push_back({"right of the panels", -9.5, 8, false, false});
  points.push_back({"left of the panels", 9.5, 8, false, false});
  points.push_back({"above the panels", -5, 17.5, false, false});

  struct Mode {
    const char* name;
    uint32_t flag;
  };
  for (const Mode& mode : {Mode{"wire", TEX_WIRE}, Mode{"point", TEX_CLUSTER}, Mode{"textured", 0}}) {
    texture.flags = (texture.flags & ~(TEX_WIRE | TEX_CLUSTER)) | mode.flag;
    sw_redraw = 1;
    sw_render_frame();
    sw_end_views();
    const uint8_t* plane = plat_plane_pixels();
    for (const Point& p : points) {
      auto [x, y] = pixel_of(40, p.left, p.up);
      bool touched = p.on_opaque || (p.on_see_through && mode.flag != 0);
      WorldObject* hit = pick_world_at(x, y, 1000 * U);
      EXPECT_EQ(hit == panels, touched) << mode.name << ", " << p.where << " at " << x << "," << y << " (pixel "
                                        << int(plane[static_cast<size_t>(y) * kW + x]) << ")";
      // Beside the model, and past a transparent texel, the pick goes on to
      // the hall's far wall or floor.
      if (!touched) {
        EXPECT_TRUE(hit || pick_hit_region) << mode.name << ", " << p.where;
      }
    }
  }
}

TEST_F(ModelView, WireAndPointModesUseTheMapColour) {
  use(mdl_tetrahedron());
  post->map_color = 77;
  struct Mode {
    uint32_t flag;
    int least, most;
  };
  for (const Mode& mode : {Mode{TEX_WIRE, 40, 4000}, Mode{TEX_CLUSTER, 3, 9}}) {
    texture.flags = (texture.flags & ~(TEX_WIRE | TEX_CLUSTER)) | mode.flag;
    show_on_post();
    std::vector<uint8_t> plane = view(2 * U, 2 * U, 650);
    std::set<uint8_t> seen = colours(plane);
    for (uint8_t skin : {201, 202, 203, 204}) EXPECT_EQ(seen.count(skin), 0u) << mode.flag;
    int count = static_cast<int>(std::count(plane.begin(), plane.end(), 77));
    EXPECT_GE(count, mode.least) << mode.flag;
    EXPECT_LE(count, mode.most) << mode.flag;
  }
}

TEST_F(ModelView, PoseChoiceAndScaleZero) {
  MdlModel w = mdl_tetrahedron();
  MdlPose flat = w.frames[0].poses[0];
  w.frames.push_back({{flat, flat}, true});
  use(w);
  show_on_post();
  struct Case {
    Fixed cycle;
    int32_t frame;
    int32_t pose;
  };
  // (CYCLE >> 10) + FRAME - 2, kept inside the poses.
  for (const Case& c : {Case{1024, 1, 0}, Case{0, 1, 0}, Case{2048, 1, 1}, Case{3072, 2, 2}, Case{9 * 1024, 4, 2}}) {
    post->cycle = c.cycle;
    texture.sides = c.frame;
    EXPECT_EQ(model_pose_of(post), c.pose) << c.cycle << " " << c.frame;
  }
  texture.sides = 1;
  post->cycle = 1024;
  texture.scale_x = 0;
  std::vector<uint8_t> plane = view(2 * U, 2 * U, 650);
  EXPECT_EQ(colours(plane).count(203), 0u);
  EXPECT_EQ(pick_model_hit(post, 160 * 1024 + 512, 100 * 1024 + 512), 0);
}

TEST_F(ModelView, AtMost2048TrianglesOfAPose) {
  // 3000 triangles: the first 2048 are slivers, the rest one big face in front.
  MdlModel w = mdl_tetrahedron();
  MdlPose& p = w.frames[0].poses[0];
  std::array<int, 3> centre{6, 6, 6};
  mdl_add_face(w, p, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, centre, 0);
  mdl_add_face(w, p, {0, 0, 0, 0}, {0, 0, 30, 0}, {0, 30, 0, 0}, centre, 3);
  const std::array<int32_t, 4> sliver = w.triangles[4], big = w.triangles[5];
  w.triangles.resize(4);
  while (w.triangles.size() < 2048) w.triangles.push_back(sliver);
  while (w.triangles.size() < 3000) w.triangles.push_back(big);
  use(w);
  show_on_post();
  std::vector<uint8_t> plane = view(2 * U, 8 * U, 0);
  // Colour 204 would only come from the big face: the slanted one turns away.
  std::set<uint8_t> seen = colours(plane);
  EXPECT_EQ(seen.count(203), 1u);
  EXPECT_EQ(seen.count(204), 0u);
}

TEST_F(ModelView, PlayerModelGolden) {
  use(mdl_tetrahedron());
  actor->target_mode = 3;
  actor->target_x = 0;
  actor->target_y = 5 * U;
  actor->height = 0;
  actor->angle = 3216;  // turned toward the eye
  obj_set_texture(actor, &texture, 0);
  world_held_actor = actor;  // what the world tick makes of TARGET HOLD
  EXPECT_EQ(model_held_actor(), actor);
  std::vector<uint8_t> plane = view(2 * U, 8 * U, 0);
  std::set<uint8_t> seen = colours(plane);
  EXPECT_TRUE(seen.count(202) || seen.count(203) || seen.count(204));
  EXPECT_EQ(sw_setup.horizon, (512 - 0) * 200);  // restored after the overlay
  expect_golden("player_model_320", plane, 320, 200);
}

}  // namespace
