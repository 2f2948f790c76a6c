// The same world in both renderers: in one frame, the plane as the software
// renderer drew the view (before the world pass clears it) and the OpenGL
// picture of that view, both reduced to the mean colours of a coarse grid of
// cells. Walls, floors and things in the wrong place move whole cells' colours,
// which rounding, filtering and shading differences do not. The lit room's
// pictures are compared pixel by pixel with a model of the view instead.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/options.h"
#include "render_gl/tests/game/demo_frame.h"
#include "render_gl/tests/game/lit_room.h"
#include "render_sw/view.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "world/records/world.h"
#include "world/texture.h"

namespace {

constexpr int kCellsX = 8, kCellsY = 5;

// Mean over the cells of the mean absolute channel difference (0..255) of the
// cell means. Only view pixels that the 2D layers left at index 0 count, on
// both sides, since elsewhere the window shows the layers and not the world.
// `world` gives the OpenGL picture, `software` the plane before the world pass.
double cell_difference(const DemoFrame& software, const DemoFrame& world) {
  double sum[kCellsY][kCellsX][2][3] = {};
  int count[kCellsY][kCellsX] = {};
  for (int vy = 0; vy < software.view_h; ++vy)
    for (int vx = 0; vx < software.view_w; ++vx) {
      int px = software.view_x + vx, py = software.view_y + vy;
      size_t at = static_cast<size_t>(py) * software.plane_w + px;
      if (world.presented[at] != 0 || software.presented[at] != 0) continue;
      int cx = vx * kCellsX / software.view_w, cy = vy * kCellsY / software.view_h;
      uint32_t rgb = software.palette[software.software[at]];
      int x, y;
      demo_plane_to_window(world, px, py, &x, &y);
      const uint8_t* gl = world.window_pixel(x, y);
      for (int c = 0; c < 3; ++c) {
        sum[cy][cx][0][c] += (rgb >> (16 - 8 * c)) & 0xFF;
        sum[cy][cx][1][c] += gl[c];
      }
      ++count[cy][cx];
    }
  double total = 0;
  int cells = 0;
  for (int cy = 0; cy < kCellsY; ++cy)
    for (int cx = 0; cx < kCellsX; ++cx) {
      if (count[cy][cx] < 16) continue;
      double d = 0;
      for (int c = 0; c < 3; ++c) d += std::fabs(sum[cy][cx][0][c] - sum[cy][cx][1][c]) / count[cy][cx];
      total += d / 3;
      ++cells;
    }
  return cells ? total / cells : 1e9;
}

// The largest difference each fixed camera shows when the renderers agree,
// with room for small changes in shading; a turned camera or a moved wall lies
// above the first camera's. The alcove's camera, tilted up, keeps more room
// than the others: the OpenGL camera turns up where the software view only
// moves its horizon, so the hall's far wall leans in one picture only.
constexpr double kLimits[] = {4.0, 3.0, 17.5};  // the cameras of kDemoCameras, in order
static_assert(sizeof kLimits / sizeof kLimits[0] == sizeof kDemoCameras / sizeof kDemoCameras[0]);

using RendererAgreement = DemoWorld;

TEST_F(RendererAgreement, BothRenderersDrawTheSameWorldAtEveryCamera) {
  DEMO_START();
  for (size_t i = 0; i < sizeof kDemoCameras / sizeof kDemoCameras[0]; ++i) {
    const DemoCamera& camera = kDemoCameras[i];
    DemoFrame f = demo_frame(camera);
    ASSERT_TRUE(f.world_pass);
    double d = cell_difference(f, f);
    RecordProperty(std::string("difference_") + camera.name, std::to_string(d));
    EXPECT_LT(d, kLimits[i]) << camera.name;
  }
}

// The controls: the OpenGL picture of a camera turned by 10 degrees, and of
// the hall with its grille wall moved, against the software plane of the
// unchanged frame.
TEST_F(RendererAgreement, ATurnedCameraOrAMovedWallIsCaught) {
  DEMO_START();
  const DemoCamera& camera = kDemoCameras[0];
  DemoFrame plain = demo_frame(camera);
  DemoCamera turned = camera;
  turned.angle += 10 * 3.14159265 / 180;
  DemoFrame turned_frame = demo_frame(turned);
  double turned_difference = cell_difference(plain, turned_frame);
  RecordProperty("difference_turned", std::to_string(turned_difference));
  EXPECT_GT(turned_difference, kLimits[0]) << "a turned camera went unnoticed";

  // The grille's ends (map vertices 4 and 7) sixteen units into the hall, for
  // the OpenGL pass only.
  Vertex* ends[2] = {nullptr, nullptr};
  for (Vertex* v = world_vertices; v; v = v->next)
    if (v->x == 64 * 1024 && (v->y == 24 * 1024 || v->y == 40 * 1024)) ends[v->y == 40 * 1024] = v;
  ASSERT_TRUE(ends[0] && ends[1]);
  DemoFrame moved = demo_frame(
      camera, [&] { for (Vertex* v : ends) v->x -= 16 * 1024; }, [&] { for (Vertex* v : ends) v->x += 16 * 1024; });
  double moved_difference = cell_difference(moved, moved);
  RecordProperty("difference_moved_wall", std::to_string(moved_difference));
  EXPECT_GT(moved_difference, kLimits[0]) << "a moved wall went unnoticed";
}

}  // namespace

namespace {

// How much a picture's luminance, taken as the mean of blocks of `block` x
// `block` plane pixels (so that the bricks' own grain averages out and their
// mortar remains), changes from block row to block row against block column
// to block column inside a box: above 1 where lines run across (brick
// courses), below 1 where they run up and down.
template <typename Pixel>
double across_over_along(int x0, int y0, int x1, int y1, int block, Pixel rgb_at) {
  auto luma = [&](int bx, int by) {
    double sum = 0;
    for (int y = by * block; y < (by + 1) * block; ++y)
      for (int x = bx * block; x < (bx + 1) * block; ++x) {
        const uint8_t* p = rgb_at(x, y);
        sum += 0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2];
      }
    return sum / (block * block);
  };
  double rows = 0, columns = 0;
  for (int y = y0 / block; y < y1 / block; ++y)
    for (int x = x0 / block; x < x1 / block; ++x) {
      rows += std::fabs(luma(x, y + 1) - luma(x, y));
      columns += std::fabs(luma(x + 1, y) - luma(x, y));
    }
  return columns > 0 ? rows / columns : 1e9;
}

