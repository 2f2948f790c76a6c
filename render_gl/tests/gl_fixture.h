// A hidden OpenGL window (SDL's offscreen driver, llvmpipe) for the renderer's
// tests, the log lines captured, and read-back calls the renderer itself
// never needs.
#pragma once
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>

#include <string>
#include <vector>

#include "render_gl/gl.h"

// Gives a test a real OpenGL context without showing a window, and keeps what SDL logs meanwhile.
// SetUp redirects the log, opens video, creates the window and proves with a throwaway context
// that one can be had; where one of these steps fails, the test is skipped. The test then calls
// start(), and the static helpers read textures and pixels back from whichever context is current.
// TearDown runs after a skip too, so it checks how far SetUp got.
inline std::vector<std::string>& gl_test_log() {
  static std::vector<std::string> lines;
  return lines;
}

// As the console shows them: the platform layer prefixes every SDL log line.
inline void SDLCALL gl_test_capture_log(void*, int, SDL_LogPriority, const char* message) {
  gl_test_log().push_back(std::string("dravo: ") + message);
}

inline bool gl_test_logged(const std::string& prefix) {
  // rfind from position 0 can match only at the start of a line, so a prefix found further in does
  // not count.
  for (const std::string& line : gl_test_log())
    if (line.rfind(prefix, 0) == 0) return true;
  return false;
}

using GlGetTexImage = void(APIENTRY*)(GLenum, GLint, GLenum, GLenum, void*);
using GlGetTexLevelParameteriv = void(APIENTRY*)(GLenum, GLint, GLenum, GLint*);
using GlGetTexParameteriv = void(APIENTRY*)(GLenum, GLenum, GLint*);
using GlReadPixels = void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);

// A window that can take a context; the renderer itself is started by each test.
class GlWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    // Function and user data are saved as a pair before any step can skip, since TearDown puts
    // both back in every case.
    SDL_GetLogOutputFunction(&old_fn_, &old_data_);
    SDL_SetLogOutputFunction(gl_test_capture_log, nullptr);
    gl_test_log().clear();
    if (!SDL_Init(SDL_INIT_VIDEO)) GTEST_SKIP() << "no video: " << SDL_GetError();
    video_ = true;
    // SDL reads these attributes when it creates an OpenGL window, so they have to be set before
    // it.
    gl_set_attributes();
    window_ = SDL_CreateWindow("gl test", 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window_) GTEST_SKIP() << "no OpenGL window: " << SDL_GetError();
    SDL_GLContext probe = SDL_GL_CreateContext(window_);
    if (!probe) GTEST_SKIP() << "no OpenGL 3.3 context: " << SDL_GetError();
    SDL_GL_DestroyContext(probe);
  }
  void TearDown() override {
    // The renderer lets go of its context while the window still exists. The log is handed back
    // last, so lines written during the teardown are still captured.
    gl_shutdown();
    gl_set_resolver(nullptr);
    if (window_) SDL_DestroyWindow(window_);
    if (video_) SDL_Quit();
    SDL_SetLogOutputFunction(old_fn_, old_data_);
  }
  // Starts the renderer on the window with a 320 x 200 plane.
  void start() { ASSERT_EQ(gl_init(window_, 320, 200), 1) << (gl_test_log().empty() ? "" : gl_test_log().back()); }

  static void get_tex_image(uint32_t texture, int level, GLenum format, GLenum type, void* out) {
    reinterpret_cast<void(APIENTRY*)(GLenum, GLuint)>(SDL_GL_GetProcAddress("glBindTexture"))(GL_TEXTURE_2D,
                                                                                               texture);
    // At the default alignment of 4, a row of 5 RGB texels would take 16 bytes instead of 15; 1
    // packs the rows tightly.
    reinterpret_cast<void(APIENTRY*)(GLenum, GLint)>(SDL_GL_GetProcAddress("glPixelStorei"))(GL_PACK_ALIGNMENT, 1);
    reinterpret_cast<GlGetTexImage>(SDL_GL_GetProcAddress("glGetTexImage"))(GL_TEXTURE_2D, level, format, type, out);
  }
  static int level_param(uint32_t texture, int level, GLenum name) {
    reinterpret_cast<void(APIENTRY*)(GLenum, GLuint)>(SDL_GL_GetProcAddress("glBindTexture"))(GL_TEXTURE_2D,
                                                                                               texture);
    // A query that ends in an OpenGL error writes nothing, so the caller then gets -1, which no
    // width or height equals.
    GLint v = -1;
    reinterpret_cast<GlGetTexLevelParameteriv>(SDL_GL_GetProcAddress("glGetTexLevelParameteriv"))(GL_TEXTURE_2D,
                                                                                                   level, name, &v);
    return v;
  }
  static int tex_param(uint32_t texture, GLenum name) {
    reinterpret_cast<void(APIENTRY*)(GLenum, GLuint)>(SDL_GL_GetProcAddress("glBindTexture"))(GL_TEXTURE_2D,
                                                                                               texture);
    GLint v = -1;
    reinterpret_cast<GlGetTexParameteriv>(SDL_GL_GetProcAddress("glGetTexParameteriv"))(GL_TEXTURE_2D, name, &v);
    return v;
  }
  static void read_pixels(int x, int y, int w, int h, uint8_t* rgba) {
    reinterpret_cast<void(APIENTRY*)(GLenum, GLint)>(SDL_GL_GetProcAddress("glPixelStorei"))(GL_PACK_ALIGNMENT, 1);
    // Rows arrive bottom first, and rgba must hold w * h * 4 bytes.
    reinterpret_cast<GlReadPixels>(SDL_GL_GetProcAddress("glReadPixels"))(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE,
                                                                          rgba);
  }

  SDL_Window* window_ = nullptr;
  bool video_ = false;
  SDL_LogOutputFunction old_fn_ = nullptr;
  void* old_data_ = nullptr;
};
