// Shader compile and link under a real context (llvmpipe through SDL's
// offscreen driver); skipped where no OpenGL 3.3 context can be had.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>

#include <string>
#include <vector>

#include "render_gl/context.h"
#include "render_gl/tests/log_capture.h"

namespace {

// Tries gl_build_program on its own, with just as much of the renderer set up as it needs. SetUp
// does by hand what a test of the whole renderer leaves to gl_init: it puts a window, a context
// and the resolved entry points into gl_state, then captures the log. The test feeds in sources
// that link, fail to compile or fail to link, and checks the returned program and the logged line.
// TearDown empties gl_state again.
class ShaderBuild : public testing::Test {
 protected:
  void SetUp() override {
    if (!SDL_Init(SDL_INIT_VIDEO)) GTEST_SKIP() << "no video: " << SDL_GetError();
    gl_set_attributes();
    window_ = SDL_CreateWindow("gl test", 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window_) GTEST_SKIP() << "no OpenGL window: " << SDL_GetError();
    gl_state.gl_window = window_;
    gl_state.gl_context = SDL_GL_CreateContext(window_);
    if (!gl_state.gl_context) GTEST_SKIP() << "no OpenGL 3.3 context: " << SDL_GetError();
    // Needs the context that was just created and made current, since entry points may depend on
    // it.
    ASSERT_EQ(gl_resolve_entry_points(SDL_GL_GetProcAddress, gl_state.gl_api), 1);
    // Saved only once nothing can skip any more, so old_fn_ stays null after an early skip and
    // TearDown then leaves the log output alone.
    SDL_GetLogOutputFunction(&old_fn_, &old_data_);
    SDL_SetLogOutputFunction(capture_log, nullptr);
    log_lines.clear();
  }
  void TearDown() override {
    if (old_fn_) SDL_SetLogOutputFunction(old_fn_, old_data_);
    if (gl_state.gl_context) SDL_GL_DestroyContext(gl_state.gl_context);
    if (window_) SDL_DestroyWindow(window_);
    // The handles in the record died with the context, so the next test must not find them.
    gl_state = {};
    SDL_Quit();
  }
  SDL_Window* window_ = nullptr;
  SDL_LogOutputFunction old_fn_ = nullptr;
  void* old_data_ = nullptr;
};

// v_uv must have the same name and type in both stages, or the program does not link.
const char* kVertex =
    "#version 330 core\n"
    "layout(location = 0) in vec3 a_pos;\n"
    "out vec2 v_uv;\n"
    "void main() { v_uv = a_pos.xy; gl_Position = vec4(a_pos, 1.0); }\n";
const char* kFragment =
    "#version 330 core\n"
    "in vec2 v_uv;\n"
    "out vec4 colour;\n"
    "void main() { colour = vec4(v_uv, 0.0, 1.0); }\n";

TEST_F(ShaderBuild, GoodSourcesLinkAndBadOnesAreNamedInTheLog) {
  EXPECT_TRUE(gl_has_context());
  uint32_t program = gl_build_program(kVertex, kFragment, "world");
  EXPECT_NE(program, 0u);
  EXPECT_TRUE(log_lines.empty());
  gl_entry<PFNGLDELETEPROGRAMPROC>(GLE_DeleteProgram)(program);

  EXPECT_EQ(gl_build_program(kVertex, "#version 330 core\nvoid main() { nonsense; }\n", "ssao composite"), 0u);
  // An ASSERT, because the next lines read element 0.
  ASSERT_EQ(log_lines.size(), 1u);
  EXPECT_EQ(log_lines[0].rfind("dravo: ssao composite shader will not compile: ", 0), 0u) << log_lines[0];
  EXPECT_GT(log_lines[0].size(), std::string("dravo: ssao composite shader will not compile: ").size())
      << "the compiler's log follows";

  // A fragment stage without main compiles but does not link.
  log_lines.clear();
  const char* no_main = "#version 330 core\nout vec4 colour;\nvoid helper() { colour = vec4(1.0); }\n";
  // The name given is only a label for the log line; nothing in these sources has to do with a
  // sky.
  EXPECT_EQ(gl_build_program(kVertex, no_main, "sky"), 0u);
  ASSERT_EQ(log_lines.size(), 1u);
  EXPECT_EQ(log_lines[0].rfind("dravo: sky program will not link: ", 0), 0u) << log_lines[0];
}

}  // namespace
