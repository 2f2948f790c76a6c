// Start-up, teardown and the plane-sized textures under a real context
// (llvmpipe through SDL's offscreen driver); skipped where none can be had.
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "core/options.h"
#include "core/platform/plat_video.h"
#include "render_gl/tests/gl_fixture.h"

namespace {

// Checks how the renderer starts, fails to start, resizes its plane, presents a frame and shuts
// down. The GlInit tests take their window from the fixture and call gl_init through start(), or
// directly where they expect 0, then compare the log and gl_state with what the driver reports.
// Hooks that are plain functions pass their data through the globals here. The picture rectangle
// is tested without a window, and the old driver in a child process of its own.
std::set<std::string> hidden;
// Answers null for a name in `hidden`, as a driver without that entry point would, and asks SDL
// for the others. The set is read at each lookup, so it must be filled before gl_init runs.
SDL_FunctionPointer hiding_resolver(const char* name) {
  return hidden.count(name) ? nullptr : SDL_GL_GetProcAddress(name);
}

using GlInit = GlWindowTest;

TEST_F(GlInit, BuildsEveryProgramAndLogsTheVersion) {
  // opt is shared by the whole program, so the old value is put back at the end. A failed ASSERT
  // inside start() leaves only start(), so that line is still reached.
  int32_t old_vsync = opt.vsync;
  // Each pass is a full start and shutdown on the same window, so the second one also shows that
  // the renderer can start again after gl_shutdown.
  for (int sync : {1, 0}) {
    opt.vsync = sync;
    gl_test_log().clear();
    start();
    EXPECT_TRUE(gl_has_context());
    EXPECT_EQ(gl_context(), gl_state.gl_context);
    EXPECT_TRUE(gl_test_logged("dravo: OpenGL ")) << "version line";
    EXPECT_NE(gl_test_log().back().find(" on "), std::string::npos) << gl_test_log().back();
    for (uint32_t program : {gl_state.gl_prog_present, gl_state.gl_prog_world, gl_state.gl_prog_sky,
                             gl_state.gl_prog_ssao, gl_state.gl_prog_ssao_blur, gl_state.gl_prog_ssao_composite,
                             gl_state.gl_prog_automap})
      EXPECT_NE(program, 0u);
    EXPECT_EQ(gl_state.gl_ssao_unavailable, 0);
    // OpenGL gives -1 for a uniform that the linked program does not use, so 0 is already a good
    // location.
    for (int32_t at : {gl_state.u_mvp, gl_state.u_texsize, gl_state.u_shade, gl_state.u_hastex, gl_state.u_alpha,
                       gl_state.u_lightmap, gl_state.u_filter, gl_state.u_smoothfog, gl_state.u_sky, gl_state.u_skyv,
                       gl_state.u_size})
      EXPECT_GE(at, 0);
    EXPECT_NE(gl_state.gl_noise_tex, 0u);
    EXPECT_EQ(level_param(gl_state.gl_plane_tex, 0, GL_TEXTURE_WIDTH), 320);
    EXPECT_EQ(level_param(gl_state.gl_mask_tex, 0, GL_TEXTURE_HEIGHT), 200);
    // 48 bytes are 16 RGB texels. The texture is read back from the driver and compared with a
    // freshly made pattern, so a wrong upload shows as well as a wrong pattern.
    uint8_t noise[48], expected[48];
    get_tex_image(gl_state.gl_noise_tex, 0, GL_RGB, GL_UNSIGNED_BYTE, noise);
    gl_make_ssao_noise(expected);
    EXPECT_EQ(std::memcmp(noise, expected, sizeof noise), 0);
    // -1 equals neither setting tried, so a query that writes nothing fails the check below.
    int interval = -1;
    SDL_GL_GetSwapInterval(&interval);
    EXPECT_EQ(interval, sync) << "-VSYNC / -NVSYNC";
    gl_shutdown();
    EXPECT_FALSE(gl_has_context());
    EXPECT_EQ(gl_state.gl_prog_world, 0u);
    EXPECT_EQ(gl_state.gl_window, nullptr);
  }
  opt.vsync = old_vsync;
}

TEST_F(GlInit, AMissingEntryPointIsNamedAndTearsDown) {
  // In the second case both names are hidden and the line for glEnable is expected. The order
  // inside the set plays no part, because the resolver only asks whether a name is in it.
  struct Case {
    std::set<std::string> hide;
    const char* line;
  } cases[] = {
      {{"glScissor"}, "dravo: OpenGL entry point glScissor is missing"},
      {{"glScissor", "glEnable"}, "dravo: OpenGL entry point glEnable is missing"},
  };
  for (const Case& c : cases) {
    hidden = c.hide;
    gl_set_resolver(hiding_resolver);
    gl_test_log().clear();
    EXPECT_EQ(gl_init(window_, 320, 200), 0);
    EXPECT_TRUE(gl_test_logged(c.line)) << c.line;
    EXPECT_FALSE(gl_has_context());
    EXPECT_EQ(gl_state.gl_window, nullptr);
  }
  // The same window takes a context again once the driver offers everything.
  gl_set_resolver(nullptr);
  start();
}

TEST_F(GlInit, ABrokenProgramEndsStartUpOnlyWhenTheWorldNeedsIt) {
  const char* broken = "#version 330 core\nvoid main() { this is not glsl; }\n";
  // Without the composite program start-up still succeeds: the flag is set, no noise texture is
  // made, and the automap program is built all the same.
  gl_set_program_source("ssao composite", nullptr, broken);
  start();
  EXPECT_TRUE(gl_test_logged("dravo: ssao composite shader will not compile: "));
  EXPECT_EQ(gl_state.gl_ssao_unavailable, 1);
  EXPECT_EQ(gl_state.gl_noise_tex, 0u);
  EXPECT_NE(gl_state.gl_prog_automap, 0u);
  gl_shutdown();
  EXPECT_EQ(gl_state.gl_ssao_unavailable, 0) << "cleared by the teardown";
  gl_set_program_source("ssao composite", nullptr, nullptr);

  gl_set_program_source("world", nullptr, broken);
  gl_test_log().clear();
  // Called directly, since start() asserts a result of 1 and here 0 is the right answer.
  EXPECT_EQ(gl_init(window_, 320, 200), 0);
  EXPECT_TRUE(gl_test_logged("dravo: world shader will not compile: "));
  EXPECT_FALSE(gl_has_context()) << "the platform layer presents in software";
  gl_set_program_source("world", nullptr, nullptr);

  // No window or no size: nothing is tried.
  EXPECT_EQ(gl_init(nullptr, 320, 200), 0);
  EXPECT_EQ(gl_init(window_, 0, 200), 0);
  EXPECT_FALSE(gl_has_context());
}

// Every uniform location of the record, from u_mvp to u_blur_texel; a
// location at 0 would name a real uniform of the program in use.
std::vector<int32_t> uniform_locations(const GlState& g) {
  // Walks the record as raw bytes in steps of four, both end fields included. This holds only
  // while everything between u_mvp and u_blur_texel is an int32_t; a field of another type placed
  // there would be read as locations.
  std::vector<int32_t> all;
  const char* base = reinterpret_cast<const char*>(&g);
  for (size_t at = offsetof(GlState, u_mvp); at <= offsetof(GlState, u_blur_texel); at += sizeof(int32_t)) {
    int32_t v;
    std::memcpy(&v, base + at, sizeof v);
    all.push_back(v);
  }
  return all;
}

TEST_F(GlInit, UniformLocationsReadAbsentBeforeStartUpAndAfterTeardown) {
  GlState fresh = {};
  std::vector<int32_t> before = uniform_locations(fresh);
  // 18 locations put u_blur_texel 17 * 4 = 68 bytes after u_mvp. A uniform added between them
  // changes the count and has to be entered here.
  EXPECT_EQ(before.size(), 18u);
  for (int32_t at : before) EXPECT_EQ(at, -1);
  start();
  gl_shutdown();
  for (int32_t at : uniform_locations(gl_state)) EXPECT_EQ(at, -1);
}

TEST_F(GlInit, ResizingThePlaneRespecifiesItsTextures) {
  EXPECT_EQ(gl_resize_plane(320, 200), 0) << "no context";
  start();
  // Set by hand as a marker: a resize that does its work clears it, while a refused or unchanged
  // size leaves it at 1.
  gl_state.overlay_begun = 1;
  EXPECT_EQ(gl_resize_plane(0, 200), 0);
  EXPECT_EQ(gl_resize_plane(320, 200), 1);
  EXPECT_EQ(gl_state.overlay_begun, 1) << "an unchanged size does nothing";
  EXPECT_EQ(gl_resize_plane(640, 400), 1);
  EXPECT_EQ(gl_state.overlay_begun, 0);
  EXPECT_EQ(gl_state.gl_plane_w, 640);
  EXPECT_EQ(gl_state.gl_plane_h, 400);
  // The sizes are asked of the driver, so a record updated without new texture storage would fail
  // here.
  for (uint32_t id : {gl_state.gl_plane_tex, gl_state.gl_under_tex, gl_state.gl_mask_tex}) {
    EXPECT_EQ(level_param(id, 0, GL_TEXTURE_WIDTH), 640);
    EXPECT_EQ(level_param(id, 0, GL_TEXTURE_HEIGHT), 400);
  }
}

// The plane as the compositor shows it before any OpenGL world exists: letterboxed,
// every index opaque (index 0 included), black bars around it.
std::vector<uint8_t> window_frame;
// The hook takes no arguments, so the pixels go to window_frame. It has to run before the swap,
// after which the back buffer's contents are undefined. The fixture's read_pixels is protected and
// out of reach for a free function.
void read_window_frame() {
  window_frame.assign(640 * 480 * 4, 0);
  reinterpret_cast<void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
      SDL_GL_GetProcAddress("glReadPixels"))(0, 0, 640, 480, GL_RGBA, GL_UNSIGNED_BYTE, window_frame.data());
}