// The hall's brick wall left of the grille, 24 units ahead, where a texel
// takes about two pixels: its courses run across the wall in both pictures.
// The OpenGL walls are drawn with the filtered textures, so that the far
// walls around the box do not alias into streaks.
TEST_F(RendererAgreement, WallTexturesRunTheSameWayInBothRenderers) {
  DEMO_START();
  opt.mipmaps = 1;
  DemoFrame f = demo_frame({"bricks", 40, 32, 10, 0.0, 0});
  opt.mipmaps = 0;
  ASSERT_TRUE(f.world_pass);
  const int x0 = 10, y0 = 60, x1 = 140, y1 = 280, kBlock = 4;
  uint8_t rgb[3];
  double software = across_over_along(x0, y0, x1, y1, kBlock, [&](int x, int y) {
    uint32_t c = f.palette[f.software[static_cast<size_t>(y) * f.plane_w + x]];
    rgb[0] = uint8_t(c >> 16), rgb[1] = uint8_t(c >> 8), rgb[2] = uint8_t(c);
    return static_cast<const uint8_t*>(rgb);
  });
  double world = across_over_along(x0, y0, x1, y1, kBlock, [&](int x, int y) {
    int wx, wy;
    demo_plane_to_window(f, x, y, &wx, &wy);
    return f.window_pixel(wx, wy);
  });
  RecordProperty("software_ratio", std::to_string(software));
  RecordProperty("world_ratio", std::to_string(world));
  EXPECT_GT(software, 1.0);
  EXPECT_GT(world, 1.0) << "the OpenGL wall's courses run up and down (software " << software << ")";
}

// The hall's corner beside the alcove from the same place: only bricks and
// sky, whose pictures hold no colour 0 and no black. With -MIPMAPS its
// pixels are no blacker than without: not beside the edges where one wall
// ends and the next begins, where the pixels drawn together want different
// levels of the smoothed bricks.
TEST_F(RendererAgreement, SmoothedBricksLeaveNoBlackPixelsBesideTheEdgesOfTheWalls) {
  DEMO_START();
  auto black_in_corner = [&](const DemoFrame& f) {
    int black = 0;
    for (int y = 0; y < 220; ++y)
      for (int x = 300; x < 460; ++x) {
        const uint8_t* p = f.window_pixel(x, y);
        black += p[0] == 0 && p[1] == 0 && p[2] == 0;
      }
    return black;
  };
  const DemoCamera bricks = {"bricks", 40, 32, 10, 0.0, 0};
  DemoFrame plain = demo_frame(bricks);
  ASSERT_TRUE(plain.world_pass);
  EXPECT_EQ(black_in_corner(plain), 0);
  opt.mipmaps = 1;
  DemoFrame smoothed = demo_frame(bricks);
  opt.mipmaps = 0;
  EXPECT_EQ(black_in_corner(smoothed), 0);
}

// Of the view's pixels where the 2D layers leave the world showing and the
// software renderer drew a lit surface: how many, and how many of them the
// OpenGL picture shows with channels that add up to less than `dark_sum`.
struct LitPixels {
  size_t lit = 0, dark = 0;
};
LitPixels dark_where_lit(const DemoFrame& f, int dark_sum) {
  LitPixels p;
  for (int py = f.view_y; py < f.view_y + f.view_h; ++py)
    for (int px = f.view_x; px < f.view_x + f.view_w; ++px) {
      size_t at = static_cast<size_t>(py) * f.plane_w + px;
      if (f.presented[at] != 0) continue;
      uint32_t c = f.palette[f.software[at]];
      if (((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF) < 24) continue;
      ++p.lit;
      int x, y;
      demo_plane_to_window(f, px, py, &x, &y);
      const uint8_t* w = f.window_pixel(x, y);
      p.dark += w[0] + w[1] + w[2] < dark_sum;
    }
  return p;
}

// Where the hall's floors meet its walls: no pixel the software view draws in
// a colour is black in the OpenGL picture, with -MIPMAPS or without, not even
// along the edges where pixels drawn together lie on different surfaces.
TEST_F(RendererAgreement, SmoothedFloorsMeetTheirWallsWithoutBlackPixels) {
  DEMO_START();
  // From the south-west corner across the hall, and low over the floor
  // toward the doorway: floors and walls meet at grazing angles.
  const DemoCamera cameras[] = {{"corner", 5, 5, 2, 0.78, 0}, {"low", 32, 32, 1, 0.3, 0}};
  for (const DemoCamera& camera : cameras) {
    DemoFrame plain = demo_frame(camera);
    ASSERT_TRUE(plain.world_pass);
    EXPECT_EQ(dark_where_lit(plain, 1).dark, 0u) << camera.name;
    opt.mipmaps = 1;
    DemoFrame smoothed = demo_frame(camera);
    opt.mipmaps = 0;
    EXPECT_EQ(dark_where_lit(smoothed, 1).dark, 0u) << camera.name << " with -MIPMAPS";
  }
}

}  // namespace

namespace {

// Share of the view's world pixels that the OpenGL picture leaves black
// (nothing drawn there) where the software renderer drew a lit surface.
double hole_share(const DemoFrame& f) {
  const LitPixels p = dark_where_lit(f, 6);
  return p.lit ? static_cast<double>(p.dark) / p.lit : 0;
}

// Every surface the software renderer draws, the OpenGL world draws too: no
// camera leaves black holes. Between the bars of the grille's lintel (the
// face of the alcove's ceiling) both show nothing.
TEST_F(RendererAgreement, NoCameraLeavesHolesInTheWorld) {
  DEMO_START();
  for (const DemoCamera& camera : kDemoCameras) {
    DemoFrame f = demo_frame(camera);
    ASSERT_TRUE(f.world_pass);
    double share = hole_share(f);
    RecordProperty(std::string("holes_") + camera.name, std::to_string(share));
    EXPECT_LT(share, 0.01) << camera.name;
  }
}

}  // namespace

