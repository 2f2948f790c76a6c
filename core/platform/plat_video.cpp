// The one game window, the 8-bit plane the engine draws into as the DOS engine
// drew into video memory, and its presentation through a streaming 32-bit
// texture (letterboxed, nearest-neighbour) or the OpenGL compositor. Also the
// loading window, the FPS counter, the frame cap and the error box.
//
// Without OpenGL the window is drawn by SDL's software renderer into the
// window's own surface, and the plane is converted and scaled straight into
// that surface here, so that no frame makes a round trip through a GPU driver
// that may itself be software. On X11 without vsync the surface is one of
// this layer's own shared-memory images, sent without waiting for the server.
#include "core/platform/plat_video.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/engine_state.h"
#include "core/files.h"
#include "core/msg.h"
#include "core/options.h"
#include "core/platform/plat_events.h"
#include "core/platform/plat_internal.h"
#include "core/platform/plat_sys.h"
#include "core/platform/plat_x11.h"
#include "core/sys.h"

namespace {

constexpr const char* kWindowTitle = "VELMOR ORVANE";

PlatformVideo video;
PlatRenderer opengl{};
PlatPanel panel{};
void (*error_box_hook)(const char*, const char*) = nullptr;
bool log_installed = false;
int view_x = 0, view_y = 0, view_w = 0, view_h = 0;

// SDL's own log lines go through the engine's printer so that the console
// reads exactly as the engine writes it.
void SDLCALL log_to_console(void*, int, SDL_LogPriority, const char* message) {
  msg_line("dravo: %s\n", message);
}

void install_log() {
  if (log_installed) return;
  SDL_SetLogOutputFunction(log_to_console, nullptr);
  log_installed = true;
}

void reset_palette() {
  for (uint32_t& c : video.palette) c = 0xFF000000u;
  std::memset(video.palette6, 0, sizeof video.palette6);
  video.darkest = video.brightest = 1;
}

void reset_state() {
  video = {};
  video.fps_rate = -1;
  video.fps_show = -1;
  reset_palette();
}

struct Init {
  Init() { reset_state(); }
} init_once;

bool gl_context_exists() { return opengl.has_context && opengl.has_context(); }
bool gl_world_chosen() { return opengl.world_chosen && opengl.world_chosen(); }
bool panel_open() { return panel.is_open && panel.is_open(); }

void destroy_presentation() {
  plat_shm_close();
  if (video.texture) SDL_DestroyTexture(video.texture);
  if (video.renderer) SDL_DestroyRenderer(video.renderer);
  video.texture = nullptr;
  video.renderer = nullptr;
  video.scales_picture = 0;
  video.texture_w = video.texture_h = 0;
}

void destroy_window() {
  destroy_presentation();
  if (video.window) SDL_DestroyWindow(video.window);
  video.window = nullptr;
  video.window_is_gl = 0;
  video.window_fullscreen = 0;
  video.fullscreen_state = PLAT_WINDOWED;
}

// A window asked for at the settings' size fits on the display it opens on
// (the launcher's defaults ask for 1600 x 1200 on any screen); the settings
// keep the size asked for.
void fit_window_size(SDL_DisplayID display, int* w, int* h) {
  SDL_Rect usable;
  if (!display || !SDL_GetDisplayUsableBounds(display, &usable) || usable.w < 1 || usable.h < 1) return;
  if (*w > usable.w) *w = usable.w;
  if (*h > usable.h) *h = usable.h;
}

SDL_Window* create_window(int w, int h, SDL_WindowFlags flags) {
  fit_window_size(SDL_GetPrimaryDisplay(), &w, &h);
  return SDL_CreateWindow(kWindowTitle, w, h, flags);
}

void set_window_size(int w, int h) {
  fit_window_size(SDL_GetDisplayForWindow(video.window), &w, &h);
  SDL_SetWindowSize(video.window, w, h);
}

// Passes on whether the images were made, saying on the console why not.
bool shm_images_made(bool made) {
  if (!made) plat_log("no shared-memory images (%s); SDL presents the window", SDL_GetError());
  return made;
}

// On X11 without vsync the software renderer's frames go through the
// window's own shared-memory images, which SDL's window surface would
// send with a wait for the X server each frame; the window renderer stays for
// any failure on the way. Vsync keeps SDL's presentation, which waits for it.
bool open_shm_images() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (opt.vsync || !driver || std::strcmp(driver, "x11") != 0) return false;
  int w = 0, h = 0;
  return shm_images_made(SDL_GetWindowSizeInPixels(video.window, &w, &h) && plat_shm_open(video.window, w, h));
}

