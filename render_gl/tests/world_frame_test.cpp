// The OpenGL world pass: batch order, letterbox, camera, the world key and
// its texture pre-upload, the drawn runs and the SSAO targets.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/options.h"
#include "render_gl/mesh.h"
#include "render_gl/tests/gl_fixture.h"
#include "render_gl/texture.h"
#include "render_gl/world_frame.h"
#include "render_gl/world_mesh.h"
#include "render_sw/model.h"
#include "render_sw/sw.h"
#include "script/base/records.h"
#include "world/records/world.h"

namespace {

// A batch of six vertices, one quad, with the fields in the order the cases below vary them. The
// defaults leave key, offset and layer at 0, so a case spells out just what it is about.
GlBatch batch(uint32_t texture, int64_t first, int32_t kind, float key = 0, int32_t offset = 0, int32_t layer = 0) {
  return GlBatch{texture, first, 6, kind, key, offset, layer};
}

// Each pair is compared in both directions, since a sort needs an order that reverses when its
// arguments do; for equal batches both results must be 0.
TEST(GlBatchOrder, LayerThenKindThenDepthOrTexture) {
  struct Case {
    const char* what;
    GlBatch a, b;
    int expected;  // sign of compare(a, b)
  };
  // The fields that should not decide are set to pull the other way. In the first case a has the
  // higher kind and the higher first vertex, yet its layer 0 against layer 1 must win.
  const Case cases[] = {
      {"lower layer first, whatever the kind", batch(0, 9, 2, 1.0f), batch(0, 0, 0, 0, 0, 1), -1},
      {"opaque before light map", batch(9, 9, 0), batch(1, 0, 1), -1},
      {"light map before translucent", batch(0, 9, 1, 1.0f), batch(0, 0, 2, 99.0f), -1},
      {"blended: far before near", batch(0, 9, 2, 50.0f), batch(0, 0, 2, 4.0f), -1},
      {"blended: near after far", batch(0, 0, 1, 4.0f), batch(0, 9, 1, 50.0f), 1},
      {"blended, equal depth: lower first vertex", batch(7, 3, 2, 5.0f), batch(1, 8, 2, 5.0f), -1},
      {"blended: texture does not count", batch(1, 3, 2, 5.0f), batch(7, 3, 2, 5.0f), 0},
      {"blended: a key that is no number counts as farthest", batch(0, 9, 2, NAN), batch(0, 0, 2, 1e30f), -1},
      {"opaque: lower texture first", batch(2, 9, 0), batch(3, 0, 0), -1},
      {"opaque: texture as unsigned, the sky last", batch(GL_SKY_BATCH, 0, 0), batch(5, 9, 0), 1},
      {"opaque: depth does not count", batch(2, 0, 0, 1.0f), batch(2, 0, 0, 9.0f), 0},
      {"opaque, same texture: without offset first", batch(2, 0, 0, 0, 1), batch(2, 9, 0, 0, 0), 1},
      {"opaque, same texture and offset: lower first vertex", batch(2, 12, 0), batch(2, 6, 0), 1},
  };
  for (const Case& c : cases) {
    // Only the sign counts: (r > 0) - (r < 0) turns a result such as 37 into 1 and -5 into -1.
    int r = gl_compare_batches(&c.a, &c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.expected) << c.what;
    int back = gl_compare_batches(&c.b, &c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.expected) << c.what << " (reversed)";
  }
}

// The picture is the largest rectangle of the plane's shape centred in the window. For 1920 x 1080
// the height limits it: 1080 * 640 / 400 = 1728 wide, which leaves (1920 - 1728) / 2 = 96 at the
// left.
TEST(GlLetterbox, PlaneAspectAndViewRectangle) {
  struct Case {
    int32_t window_w, window_h, plane_w, plane_h;
    int32_t view[4];     // plane pixels, y from the top
    int32_t picture[4];  // window pixels, y from the bottom
    int32_t placed[4];
  };
  // In the last case the view's lower edge is 480 - 20 - 200 = 260 plane rows above the bottom.
  // That gives 260 * 750 / 480 = 406 window rows, and with the bar of 125 the placed y is 531. The
  // width 300 * 1000 / 640 = 468.75 is cut to 468.
  const Case cases[] = {
      // 320 x 200 shows as 640 x 400: pillars in a wide window, bars in a tall one.
      {1920, 1080, 320, 200, {0, 0, 320, 200}, {96, 0, 1728, 1080}, {96, 0, 1728, 1080}},
      {1280, 1024, 320, 200, {0, 0, 320, 200}, {0, 112, 1280, 800}, {0, 112, 1280, 800}},
      // A view in the upper left quarter lands at the top of the picture.
      {1280, 1024, 320, 200, {0, 0, 160, 100}, {0, 112, 1280, 800}, {0, 512, 640, 400}},
      // A large plane counts as it is; truncating divisions.
      {1000, 1000, 640, 480, {10, 20, 300, 200}, {0, 125, 1000, 750}, {15, 531, 468, 312}},
  };
  for (const Case& c : cases) {
    int32_t picture[4], placed[4];
    gl_letterbox_rect(c.window_w, c.window_h, c.plane_w, c.plane_h, picture);
    EXPECT_EQ(std::vector<int32_t>(picture, picture + 4), std::vector<int32_t>(c.picture, c.picture + 4))
        << c.window_w << "x" << c.window_h;
    // The picture just computed is the input here, so a wrong letterbox would fail this step too.
    // ASSERT stops before placed is read if nothing was written to it.
    ASSERT_EQ(gl_view_in_picture(picture, c.plane_w, c.plane_h, c.view, placed), 1);
    EXPECT_EQ(std::vector<int32_t>(placed, placed + 4), std::vector<int32_t>(c.placed, c.placed + 4))
        << c.window_w << "x" << c.window_h;
  }
  // One plane pixel of 320 in a picture 10 wide gives 10 / 320 = 0 window pixels, which must be
  // reported as no rectangle.
  const int32_t picture[4] = {0, 0, 10, 10}, tiny[4] = {0, 0, 1, 1};
  int32_t placed[4];
  EXPECT_EQ(gl_view_in_picture(picture, 320, 200, tiny, placed), 0) << "a view that rounds to nothing";
  // A plane without width has no scale, so the result must be 0 rather than a division by zero.
  EXPECT_EQ(gl_view_in_picture(picture, 0, 200, tiny, placed), 0);
}

// The software camera looking along +x from the origin, level.
void set_level_camera() {
  // sw_setup is global and shared with the renderer, so each field a test may have changed is set
  // again here. The cosine 1024 with sine 0 is the direction +x, and a slope of 0 switches the
  // fall-off with distance off, so tints come out undimmed.
  sw_setup.cam_x = sw_setup.cam_y = sw_setup.eye_z = 0;
  sw_setup.cos = 1024;
  sw_setup.sin = 0;
  sw_setup.cam_tilt = 0;
  sw_setup.tan_half_arc = 1024;  // 45 degrees each side
  sw_setup.vert_tan = 1280;      // 0.625: the height of a 16 : 10 view
  sw_setup.light.slope = 0;
  sw_setup.light.near = 0;
}

TEST(GlCameraMatrices, ProjectionAndViewPlaceTheViewRectangle) {
  set_level_camera();
  // A map that leaves the view filling the whole viewport, so the matrix entries checked below are
  // those of the plain projection.
  const float identity[6] = {1, 1, 0, 0, 1, 1};
  std::memcpy(gl_ndc_map, identity, sizeof identity);
  float mvp[16], proj[16];
  gl_camera_matrices(mvp, proj);
  // For a projection of this form the two entries fix the clip planes: -0.04 / (-1.0000049 - 1)
  // gives a near plane of 0.02, and the tiny excess over 1 puts the far plane some 8000 units
  // away.
  EXPECT_NEAR(proj[10], -1.0000049f, 1e-7f);
  EXPECT_NEAR(proj[14], -0.0400001f, 1e-7f);
  EXPECT_FLOAT_EQ(proj[11], -1.0f);
  EXPECT_FLOAT_EQ(proj[0], 1.0f);
  // The reciprocal of the vertical tangent: 1 / 0.625 = 1.6.
  EXPECT_FLOAT_EQ(proj[5], 1.6f);

  // Multiplies by the matrix in column-major order, mvp[12..14] being the translation, and divides
  // by w. The points must lie in front of the camera, as w is not checked.
  auto project = [&](float x, float y, float z, float out[2]) {
    float clip[4];
    for (int r = 0; r < 4; ++r) clip[r] = mvp[r] * x + mvp[4 + r] * y + mvp[8 + r] * z + mvp[12 + r];
    out[0] = clip[0] / clip[3];
    out[1] = clip[1] / clip[3];
  };
  // The edges of the view: 45 degrees to the right, 0.625 up.
  float p[2];
  // With the camera looking along +x, right is -y. A point 10 ahead and 10 to the right has the
  // ratio 1, the tangent of 45 degrees, and so lands on the edge; 6.25 / 10 = 0.625 does the same
  // upwards.
  project(10, -10, 0, p);
  EXPECT_NEAR(p[0], 1.0f, 1e-5f);
  project(10, 0, 6.25f, p);
  EXPECT_NEAR(p[1], 1.0f, 1e-5f);

  // The view in the right half of the viewport: the same point lands on its edge.
  const int32_t view[4] = {50, 0, 50, 100}, viewport[4] = {0, 0, 100, 100};
  // The view covers window columns 50 to 100 of 100, so a horizontal position p becomes p * 0.5 +
  // 0.5: the left edge -1 goes to 0 and the centre 0 to 0.5.
  gl_rect_ndc_map(view, viewport, gl_ndc_map);
  // The projection alone is not needed here; the second argument may be null.
  gl_camera_matrices(mvp, nullptr);
  project(10, 10, 0, p);
  EXPECT_NEAR(p[0], 0.0f, 1e-5f) << "the view's left edge is the viewport's centre";
  project(10, 0, 0, p);
  EXPECT_NEAR(p[0], 0.5f, 1e-5f);

  // Tilting down turns the forward vector below the horizon.
  sw_setup.cam_tilt = 512;
  // The previous step left the half-width map in the global, which would otherwise carry over into
  // this check.
  std::memcpy(gl_ndc_map, identity, sizeof identity);
  gl_camera_matrices(mvp, proj);
  project(10, 0, 0, p);
  EXPECT_GT(p[1], 0.0f) << "a point level with the eye rises in the picture";
  // The camera is global state, so the tilt is taken back.
  sw_setup.cam_tilt = 0;
}

// Untextured quads drawn by hand, standing across the view at distance x.
struct HandMesh {
  // A quad reaches from -half to half both sideways and upwards. With half 1000 at distance 10 it
  // covers far more than the view, so any pixel of the view can be sampled. The texture comes last
  // with a default, so that most quads need not name one.
  struct Quad {
    float x, half, tint[3];
    int32_t kind, layer;
    uint32_t texture = 0;
  };
  std::vector<Quad> quads;
};
// The builder is a plain function without an argument, so the tests hand it their quads through
// this global.
HandMesh hand_mesh;

// Stands in for the real world builder: it fills gl_state.vertices and gl_batches and returns the
// number of vertices, 0 for nothing to draw. Quads are added in list order, and sorting is left to
// the pass under test.
int64_t build_hand_mesh() {
  // The batches of the previous frame are dropped first, or they would be drawn again with this
  // frame's vertices.
  gl_batch_count = 0;
  int64_t n = 0;
  for (const HandMesh::Quad& q : hand_mesh.quads) {
    // Room is reserved before gl_state.vertices is used, as the six vertices are written straight
    // into that array. Without room the whole mesh is given up.
    if (!gl_reserve_quad(n)) return 0;
    const float shade[2] = {0, 0};
    gl_emit_quad(gl_state.vertices + n, q.tint, shade, q.x, q.half, q.x, -q.half, -q.half, q.half, -q.half,
                 q.half, 0, 0, 0, 0, 0, 0);
    gl_add_batch(q.texture, n, 6, q.kind);
    // gl_add_batch takes no layer, so it is written into the batch at the end of the list straight
    // after the call.
    gl_batches[gl_batch_count - 1].layer = q.layer;
    n += 6;
  }
  return n;
}

// Runs the whole world pass in a real window with hand-made quads. SetUp saves the global view and
// world lists and replaces them by a known state; TearDown puts them back, so tests can point
// those globals at their own local objects.
class GlWorldPass : public GlWindowTest {
 protected:
  void SetUp() override {
    GlWindowTest::SetUp();
    // The base class skips where it cannot run. Googletest still calls TearDown then, and saved_
    // being false keeps it from writing the empty saved values over the globals.
    if (IsSkipped()) return;
    saved_ = true;
    saved_view_ = sw_view;
    saved_screen_ = sw_screen;
    saved_regions_ = world_regions;
    saved_bmaps_ = world_bmaps;
    saved_textures_ = world_textures;
    start();
    sw_screen = {};
    // The view sits in the middle of a 320 x 200 plane: 80 + 160 + 80 columns and 50 + 100 + 50
    // rows.
    sw_screen.view_x = 80;
    sw_screen.view_y = 50;
    sw_screen.view_width = sw_screen.width = 160;
    sw_screen.view_height = sw_screen.height = 100;
    sw_view = &sw_screen;
    set_level_camera();
    // With the world lists empty the pass has no regions or textures of its own, and a test adds
    // just the list it needs.
    world_regions = nullptr;
    world_bmaps = nullptr;
    world_textures = nullptr;
    // hand_mesh outlives a test, so quads left by the one before are removed.
    hand_mesh.quads.clear();
    gl_set_world_builder(build_hand_mesh);
  }
  void TearDown() override {
    // The builder is taken out first, so that later tests do not build from hand_mesh.
    gl_set_world_builder(nullptr);
    // These frames end before the compositor, which would clear the mark
    // that the world was drawn: a later frame without the world pass would
    // be composited over a world that was never drawn.
    gl_world_drawn = 0;
    // Options are global as well. They are reset here because a failed ASSERT or a skip may leave
    // a test before its own reset.
    opt.ssao = opt.widescreen = 0;
    if (saved_) {
      // Some tests leave these pointing at objects on their own stack, which are gone by now.
      sw_view = saved_view_;
      sw_screen = saved_screen_;
      world_regions = saved_regions_;
      world_bmaps = saved_bmaps_;
      world_textures = saved_textures_;
    }
    GlWindowTest::TearDown();
  }
  // The window after the pass, RGBA, bottom row first.
  std::vector<uint8_t> frame() {
    // One full pass, then a read of all 640 x 480 pixels; the coordinates in the tests hold for
    // that window size.
    gl_draw_world();
    std::vector<uint8_t> rgba(640 * 480 * 4);
    read_pixels(0, 0, 640, 480, rgba.data());
    return rgba;
  }
  // Four bytes per pixel and 640 pixels per row, counted from the bottom: (5, 5) starts at byte (5
  // * 640 + 5) * 4 = 12820.
  static const uint8_t* at(const std::vector<uint8_t>& rgba, int x, int y) { return &rgba[(size_t(y) * 640 + x) * 4]; }
  // As text, a mismatch prints both colours in full. Alpha is left out and must be checked by
  // itself.
  static std::string colour(const uint8_t* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%d %d %d", p[0], p[1], p[2]);
    return text;
  }