namespace {

// ---- Where each texture's colours fall ----
//
// The hall's grille wall gets pictures whose parts differ in hue (the demo's
// palette has four ramps: grey, brown, blue and green), and both renderers'
// pictures of it are compared by where each hue falls: the box and the mean
// position of its pixels in plane coordinates.

enum Hue { kNone, kGrey, kBrown, kBlue, kGreen };
// Palette indices of the ramps' bright ends.
constexpr uint8_t kGreyIndex = 60, kBlueIndex = 180, kGreenIndex = 240;

Hue hue_of(const uint8_t* rgb) {
  int r = rgb[0], g = rgb[1], b = rgb[2];
  int hi = std::max({r, g, b}), lo = std::min({r, g, b});
  if (hi < 24) return kNone;
  if (hi - lo < hi / 8 + 4) return kGrey;
  if (g >= r && g >= b) return kGreen;
  if (b >= r && b >= g) return kBlue;
  return kBrown;
}

struct HueBox {
  int count = 0;
  int x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
  double sum_x = 0, sum_y = 0;
  double mean_x() const { return count ? sum_x / count : -1; }
  double mean_y() const { return count ? sum_y / count : -1; }
};

// The pixels of one hue inside a box of the view (plane pixels, the 2D layers
// left out), in the software plane or in the OpenGL picture.
HueBox hue_box(const DemoFrame& f, bool opengl, Hue hue, int x0, int y0, int x1, int y1) {
  HueBox box;
  for (int py = std::max(y0, f.view_y); py < std::min(y1, f.view_y + f.view_h); ++py)
    for (int px = std::max(x0, f.view_x); px < std::min(x1, f.view_x + f.view_w); ++px) {
      size_t at = static_cast<size_t>(py) * f.plane_w + px;
      if (f.presented[at] != 0 || f.software[at] == 0) continue;
      uint8_t rgb[3];
      const uint8_t* p = rgb;
      if (opengl) {
        int x, y;
        demo_plane_to_window(f, px, py, &x, &y);
        p = f.window_pixel(x, y);
      } else {
        uint32_t c = f.palette[f.software[at]];
        rgb[0] = uint8_t(c >> 16), rgb[1] = uint8_t(c >> 8), rgb[2] = uint8_t(c);
      }
      if (hue_of(p) != hue) continue;
      ++box.count;
      box.x0 = std::min(box.x0, px), box.x1 = std::max(box.x1, px);
      box.y0 = std::min(box.y0, py), box.y1 = std::max(box.y1, py);
      box.sum_x += px, box.sum_y += py;
    }
  return box;
}

// A picture made in the test and the texture that shows it.
struct MadeTexture {
  std::vector<uint8_t> pixels;
  Bitmap bitmap{};
  TextureFrame frame{};
  Texture texture{};
};
// w x h texels, colour(column, row from the bottom).
template <typename Colour>
MadeTexture* make_texture(std::vector<std::unique_ptr<MadeTexture>>& store, int w, int h, Colour colour) {
  store.push_back(std::make_unique<MadeTexture>());
  MadeTexture* m = store.back().get();
  m->pixels.resize(static_cast<size_t>(w) * h);
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) m->pixels[static_cast<size_t>(x) * h + y] = colour(x, y);
  m->bitmap.width = w;
  m->bitmap.height = h;
  m->bitmap.pixels = m->pixels.data();
  m->frame = TextureFrame{1, &m->bitmap, 0, 0};
  obj_texture_init(&m->texture);
  m->texture.frames = &m->frame;
  return m;
}

WorldObject* the_grille() {
  for (WorldObject* o = world_objects; o; o = o->next)
    if (!(o->flags & OBJ_THING) && (o->flags & OBJ_TRANSPARENT) && o->vertex1 && o->vertex2) return o;
  return nullptr;
}

// Map point to plane column and row under a camera (the software projection's
// geometry, worked out again in floating point).
void plane_point(const DemoFrame& f, const DemoCamera& c, double x, double y, double z, double* column, double* row) {
  double dx = x - c.x, dy = y - c.y;
  double depth = dx * std::cos(c.angle) + dy * std::sin(c.angle);
  double side = -dx * std::sin(c.angle) + dy * std::cos(c.angle);
  double tan_half = std::tan(*vm_skill_player_arc / 2048.0);
  *column = f.view_x + f.view_w / 2 - 1 - side / depth * (f.view_w / 2) / tan_half;
  *row = f.view_y + f.view_h / 2 + (c.z - z) / depth * f.view_h / (4.0 / 3.0 * tan_half * *vm_skill_aspect / 1024.0);
}

using TextureAgreement = DemoWorld;

// The grille made a solid CURTAIN between the hall and the alcove, its
// picture blue on its left half and green on its right (as the bitmap is
// drawn), with a grey ATTACH picture near its right end: seen from the hall
// and from the alcove, both renderers put the two halves and the decal in
// the same places. The picture's column 0 lies at the wall's second vertex.
TEST_F(TextureAgreement, AnAsymmetricWallAndItsDecalFromBothSides) {
  DEMO_START();
  std::vector<std::unique_ptr<MadeTexture>> store;
  WorldObject* wall = the_grille();
  ASSERT_NE(wall, nullptr);
  MadeTexture* halves = make_texture(store, 64, 64, [](int x, int) { return x < 32 ? kBlueIndex : kGreenIndex; });
  // SCALE 4: the 64 columns lie once along the wall's 16 units.
  halves->texture.scale_x = halves->texture.scale_y = 4 * 1024;
  MadeTexture* decal = make_texture(store, 8, 8, [](int, int) { return kGreyIndex; });
  decal->texture.scale_x = decal->texture.scale_y = 4 * 1024;
  decal->texture.pos_x = 44 * 1024;  // texel columns 44 to 52 of the wall
  decal->texture.pos_y = 20 * 1024;  // its top 20 rows below the wall picture's top
  wall->flags = (wall->flags & ~OBJ_TRANSPARENT) | OBJ_CURTAIN;
  obj_set_texture(wall, &halves->texture, 0);
  wall->attach = &decal->texture;
  struct Side {
    const char* name;
    DemoCamera camera;
  };
  for (Side side : {Side{"hall", {"hall", 40, 32, 10, 0.0, 0}}, Side{"alcove", {"alcove", 88, 32, 16, 3.14159265, 0}}}) {
    SCOPED_TRACE(side.name);
    DemoFrame f = demo_frame(side.camera);
    ASSERT_TRUE(f.world_pass);
    // The wall's box in the view.
    double ca, ra, cb, rb;
    plane_point(f, side.camera, 64, 24, 0, &ca, &ra);
    plane_point(f, side.camera, 64, 40, 32, &cb, &rb);
    // Kept a few pixels inside, clear of the neighbouring walls' mortar.
    int x0 = int(std::min(ca, cb)) + 3, x1 = int(std::max(ca, cb)) - 2, y0 = int(std::min(ra, rb)) + 3,
        y1 = int(std::max(ra, rb)) - 2;
    for (Hue hue : {kBlue, kGreen, kGrey}) {
      HueBox soft = hue_box(f, false, hue, x0, y0, x1, y1), gl = hue_box(f, true, hue, x0, y0, x1, y1);
      RecordProperty(std::string(side.name) + "_hue" + std::to_string(hue),
                     std::to_string(soft.mean_x()) + "," + std::to_string(gl.mean_x()));
      ASSERT_GT(soft.count, 20) << "hue " << hue << " missing in software";
      ASSERT_GT(gl.count, 20) << "hue " << hue << " missing under OpenGL";
      EXPECT_NEAR(soft.mean_x(), gl.mean_x(), 2.5) << "hue " << hue;
      EXPECT_NEAR(soft.mean_y(), gl.mean_y(), 2.5) << "hue " << hue;
      EXPECT_NEAR(soft.x0, gl.x0, 2) << "hue " << hue;
      EXPECT_NEAR(soft.x1, gl.x1, 2) << "hue " << hue;
      EXPECT_NEAR(soft.y0, gl.y0, 2) << "hue " << hue;
      EXPECT_NEAR(soft.y1, gl.y1, 2) << "hue " << hue;
    }
    // Column 0 at the second vertex (64, 40): the hall sees it on its left,
    // the alcove on its right; the decal lies in the green half.
    HueBox blue = hue_box(f, false, kBlue, x0, y0, x1, y1), green = hue_box(f, false, kGreen, x0, y0, x1, y1);
    HueBox grey = hue_box(f, false, kGrey, x0, y0, x1, y1);
    bool hall = std::string(side.name) == "hall";
    EXPECT_EQ(blue.mean_x() < green.mean_x(), hall);
    EXPECT_EQ(grey.mean_x() > blue.mean_x(), hall);
  }
}