// The SDL renderer path: renderer and vsync; then either SDL's software
// renderer, whose window surface this layer fills at each presentation, or
// another renderer (one named by SDL's render-driver setting, or the default
// when the software one cannot be made) with a letterboxed logical size and a
// texture of the plane's size.
int make_sdl_presentation(int w, int h) {
  const char* chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  if (!video.window_is_gl && !(chosen && chosen[0]))
    video.renderer = SDL_CreateRenderer(video.window, SDL_SOFTWARE_RENDERER);
  if (!video.renderer) video.renderer = SDL_CreateRenderer(video.window, nullptr);
  if (!video.renderer) return 0;
  // A renderer that cannot wait for the display has SDL wait for its refresh instead.
  SDL_SetRenderVSync(video.renderer, opt.vsync ? 1 : 0);
  const char* name = SDL_GetRendererName(video.renderer);
  video.scales_picture = name && std::strcmp(name, SDL_SOFTWARE_RENDERER) == 0;
  if (video.scales_picture) {
    open_shm_images();
    return 1;
  }
  SDL_SetRenderLogicalPresentation(video.renderer, video.logical_w, video.logical_h,
                                   SDL_LOGICAL_PRESENTATION_LETTERBOX);
  video.texture = SDL_CreateTexture(video.renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
  if (!video.texture) return 0;
  SDL_SetTextureScaleMode(video.texture, SDL_SCALEMODE_NEAREST);
  return 1;
}

// The picture's texture at its size in window pixels, made again when the
// window's size changed; false when it cannot be made.
bool fit_picture_texture(int w, int h) {
  if (video.texture && video.texture_w == w && video.texture_h == h) return true;
  if (video.texture) SDL_DestroyTexture(video.texture);
  video.texture = SDL_CreateTexture(video.renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
  video.texture_w = video.texture ? w : 0;
  video.texture_h = video.texture ? h : 0;
  return video.texture != nullptr;
}

// Fills the window's two bars around the picture black.
void clear_bars(SDL_Renderer* renderer, int out_w, int out_h, const int32_t p[4]) {
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_FRect bars[2];
  int n = 0;
  if (p[2] < out_w) {
    bars[n++] = {0, 0, float(p[0]), float(out_h)};
    bars[n++] = {float(p[0] + p[2]), 0, float(out_w - p[0] - p[2]), float(out_h)};
  } else if (p[3] < out_h) {
    bars[n++] = {0, 0, float(out_w), float(p[1])};
    bars[n++] = {0, float(p[1] + p[3]), float(out_w), float(out_h - p[1] - p[3])};
  }
  if (n) SDL_RenderFillRects(renderer, bars, n);
}

// The plane's picture into 32-bit pixels of a whole window, at p.
void convert_picture_at(void* window_pixels, int pitch, const int32_t p[4]) {
  uint8_t* corner = static_cast<uint8_t*>(window_pixels) + static_cast<size_t>(p[1]) * pitch + size_t(p[0]) * 4;
  plat_convert_picture(video.pixels, video.width, video.height, video.pitch, video.palette,
                       reinterpret_cast<uint32_t*>(corner), pitch, p[2], p[3]);
}

// The software renderer draws on the window's surface, the one SDL hands out
// for the window (it takes it anew after each change of the window's size):
// a surface of 32-bit pixels takes the picture straight from the conversion,
// before any of the frame's drawing commands run on it.
bool convert_into_window_surface(int out_w, int out_h, const int32_t p[4]) {
  SDL_Surface* s = SDL_GetWindowSurface(video.window);
  if (!s || s->w != out_w || s->h != out_h) return false;
  if (s->format != SDL_PIXELFORMAT_XRGB8888 && s->format != SDL_PIXELFORMAT_ARGB8888) return false;
  if (!SDL_LockSurface(s)) return false;
  convert_picture_at(s->pixels, s->pitch, p);
  SDL_UnlockSurface(s);
  return true;
}

// Any other surface: the picture through a texture of its size.
bool convert_into_texture(const int32_t p[4]) {
  if (!fit_picture_texture(p[2], p[3])) return false;
  void* out = nullptr;
  int out_pitch = 0;
  if (!SDL_LockTexture(video.texture, nullptr, &out, &out_pitch)) return false;
  plat_convert_picture(video.pixels, video.width, video.height, video.pitch, video.palette,
                       static_cast<uint32_t*>(out), out_pitch, p[2], p[3]);
  SDL_UnlockTexture(video.texture);
  SDL_FRect place = {float(p[0]), float(p[1]), float(p[2]), float(p[3])};
  SDL_RenderTexture(video.renderer, video.texture, nullptr, &place);
  return true;
}

void rebuild_panel();

// A software frame of out_w x out_h drawn by r: the picture, which
// put_picture(p) writes at its place p (false: it could not), between black
// bars, and the panel over both. False when there is no picture to show.
template <typename PutPicture>
bool draw_scaled_frame(SDL_Renderer* r, int out_w, int out_h, PutPicture put_picture) {
  int32_t p[4];
  plat_letterbox_rect(out_w, out_h, video.logical_w, video.logical_h, p);
  if (p[2] < 1 || p[3] < 1) {
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
  } else {
    if (!put_picture(p)) return false;
    clear_bars(r, out_w, out_h, p);
  }
  if (panel.draw_frame) panel.draw_frame();
  return true;
}

// The frame through the shared-memory images: the plane converted into the
// free one with its bars, the panel drawn over it, and the image sent; a frame
// the panel draws nothing over is converted and sent by the images' own
// thread. False when the images are gone (one console line), and SDL presents
// again.
bool present_through_shm() {
  int out_w = 0, out_h = 0;
  if (!SDL_GetWindowSizeInPixels(video.window, &out_w, &out_h) || out_w < 1 || out_h < 1) return false;
  if (!plat_shm_fits(out_w, out_h)) {
    bool made = shm_images_made(plat_shm_open(video.window, out_w, out_h));
    // The panel's textures belong to the renderer it draws with.
    rebuild_panel();
    if (!made) return false;
  }
  PlatWindowPicture picture = {video.pixels, video.width, video.height, video.pitch, video.palette, out_w, out_h, {}};
  plat_letterbox_rect(out_w, out_h, video.logical_w, video.logical_h, picture.rect);
  const bool drawn_over = panel.draw_frame && (!panel.prepare_frame || panel.prepare_frame());
  bool sent = false;
  if (!drawn_over) {
    sent = plat_shm_submit(picture);
  } else {
    PlatShmFrame frame;
    if (plat_shm_acquire(&frame)) {
      plat_convert_window(picture, frame.pixels, frame.pitch);
      panel.draw_frame();
      SDL_FlushRenderer(frame.renderer);
      sent = plat_shm_send(out_w, out_h);
    }
  }
  if (sent) return true;
  plat_shm_close();
  plat_log("shared-memory images not sent; SDL presents the window");
  rebuild_panel();
  return false;
}

// The software renderer's frame: the plane scaled into the window between
// its bars, the panel over it.
void present_scaled_picture() {
  if (plat_shm_active() && present_through_shm()) return;
  int out_w = 0, out_h = 0;
  if (!SDL_GetCurrentRenderOutputSize(video.renderer, &out_w, &out_h)) return;
  if (!draw_scaled_frame(video.renderer, out_w, out_h, [&](const int32_t p[4]) {
        return convert_into_window_surface(out_w, out_h, p) || convert_into_texture(p);
      }))
    return;
  SDL_RenderPresent(video.renderer);
}

// The other renderers' frame: the plane converted into the plane-sized
// texture, which the renderer scales into its letterbox.
void present_plane_texture() {
  if (!video.texture) return;
  void* out = nullptr;
  int out_pitch = 0;
  if (!SDL_LockTexture(video.texture, nullptr, &out, &out_pitch)) return;
  plat_convert_picture(video.pixels, video.width, video.height, video.pitch, video.palette,
                       static_cast<uint32_t*>(out), out_pitch, video.width, video.height);
  SDL_UnlockTexture(video.texture);
  SDL_SetRenderDrawColor(video.renderer, 0, 0, 0, 255);
  SDL_RenderClear(video.renderer);
  SDL_RenderTexture(video.renderer, video.texture, nullptr, nullptr);
  // The panel and the banner are drawn at window pixels, also over the bars;
  // SDL paints the bars black at the present while a logical presentation is
  // set, so it is off until the frame is presented (the clear made them black).
  SDL_SetRenderLogicalPresentation(video.renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
  if (panel.draw_frame) panel.draw_frame();
  SDL_RenderPresent(video.renderer);
  SDL_SetRenderLogicalPresentation(video.renderer, video.logical_w, video.logical_h,
                                   SDL_LOGICAL_PRESENTATION_LETTERBOX);
}

void rebuild_panel() {
  bool was_open = panel_open();
  if (panel.shutdown) panel.shutdown();
  if (panel.setup) {
    void* context = gl_context_exists() && opengl.context ? opengl.context() : nullptr;
    SDL_Renderer* renderer = plat_shm_active() ? plat_shm_renderer() : video.renderer;
    panel.setup(video.window, context ? nullptr : renderer, context);
  }
  if (was_open && panel.set_open) panel.set_open(1);
  plat_set_relative_mouse(!panel_open());
}

// ---- FPS counter -----------------------------------------------------------

struct Glyph {
  char c;
  uint8_t rows[5];  // three bits per row, the leftmost column in bit 2
};
constexpr Glyph kFont[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'F', {7, 4, 7, 4, 4}}, {'P', {7, 5, 7, 4, 4}},
    {'S', {7, 4, 7, 1, 7}}, {'T', {7, 2, 2, 2, 2}}, {'A', {2, 5, 7, 5, 5}}, {'G', {7, 4, 5, 5, 7}},
    {'W', {5, 5, 5, 5, 7}}, {'E', {7, 4, 7, 4, 7}}, {'R', {7, 5, 6, 5, 5}},
};
constexpr uint8_t kSolid[5] = {7, 7, 7, 7, 7};

void put_block(int x, int y, int w, int h, uint8_t colour) {
  for (int j = y; j < y + h; ++j) {
    if (j < 0 || j >= video.height) continue;
    for (int i = x; i < x + w; ++i)
      if (i >= 0 && i < video.width) video.pixels[static_cast<size_t>(j) * video.pitch + i] = colour;
  }
}

void draw_fps() {
  char text[16];
  int rate = video.fps_rate > 9999 ? 9999 : video.fps_rate;
  int length = std::snprintf(text, sizeof text, "%d FPS", rate);
  int s = video.width > 400 ? 2 : 1;
  int ox = s, oy = s;
  if (view_w >= 1 && view_h >= 1) {
    ox = (view_x < 0 ? 0 : view_x) + s;
    oy = (view_y < 0 ? 0 : view_y) + s;
  }
  put_block(ox, oy, 4 * s * (length + 1) + s, 7 * s, static_cast<uint8_t>(video.darkest));
  for (int n = 0; n < length; ++n) {
    char c = text[n];
    if (c == ' ') continue;
    const uint8_t* rows = kSolid;
    for (const Glyph& g : kFont)
      if (g.c == c) rows = g.rows;
    int cx = ox + s + n * 4 * s;
    int cy = oy + s;
    for (int r = 0; r < 5; ++r)
      for (int col = 0; col < 3; ++col)
        if ((rows[r] >> (2 - col)) & 1) put_block(cx + col * s, cy + r * s, s, s, static_cast<uint8_t>(video.brightest));
  }
}

void frame_cap() {
  if (opt.vsync || opt.max_fps < 1) {
    video.cap_deadline = 0;
    return;
  }
  uint64_t f = SDL_GetPerformanceFrequency();
  uint64_t period = f / static_cast<uint64_t>(opt.max_fps);
  uint64_t now = SDL_GetPerformanceCounter();
  if (now < video.cap_deadline) {
    uint64_t wait = video.cap_deadline - now;
    SDL_DelayPrecise(static_cast<uint64_t>(static_cast<double>(wait) * 1e9 / static_cast<double>(f)));
    video.cap_deadline += period;
  } else {
    video.cap_deadline = now + period;
  }
}

// ---- Loading window --------------------------------------------------------

bool driver_has_no_screen() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return !driver || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0;
}

void draw_loading(uint64_t now) {
  SDL_Renderer* r = video.loading_renderer;
  uint64_t elapsed = now - video.loading_start_ms;
  SDL_SetRenderScale(r, 1, 1);
  SDL_SetRenderDrawColor(r, 24, 24, 30, 255);
  SDL_RenderClear(r);
  SDL_SetRenderScale(r, 4, 4);
  SDL_SetRenderDrawColor(r, 230, 230, 235, 255);
  int dots = static_cast<int>((elapsed / 400) % 3) + 1;
  char loading[16];
  std::snprintf(loading, sizeof loading, "Loading%.*s", dots, "...");
  SDL_RenderDebugText(r, 12, 8, loading);
  SDL_SetRenderScale(r, 2, 2);
  if (video.loading_caption[0]) {
    SDL_SetRenderDrawColor(r, 150, 150, 160, 255);
    SDL_RenderDebugText(r, 24, 50, video.loading_caption);
  }
  SDL_SetRenderDrawColor(r, 90, 90, 100, 255);
  SDL_FRect outline = {24, 70, 312, 10};
  SDL_RenderRect(r, &outline);
  float u = static_cast<float>(elapsed % 1600) / 800.0f;
  float t = u <= 1 ? u : 2 - u;
  SDL_SetRenderDrawColor(r, 110, 160, 230, 255);
  SDL_FRect bar = {26 + 230 * t, 72, 78, 6};
  SDL_RenderFillRect(r, &bar);
  SDL_RenderPresent(r);
  if (opengl.make_current) opengl.make_current();
}

}  // namespace