TEST_F(GlInit, PresentShowsThePlaneLetterboxedWithEveryIndexOpaque) {
  start();
  PlatPanel saved = plat_panel();
  PlatPanel panel = saved;
  panel.draw_frame = read_window_frame;  // runs just before the swap
  plat_set_panel(panel);
  std::vector<uint8_t> plane(320 * 200, 7);
  for (int x = 0; x < 160; ++x) plane[x] = 0;  // top row, left half: index 0
  uint8_t palette[768] = {};
  // The expected colours follow v * 4 + v / 16, which takes 0..63 to 0..255: 63 gives 255, 32
  // gives 128 + 2 = 130, and 16 gives 64 + 1 = 65.
  palette[0] = 63, palette[1] = 0, palette[2] = 32;            // index 0: (255, 0, 130)
  palette[7 * 3] = 16, palette[7 * 3 + 1] = 63, palette[7 * 3 + 2] = 0;  // index 7: (65, 255, 0)
  gl_present(plane.data(), 320, palette, nullptr);
  // Put back before the first ASSERT, which could otherwise leave the test with the hook still
  // installed.
  plat_set_panel(saved);
  // Had the hook not run, the vector would be empty and the lookups below would read outside it.
  ASSERT_EQ(window_frame.size(), 640u * 480 * 4);
  auto at = [](int x, int y_from_bottom) { return &window_frame[(size_t(y_from_bottom) * 640 + x) * 4]; };
  // 320 x 200 shows as 640 x 400 in a 640 x 480 window: 40 rows of black above and below.
  EXPECT_EQ(at(320, 20)[0], 0);
  EXPECT_EQ(at(320, 460)[1], 0);
  // Row 240 from the bottom is row 239 from the top; less the 40 black rows and halved, that is
  // plane row 99, column 160, so index 7.
  const uint8_t* middle = at(320, 240);
  EXPECT_EQ(middle[0], 65);
  EXPECT_EQ(middle[1], 255);
  EXPECT_EQ(middle[2], 0);
  // The picture fills rows 40 to 439 from the bottom, two for each plane row: 439 and 438 show
  // plane row 0, 437 and 436 show row 1. Column 10 is plane column 5, in the half set to index 0.
  const uint8_t* top_left = at(10, 439);  // the plane's first row
  EXPECT_EQ(top_left[0], 255);
  EXPECT_EQ(top_left[1], 0);
  EXPECT_EQ(top_left[2], 130);
  EXPECT_EQ(at(10, 437)[1], 255) << "the second row is index 7";
}