// The grille as a FENCE of 64 rows at SCALE 16 (four units), blue in its
// lower half and green in its upper half, on the one floor of the hall and
// the alcove: both renderers show the same
// rows of it, standing on the floor (all 64, the bottom row on the floor),
// raised by a negative POSITION (all, from its foot) and sunk into the floor
// by a positive one (its top rows, the top row at its top).
TEST_F(TextureAgreement, AFenceShowsTheSameRowsInBothRenderers) {
  DEMO_START();
  std::vector<std::unique_ptr<MadeTexture>> store;
  WorldObject* wall = the_grille();
  ASSERT_NE(wall, nullptr);
  MadeTexture* bands = make_texture(store, 64, 64, [](int, int y) { return y < 32 ? kBlueIndex : kGreenIndex; });
  wall->flags = (wall->flags & ~OBJ_CURTAIN) | OBJ_FENCE;
  obj_set_texture(wall, &bands->texture, 0);
  ASSERT_EQ(wall->size_y / 1024, 3) << "just under four units";
  ASSERT_EQ(wall->left->floor_hgt, wall->region->floor_hgt);
  const DemoCamera camera{"fence", 44, 32, 3, 0.0, 0};
  struct Case {
    const char* name;
    Fixed position;
    double foot, middle, top;  // heights of the fence's foot, of its colour change and of its top
  };
  for (Case c : {Case{"standing", 0, 0, 2, 4}, Case{"raised", -3 * 512, 1.5, 3.5, 5.5},
                 Case{"sunk", 3 * 512, 0, 0.5, 2.5}}) {
    SCOPED_TRACE(c.name);
    wall->position = c.position;
    DemoFrame f = demo_frame(camera);
    ASSERT_TRUE(f.world_pass);
    double ca, ra, cb, rb;
    plane_point(f, camera, 64, 24, 0, &ca, &ra);
    plane_point(f, camera, 64, 40, 4, &cb, &rb);
    int x0 = int(std::min(ca, cb)) + 2, x1 = int(std::max(ca, cb)) - 1;
    HueBox soft[2], gl[2];
    for (int i = 0; i < 2; ++i) {
      Hue hue = i ? kGreen : kBlue;
      soft[i] = hue_box(f, false, hue, x0, 0, x1, f.view_y + f.view_h);
      gl[i] = hue_box(f, true, hue, x0, 0, x1, f.view_y + f.view_h);
      RecordProperty(std::string(c.name) + "_hue" + std::to_string(hue),
                     std::to_string(soft[i].y0) + ".." + std::to_string(soft[i].y1) + " " + std::to_string(gl[i].y0) +
                         ".." + std::to_string(gl[i].y1));
      ASSERT_GT(soft[i].count, 20) << "hue " << hue << " missing in software";
      ASSERT_GT(gl[i].count, 20) << "hue " << hue << " missing under OpenGL";
      EXPECT_NEAR(soft[i].y0, gl[i].y0, 2) << "hue " << hue;
      EXPECT_NEAR(soft[i].y1, gl[i].y1, 2) << "hue " << hue;
    }
    // Where the projection puts the foot, the colour change and the top.
    double column, foot, middle, top;
    plane_point(f, camera, 64, 32, c.foot, &column, &foot);
    plane_point(f, camera, 64, 32, c.middle, &column, &middle);
    plane_point(f, camera, 64, 32, c.top, &column, &top);
    EXPECT_NEAR(soft[0].y1, foot, 2);
    EXPECT_NEAR(soft[0].y0, middle, 2);
    EXPECT_NEAR(soft[1].y0, top, 2);
  }
}

// A green decal on a step below a transparent wall's opening, reaching up
// into the opening: both renderers draw it over the step only, not in the
// opening. The grille becomes such a wall: no CURTAIN, and the alcove's
// floor raised four units above the hall's.
TEST_F(TextureAgreement, ADecalStopsAtATransparentWallsOpening) {
  DEMO_START();
  std::vector<std::unique_ptr<MadeTexture>> store;
  WorldObject* wall = the_grille();
  ASSERT_NE(wall, nullptr);
  wall->flags &= ~OBJ_CURTAIN;
  wall->left->floor_hgt = 4 * 1024;
  const Bitmap* bars = wall->texture->frames[0].bitmap;
  // Eight texels square at SCALE 4: two units across, two units high, its top
  // one unit above the step's top (four units), on the grille's 64-row picture
  // of SCALE 16 (its rows are a sixteenth of a unit).
  MadeTexture* decal = make_texture(store, 8, 8, [](int, int) { return kGreenIndex; });
  decal->texture.scale_x = decal->texture.scale_y = 4 * 1024;
  decal->texture.pos_x = 120 * 1024;
  decal->texture.pos_y = (bars->height - 5 * 16) * 1024;
  wall->attach = &decal->texture;
  const DemoCamera camera{"step", 40, 32, 10, 0.0, 0};
  DemoFrame f = demo_frame(camera);
  ASSERT_TRUE(f.world_pass);
  double ca, ra, cb, rb;
  plane_point(f, camera, 64, 24, 0, &ca, &ra);
  plane_point(f, camera, 64, 40, 32, &cb, &rb);
  int x0 = int(std::min(ca, cb)) + 1, x1 = int(std::max(ca, cb)), y0 = int(std::min(ra, rb)) + 1,
      y1 = int(std::max(ra, rb));
  HueBox soft = hue_box(f, false, kGreen, x0, y0, x1, y1), gl = hue_box(f, true, kGreen, x0, y0, x1, y1);
  RecordProperty("step_decal", std::to_string(soft.y0) + ".." + std::to_string(soft.y1) + " " +
                                   std::to_string(gl.y0) + ".." + std::to_string(gl.y1));
  ASSERT_GT(soft.count, 10);
  ASSERT_GT(gl.count, 10);
  double c, step_top;
  plane_point(f, camera, 64, 32, wall->left->floor_hgt / 1024.0, &c, &step_top);
  EXPECT_NEAR(soft.y0, step_top, 2);
  EXPECT_NEAR(gl.y0, step_top, 2);
  EXPECT_NEAR(soft.y1, gl.y1, 2);
  EXPECT_NEAR(soft.mean_x(), gl.mean_x(), 2.5);
}

