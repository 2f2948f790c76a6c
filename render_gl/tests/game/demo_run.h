// The demo game started in-process with the OpenGL world (-GL) in a small
// hidden window (SDL's offscreen driver, llvmpipe), and one frame run as the
// platform runs it: the software views into the plane, the OpenGL world pass,
// the 2D layers, then the compositor. The frame keeps the plane as the
// software renderer drew it (before the world pass clears the view), the plane
// and mask as presented, and the window read back. OpenGL calls go through a
// counting resolver so that tests can see what was uploaded. Shared by the
// renderer's tests and benchmarks.
#pragma once
#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/engine/engine.h"
#include "core/engine/options.h"
#include "core/input/input.h"
#include "core/options.h"
#include "core/platform/plat_video.h"
#include "render_gl/context.h"
#include "render_gl/gl.h"
#include "render_sw/screen.h"
#include "render_sw/sw.h"
#include "script/base/hooks.h"
#include "script/base/skill_cells.h"
#include "script/predefined.h"
#include "script/sched.h"
#include "script/vm.h"
#include "world/geometry.h"
#include "world/records/heights.h"
#include "world/records/world.h"

// ---- Counting resolver: buffer uploads per buffer name ----

struct GlUploadCounts {
  uint32_t bound_array_buffer = 0;
  int automap_uploads = 0;  // glBufferData while the automap buffer is bound
  int world_uploads = 0;    // glBufferData while the world buffer is bound
};
inline GlUploadCounts& gl_upload_counts() {
  static GlUploadCounts counts;
  return counts;
}
using GlBindBufferFn = void(APIENTRY*)(GLenum, GLuint);
using GlBufferDataFn = void(APIENTRY*)(GLenum, GLsizeiptr, const void*, GLenum);
inline GlBindBufferFn& real_bind_buffer() {
  static GlBindBufferFn fn = nullptr;
  return fn;
}
inline GlBufferDataFn& real_buffer_data() {
  static GlBufferDataFn fn = nullptr;
  return fn;
}
inline void APIENTRY counting_bind_buffer(GLenum target, GLuint id) {
  if (target == GL_ARRAY_BUFFER) gl_upload_counts().bound_array_buffer = id;
  real_bind_buffer()(target, id);
}
inline void APIENTRY counting_buffer_data(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  GlUploadCounts& c = gl_upload_counts();
  if (target == GL_ARRAY_BUFFER && c.bound_array_buffer) {
    if (c.bound_array_buffer == gl_state.automap_vbo) ++c.automap_uploads;
    if (c.bound_array_buffer == gl_state.world_vbo) ++c.world_uploads;
  }
  real_buffer_data()(target, size, data, usage);
}
inline SDL_FunctionPointer counting_resolver(const char* name) {
  SDL_FunctionPointer fn = SDL_GL_GetProcAddress(name);
  if (!fn) return fn;
  if (std::strcmp(name, "glBindBuffer") == 0) {
    real_bind_buffer() = reinterpret_cast<GlBindBufferFn>(fn);
    return reinterpret_cast<SDL_FunctionPointer>(counting_bind_buffer);
  }
  if (std::strcmp(name, "glBufferData") == 0) {
    real_buffer_data() = reinterpret_cast<GlBufferDataFn>(fn);
    return reinterpret_cast<SDL_FunctionPointer>(counting_buffer_data);
  }
  return fn;
}

// ---- The frame ----

// A camera in map units and radians; tilt in the TILT skill's 1/1024 steps.
struct DemoCamera {
  const char* name;
  double x, y, z, angle;
  int32_t tilt;
};

// Three fixed cameras over the demo's hall: along it toward the grille and
// the alcove under the sky, across it toward the statue with the lamp between,
// and from the alcove back into the hall, tilted up.
inline constexpr DemoCamera kDemoCameras[] = {
    {"grille", 10, 32, 10, 0.0, 0},
    {"statue", 26, 24, 10, 0.86, 0},
    {"alcove", 90, 33, 12, 3.3, 120},
};

struct DemoFrame {
  int plane_w = 0, plane_h = 0;
  int view_x = 0, view_y = 0, view_w = 0, view_h = 0;  // the software view in plane pixels
  std::vector<uint8_t> software;   // the plane as the software renderer drew it
  std::vector<uint8_t> presented;  // the plane handed to the compositor
  std::vector<uint8_t> mask;       // the compositor's mask (empty when none was handed)
  uint32_t palette[256] = {};      // the presentation colours, XRGB
  int window_w = 0, window_h = 0;
  std::vector<uint8_t> window;     // RGB, rows from the top
  bool world_pass = false;         // the platform ran the OpenGL world pass