void plat_log(const char* format, ...) {
  install_log();
  va_list args;
  va_start(args, format);
  SDL_LogMessageV(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_INFO, format, args);
  va_end(args);
}

void plat_set_gl_renderer(const PlatRenderer& renderer) { opengl = renderer; }
const PlatRenderer& plat_gl_renderer() { return opengl; }
void plat_set_panel(const PlatPanel& entries) { panel = entries; }
const PlatPanel& plat_panel() { return panel; }

int plat_video_init() {
  install_log();
  // The base below reaches the window through these.
  file_set_load_hook([] { plat_loading_update(nullptr); });
  msg_set_halt_hook(plat_pump_events);
  if (video.ready) return 1;
  // Window surfaces (the software renderer's, the loading window's) are the
  // display server's own images rather than textures of a GPU renderer, which
  // may be a software rasteriser; SDL's environment setting still wins.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  plat_x11_init_threads();
  bool started = SDL_Init(SDL_INIT_VIDEO);
  if (!started) {
    plat_log("SDL video failed: %s", SDL_GetError());
    return 0;
  }
  video.ready = 1;
  // In place of SDL's handlers, which only queue a quit event that a script
  // looping without WAIT never lets the main loop see.
  plat_install_stop_signals();
  // SDL's tick count starts again with each start of SDL.
  video.fps_frames = 0;
  video.fps_last_ms = 0;
  plat_fill_scan_table(video.scan_table);
  return 1;
}