// Under -V308 a floor picture of 64 x 32 is read as the 2048 bytes it holds,
// repeated over 64 rows of 64: the software flat drawers and the OpenGL square
// copy lay it out alike. Its columns 0 to 31 are blue and 32 to 63 green, so
// the floor shows bands of 16 rows of the square in each hue, in the same
// places in both renderers (seen level: a tilted OpenGL camera turns where the
// software view only moves its horizon).
TEST_F(TextureAgreement, ANonSquareFloorUnderV308) {
  DEMO_START();
  std::vector<std::unique_ptr<MadeTexture>> store;
  MadeTexture* floor = make_texture(store, 64, 32, [](int x, int) { return x < 32 ? kBlueIndex : kGreenIndex; });
  Region* hall = world_region_at_point(32 * 1024, 32 * 1024);
  ASSERT_NE(hall, nullptr);
  int32_t saved[4] = {opt.v308, opt.v308_frames, opt.v308_vm, opt.v308_names};
  opt.v308 = opt.v308_frames = opt.v308_vm = opt.v308_names = 1;
  obj_region_set_floor_texture(hall, &floor->texture, 0);
  const DemoCamera camera{"floor", 20, 20, 6, 0.6, 0};
  DemoFrame f = demo_frame(camera);
  opt.v308 = saved[0], opt.v308_frames = saved[1], opt.v308_vm = saved[2], opt.v308_names = saved[3];
  ASSERT_TRUE(f.world_pass);
  // Cells of the floor's part of the view: in each, the share of blue among
  // its blue and green pixels.
  int compared = 0, agreeing = 0;
  for (int y0 = f.view_y + f.view_h / 2; y0 + 8 <= f.view_y + f.view_h; y0 += 8)
    for (int x0 = f.view_x; x0 + 16 <= f.view_x + f.view_w; x0 += 16) {
      HueBox sb = hue_box(f, false, kBlue, x0, y0, x0 + 16, y0 + 8), sg = hue_box(f, false, kGreen, x0, y0, x0 + 16, y0 + 8);
      HueBox gb = hue_box(f, true, kBlue, x0, y0, x0 + 16, y0 + 8), gg = hue_box(f, true, kGreen, x0, y0, x0 + 16, y0 + 8);
      if (sb.count + sg.count < 64 || gb.count + gg.count < 64) continue;
      ++compared;
      double soft = double(sb.count) / (sb.count + sg.count), gl = double(gb.count) / (gb.count + gg.count);
      agreeing += std::fabs(soft - gl) < 0.25;
    }
  RecordProperty("v308_cells", std::to_string(agreeing) + " of " + std::to_string(compared));
  ASSERT_GT(compared, 40);
  EXPECT_GT(agreeing, compared * 9 / 10) << agreeing << " of " << compared << " cells agree";
}

}  // namespace

// ---- The lit room: a light-mapped floor and ceiling, and models in wire and point mode ----

namespace {

// The view as the software renderer's set-up defines it (PLAYER_ARC and
// ASPECT give the tangents of half the view across and up) for a level
// camera at a map point, looking along `angle`.
struct ViewModel {
  int width = 0, height = 0;
  double tan_across = 1, tan_up = 1;
  double eye[3] = {}, dir[2] = {1, 0}, right[2] = {0, -1};