  const uint8_t* window_pixel(int x, int y) const { return &window[(static_cast<size_t>(y) * window_w + x) * 3]; }
};

// Where a plane of pw x ph is shown in a window of w x h: x, y from the top,
// width, height (the plane's display aspect, small sides counting double).
inline void demo_letterbox(int w, int h, int pw, int ph, int out[4]) {
  int64_t aw = pw < 401 ? 2 * pw : pw, ah = ph < 301 ? 2 * ph : ph;
  if (static_cast<int64_t>(w) * ah < static_cast<int64_t>(h) * aw) {
    int64_t hh = ah * w / aw;
    out[0] = 0, out[1] = static_cast<int>((h - hh) / 2), out[2] = w, out[3] = static_cast<int>(hh);
  } else {
    int64_t ww = h * aw / ah;
    out[0] = static_cast<int>((w - ww) / 2), out[1] = 0, out[2] = static_cast<int>(ww), out[3] = h;
  }
}

// The window pixel (x, y from the top) that shows plane pixel (px, py).
inline void demo_plane_to_window(const DemoFrame& f, int px, int py, int* x, int* y) {
  int pic[4];
  demo_letterbox(f.window_w, f.window_h, f.plane_w, f.plane_h, pic);
  *x = pic[0] + static_cast<int>((2 * static_cast<int64_t>(px) + 1) * pic[2] / (2 * f.plane_w));
  *y = pic[1] + static_cast<int>((2 * static_cast<int64_t>(py) + 1) * pic[3] / (2 * f.plane_h));
}

inline Fixed demo_fixed(double v) { return static_cast<Fixed>(std::lround(v * 1024)); }

// Puts the player at the camera as a level's tick leaves it.
inline void demo_place(const DemoCamera& c) {
  Region* r = world_region_at_point(demo_fixed(c.x), demo_fixed(c.y));
  *vm_skill_player_x = demo_fixed(c.x);
  *vm_skill_player_y = demo_fixed(c.y);
  *vm_skill_player_z = demo_fixed(c.z);
  *input_skill_player_angle = demo_fixed(c.angle);
  *input_skill_player_tilt = c.tilt;
  if (r) {
    world_player_region = r;
    world_update_floor_ceil(r);
  }
}

inline std::vector<uint8_t> demo_read_window(int w, int h) {
  if (w < 1 || h < 1) return {};
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4), rgb(static_cast<size_t>(w) * h * 3);
  reinterpret_cast<void(APIENTRY*)(GLenum, GLint)>(SDL_GL_GetProcAddress("glPixelStorei"))(GL_PACK_ALIGNMENT, 1);
  reinterpret_cast<void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
      SDL_GL_GetProcAddress("glReadPixels"))(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        rgb[(static_cast<size_t>(y) * w + x) * 3 + c] = rgba[(static_cast<size_t>(h - 1 - y) * w + x) * 4 + c];
  return rgb;
}

// The OpenGL renderer's frame steps that draw the world under the plane.
inline void demo_world_pass() {
  const PlatRenderer& gl = plat_gl_renderer();
  if (gl.begin_frame) gl.begin_frame();
  if (gl.draw_world) gl.draw_world();
}

// One frame as the platform runs it. `before_world` runs between the software
// views and the world pass, `before_present` after the 2D layers; without
// `read_back` the window is not read.
inline DemoFrame demo_frame(const DemoCamera& camera, const std::function<void()>& before_world = nullptr,
                            const std::function<void()>& before_present = nullptr, bool read_back = true) {
  DemoFrame f;
  demo_place(camera);
  const PlatformVideo& v = plat_video();
  f.plane_w = v.width;
  f.plane_h = v.height;
  size_t size = static_cast<size_t>(v.pitch) * v.height;
  sw_render_frame();
  if (sw_view) {
    f.view_x = sw_view->view_x, f.view_y = sw_view->view_y;
    f.view_w = sw_view->view_width, f.view_h = sw_view->view_height;
  }
  if (read_back) f.software.assign(v.pixels, v.pixels + size);
  if (before_world) before_world();
  demo_world_pass();
  f.world_pass = v.compositor_mask != nullptr;
  sw_end_views();
  scr_draw_panels();
  scr_draw_layers();
  if (before_present) before_present();
  if (read_back) {
    f.presented.assign(v.pixels, v.pixels + size);
    if (v.compositor_mask) f.mask.assign(v.compositor_mask, v.compositor_mask + size);
    std::memcpy(f.palette, v.palette, sizeof f.palette);
  }
  plat_present();
  if (read_back) {
    SDL_GetWindowSizeInPixels(v.window, &f.window_w, &f.window_h);
    f.window = demo_read_window(f.window_w, f.window_h);
  }
  return f;
}