void plat_log_panel_key() {
  if (opt.key_panel == 0) {
    plat_log("debug panel unbound (-KPANEL=None)");
  } else {
    int sc = plat_first_scancode_of(opt.key_panel);
    const char* name = sc >= 0 ? SDL_GetScancodeName(static_cast<SDL_Scancode>(sc)) : nullptr;
    plat_log("%s opens the debug panel", name && name[0] ? name : "?");
  }
}

int plat_video_ready() { return video.ready; }

void plat_video_shutdown() {
  plat_loading_close();
  if (panel.save_settings) panel.save_settings();
  if (panel.shutdown) panel.shutdown();
  if (opengl.shutdown) opengl.shutdown();
  destroy_window();
  if (video.ready) {
    plat_joy_forget();
    SDL_Quit();
  }
  video.ready = 0;
}

void plat_free_plane() {
  std::free(video.pixels);
  std::free(video.mask);
  std::free(video.third);
  video.pixels = video.mask = video.third = video.compositor_mask = nullptr;
  video.size = video.third_size = 0;
  video.width = video.height = video.pitch = 0;
  video.draw_third = 0;
}

const PlatformVideo& plat_video() { return video; }

void plat_set_error_box_hook(void (*hook)(const char*, const char*)) { error_box_hook = hook; }