  // Where a map point is seen, in view pixels from the view's top left; false behind the eye.
  bool project(double x, double y, double z, double* col, double* row) const {
    double dx = x - eye[0], dy = y - eye[1];
    double depth = dx * dir[0] + dy * dir[1], side = dx * right[0] + dy * right[1];
    if (depth < 0.01) return false;
    *col = width / 2.0 + side / depth / tan_across * (width / 2.0);
    *row = height / 2.0 - (z - eye[2]) / depth / tan_up * (height / 2.0);
    return true;
  }
  // The map point where the ray through a point of the view meets the
  // plane at `height`; false when it does not.
  bool meet(double col, double row, double plane, double* x, double* y) const {
    double across = (col - width / 2.0) / (width / 2.0) * tan_across;
    double up = (height / 2.0 - row) / (height / 2.0) * tan_up;
    double rise = plane - eye[2];
    if (up == 0 || rise / up <= 0) return false;
    double depth = rise / up;
    *x = eye[0] + depth * (dir[0] + across * right[0]);
    *y = eye[1] + depth * (dir[1] + across * right[1]);
    return true;
  }
};

ViewModel view_model(const DemoFrame& f, const DemoCamera& camera) {
  ViewModel v;
  v.width = f.view_w;
  v.height = f.view_h;
  int64_t arc = std::clamp<int64_t>(*vm_skill_player_arc, 409, 2560);
  int64_t tan_half = static_cast<int64_t>(std::tan((arc >> 1) / 1024.0) * 1024);
  int64_t aspect = vm_skill_aspect ? *vm_skill_aspect : 0;
  int64_t vert = ((4 * tan_half * aspect + 512) >> 10) / 3;
  v.tan_across = tan_half / 1024.0;
  v.tan_up = std::max<int64_t>(vert, 10) / 2048.0;
  v.eye[0] = camera.x, v.eye[1] = camera.y, v.eye[2] = camera.z;
  v.dir[0] = std::cos(camera.angle), v.dir[1] = std::sin(camera.angle);
  v.right[0] = v.dir[1], v.right[1] = -v.dir[0];
  return v;
}

using Rgb = std::array<int, 3>;

Rgb rgb8_of(const std::array<uint8_t, 768>& rgb6, int index) {
  Rgb c;
  for (int k = 0; k < 3; ++k) c[k] = ((rgb6[3 * index + k] << 2) & 0xFF) | (rgb6[3 * index + k] >> 4);
  return c;
}

bool near_colour(const uint8_t* p, const Rgb& c, int tolerance) {
  for (int k = 0; k < 3; ++k)
    if (std::abs(p[k] - c[k]) > tolerance) return false;
  return true;
}

// The lit room's shade tables as the palette's ranges give them: level L of
// colour c runs L sixteenths of the way from c past the end of its range,
// and falls off the end into colour 1.
int shaded(int level, int c) {
  int first = lit_room::range_start(c);
  if (first < 0 || c < first) return c;
  int end = lit_room::range_end(c);
  int g = c + level * (end - c + 1) / 16;
  return g < end ? g : 1;
}

// The OpenGL shade ramp of upper level L: per channel the palette's summed
// components through the level's table against the palette's own, in 1/1024,
// as a byte of which 128 stands for 1.
Rgb ramp_of(const std::array<uint8_t, 768>& rgb6, int level) {
  Rgb ramp;
  for (int k = 0; k < 3; ++k) {
    int64_t through = 0, own = 0;
    for (int c = 1; c < 256; ++c) {
      through += rgb6[3 * shaded(level, c) + k];
      own += rgb6[3 * c + k];
    }
    int64_t v = own > 0 ? through * 1024 / own : 1024;
    ramp[k] = v >= 2048 ? 255 : static_cast<int>(v / 8);
  }
  return ramp;
}

// A floor or ceiling texel as the OpenGL world draws it under a light map:
// the palette colour through ramp level 0, then multiplied by twice the
// light level's ramp entry.
Rgb lit_gl(const std::array<uint8_t, 768>& rgb6, int colour, int level) {
  Rgb base = rgb8_of(rgb6, colour), light = ramp_of(rgb6, level), out;
  for (int k = 0; k < 3; ++k) {
    int surface = std::min(255, static_cast<int>(std::lround(base[k] * 256.0 / 255.0)));
    out[k] = std::min(255, static_cast<int>(std::lround(2.0 * light[k] * surface / 255.0)));
  }
  return out;
}

// What the lit room shows at a point of the view: the floor or the ceiling,
// with its texel and light level, or nothing (a wall, or past the edges).
struct Surface {
  bool seen = false;
  bool ceiling = false;
  int colour = 0, level = 0;
  bool operator==(const Surface& o) const {
    return seen == o.seen && ceiling == o.ceiling && colour == o.colour && level == o.level;
  }
};

Surface surface_at(const ViewModel& v, double col, double row) {
  Surface s;
  double x, y;
  s.ceiling = row < v.height / 2.0;
  if (!v.meet(col, row, s.ceiling ? 32.0 : 0.0, &x, &y)) return s;
  if (x <= 0 || x >= 64 || y <= 0 || y >= 192) return s;
  // One texel a map unit: picture column -x, picture row from the bottom -y,
  // both wrapping round the 64 texels.
  int px = ((static_cast<int>(std::floor(-x)) % 64) + 64) % 64;
  int py = 63 - ((static_cast<int>(std::floor(-y)) % 64) + 64) % 64;
  s.seen = true;
  s.colour = s.ceiling ? lit_room::kCeilColour : lit_room::floor_texel(px, py);
  s.level = lit_room::light_level(px, py);
  return s;
}

// The view pixels whose surface the model knows for certain: the same texel
// and level at the pixel's centre and 1.5 pixels around it, away from the
// boxes (whose rectangle on the view `boxes` holds, one per box). The top
// row is left out: the software renderer's span lists do not reach it.
template <typename Check>
void for_each_known_pixel(const ViewModel& v, const std::vector<std::array<double, 4>>& boxes, Check check) {
  for (int row = 1; row < v.height; ++row)
    for (int col = 0; col < v.width; ++col) {
      double cx = col + 0.5, cy = row + 0.5;
      bool in_box = false;
      for (const auto& b : boxes) in_box = in_box || (cx > b[0] - 3 && cx < b[2] + 3 && cy > b[1] - 3 && cy < b[3] + 3);
      if (in_box) continue;
      Surface s = surface_at(v, cx, cy);
      if (!s.seen) continue;
      bool sure = true;
      for (double dx : {-1.5, 1.5})
        for (double dy : {-1.5, 1.5}) sure = sure && surface_at(v, cx + dx, cy + dy) == s;
      if (sure) check(col, row, s);
    }
}

// The rectangle of the view a box of the lit room covers: left, top, right, bottom.
std::array<double, 4> box_on_view(const ViewModel& v, double x, double y) {
  std::array<double, 4> r = {1e9, 1e9, -1e9, -1e9};
  // The model's corners: -4 to 3.97 units about the thing, 0 to 7.97 up.
  for (int i = 0; i < 8; ++i) {
    double col, row;
    if (!v.project(x + ((i & 1) ? 3.97 : -4.0), y + ((i & 2) ? 3.97 : -4.0), (i & 4) ? 7.97 : 0.0, &col, &row))
      continue;
    r[0] = std::min(r[0], col), r[1] = std::min(r[1], row);
    r[2] = std::max(r[2], col), r[3] = std::max(r[3], row);
  }
  return r;
}

using RendererAgreementLitRoom = LitRoom;

constexpr double kWireBoxX = 24, kWireBoxY = 56, kPointBoxX = 40, kPointBoxY = 56;

// From the room's near wall, low, straight along its length: the floor's
// four light quadrants meet on the view's middle column, the ceiling's too.
constexpr DemoCamera kAlongTheRoom = {"along the room", 32, 1, 5, 1.5707963, 0};

// The light map's four levels on the floor and the ceiling, at the places
// the model gives: the software renderer through its shade tables, the
// OpenGL world through its shade ramp.
TEST_F(RendererAgreementLitRoom, TheLightMapShadesFloorAndCeilingWhereTheModelSaysInBothRenderers) {
  LIT_ROOM_START();
  DemoFrame f = demo_frame(kAlongTheRoom);
  ASSERT_TRUE(f.world_pass);
  ViewModel v = view_model(f, kAlongTheRoom);
  std::array<uint8_t, 768> rgb6 = lit_room::palette();
  std::vector<std::array<double, 4>> boxes = {box_on_view(v, kWireBoxX, kWireBoxY),
                                              box_on_view(v, kPointBoxX, kPointBoxY)};

  // Per surface and light level: pixels known, matched in software, matched
  // under OpenGL, and the rectangle each renderer's matches cover.
  struct Tally {
    int known = 0, software = 0, world = 0;
    int box[2][4] = {{9999, 9999, -1, -1}, {9999, 9999, -1, -1}};
  };
  std::map<std::pair<bool, int>, Tally> tallies;
  auto grow = [](int* b, int col, int row) {
    b[0] = std::min(b[0], col), b[1] = std::min(b[1], row), b[2] = std::max(b[2], col), b[3] = std::max(b[3], row);
  };
  for_each_known_pixel(v, boxes, [&](int col, int row, const Surface& s) {
    Tally& t = tallies[{s.ceiling, s.level}];
    ++t.known;
    int px = f.view_x + col, py = f.view_y + row;
    if (f.software[static_cast<size_t>(py) * f.plane_w + px] == shaded(s.level, s.colour)) {
      ++t.software;
      grow(t.box[0], col, row);
    }
    int wx, wy;
    demo_plane_to_window(f, px, py, &wx, &wy);
    if (near_colour(f.window_pixel(wx, wy), lit_gl(rgb6, s.colour, s.level), 4)) {
      ++t.world;
      grow(t.box[1], col, row);
    }
  });

  ASSERT_EQ(tallies.size(), 8u) << "the view shows all four light levels on the floor and on the ceiling";
  for (const auto& [key, t] : tallies) {
    std::string what = std::string(key.first ? "ceiling" : "floor") + " at light level " + std::to_string(key.second);
    ASSERT_GT(t.known, 40) << what;
    EXPECT_GE(t.software, t.known * 97 / 100) << what << ": software pixels shaded as the light map says";
    EXPECT_GE(t.world, t.known * 97 / 100) << what << ": OpenGL pixels shaded as the light map says";
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(t.box[0][k], t.box[1][k], 2) << what << ": where the two renderers show it, edge " << k;
  }
}

// From the middle of the room, above the boxes' tops: the wire box's edges
// and the point box's corners against the floor.
constexpr DemoCamera kOverTheBoxes = {"over the boxes", 32, 10, 14, 1.5707963, 0};

struct Pixel {
  int col, row;
};

// The view pixels that show one colour: palette index `index` in the
// software plane, or within a small tolerance of its colour in the OpenGL picture.
std::vector<Pixel> pixels_of(const DemoFrame& f, int index, bool world) {
  std::array<uint8_t, 768> rgb6 = lit_room::palette();
  Rgb colour = rgb8_of(rgb6, index);
  std::vector<Pixel> found;
  for (int row = 0; row < f.view_h; ++row)
    for (int col = 0; col < f.view_w; ++col) {
      int px = f.view_x + col, py = f.view_y + row;
      if (!world) {
        if (f.software[static_cast<size_t>(py) * f.plane_w + px] == index) found.push_back({col, row});
        continue;
      }
      int wx, wy;
      demo_plane_to_window(f, px, py, &wx, &wy);
      if (near_colour(f.window_pixel(wx, wy), colour, 3)) found.push_back({col, row});
    }
  return found;
}

std::array<int, 4> bounds_of(const std::vector<Pixel>& pixels) {
  std::array<int, 4> b = {9999, 9999, -1, -1};
  for (const Pixel& p : pixels) {
    b[0] = std::min(b[0], p.col), b[1] = std::min(b[1], p.row);
    b[2] = std::max(b[2], p.col), b[3] = std::max(b[3], p.row);
  }
  return b;
}

// Share of `pixels` that have one of `others` within `reach` pixels.
double share_near(const std::vector<Pixel>& pixels, const std::vector<Pixel>& others, int reach) {
  if (pixels.empty()) return 0;
  size_t near = 0;
  for (const Pixel& p : pixels)
    for (const Pixel& o : others)
      if (std::abs(p.col - o.col) <= reach && std::abs(p.row - o.row) <= reach) {
        ++near;
        break;
      }
  return static_cast<double>(near) / pixels.size();
}

// A WIRE model's edges and a CLUSTER model's corners in the thing's
// MAP_COLOR, where the box's corners project, in both renderers; no solid
// skin drawn under OpenGL.
TEST_F(RendererAgreementLitRoom, WireAndPointModelsShowTheirEdgesAndCornersInBothRenderers) {
  LIT_ROOM_START();
  DemoFrame f = demo_frame(kOverTheBoxes);
  ASSERT_TRUE(f.world_pass);
  ViewModel v = view_model(f, kOverTheBoxes);

  // The wire box: its outline is the rectangle of its eight corners.
  std::array<double, 4> expected = box_on_view(v, kWireBoxX, kWireBoxY);
  std::vector<Pixel> software = pixels_of(f, 100, false), world = pixels_of(f, 100, true);
  ASSERT_GT(software.size(), 100u) << "the software renderer draws the wire box's edges";
  ASSERT_GT(world.size(), 100u) << "the OpenGL world draws the wire box's edges";
  std::array<int, 4> sb = bounds_of(software), wb = bounds_of(world);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(sb[k], expected[k], 2.0) << "software wire box, edge " << k;
    EXPECT_NEAR(wb[k], expected[k], 2.0) << "OpenGL wire box, edge " << k;
  }
  // Lines, not faces: the edges fill little of the outline, and they are
  // the same lines in both pictures.
  double area = (expected[2] - expected[0]) * (expected[3] - expected[1]);
  EXPECT_LT(world.size(), area / 3) << "the OpenGL wire box is drawn filled";
  EXPECT_GT(share_near(software, world, 1), 0.95);
  EXPECT_GT(share_near(world, software, 1), 0.95);

