// The same world in both renderers: in one frame, the plane as the software
// renderer drew the view (before the world pass clears it) and the OpenGL
// picture of that view, both reduced to the mean colours of a coarse grid of
// cells. Walls, floors and things in the wrong place move whole cells' colours,
// which rounding, filtering and shading differences do not.
#include <cmath>

#include "render_gl/tests/demo_frame.h"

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

// The largest difference seen at the fixed cameras when the renderers agree,
// with room for small changes in shading; a turned camera or a moved wall lies
// well above it.
constexpr double kThreshold = 14.0;

using RendererAgreement = DemoWorld;

TEST_F(RendererAgreement, BothRenderersDrawTheSameWorldAtEveryCamera) {
  DEMO_START();
  for (const DemoCamera& camera : kDemoCameras) {
    DemoFrame f = demo_frame(camera);
    ASSERT_TRUE(f.world_pass);
    double d = cell_difference(f, f);
    RecordProperty(std::string("difference_") + camera.name, std::to_string(d));
    EXPECT_LT(d, kThreshold) << camera.name;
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
  EXPECT_GT(turned_difference, kThreshold) << "a turned camera went unnoticed";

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
  EXPECT_GT(moved_difference, kThreshold) << "a moved wall went unnoticed";
}

}  // namespace