void plat_error_box(const char* title, const char* text) {
  plat_loading_close();
  if (video.window) SDL_HideWindow(video.window);
  if (error_box_hook) {
    error_box_hook(title, text);
    return;
  }
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
}

// ---- Plane and window ------------------------------------------------------

int plat_set_resolution(int width, int height) {
  if (width < 1 || height < 1 || width > 16384 || height > 16384) return -1;
  size_t size = 2 * static_cast<size_t>(width) * static_cast<size_t>(height);
  if (video.pixels && video.size >= size) {
    std::memset(video.pixels, 0, video.size);
  } else {
    std::free(video.pixels);
    video.pixels = static_cast<uint8_t*>(std::calloc(size, 1));
    video.size = video.pixels ? size : 0;
    std::free(video.mask);
    video.mask = static_cast<uint8_t*>(std::calloc(size, 1));
    video.compositor_mask = nullptr;
    if (video.third_size < size) {
      uint8_t* third = static_cast<uint8_t*>(std::calloc(size, 1));
      if (third) {
        std::free(video.third);
        video.third = third;
        video.third_size = size;
      }
    }
    if (!video.pixels) {
      video.width = video.height = video.pitch = 0;
      return -1;
    }
  }
  video.width = width;
  video.height = height;
  video.pitch = width;
  if (!plat_open_window(width, height)) plat_log("no window (%s); rendering to memory only", SDL_GetError());
  return 0;
}