  bool saved_ = false;
  ScreenView* saved_view_ = nullptr;
  ScreenView saved_screen_ = {};
  Region* saved_regions_ = nullptr;
  Bitmap* saved_bmaps_ = nullptr;
  Texture* saved_textures_ = nullptr;
};

// 320 x 200 in 640 x 480: the picture is 640 x 400 at y 40; the view
// (80, 50, 160 x 100) is the window's (160, 140, 320 x 200).
TEST_F(GlWorldPass, ViewportLetterboxAndWidescreen) {
  int32_t x, y, w, h;
  // The picture is the plane at twice its size. The view's x is 80 * 2 = 160, and its lower edge
  // is 200 - 50 - 100 = 50 rows above the plane's bottom, so y is 40 + 50 * 2 = 140.
  ASSERT_EQ(gl_view_rect_letterboxed(&x, &y, &w, &h), 1);
  EXPECT_EQ(std::vector<int32_t>({x, y, w, h}), std::vector<int32_t>({160, 140, 320, 200}));

  hand_mesh.quads.push_back({10, 1000, {1, 0, 0}, 0, 0});
  // The quad is wider than the view, so wherever red ends, the viewport and not the geometry has
  // ended it.
  std::vector<uint8_t> rgba = frame();
  EXPECT_EQ(gl_world_drawn, 1);
  EXPECT_EQ(colour(at(rgba, 320, 240)), "255 0 0") << "inside the view";
  // The samples sit a few pixels to either side of the edges x = 160 and y = 140 + 200 = 340, so
  // an error of more than about five pixels shows.
  EXPECT_EQ(colour(at(rgba, 165, 145)), "255 0 0") << "just inside its corner";
  EXPECT_EQ(colour(at(rgba, 155, 240)), "0 0 0") << "left of the view";
  EXPECT_EQ(colour(at(rgba, 320, 345)), "0 0 0") << "above the view";
  EXPECT_EQ(colour(at(rgba, 5, 5)), "0 0 0") << "the letterbox bar";
  EXPECT_NEAR(gl_proj[10], -1.0000049f, 1e-7f);
  EXPECT_NEAR(gl_proj[14], -0.0400001f, 1e-7f);

  opt.widescreen = 1;
  rgba = frame();
  EXPECT_EQ(colour(at(rgba, 155, 240)), "255 0 0") << "-WS: the world continues beyond the view";
  // The same pixel was part of the black bar before; the wide viewport now reaches the window's
  // corner.
  EXPECT_EQ(colour(at(rgba, 5, 5)), "255 0 0");
  // The view's content keeps its scale and centre: a narrow quad spans the
  // same window columns with and without -WS.
  hand_mesh.quads = {{10, 2.0f, {0, 1, 0}, 0, 0}};  // 0.2 of the half width: 32 pixels each side
  rgba = frame();
  // The view's centre is column 160 + 160 = 320. An edge at 32 pixels lies between the samples at
  // 28 and 36, which fixes the scale to within four pixels.
  EXPECT_EQ(colour(at(rgba, 320 + 28, 240)), "0 255 0");
  EXPECT_EQ(colour(at(rgba, 320 + 36, 240)), "0 0 0");
  // The same two samples without the option must agree, or switching it would zoom the world.
  opt.widescreen = 0;
  rgba = frame();
  EXPECT_EQ(colour(at(rgba, 320 + 28, 240)), "0 255 0");
  EXPECT_EQ(colour(at(rgba, 320 + 36, 240)), "0 0 0");
}

TEST_F(GlWorldPass, BlendedAfterOpaqueAndTheOverlayLayerOverAll) {
  // Listed near translucent first: the sort draws the opaque wall behind it first.
  hand_mesh.quads = {{5, 1000, {1, 0, 0}, 2, 0}, {10, 1000, {1, 1, 1}, 0, 0}};
  std::vector<uint8_t> rgba = frame();
  // Red over white at equal parts gives 255 in red and 255 / 2 = 127.5 in the others; the
  // tolerance of 2 allows for rounding. In list order the near quad would have been blended with
  // black instead.
  const uint8_t* p = at(rgba, 320, 240);
  EXPECT_EQ(p[0], 255);
  EXPECT_NEAR(p[1], 128, 2) << "half of the white behind shows through";
  EXPECT_NEAR(p[2], 128, 2);

  // The overlay layer lies farther than the wall and is still drawn over it.
  hand_mesh.quads = {{20, 1000, {0, 0, 1}, 0, 1}, {10, 1000, {1, 1, 1}, 0, 0}};
  rgba = frame();
  // Against the wall's depth of 10 the quad at 20 would lose, so pure blue shows that the layer
  // and not the distance decided.
  EXPECT_EQ(colour(at(rgba, 320, 240)), "0 0 255");
}

TEST_F(GlWorldPass, NothingToDrawLeavesTheWindowBlack) {
  struct Case {
    const char* what;
    bool with_view;
  };
  // In the first case the builder has no quads and returns 0. In the second there is no view to
  // place at all. Both must still finish the frame properly.
  for (const Case c : {Case{"an empty batch list", true}, Case{"no view", false}}) {
    sw_view = c.with_view ? &sw_screen : nullptr;
    auto clear_red = reinterpret_cast<void(APIENTRY*)(GLfloat, GLfloat, GLfloat, GLfloat)>(
        SDL_GL_GetProcAddress("glClearColor"));
    // The window is filled with red through the driver's own functions first, so black afterwards
    // proves that the pass itself cleared it.
    clear_red(1, 0, 0, 1);
    reinterpret_cast<void(APIENTRY*)(GLbitfield)>(SDL_GL_GetProcAddress("glClear"))(GL_COLOR_BUFFER_BIT);
    // Reset so that the value 1 below can come from this pass alone.
    gl_world_drawn = 0;
    std::vector<uint8_t> rgba = frame();
    EXPECT_EQ(gl_world_drawn, 1) << c.what;
    EXPECT_EQ(colour(at(rgba, 320, 240)), "0 0 0") << c.what;
    // The cleared pixels must be opaque as well, which the text form of the colour does not show.
    EXPECT_EQ(at(rgba, 320, 240)[3], 255) << c.what;
  }
}

TEST_F(GlWorldPass, WorldKeyLogsItsReasonAndPreUploads) {
  // The two regions stay empty; what the key takes from them is their address.
  Region first = {}, second = {};
  uint8_t pixels[4] = {1, 2, 3, 4};
  Bitmap stone = {};
  stone.name = "STONE";
  stone.width = stone.height = 2;
  stone.pixels = pixels;
  // The bitmap without pixels comes first in the list, so the walk has to step over it to reach
  // the stone.
  Bitmap empty = {};  // no pixels: not uploaded
  empty.next = &stone;
  world_bmaps = &empty;
  world_regions = &first;
  char first_at[32], second_at[32];
  // How %p prints an address differs between C libraries, above all for null, so the expected text
  // is made with the same conversion.
  std::snprintf(first_at, sizeof first_at, "%p", static_cast<void*>(&first));
  std::snprintf(second_at, sizeof second_at, "%p", static_cast<void*>(&second));
  char nothing[32];
  std::snprintf(nothing, sizeof nothing, "%p", static_cast<void*>(nullptr));
  // Captures what a single pass writes to stderr, so each expectation below covers that pass and
  // nothing before it.
  auto pass = [] {
    testing::internal::CaptureStderr();
    gl_draw_world();
    return testing::internal::GetCapturedStderr();
  };

  // Before the first pass there is no known world, hence the null address on the left and the
  // dropped cache as the reason.
  EXPECT_EQ(pass(), std::string("dravo: world key ") + nothing + " -> " + first_at +
                        " (cache was dropped)\ndravo: 1 textures pre-uploaded\n");
  EXPECT_EQ(gl_texture_count, 1);
  // From here on an upload outside the pre-upload counts as late and is logged by
  // gl_texture_for_bitmap.
  EXPECT_EQ(gl_late_uploads, 1);
  // An unchanged key must neither log nor upload again, as the pass runs every frame.
  EXPECT_EQ(pass(), "") << "the same world";

  // A second level whose region list sits at the same address.
  ++world_generation;
  // Both addresses are equal here; the raised generation is what tells the two worlds apart.
  EXPECT_EQ(pass(), std::string("dravo: world key ") + first_at + " -> " + first_at +
                        " (world was freed)\ndravo: 1 textures pre-uploaded\n");
  world_regions = &second;
  EXPECT_EQ(pass(), std::string("dravo: world key ") + first_at + " -> " + second_at +
                        " (region list moved)\ndravo: 1 textures pre-uploaded\n");
  // After a clear the old key no longer counts, so the left side is null again although the region
  // list has not moved.
  gl_texture_cache_clear();
  world_bmaps = nullptr;
  EXPECT_EQ(pass(), std::string("dravo: world key ") + nothing + " -> " + second_at + " (cache was dropped)\n")
      << "nothing to pre-upload, nothing counted";
}

TEST_F(GlWorldPass, SsaoTargetsFollowTheWindow) {
  opt.ssao = 1;
  hand_mesh.quads.push_back({10, 1000, {1, 1, 1}, 0, 0});
  std::vector<uint8_t> rgba = frame();
  EXPECT_FALSE(gl_test_logged("dravo: -SSAO off"));
  // The targets take the window's size, 640 x 480, and not that of the view; occlusion is worked
  // out at half of it, 320 x 240.
  EXPECT_EQ(gl_ssao.width, 640);
  EXPECT_EQ(gl_ssao.half_width, 320);
  EXPECT_EQ(gl_ssao.half_height, 240);
  // Asks the driver for the size of the texture itself, so the fields and the real storage are
  // both checked.
  EXPECT_EQ(level_param(gl_ssao.ao_tex, 0, GL_TEXTURE_WIDTH), 320);
  EXPECT_EQ(tex_param(gl_ssao.blur_tex, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  EXPECT_EQ(tex_param(gl_ssao.scene_depth, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
  // The viewport kept for the SSAO passes is still the letterboxed view, 320 wide.
  EXPECT_EQ(gl_ssao.viewport[2], 320);
  EXPECT_EQ(at(rgba, 320, 240)[0], at(rgba, 320, 240)[1]) << "the composite shows the scene";
  // The wall is white, but occlusion may darken it, so the test asks for a grey that is clearly
  // not black.
  EXPECT_GT(at(rgba, 320, 240)[0], 100);
  EXPECT_EQ(colour(at(rgba, 5, 5)), "0 0 0");

  // Half of one pixel would be 0, and a texture without size cannot be a target, so the half sizes
  // must stay at 1.
  SDL_SetWindowSize(window_, 1, 1);
  // The resize is a request to the window system; this waits for it before the size is read.
  SDL_SyncWindow(window_);
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(window_, &w, &h);
  // Some drivers enforce a minimum window size. The one-pixel case cannot be reached there, so the
  // rest is skipped rather than failed.
  if (w != 1 || h != 1) GTEST_SKIP() << "the video driver keeps a " << w << "x" << h << " window";
  gl_draw_world();
  EXPECT_EQ(gl_ssao.half_width, 1);
  EXPECT_EQ(gl_ssao.half_height, 1);
  EXPECT_EQ(level_param(gl_ssao.ao_tex, 0, GL_TEXTURE_WIDTH), 1);
  EXPECT_EQ(level_param(gl_ssao.blur_tex, 0, GL_TEXTURE_HEIGHT), 1);
}

TEST_F(GlWorldPass, PreUploadTakesSkinsAndFlicFramesAndFollowsTheFlic) {
  Region region = {};
  world_regions = &region;
  uint8_t stone_pixels[4] = {1, 2, 3, 4};
  Bitmap stone = {};
  stone.width = stone.height = 2;
  stone.pixels = stone_pixels;
  world_bmaps = &stone;
  // A skin of 2 x 1 texels that is not in the bitmap list, so it can reach the cache only through
  // the model texture.
  uint8_t skin_image[2] = {7, 8};
  ModelSkin skin = {};
  skin.image = skin_image;
  Model model = {};
  model.header.skin_count = 1;
  model.header.skin_width = 2;
  model.header.skin_height = 1;
  model.skins = &skin;
  uint8_t flic_pixels[4] = {10, 11, 12, 13};
  FlicTexture player = {};
  player.bitmap.width = player.bitmap.height = 2;
  player.bitmap.pixels = flic_pixels;
  player.frame_number = 0;
  Texture flic = {}, shape = {};
  flic.flags = TEX_FLIC;
  flic.title_flic = &player;
  shape.flags = TEX_MODEL;
  shape.title_model = &model;
  shape.next = &flic;
  // The list runs from the shape to the flic, so the cache fills in the order stone, skin, flic,
  // and the flic's entry is number 2.
  world_textures = &shape;
  opt.mipmaps = 1;

  testing::internal::CaptureStderr();
  gl_draw_world();
  std::string said = testing::internal::GetCapturedStderr();
  // Switched off before the first check, so a failed ASSERT cannot leave it on for other tests.
  opt.mipmaps = 0;
  EXPECT_NE(said.find("dravo: 3 textures pre-uploaded\n"), std::string::npos) << said;
  EXPECT_EQ(gl_mips_ready, 1);
  ASSERT_EQ(gl_texture_count, 3);
  EXPECT_NE(gl_texture_cache[0].index_pyramid, 0u) << "-MIPMAPS: the bitmaps' pyramids come with them";
  // A reference into the cache array, which may move when it grows. It holds here because the
  // passes below add no entry.
  GlTexture& entry = gl_texture_cache[2];
  ASSERT_EQ(entry.pixels, flic_pixels);
  EXPECT_EQ(entry.change_counter, 0);
  // Reads level 0 back from the driver as raw palette indices, so the test sees what was really
  // uploaded.
  auto texels = [&] {
    uint8_t out[4] = {};
    get_tex_image(entry.texture, 0, GL_RED_INTEGER, GL_UNSIGNED_BYTE, out);
    return std::vector<uint8_t>(out, out + 4);
  };

  // The next frame of the FLIC goes up at the next pass; the same frame does not.
  const uint8_t next[4] = {20, 21, 22, 23};
  // The player reuses one buffer for its frames, so the address stays the same and the frame
  // number is the sign of a change.
  std::memcpy(flic_pixels, next, 4);
  player.frame_number = 1;
  gl_draw_world();
  EXPECT_EQ(texels(), std::vector<uint8_t>(next, next + 4));
  EXPECT_EQ(entry.change_counter, 1);
  // Changed bytes under an unchanged frame number must not be uploaded: the texture keeps 20 where
  // the buffer now holds 99.
  flic_pixels[0] = 99;
  gl_draw_world();
  EXPECT_EQ(texels()[0], 20);
}

TEST_F(GlWorldPass, ShadeUniformFollowsTheSoftwareFallOff) {
  hand_mesh.quads.push_back({10, 1000, {1, 1, 1}, 0, 0});
  sw_setup.light.slope = 2048;
  sw_setup.light.near = 4 * 1048576;
  gl_draw_world();
  // Half the view's 100 rows over the vertical tangent 0.625: a focal length of 80 rows.
  float shade[2] = {};
  using GetUniformfv = void(APIENTRY*)(GLuint, GLint, GLfloat*);
  reinterpret_cast<GetUniformfv>(SDL_GL_GetProcAddress("glGetUniformfv"))(gl_state.gl_prog_world,
                                                                          gl_state.u_shade, shade);
  // The slope 2048 is 2 in units of 1024, and 2 * 80 = 160. The near limit is 4 in units of
  // 1048576, and 80 / 4 = 20.
  EXPECT_FLOAT_EQ(shade[0], 160.0f);
  EXPECT_FLOAT_EQ(shade[1], 20.0f);
  sw_setup.light.near = 0;
  gl_draw_world();
  reinterpret_cast<GetUniformfv>(SDL_GL_GetProcAddress("glGetUniformfv"))(gl_state.gl_prog_world,
                                                                          gl_state.u_shade, shade);
  // A near limit of 0 means none and must give 0, not a division by zero.
  EXPECT_FLOAT_EQ(shade[1], 0.0f) << "no near limit";
}

// Has the signature of glCheckFramebufferStatus and reports 0, which is not
// GL_FRAMEBUFFER_COMPLETE, for any target.
GLenum APIENTRY never_complete(GLenum) { return 0; }
// Replaces this one function by name and takes the others from the driver, so everything but the
// framebuffer check works normally.
SDL_FunctionPointer incomplete_framebuffers(const char* name) {
  if (std::strcmp(name, "glCheckFramebufferStatus") == 0) return reinterpret_cast<SDL_FunctionPointer>(never_complete);
  return SDL_GL_GetProcAddress(name);
}

TEST_F(GlWorldPass, IncompleteFramebufferTurnsSsaoOff) {
  // The fixture has already started the renderer with the driver's functions. It is shut down and
  // started again after the resolver is set, so that the replacement is the one picked up.
  gl_shutdown();
  gl_set_resolver(incomplete_framebuffers);
  start();
  opt.ssao = 1;
  hand_mesh.quads.push_back({10, 1000, {0, 1, 0}, 0, 0});
  std::vector<uint8_t> rgba = frame();
  EXPECT_TRUE(gl_test_logged("dravo: -SSAO off, no complete framebuffer object at 640x480"));
  EXPECT_EQ(gl_state.gl_ssao_unavailable, 1);
  EXPECT_EQ(gl_ssao.bound, 0);
  EXPECT_EQ(colour(at(rgba, 320, 240)), "0 255 0") << "the world is drawn without it";
  // The log is emptied so that the next check sees only the second pass, which must not repeat the
  // message.
  gl_test_log().clear();
  gl_draw_world();
  EXPECT_FALSE(gl_test_logged("dravo: -SSAO off")) << "said once";
}

using GetUniformLocationFn = GLint(APIENTRY*)(GLuint, const GLchar*);
// A GL function pointer carries no data of its own, so the driver's function and the counter are
// kept in globals.
GetUniformLocationFn real_get_uniform_location = nullptr;
int uniform_lookups = 0;
GLint APIENTRY counting_get_uniform_location(GLuint program, const GLchar* name) {
  ++uniform_lookups;
  return real_get_uniform_location(program, name);
}
// Remembers the driver's function when it is asked for and hands out the counting one. A name the
// driver lacks stays null, so the loader sees it as missing.
SDL_FunctionPointer counting_uniform_lookups(const char* name) {
  SDL_FunctionPointer fn = SDL_GL_GetProcAddress(name);
  if (!fn || std::strcmp(name, "glGetUniformLocation") != 0) return fn;
  real_get_uniform_location = reinterpret_cast<GetUniformLocationFn>(fn);
  return reinterpret_cast<SDL_FunctionPointer>(counting_get_uniform_location);
}

TEST_F(GlWorldPass, UniformsAreLookedUpWhenTheProgramsAreBuiltNotEachFrame) {
  gl_shutdown();
  // Zeroed before the restart, so the count covers just the programs built by start().
  uniform_lookups = 0;
  gl_set_resolver(counting_uniform_lookups);
  start();
  EXPECT_GT(uniform_lookups, 0);
  // A sky run and the SSAO passes, each with the uniforms they set.
  uint32_t sky = gl_sky_current;
  int32_t sky_height = gl_sky_height;
  // Any existing texture will do as the sky: the run only has to be drawn so that its uniforms are
  // set. The old values are put back at the end.
  gl_sky_current = gl_state.gl_dummy_index;
  gl_sky_height = 8;
  opt.ssao = 1;
  hand_mesh.quads = {{10, 1000, {1, 1, 1}, 0, 0}, {20, 1000, {1, 1, 1}, 0, 0, GL_SKY_BATCH}};
  // Taken after start() and before the first frame, so a lookup put off until first use would show
  // up in the count as well.
  int built = uniform_lookups;
  frame();
  frame();
  // Without this check an unchanged count would prove nothing, as the SSAO passes might simply not
  // have run.
  EXPECT_EQ(gl_ssao.view_valid, 1) << "the SSAO passes ran";
  EXPECT_EQ(uniform_lookups, built);
  gl_sky_current = sky;
  gl_sky_height = sky_height;
}

}  // namespace
