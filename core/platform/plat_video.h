// The SDL3 window, the 8-bit plane and its presentation, the loading window,
// the clock and the message box, and the tables of the renderers and the panel
// that the platform reaches above it.
#pragma once
#include <cstddef>
#include <cstdint>


struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

// Fullscreen states of the window.
enum PlatFullscreenState { PLAT_WINDOWED = 0, PLAT_FULLSCREEN_FLAG = 1, PLAT_FULLSCREEN_COVER = 2 };

// The one window, its presentation and the 8-bit plane (pitch = width) with
// its mask buffer and third drawing buffer.
struct PlatformVideo {
  SDL_Window* window;
  SDL_Renderer* renderer;   // null while the OpenGL renderer presents
  SDL_Texture* texture;
  // With SDL's software renderer the picture is scaled here, into the
  // window's surface (or, for a surface of other pixels, a texture of the
  // picture's size); any other renderer scales the plane-sized texture itself.
  int32_t scales_picture;
  int32_t texture_w, texture_h;
  uint8_t* pixels;          // the plane
  int32_t width, height, pitch;
  size_t size;              // allocated bytes of the plane (2 x width x height)
  uint8_t* mask;            // the compositor's coverage buffer, same size; may be null
  uint8_t* third;           // the stereoscopic draw target
  size_t third_size;
  uint8_t* compositor_mask; // the mask after a frame's OpenGL world pass, else null
  int32_t draw_third;       // 1 while the renderers draw into the third buffer
  int32_t fullscreen_state; // PlatFullscreenState
  int32_t window_is_gl;
  int32_t window_fullscreen;
  int32_t logical_w, logical_h;  // presentation size (doubled for small planes)
  int32_t ready;            // video initialised
  uint8_t scan_table[256];  // SDL scan code -> DOS set-1 scan code
  uint32_t palette[256];    // presentation colours, 0xFF000000 | r << 16 | g << 8 | b
  uint8_t palette6[768];    // the 6-bit palette as given
  int32_t darkest, brightest;
  int32_t fps_frames;
  uint64_t fps_last_ms;
  int32_t fps_rate;         // -1 until the first measurement
  int32_t fps_show;         // -1: the -FPS option decides
  uint64_t cap_deadline;
  int32_t loading_started;
  uint64_t loading_start_ms, loading_redraw_ms;
  char loading_caption[64];
  SDL_Window* loading_window;
  SDL_Renderer* loading_renderer;
};

// A renderer of the world: the engine loop draws each frame's world through
// it, and the platform layer presents through it. Both renderers fill one, the
// software renderer its frame steps (sw_renderer), the OpenGL renderer every
// entry (gl_renderer). The platform lies below them, so the engine installs
// the OpenGL renderer's table here. A null entry behaves as if the service
// were missing: no frame step, no OpenGL context (the platform presents the
// plane itself), no automap overlay.
struct PlatRenderer {
  // A frame, each step taken by every renderer in turn: begin the frame, draw
  // the world from the frame's view (render_sw/view.h: the software renderer
  // sets it up and draws view by view, the OpenGL world draws the last), end.
  void (*begin_frame)();
  void (*draw_world)();
  void (*end_frame)();
  // The context on the window and the presentation (the software renderer has
  // none: the platform presents the plane itself).
  void (*set_attributes)();                                // before the window is made
  int (*init)(SDL_Window* window, int width, int height);  // 1 with a context and compositor
  int (*resize_plane)(int width, int height);
  void (*shutdown)();
  int (*has_context)();
  void* (*context)();
  void (*make_current)();
  int (*world_chosen)();
  void (*set_world_chosen)(int on);
  void (*set_palette)(const uint8_t* palette6);
  void (*present)(const uint8_t* pixels, int pitch, const uint8_t* palette6, const uint8_t* mask);
  // Where the compositor shows the plane: window pixels, y from the bottom.
  void (*picture_rect)(int window_w, int window_h, int plane_w, int plane_h, int32_t out[4]);
  int (*view_point_to_gl)(int* x, int* y);  // as plat_gl_map_point
  int (*overlay_begin)(int x0, int y0, int x1, int y1, uint8_t* pixels, int pitch);
  void (*overlay_add_line)(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int colour, int kind);
  void (*pixels_changed)(const uint8_t* pixels);  // written in place: upload again
  void (*pixels_freed)(const uint8_t* pixels);    // about to be freed: forget the texture
};
void plat_set_gl_renderer(const PlatRenderer& renderer);
const PlatRenderer& plat_gl_renderer();