  // The point box: a pixel or so at each corner that faces the eye (seven
  // of the eight), nothing between them.
  std::vector<std::array<double, 2>> corners;
  for (int i = 0; i < 8; ++i) {
    double col, row;
    if (v.project(kPointBoxX + ((i & 1) ? 3.97 : -4.0), kPointBoxY + ((i & 2) ? 3.97 : -4.0), (i & 4) ? 7.97 : 0.0,
                  &col, &row))
      corners.push_back({col, row});
  }
  for (bool in_world : {false, true}) {
    const char* who = in_world ? "OpenGL" : "software";
    std::vector<Pixel> points = pixels_of(f, 180, in_world);
    std::set<size_t> hit;
    for (const Pixel& p : points) {
      size_t nearest = 0;
      double best = 1e9;
      for (size_t c = 0; c < corners.size(); ++c) {
        double d = std::hypot(p.col + 0.5 - corners[c][0], p.row + 0.5 - corners[c][1]);
        if (d < best) best = d, nearest = c;
      }
      EXPECT_LT(best, 2.0) << who << " point at " << p.col << "," << p.row << " lies at no corner";
      hit.insert(nearest);
    }
    EXPECT_LE(points.size(), 4 * hit.size()) << who;
    EXPECT_EQ(hit.size(), 7u) << who << " corners shown";
  }
}

// ---- The lit room's east wall under a decal ----

// From the room's middle, low, toward its east wall (x = 64), 24 units away.
constexpr DemoCamera kAtTheEastWall = {"at the east wall", 40, 96, 4, 0.0, 0};