int plat_open_window(int w, int h) {
  if (!video.ready && !plat_video_init()) return 0;
  video.logical_w = w <= 400 ? 2 * w : w;
  video.logical_h = h <= 300 ? 2 * h : h;
  bool want_fs = (eng_display_flags & 0x01) != 0;
  bool want_gl = gl_world_chosen();

  if (want_gl && video.window && video.window_is_gl && (video.window_fullscreen != 0) == want_fs &&
      opengl.resize_plane && opengl.resize_plane(w, h)) {
    plat_log("window and GL context kept, plane now %dx%d", video.logical_w, video.logical_h);
    rebuild_panel();
    return 1;
  }
  if (opengl.shutdown) opengl.shutdown();
  destroy_presentation();
  if (video.window && (video.window_is_gl != 0) == want_gl && (video.window_fullscreen != 0) == want_fs) {
    plat_log("window kept, mode now %dx%d", video.logical_w, video.logical_h);
  } else {
    destroy_window();
    bool cover = opt.fullscreen_window != 0;
    SDL_WindowFlags flags = SDL_WINDOW_RESIZABLE;
    if (want_fs && !cover) flags |= SDL_WINDOW_FULLSCREEN;
    int ww = opt.res_w >= 1 ? opt.res_w : video.logical_w;
    int wh = opt.res_h >= 1 ? opt.res_h : video.logical_h;
    bool exclusive = false;
    if (want_gl) {
      if (opengl.set_attributes) opengl.set_attributes();
      video.window = create_window(ww, wh, flags | SDL_WINDOW_OPENGL);
      if (video.window) video.window_is_gl = 1;
      else plat_log("no OpenGL window (%s); software presentation", SDL_GetError());
    }
    if (!video.window) {
      video.window = create_window(ww, wh, flags);
      if (!video.window) {
        if (!want_fs) return 0;
        plat_log("no fullscreen window (%s); windowed", SDL_GetError());
        video.window = create_window(ww, wh, SDL_WINDOW_RESIZABLE);
        if (!video.window) return 0;
        want_fs = false;
      }
    }
    exclusive = plat_choose_fullscreen_mode() != 0;
    const char* kind = "windowed";
    video.fullscreen_state = PLAT_WINDOWED;
    video.window_fullscreen = 0;
    if (want_fs && !cover) {
      video.fullscreen_state = PLAT_FULLSCREEN_FLAG;
      video.window_fullscreen = 1;
      kind = exclusive ? "fullscreen (exclusive)" : "fullscreen (borderless)";
    } else if (want_fs) {
      if (plat_set_fullscreen(1) && video.fullscreen_state == PLAT_FULLSCREEN_COVER)
        kind = "fullscreen (as a window)";
      else
        plat_log("cannot cover the display (%s); windowed", SDL_GetError());
    }
    int sw = 0, sh = 0;
    SDL_GetWindowSize(video.window, &sw, &sh);
    plat_log("window created %dx%d for a %dx%d plane, %s", sw, sh, video.logical_w, video.logical_h, kind);
  }

  bool presented_by_gl = false;
  if (video.window_is_gl && opengl.init) {
    if (opengl.init(video.window, w, h)) presented_by_gl = true;
    else plat_log("falling back to the software presentation");
  } else if (video.window_is_gl) {
    plat_log("falling back to the software presentation");
  }
  if (!presented_by_gl && !make_sdl_presentation(w, h)) return 0;
  rebuild_panel();
  return 1;
}

int plat_choose_fullscreen_mode() {
  if (!video.window) return 0;
  if (opt.fullscreen_exclusive) {
    SDL_DisplayID display = SDL_GetDisplayForWindow(video.window);
    SDL_DisplayMode mode;
    if (display && SDL_GetClosestFullscreenDisplayMode(display, opt.res_w, opt.res_h, 0.0f, true, &mode) &&
        SDL_SetWindowFullscreenMode(video.window, &mode)) {
      plat_log("fullscreen will be exclusive, %dx%d@%.0fHz", mode.w, mode.h, static_cast<double>(mode.refresh_rate));
      return 1;
    }
    plat_log("no exclusive mode near %dx%d (%s); borderless", opt.res_w, opt.res_h, SDL_GetError());
  }
  SDL_SetWindowFullscreenMode(video.window, nullptr);
  return 0;
}

namespace {
void restore_from_cover() {
  SDL_DisplayID display = SDL_GetDisplayForWindow(video.window);
  SDL_SetWindowBordered(video.window, true);
  set_window_size(opt.res_w, opt.res_h);
  SDL_SetWindowPosition(video.window, SDL_WINDOWPOS_CENTERED_DISPLAY(display), SDL_WINDOWPOS_CENTERED_DISPLAY(display));
  video.fullscreen_state = PLAT_WINDOWED;
  video.window_fullscreen = 0;
}
}  // namespace

int plat_set_fullscreen(int on) {
  if (!video.window) return 0;
  if (!on) {
    if (video.fullscreen_state == PLAT_FULLSCREEN_FLAG) {
      if (!SDL_SetWindowFullscreen(video.window, false)) return 0;
    } else if (video.fullscreen_state == PLAT_FULLSCREEN_COVER) {
      restore_from_cover();
    }
    video.fullscreen_state = PLAT_WINDOWED;
    video.window_fullscreen = 0;
    return 1;
  }
  if (opt.fullscreen_window) {
    if (video.fullscreen_state == PLAT_FULLSCREEN_FLAG) {
      SDL_SetWindowFullscreen(video.window, false);
      video.fullscreen_state = PLAT_WINDOWED;
    }
    SDL_Rect bounds;
    if (!SDL_GetDisplayBounds(SDL_GetDisplayForWindow(video.window), &bounds)) return 0;
    SDL_SetWindowBordered(video.window, false);
    SDL_SetWindowPosition(video.window, bounds.x, bounds.y);
    // One pixel taller than the display, so that no compositor treats it as fullscreen.
    SDL_SetWindowSize(video.window, bounds.w, bounds.h + 1);
    video.fullscreen_state = PLAT_FULLSCREEN_COVER;
    video.window_fullscreen = 1;
    return 1;
  }
  if (video.fullscreen_state == PLAT_FULLSCREEN_COVER) restore_from_cover();
  plat_choose_fullscreen_mode();
  if (!SDL_SetWindowFullscreen(video.window, true)) return 0;
  video.fullscreen_state = PLAT_FULLSCREEN_FLAG;
  video.window_fullscreen = 1;
  return 1;
}