// The in-game panel, which the platform feeds the window's events and draws
// over the presented frame. It lies above the platform, so the engine installs
// its table here (panel_table); a null entry behaves as if there were no panel
// (or a closed one).
struct PlatPanel {
  int (*handle_event)(const SDL_Event* event);  // 1 when the panel took the event
  void (*start_banner)();
  int (*is_open)();
  void (*set_open)(int open);
  int (*setup)(SDL_Window* window, SDL_Renderer* renderer, void* gl_context);
  void (*shutdown)();
  // Builds the panel's frame (its window and the banner): 1 when it draws
  // anything. draw_frame draws what was built, building it first when this
  // was not called.
  int (*prepare_frame)();
  void (*draw_frame)();
  int (*save_settings)();  // 0 when the settings file could not be written
};
void plat_set_panel(const PlatPanel& panel);
const PlatPanel& plat_panel();

// Once: SDL video and the scan-code table; 0 when SDL video cannot start.
int plat_video_init();
// The console line that names the panel key in force (read once the settings are).
void plat_log_panel_key();
int plat_video_ready();
void plat_video_shutdown();
void plat_free_plane();
const PlatformVideo& plat_video();

// Closes the loading window, hides the main window and shows an error box.
void plat_error_box(const char* title, const char* text);
// Test hook: when set, error boxes are handed to it instead of being shown.
void plat_set_error_box_hook(void (*hook)(const char* title, const char* text));

void plat_loading_start();
void plat_loading_update(const char* caption);
void plat_loading_close();

// (Re)allocates the plane and its companions and opens or keeps the window;
// -1 when the plane cannot be allocated, else 0.
int plat_set_resolution(int width, int height);
// Creates or keeps the window for a plane of that size; 1, or 0 without a window.
int plat_open_window(int width, int height);
int plat_set_fullscreen(int on);
int plat_choose_fullscreen_mode();
void plat_reapply_fullscreen();
void plat_apply_window_size();
int plat_is_fullscreen();
// Where the plane's picture lies in the window, in window pixels: x and y from
// the top left, width, height. 0 without a window.
int plat_picture_rect(int32_t out[4]);

// 768 bytes of 6-bit RGB.
void plat_palette_apply(const uint8_t* palette6);

uint8_t* plat_plane_pixels();
uint8_t* plat_plane();  // the same as plat_plane_pixels
int plat_plane_pitch();
int plat_plane_width();
int plat_plane_height();
int plat_plane_bpp();
// Where the renderers draw: the third buffer while selected, else the plane.
uint8_t* plat_draw_target();
// 1: the third buffer becomes the draw target; 0: the plane again.
void plat_select_target(int third);

// The view rectangle of the software renderer (FPS counter origin, OpenGL
// world pass); a width or height below 1 means no view.
void plat_set_view_rect(int x, int y, int width, int height);

// The OpenGL world under the plane, for the presentation: 0 (each frame
// first) none; 1 after the world was drawn into the window: the plane's view
// rectangle and its mask are cleared, and the compositor shows the world
// wherever the 2D layers leave the plane at 0.
void plat_show_world_under_plane(int drawn);
// A pixel of the OpenGL picture's view to the point of the software view
// that shows the same, in 1/1024 pixel (the pixel's centre while the OpenGL
// world is not shown); 0 when the software view does not show it.
int plat_gl_map_point(int* x, int* y);
int plat_gl_overlay_begin(int x0, int y0, int x1, int y1);
void plat_gl_overlay_add(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int colour, int kind);
int plat_gl_world_active();
// Bitmap pixels written in place, or about to be freed: the OpenGL texture
// cache, which knows pixels by address only, uploads them again or forgets them.
void plat_gl_pixels_changed(const uint8_t* pixels);
void plat_gl_pixels_freed(const uint8_t* pixels);

// Where a picture of logical_w x logical_h lands in an output of out_w x
// out_h: scaled to fit, centred, black bars on the other two sides; out =
// {x, y from the top, width, height}.
void plat_letterbox_rect(int out_w, int out_h, int logical_w, int logical_h, int32_t out[4]);
// The plane (pitch bytes a row) through the palette into a picture of pic_w x
// pic_h 32-bit pixels (out_pitch bytes a row), each pixel taking the plane
// pixel under its centre.
void plat_convert_picture(const uint8_t* plane, int plane_w, int plane_h, int pitch, const uint32_t* palette,
                          uint32_t* out, int out_pitch, int pic_w, int pic_h);

int plat_fps_shown();
void plat_set_fps_shown(int shown);  // -1: the -FPS option decides
// Presents the plane; the last step of a frame.
void plat_present();
// Time spent converting and sending frames off the main thread, in
// nanoseconds since the program started.
uint64_t plat_present_thread_ns();

