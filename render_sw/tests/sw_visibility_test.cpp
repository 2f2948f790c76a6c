// The view's lists on the hand-built level: golden pictures of the records and
// spans, and the rules of projection and the column scan.
#include "render_sw/tests/sw_world.h"

namespace {

class Visibility : public SwWorld {
 protected:
  void SetUp() override {
    SwWorld::SetUp();
    build_level();
  }
  void view(int w, int h, Fixed x, Fixed y, Fixed z, Fixed angle, Region* r) {
    open_screen(w, h);
    place_player(x, y, z, angle, r);
    sw_render_frame();
    sw_end_views();
  }
};

struct Camera {
  const char* name;
  int w, h;
  Fixed x, y, z, angle;
  int region;  // 0 room A, 1 room B
};

class Goldens : public Visibility, public ::testing::WithParamInterface<Camera> {};

TEST_P(Goldens, RecordPlane) {
  const Camera& c = GetParam();
  view(c.w, c.h, c.x, c.y, c.z, c.angle, c.region ? b : a);
  expect_golden(c.name, record_plane(), sw_screen.view_width, sw_screen.view_height);
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, Goldens,
    ::testing::Values(Camera{"room_320", 320, 200, 2 * U, 8 * U, 3 * U, 0, 0},
                      Camera{"room_640", 640, 480, 2 * U, 8 * U, 3 * U, 0, 0},
                      Camera{"opening_320", 320, 200, 13 * U, 8 * U, 2 * U, 0, 0},
                      Camera{"stack_320", 320, 200, 20 * U, 8 * U, 3 * U, 0, 1},
                      Camera{"ramp_320", 320, 200, 6 * U, 4 * U, 3 * U, 1608, 0}),
    [](const ::testing::TestParamInfo<Camera>& info) { return std::string(info.param.name); });

}  // namespace