void plat_reapply_fullscreen() {
  if (!video.window || video.fullscreen_state == PLAT_WINDOWED) return;
  bool covering = video.fullscreen_state == PLAT_FULLSCREEN_COVER;
  if (covering != (opt.fullscreen_window != 0)) plat_set_fullscreen(1);
  else plat_choose_fullscreen_mode();
}

void plat_apply_window_size() {
  if (video.window && video.fullscreen_state == PLAT_WINDOWED) set_window_size(opt.res_w, opt.res_h);
}

int plat_is_fullscreen() { return video.window && video.fullscreen_state != PLAT_WINDOWED ? 1 : 0; }

void plat_palette_apply(const uint8_t* palette6) {
  if (!palette6) return;
  std::memcpy(video.palette6, palette6, sizeof video.palette6);
  int darkest_value = 0, brightest_value = -1;
  video.darkest = video.brightest = 1;
  for (int i = 0; i < 256; ++i) {
    uint32_t r = palette6[3 * i] & 63u, g = palette6[3 * i + 1] & 63u, b = palette6[3 * i + 2] & 63u;
    video.palette[i] = 0xFF000000u | ((r * 4 | r >> 4) << 16) | ((g * 4 | g >> 4) << 8) | (b * 4 | b >> 4);
    if (i == 0) continue;
    int luma = static_cast<int>(30 * r + 59 * g + 11 * b);
    if (i == 1 || luma < darkest_value) {
      darkest_value = luma;
      video.darkest = i;
    }
    if (luma > brightest_value) {
      brightest_value = luma;
      video.brightest = i;
    }
  }
  if (opengl.set_palette) opengl.set_palette(video.palette6);
}

uint8_t* plat_plane_pixels() { return video.pixels; }
uint8_t* plat_plane() { return video.pixels; }
int plat_plane_pitch() { return video.pitch; }
int plat_plane_width() { return video.width; }
int plat_plane_height() { return video.height; }
int plat_plane_bpp() { return 8; }

namespace {
// The third buffer may have stayed small when it could not be enlarged; it
// is never handed out smaller than the plane.
bool third_fits() {
  return video.third && video.third_size >= 2 * static_cast<size_t>(video.width) * static_cast<size_t>(video.height);
}
}  // namespace

uint8_t* plat_draw_target() { return video.draw_third && third_fits() ? video.third : video.pixels; }

void plat_select_target(int third) {
  int want = third ? 1 : 0;
  if (!video.pixels || !video.third || want == video.draw_third) return;
  if (want && !third_fits()) return;
  video.draw_third = want;
}

void plat_set_view_rect(int x, int y, int width, int height) {
  view_x = x;
  view_y = y;
  view_w = width;
  view_h = height;
}

int plat_gl_world_active() { return gl_context_exists() && gl_world_chosen() ? 1 : 0; }

void plat_show_world_under_plane(int drawn) {
  video.compositor_mask = nullptr;
  if (!drawn || view_w < 1 || view_h < 1 || !video.pixels) return;
  int x0 = view_x < 0 ? 0 : view_x, y0 = view_y < 0 ? 0 : view_y;
  int x1 = view_x + view_w > video.width ? video.width : view_x + view_w;
  int y1 = view_y + view_h > video.height ? video.height : view_y + view_h;
  for (int y = y0; y < y1 && x0 < x1; ++y) {
    size_t at = static_cast<size_t>(y) * video.pitch + x0;
    std::memset(video.pixels + at, 0, static_cast<size_t>(x1 - x0));
    if (video.mask) std::memset(video.mask + at, 0, static_cast<size_t>(x1 - x0));
  }
  video.compositor_mask = video.mask;
}

int plat_picture_rect(int32_t out[4]) {
  int w = 0, h = 0;
  if (!video.window || !SDL_GetWindowSizeInPixels(video.window, &w, &h)) return 0;
  out[0] = out[1] = 0, out[2] = w, out[3] = h;
  if (gl_context_exists() && opengl.picture_rect) {
    opengl.picture_rect(w, h, video.width, video.height, out);
    out[1] = h - out[1] - out[3];
  } else if (video.logical_w > 0 && video.logical_h > 0) {
    // SDL's letterbox of the logical size (switched off while the panel draws).
    const float scale = std::min(static_cast<float>(w) / video.logical_w, static_cast<float>(h) / video.logical_h);
    out[2] = static_cast<int32_t>(video.logical_w * scale), out[3] = static_cast<int32_t>(video.logical_h * scale);
    out[0] = (w - out[2]) / 2, out[1] = (h - out[3]) / 2;
  }
  return 1;
}