// A run of the demo in a scratch folder.
struct DemoRun {
  std::filesystem::path folder;
  std::string old_cwd;
  bool engine_started = false;
};

// The built demo archive: in the build tree's demo folder, found from the
// program's own folder where the build does not say.
inline std::string demo_archive_path() {
#ifdef VELMOR_BINARY_DIR
  return std::string(VELMOR_BINARY_DIR) + "/demo/DEMO.QAR";
#else
  const char* base = SDL_GetBasePath();
  return std::string(base ? base : "./") + "../demo/DEMO.QAR";
#endif
}

// Starts the engine in the current folder with the command-line words, with
// -GL through the counting resolver; an empty string, `failed` when the engine
// does not start, or "skip: ..." when this machine lacks what it needs.
inline std::string demo_start_engine(DemoRun* run, std::vector<std::string> words, const char* failed) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(words.size());
  // Switches that tests before may have left on.
  opt.widescreen = opt.stretch_hud = opt.ssao = opt.mipmaps = opt.smooth_fog = 0;
  gl_upload_counts() = GlUploadCounts{};
  gl_set_resolver(counting_resolver);
  eng_start_pause_ms = 0;  // the start-up's pause holds nothing a test looks at
  eng_parse_options(argc, argv.data());
  plat_set_gl_renderer(gl_renderer());
  sched_set_hooks(sched_hook_table());  // clicks run their actions, as in the engine
  if (!plat_video_init()) return "skip: no SDL video";
  run->engine_started = true;
  if (!eng_start(argc, argv.data())) return failed;
  if (!plat_gl_world_active()) return "skip: no OpenGL window here";
  opt.max_fps = 0;
  opt.show_fps = 0;
  plat_set_fps_shown(0);
  return "";
}

// Starts the demo as the program does, with -GL in a hidden window of w x h;
// an empty string, or why it could not start ("skip: ..." when this machine
// lacks what it needs).
inline std::string demo_start(DemoRun* run, int window_w, int window_h, std::vector<std::string> options = {}) {
  setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
  std::string demo = demo_archive_path();
  if (!std::filesystem::exists(demo)) return "skip: the demo archive is not built: " + demo;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) run->old_cwd = cwd;
  std::error_code error;
  run->folder = std::filesystem::temp_directory_path() / ("dravo-gl-" + std::to_string(getpid()));
  std::filesystem::remove_all(run->folder, error);
  std::filesystem::create_directories(run->folder, error);
  std::filesystem::copy_file(demo, run->folder / "DEMO.QAR", error);
  if (error || chdir(run->folder.c_str()) != 0) return "cannot make the scratch folder " + run->folder.string();
  std::vector<std::string> words = {"dravo", "DEMO.QAR", "-WND", "-OT", "-GL", "-NVSYNC",
                                    "-RESW=" + std::to_string(window_w), "-RESH=" + std::to_string(window_h)};
  words.insert(words.end(), options.begin(), options.end());
  return demo_start_engine(run, std::move(words), "the demo did not start");
}

inline void demo_stop(DemoRun* run) {
  if (run->engine_started) {
    eng_shutdown();
    plat_video_shutdown();
    plat_free_plane();
    run->engine_started = false;
  }
  gl_set_resolver(nullptr);
  gl_set_world_chosen(0);
  eng_start_pause_ms = kEngStartPauseMs;
  opt.widescreen = opt.stretch_hud = opt.ssao = opt.mipmaps = opt.smooth_fog = 0;
  if (!run->old_cwd.empty() && chdir(run->old_cwd.c_str()) != 0) std::fprintf(stderr, "cannot return to %s\n", run->old_cwd.c_str());
  std::error_code error;
  if (!run->folder.empty()) std::filesystem::remove_all(run->folder, error);
}