TEST(GlPictureRect, LetterboxesAtTheGamesAspect) {
  struct Case {
    int window_w, window_h, plane_w, plane_h;
    int32_t rect[4];
  } cases[] = {
      {640, 480, 320, 200, {0, 40, 640, 400}},   // small planes count double
      {800, 400, 640, 480, {133, 0, 533, 400}},  // pillar-boxed
      {640, 400, 640, 400, {0, 0, 640, 400}},
      {1000, 100, 320, 240, {433, 0, 133, 100}},
  };
  // The tighter side sets the scale and fractions are dropped. For 640 x 480 in 800 x 400 the
  // height decides: the width is 640 * 400 / 480 = 533, and the left edge (800 - 533) / 2 = 133.
  for (const Case& c : cases) {
    int32_t r[4];
    gl_picture_rect(c.window_w, c.window_h, c.plane_w, c.plane_h, r);
    // Copied into vectors because == on two arrays would compare their addresses.
    EXPECT_EQ(std::vector<int32_t>(r, r + 4), std::vector<int32_t>(c.rect, c.rect + 4))
        << c.window_w << "x" << c.window_h << " " << c.plane_w << "x" << c.plane_h;
  }
}

// A driver that offers OpenGL 3.0 only: no context, and the platform layer's
// fallback. It runs in a fresh process of this program, since a driver loaded
// by earlier tests keeps the version it was loaded with.
TEST(GlInitProcess, OldDriverChild) {
  // The variable is set only in the child that the next test forks, so an ordinary run skips this
  // body. A skip further down still counts as success for the exit code that the parent reads.
  if (!std::getenv("DRAVO_GL_OLD_DRIVER_CHILD")) GTEST_SKIP() << "runs in the process the next test starts";
  SDL_SetLogOutputFunction(gl_test_capture_log, nullptr);
  if (!SDL_Init(SDL_INIT_VIDEO)) GTEST_SKIP() << "no video";
  gl_set_attributes();
  SDL_Window* window = SDL_CreateWindow("old driver", 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!window) GTEST_SKIP() << "no OpenGL window";
  EXPECT_EQ(gl_init(window, 64, 64), 0);
  EXPECT_TRUE(gl_test_logged("dravo: no OpenGL 3.3 context ("));
  EXPECT_FALSE(gl_has_context());
  SDL_DestroyWindow(window);
  SDL_Quit();
}

TEST(GlInitProcess, AnOldDriverGivesTheNoContextLine) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Set after the fork, so the parent's environment stays as it was; execv hands the changed one
    // to the new program, where Mesa reads it as its driver loads.
    setenv("MESA_GL_VERSION_OVERRIDE", "3.0", 1);
    setenv("DRAVO_GL_OLD_DRIVER_CHILD", "1", 1);
    // Limits the child to the one test, so that it does not reach the forking test and start
    // children of its own.
    char filter[] = "--gtest_filter=GlInitProcess.OldDriverChild";
    char self[] = "/proc/self/exe";
    char* args[] = {self, filter, nullptr};
    execv(self, args);
    // Reached only when execv fails. _exit skips the exit handlers and buffered output copied from
    // the parent, which then sees 127 and fails.
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal has no exit status, so this is settled before the status is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