int plat_gl_map_point(int* x, int* y) {
  if (plat_gl_world_active() && opengl.view_point_to_gl) return opengl.view_point_to_gl(x, y);
  *x = *x * 1024 + 512;
  *y = *y * 1024 + 512;
  return 1;
}

int plat_gl_overlay_begin(int x0, int y0, int x1, int y1) {
  if (plat_gl_world_active() && opengl.overlay_begin)
    return opengl.overlay_begin(x0, y0, x1, y1, video.pixels, video.pitch);
  return 0;
}

void plat_gl_overlay_add(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int colour, int kind) {
  if (plat_gl_world_active() && opengl.overlay_add_line) opengl.overlay_add_line(x0, y0, x1, y1, colour, kind);
}

void plat_gl_pixels_changed(const uint8_t* pixels) {
  if (opengl.pixels_changed) opengl.pixels_changed(pixels);
}

void plat_gl_pixels_freed(const uint8_t* pixels) {
  if (opengl.pixels_freed) opengl.pixels_freed(pixels);
}

int plat_fps_shown() { return video.fps_show; }
void plat_set_fps_shown(int shown) { video.fps_show = shown; }

void plat_present() {
  plat_loading_close();
  if (!video.pixels) return;
  uint64_t now = clock_ms();
  ++video.fps_frames;
  if (video.fps_last_ms == 0 || now < video.fps_last_ms) video.fps_last_ms = now;
  if (now - video.fps_last_ms >= 500) {
    video.fps_rate = static_cast<int32_t>(static_cast<uint64_t>(video.fps_frames) * 1000 / (now - video.fps_last_ms));
    video.fps_frames = 0;
    video.fps_last_ms = now;
  }
  bool shown = video.fps_show == -1 ? opt.show_fps != 0 : video.fps_show != 0;
  if (shown && video.fps_rate >= 0) draw_fps();

  if (gl_context_exists() && opengl.present) {
    opengl.present(video.pixels, video.pitch, video.palette6, video.compositor_mask);
  } else {
    if (!video.renderer) return;
    if (video.scales_picture) present_scaled_picture();
    else present_plane_texture();
  }
  frame_cap();
}

uint64_t plat_present_thread_ns() { return plat_shm_sender_ns(); }

void plat_letterbox_rect(int out_w, int out_h, int logical_w, int logical_h, int32_t out[4]) {
  out[0] = out[1] = 0;
  out[2] = out_w > 0 ? out_w : 0;
  out[3] = out_h > 0 ? out_h : 0;
  if (logical_w < 1 || logical_h < 1 || out_w < 1 || out_h < 1) return;
  int64_t w = out_w, h = out_h, lw = logical_w, lh = logical_h;
  if (lw * h > w * lh) {
    // Wider than the window: the full width, bars above and below.
    out[3] = int32_t(lh * w / lw);
    out[1] = int32_t((h - out[3]) / 2);
  } else {
    out[2] = int32_t(lw * h / lh);
    out[0] = int32_t((w - out[2]) / 2);
  }
}

// ---- Loading window --------------------------------------------------------

void plat_loading_start() {
  if (video.loading_started) return;
  if (!video.ready && !plat_video_init()) return;
  video.loading_started = 1;
  video.loading_caption[0] = 0;
  video.loading_start_ms = clock_ms();
  video.loading_redraw_ms = 0;
}

void plat_loading_update(const char* caption) {
  if (!video.loading_started) return;
  if (caption) std::snprintf(video.loading_caption, sizeof video.loading_caption, "%s", caption);
  uint64_t now = clock_ms();
  if (video.loading_redraw_ms && now - video.loading_redraw_ms < 50) return;
  video.loading_redraw_ms = now;
  SDL_PumpEvents();
  if (!video.loading_window) {
    if (now - video.loading_start_ms < 300 || driver_has_no_screen()) return;
    video.loading_window = SDL_CreateWindow(
        kWindowTitle, 720, 192, SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_UTILITY);
    if (!video.loading_window) return;
    video.loading_renderer = SDL_CreateRenderer(video.loading_window, "software");
    if (!video.loading_renderer) {
      SDL_DestroyWindow(video.loading_window);
      video.loading_window = nullptr;
      return;
    }
  }
  draw_loading(now);
}

void plat_loading_close() {
  bool had_window = video.loading_window != nullptr;
  if (video.loading_renderer) SDL_DestroyRenderer(video.loading_renderer);
  if (video.loading_window) SDL_DestroyWindow(video.loading_window);
  video.loading_renderer = nullptr;
  video.loading_window = nullptr;
  video.loading_started = 0;
  if (had_window) {
    if (video.window) SDL_RaiseWindow(video.window);
    if (opengl.make_current) opengl.make_current();
  }
}