// A surface of colour c at light level L as the OpenGL world draws it: the
// palette colour multiplied by twice the level's ramp entry.
Rgb world_shaded(const std::array<uint8_t, 768>& rgb6, int colour, int level) {
  Rgb base = rgb8_of(rgb6, colour), light = ramp_of(rgb6, level), out;
  for (int k = 0; k < 3; ++k) out[k] = std::min(255, static_cast<int>(std::lround(2.0 * light[k] * base[k] / 255.0)));
  return out;
}
// What a light map of level L makes of a colour drawn under it (blended
// with twice its ramp entry).
Rgb world_under_light_map(const std::array<uint8_t, 768>& rgb6, Rgb under, int level) {
  Rgb light = ramp_of(rgb6, level), out;
  for (int k = 0; k < 3; ++k) out[k] = std::min(255, static_cast<int>(std::lround(2.0 * light[k] * under[k] / 255.0)));
  return out;
}

// A decal shows at the light level of the wall under it in both renderers.
// With PLAYER_LIGHT 0 nothing falls off with the distance, so the wall and
// the decal show the levels the light rules give them for the frame's view:
// a wall no brighter than its ALBEDO lets it be, a picture never brighter
// than the palette's own colours, whatever it brings itself; a light map
// brings no level of its own and darkens the wall by its texels' levels.
TEST_F(RendererAgreementLitRoom, ADecalTakesTheLightOfItsWallInBothRenderers) {
  LIT_ROOM_START();
  WorldObject* east = nullptr;
  for (WorldObject* o = world_objects; o; o = o->next)
    if (!(o->flags & OBJ_THING) && o->vertex1 && o->vertex2 && o->vertex1->x == 64 * 1024 && o->vertex2->x == 64 * 1024)
      east = o;
  ASSERT_NE(east, nullptr);
  ASSERT_NE(vm_skill_player_light, nullptr);
  *vm_skill_player_light = 0;
  if (vm_skill_ambient) *vm_skill_ambient = 0;
  Region* room = east->region;
  ASSERT_NE(room, nullptr);
  Texture* stone = east->texture;  // every wall's texture: one colour at SCALE 16
  const std::array<uint8_t, 768> rgb6 = lit_room::palette();
  constexpr int kDecalColour = lit_room::kGreen + 2;

  // 16 x 16 texels at SCALE 2: 8 units each way. Its left edge 1472 of the
  // wall's texel columns from the wall's end at y = 192, i.e. y 100 down to
  // 92; its top 64 rows above the wall picture's top, 8 units up.
  std::vector<std::unique_ptr<MadeTexture>> store;
  auto make_decal = [&](int texel) {
    MadeTexture* m = make_texture(store, 16, 16, [texel](int, int) { return texel; });
    m->texture.scale_x = m->texture.scale_y = 2 * 1024;
    m->texture.pos_x = 1472 * 1024;
    m->texture.pos_y = -64 * 1024;
    return &m->texture;
  };
  struct Case {
    const char* what;
    Fixed room_ambient, wall_ambient, decal_ambient, decal_radiance;
    bool light_map;
  };
  const Case cases[] = {
      {"the wall's own light", 384, 0, 0, 0, false},
      {"a wall two levels brighter", 384, 128, 0, 0, false},
      {"a decal that brings light of its own", 384, 0, 256, 0, false},  // its AMBIENT counts for nothing
      {"a wall brighter than the palette", 1536, 0, 0, 1024, false},
      {"a light map", 384, 128, 0, 0, true},
  };
  constexpr int kLightMapTexel = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    room->ambient = c.room_ambient;
    stone->ambient = c.wall_ambient;
    for (WorldObject* o = world_objects; o; o = o->next) obj_wall_side_light(o);
    Texture* decal = make_decal(c.light_map ? kLightMapTexel : kDecalColour);
    decal->ambient = c.decal_ambient;
    decal->radiance = c.decal_radiance;
    if (c.light_map) decal->flags |= TEX_LIGHTMAP;
    east->attach = decal;

    DemoFrame f = demo_frame(kAtTheEastWall);
    ASSERT_TRUE(f.world_pass);
    ViewModel v = view_model(f, kAtTheEastWall);
    const int wall_level = static_cast<int>(
        std::max<int64_t>(sw_wall_level(sw_setup.light, east, 0, room), -(stone->albedo >> 6)));
    const int decal_level = c.light_map ? kLightMapTexel
                                        : static_cast<int>(std::clamp<int64_t>(
                                              sw_decal_level(sw_setup.light, decal, east, 0, room),
                                              SW_DECAL_BRIGHTEST, SW_DECAL_DARKEST));
    // The view rectangle of a piece of the wall, kept 3 pixels inside.
    auto rect = [&](double y0, double y1, double z0, double z1) {
      std::array<double, 4> r = {1e9, 1e9, -1e9, -1e9};
      for (double y : {y0, y1})
        for (double z : {z0, z1}) {
          double col = 0, row = 0;
          EXPECT_TRUE(v.project(64, y, z, &col, &row));
          r[0] = std::min(r[0], col), r[1] = std::min(r[1], row), r[2] = std::max(r[2], col), r[3] = std::max(r[3], row);
        }
      return std::array<int, 4>{std::max(int(r[0]) + 3, 0), std::max(int(r[1]) + 3, 0),
                                std::min(int(r[2]) - 3, f.view_w - 1), std::min(int(r[3]) - 3, f.view_h - 1)};
    };
    const int wall_index = shaded(wall_level, lit_room::kWallColour);
    const Rgb wall_world = world_shaded(rgb6, lit_room::kWallColour, wall_level);
    const int decal_index = c.light_map ? shaded(decal_level, wall_index) : shaded(decal_level, kDecalColour);
    const Rgb decal_world = c.light_map ? world_under_light_map(rgb6, wall_world, decal_level)
                                        : world_shaded(rgb6, kDecalColour, decal_level);
    struct Piece {
      const char* what;
      std::array<int, 4> box;
      int index;
      Rgb colour;
    };
    const Piece pieces[] = {{"the wall beside the decal", rect(102, 108, 0, 8), wall_index, wall_world},
                            {"the decal", rect(92, 100, 0, 8), decal_index, decal_world}};
    for (const Piece& p : pieces) {
      int known = 0, software = 0, world = 0;
      for (int row = p.box[1]; row <= p.box[3]; ++row)
        for (int col = p.box[0]; col <= p.box[2]; ++col) {
          ++known;
          int px = f.view_x + col, py = f.view_y + row;
          if (f.software[static_cast<size_t>(py) * f.plane_w + px] == p.index) ++software;
          int wx, wy;
          demo_plane_to_window(f, px, py, &wx, &wy);
          if (near_colour(f.window_pixel(wx, wy), p.colour, 4)) ++world;
        }
      ASSERT_GT(known, 100) << p.what;
      EXPECT_GE(software, known * 97 / 100) << p.what << ": software pixels of palette index " << p.index;
      EXPECT_GE(world, known * 97 / 100) << p.what << ": OpenGL pixels of colour " << p.colour[0] << ","
                                         << p.colour[1] << "," << p.colour[2];
    }
  }
}

}  // namespace
