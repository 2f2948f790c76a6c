// The compositor: plane, palette and mask upload, the keyed draw over the
// world, the automap overlay in three passes, point mapping and the swap.
#include "render_gl/compositor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/options.h"
#include "core/platform/plat_video.h"
#include "render_gl/api.h"
#include "render_gl/gl.h"
#include "render_gl/tri_alloc.h"
#include "render_gl/world_frame.h"
#include "render_sw/model.h"
#include "render_sw/sw.h"
#include "render_sw/view.h"

namespace {

// Puts the software-drawn 8-bit plane on the window, over the OpenGL world if one was drawn, with
// the automap's lines redrawn at window resolution between two draws of the plane. In a frame,
// gl_overlay_begin copies the plane before the map goes in, gl_overlay_add_line collects lines,
// and gl_present uploads, draws and swaps. The lines and the copy wait in overlay, while cache
// remembers what the vertex buffer was built from so that an unchanged map is not rebuilt. The
// rectangle and point functions convert between plane, window and view coordinates; window
// rectangles here count y from the bottom.
constexpr int32_t kFirstLines = 1024;
// Room for the first 1024 lines at six vertices each: 1024 * 6 = 6144.
constexpr int32_t kFirstVertices = 6144;
// Six vertices a line must still count in an int32.
constexpr int32_t kMostLines = INT32_MAX / 6;

// The arrays outlive the frame: a new begin resets line_count but keeps the capacity. clip counts
// y downwards from the plane's top, and under is packed with no padding between rows, under_w
// bytes to a row.
struct OverlayState {
  OverlayLine* lines;
  int32_t line_count, line_capacity;
  int32_t clip[4];  // x0, y0, x1, y1 in plane pixels
  uint8_t* under;   // the plane as it was at the frame's first begin
  size_t under_size;
  int32_t under_w, under_h;
};
OverlayState overlay;

// What the uploaded automap vertices were built from.
struct LineCache {
  OverlayLine* lines;
  int32_t count, capacity;
  int32_t picture[4];
  uint8_t palette[768];
  int32_t palette_kept;
};
LineCache cache;

// Uniform locations of the present program, looked up once per program.
struct PresentUniforms {
  uint32_t program;
  int32_t key0, zuse, view, over;
};
PresentUniforms present_uniforms = {0, -1, -1, -1, -1};

const PresentUniforms& uniforms_of(uint32_t program) {
  // The initial 0 matches no real program, so the first call looks the locations up. A uniform the
  // program lacks gives -1, which OpenGL ignores when it is set.
  if (present_uniforms.program != program) {
    present_uniforms = {program, gl_get_uniform_location(program, "u_key0"),
                        gl_get_uniform_location(program, "u_zuse"), gl_get_uniform_location(program, "u_view"),
                        gl_get_uniform_location(program, "u_over")};
  }
  return present_uniforms;
}

void set_blending(bool on) {
  if (on) {
    gl_enable(GL_BLEND);
    gl_blend_func(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    gl_disable(GL_BLEND);
  }
}

// Leaves the scissor test on; the caller must turn it off, or later draws and clears are cut to
// this rectangle too.
void set_scissor(int x, int y, int w, int h) {
  gl_scissor(x, y, w, h);
  gl_enable(GL_SCISSOR_TEST);
}

// Widens a 6-bit palette level to 8 bits by repeating its top bits at the bottom, so that full
// stays full: 63 gives 252 | 3 = 255, 32 gives 128 | 2 = 130, and 0 stays 0.
uint8_t to_8bit(uint8_t c6) { return uint8_t(((c6 << 2) & 255) | (c6 >> 4)); }

// Draws four corners without vertex data; the caller has set the program, textures and viewport
// and bound empty_vao.
void draw_plane() { gl_draw_arrays(GL_TRIANGLE_STRIP, 0, 4); }

// The map's lines and their copies: said once until they fit again.
TriShortage line_shortage = {false};

template <typename T>
bool grow(T** items, int32_t* capacity, int64_t need, int32_t first) {
  // On failure the old array and capacity stay in use, which update_line_vertices relies on to
  // draw what still fits.
  if (tri_grow(items, capacity, need, first)) return true;
  tri_shortage(&line_shortage, "the map's lines beyond %d", *capacity);
  return false;
}

// The palette belongs to the key because colours are written into the vertices, and the picture
// because positions are in window pixels. The cheap tests come first, and the last one skips
// memcmp when there are no lines, as the arrays may then be null.
bool cache_matches(const int32_t picture[4]) {
  const GlState& g = gl_state;
  if (!g.automap_current || cache.count != overlay.line_count) return false;
  if (std::memcmp(cache.picture, picture, sizeof cache.picture) != 0) return false;
  if (cache.palette_kept != g.present_palette_kept) return false;
  if (g.present_palette_kept && std::memcmp(cache.palette, g.present_palette, 768) != 0) return false;
  return overlay.line_count == 0 ||
         std::memcmp(cache.lines, overlay.lines, size_t(overlay.line_count) * sizeof(OverlayLine)) == 0;
}

void put(AutomapVertex* v, float x, float y, float lx, float ly, float rad, const uint8_t col[4]) {
  *v = {{x, y}, {lx, ly}, rad, {col[0], col[1], col[2], col[3]}};
}

// Six vertices of one line (a quad with a soft edge) or dot (a square around its first point).
void line_vertices(const OverlayLine& line, const int32_t picture[4], AutomapVertex out[6]) {
  const GlState& g = gl_state;
  // Window pixels per plane pixel; a 320-wide plane in a 640-wide picture gives sx = 2.
  float sx = float(picture[2]) / float(g.gl_plane_w), sy = float(picture[3]) / float(g.gl_plane_h);
  // Lines thicken with the picture but never go below their base width: a height of 960 doubles
  // them, one of 400 leaves them as they are.
  float scale = std::max(1.0f, float(picture[3]) / 480.0f);
  uint8_t col[4] = {255, 255, 255, 255};
  if (g.present_palette_kept)
    for (int ch = 0; ch < 3; ++ch) col[ch] = to_8bit(g.present_palette[line.colour * 3 + ch]);
  static constexpr float kHalfWidth[5] = {1.0f, 0.7f, 0.5f, 2.0f, 2.5f};
  // Kinds 0 to 2 are lines, the rest dots. A kind outside the table takes the nearest entry's
  // width, so 7 is a dot of half width 2.5.
  float r = kHalfWidth[std::clamp(line.kind, 0, 4)] * scale;
  // Line coordinates are 1/1024 plane pixels, and the 0.5 moves them to the pixel's centre. With
  // sx = 2 and the picture at 0, x0 = 10240 gives (10 + 0.5) * 2 = 21. y is subtracted from the
  // picture's top edge because the plane counts down and the window up.
  float x0 = float(picture[0]) + (float(line.x0) / 1024.0f + 0.5f) * sx;
  float y0 = float(picture[1] + picture[3]) - (float(line.y0) / 1024.0f + 0.5f) * sy;
  float x1 = float(picture[0]) + (float(line.x1) / 1024.0f + 0.5f) * sx;
  float y1 = float(picture[1] + picture[3]) - (float(line.y1) / 1024.0f + 0.5f) * sy;
  float length = std::hypot(x1 - x0, y1 - y0);
  // The shape reaches one window pixel beyond the half width, leaving room for the edge to fade.
  float e = 1.0f + r;
  // A line too short to have a direction is drawn as a dot, which also avoids dividing by a length
  // of zero.
  if (line.kind <= 2 && length >= 0.01f) {
    float dx = (x1 - x0) / length, dy = (y1 - y0) / length;
    float nx = -dy, ny = dx;
    // Both ends are pushed out by the half width, so that lines meeting at a point overlap instead
    // of leaving a notch.
    float ax = x0 - dx * r, ay = y0 - dy * r, bx = x1 + dx * r, by = y1 + dy * r;
    put(&out[0], ax + nx * e, ay + ny * e, 0, e, r, col);
    put(&out[1], ax - nx * e, ay - ny * e, 0, -e, r, col);
    put(&out[2], bx + nx * e, by + ny * e, 0, e, r, col);
    // The second triangle shares two corners with the first; there is no index buffer, so they are
    // repeated.
    out[3] = out[2];
    out[4] = out[1];
    put(&out[5], bx - nx * e, by - ny * e, 0, -e, r, col);
  } else {
    put(&out[0], x0 - e, y0 - e, -e, -e, r, col);
    put(&out[1], x0 + e, y0 - e, e, -e, r, col);
    put(&out[2], x0 - e, y0 + e, -e, e, r, col);
    out[3] = out[2];
    out[4] = out[1];
    put(&out[5], x0 + e, y0 + e, e, e, r, col);
  }
}

// Builds and uploads the line vertices unless the uploaded ones are still
// those of the same lines, picture rectangle and palette.
void update_line_vertices(const int32_t picture[4]) {
  GlState& g = gl_state;
  if (cache_matches(picture)) return;
  int32_t count = overlay.line_count;
  bool copied = grow(&cache.lines, &cache.capacity, std::max(count, 1), kFirstLines);
  if (copied) {
    if (count > 0) std::memcpy(cache.lines, overlay.lines, size_t(count) * sizeof(OverlayLine));
    cache.count = count;
    std::memcpy(cache.picture, picture, sizeof cache.picture);
    cache.palette_kept = g.present_palette_kept;
    std::memcpy(cache.palette, g.present_palette, 768);
  }
  if (!grow(&g.automap_vertices, &g.automap_capacity, int64_t{count} * 6, kFirstVertices)) {
    // As many lines as the array holds are drawn; the rest wait for memory.
    count = g.automap_capacity / 6;
    // The vertices hold only part of the map, so they must not pass as current; the next frame
    // tries the allocation again.
    copied = false;
  } else if (copied) {
    tri_shortage_over(&line_shortage);
  }
  for (int32_t i = 0; i < count; ++i) line_vertices(overlay.lines[i], picture, &g.automap_vertices[size_t(i) * 6]);
  // Zero lines are a valid result: nothing is uploaded, and draw_lines stops at this count.
  g.automap_uploaded = count * 6;
  if (g.automap_uploaded > 0) {
    gl_bind_buffer(GL_ARRAY_BUFFER, g.automap_vbo);
    gl_buffer_data(GL_ARRAY_BUFFER, GLsizeiptr(g.automap_uploaded) * GLsizeiptr(sizeof(AutomapVertex)),
                   g.automap_vertices, GL_DYNAMIC_DRAW);
    gl_bind_buffer(GL_ARRAY_BUFFER, 0);
  }
  // If the lines could not be copied, the cache still describes older ones; 0 here makes
  // cache_matches refuse it and rebuild next time.
  g.automap_current = copied ? 1 : 0;
}

void draw_lines(const int32_t picture[4], int W, int H) {
  GlState& g = gl_state;
  update_line_vertices(picture);
  if (g.automap_uploaded < 1) return;
  double sx = double(picture[2]) / g.gl_plane_w, sy = double(picture[3]) / g.gl_plane_h;
  // Rounded outwards so that window pixels partly inside the clip are kept: at sx = 2.5, plane
  // columns 1 to 3 become 2 to 8.
  int x0 = int(std::floor(overlay.clip[0] * sx)), x1 = int(std::ceil(overlay.clip[2] * sx));
  int y0 = int(std::floor(overlay.clip[1] * sy)), y1 = int(std::ceil(overlay.clip[3] * sy));
  if (x0 >= x1 || y0 >= y1) return;
  // The vertices are in window pixels, so this pass needs the whole window as its viewport;
  // gl_present sets the picture's again afterwards.
  gl_viewport(0, 0, W, H);
  set_scissor(picture[0] + x0, picture[1] + picture[3] - y1, x1 - x0, y1 - y0);
  set_blending(true);
  gl_use_program(g.gl_prog_automap);
  gl_set_vec2(g.u_size, float(W), float(H));
  gl_bind_vertex_array(g.automap_vao);
  gl_draw_arrays(GL_TRIANGLES, 0, g.automap_uploaded);
  set_blending(false);
  gl_disable(GL_SCISSOR_TEST);
}

}  // namespace

// Returns 1 when the caller may add lines, 0 when the overlay cannot be used. A second call in the
// same frame keeps the first copy of the plane but drops the lines added so far and takes the new
// clip.
int gl_overlay_begin(int x0, int y0, int x1, int y1, uint8_t* pixels, int pitch) {
  GlState& g = gl_state;
  if (!g.gl_context || !g.gl_prog_automap || !pixels || g.gl_plane_w < 1 || g.gl_plane_h < 1) return 0;
  if (!g.overlay_begun) {
    size_t w = size_t(g.gl_plane_w), h = size_t(g.gl_plane_h);
    // A failure returns before overlay_begun is set, so gl_overlay_add_line ignores lines and
    // gl_present draws the plane in one pass.
    if (!tri_grow(&overlay.under, &overlay.under_size, int64_t(w * h), int64_t(w * h))) {
      tri_shortage(&line_shortage, "the map drawn over the world");
      return 0;
    }
    size_t stride = pitch >= 1 ? size_t(pitch) : w;
    for (size_t row = 0; row < h; ++row) std::memcpy(overlay.under + row * w, pixels + row * stride, w);
    overlay.under_w = g.gl_plane_w;
    overlay.under_h = g.gl_plane_h;
  }
  g.overlay_begun = 1;
  overlay.line_count = 0;
  overlay.clip[0] = x0;
  overlay.clip[1] = y0;
  overlay.clip[2] = x1;
  overlay.clip[3] = y1;
  return 1;
}

void gl_overlay_add_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int colour, int kind) {
  if (!gl_state.overlay_begun || overlay.line_count >= kMostLines) return;
  if (!grow(&overlay.lines, &overlay.line_capacity, overlay.line_count + 1, kFirstLines)) return;
  // Masking keeps the palette lookup in bounds: colour 255 reads up to byte 255 * 3 + 2 = 767 of
  // 768.
  overlay.lines[overlay.line_count++] = {x0, y0, x1, y1, uint32_t(colour) & 255u, kind};
}

void gl_overlay_free() {
  tri_free(overlay.lines);
  tri_free(overlay.under);
  tri_free(cache.lines);
  // Zeroed along with the frees, so that the next overlay starts from null arrays and no capacity.
  overlay = {};
  cache = {};
  // Forgotten because a later context may give its program the same number with other uniform
  // locations.
  present_uniforms = {0, -1, -1, -1, -1};
}

// Scales the software view's place in the plane to the picture, rounding down, and leaves out
// untouched when it returns 0. Products are 64-bit so they cannot overflow.
int gl_view_rect_in_picture(const int32_t picture[4], int32_t out[4]) {
  int64_t plane_w = gl_state.gl_plane_w, plane_h = gl_state.gl_plane_h;
  if (!sw_view || plane_w < 1 || plane_h < 1) return 0;
  const ScreenView& v = *sw_view;
  int64_t w = int64_t(picture[2]) * v.view_width / plane_w;
  int64_t h = int64_t(picture[3]) * v.view_height / plane_h;
  if (w < 1 || h < 1) return 0;
  out[0] = int32_t(picture[0] + int64_t(picture[2]) * v.view_x / plane_w);
  // The gap below the view, since window y counts from the bottom. For a 200-high plane with a
  // 168-high view at its top, a 400-high picture at 0 puts the view at 400 * 32 / 200 = 64.
  out[1] = int32_t(picture[1] + int64_t(picture[3]) * (plane_h - v.view_y - v.view_height) / plane_h);
  out[2] = int32_t(w);
  out[3] = int32_t(h);
  return 1;
}

// Any of the four pointers may be null; on a return of 0 none is written.
int gl_view_rect_on_screen(int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  const GlState& g = gl_state;
  int W = 0, H = 0;
  if (!g.gl_window || !SDL_GetWindowSizeInPixels(g.gl_window, &W, &H) || W < 1 || H < 1) return 0;
  int32_t picture[4], view[4];
  gl_picture_rect(W, H, g.gl_plane_w, g.gl_plane_h, picture);
  if (!gl_view_rect_in_picture(picture, view)) return 0;
  if (x) *x = view[0];
  if (y) *y = view[1];
  if (width) *width = view[2];
  if (height) *height = view[3];
  return 1;
}

// Takes a whole pixel of the view as shown in the window and finds where the software view has the
// same ray, written back in 1/1024 pixels. Returns 0 when that view does not show the ray.
int gl_view_point_to_gl(int* x, int* y) {
  if (!x || !y || !sw_view || sw_view->view_width < 1 || sw_view->view_height < 1) return 1;
  bool stretched = opt.widescreen && opt.stretch_hud;
  double view_w = sw_view->view_width, view_h = sw_view->view_height;
  // The pixel's centre in the view rectangle, -1 to 1 across and up.
  double hx = (*x + 0.5) * 2.0 / view_w - 1.0;
  double hy = 1.0 - (*y + 0.5) * 2.0 / view_h;
  int W = 0, H = 0;
  if (stretched && gl_state.gl_window && SDL_GetWindowSizeInPixels(gl_state.gl_window, &W, &H) && W > 0 && H > 0) {
    int32_t on_screen[4], letterbox[4], boxed[4];
    gl_letterbox_rect(W, H, gl_state.gl_plane_w, gl_state.gl_plane_h, letterbox);
    if (gl_view_rect_on_screen(&on_screen[0], &on_screen[1], &on_screen[2], &on_screen[3]) &&
        gl_view_rect_in_picture(letterbox, boxed)) {
      // Goes from the shown view to window pixels, then to the letterboxed view's -1 to 1. If the
      // shown view spans 0 to 1280 and the boxed one starts at 160 and is 960 wide, hx = -1
      // becomes -160 * 2 / 960 - 1, about -1.33.
      hx = ((hx + 1.0) / 2.0 * on_screen[2] + on_screen[0] - boxed[0]) * 2.0 / boxed[2] - 1.0;
      hy = ((hy + 1.0) / 2.0 * on_screen[3] + on_screen[1] - boxed[1]) * 2.0 / boxed[3] - 1.0;
    }
  }
  // The ray the OpenGL camera shows there, in the level frame of the
  // software view (depth ahead, side to the left, height up), and where the
  // software view sees that ray: its camera moves the horizon where this one
  // turns, and its middle lies one column left of this one's.
  GlCamera c;
  gl_view_camera(&c);
  double ray[3];
  for (int k = 0; k < 3; ++k) ray[k] = c.forward[k] + hx * c.tan_h * c.right[k] + hy * c.tan_v * c.up[k];
  double cs = sw_setup.cos / 1024.0, sn = sw_setup.sin / 1024.0;
  double depth = ray[0] * cs + ray[1] * sn, side = ray[1] * cs - ray[0] * sn;
  // Rejects rays pointing sideways or behind, which the division below could not project; written
  // negated so that a NaN is rejected too.
  if (!(depth > 1e-6)) return 0;
  ModelScreenPoint p = model_project_ray(side / depth, ray[2] / depth);
  // The two views' pixels lie up to a pixel apart: a ray within a pixel of
  // the software view's edge takes the edge pixel.
  int64_t width = int64_t{sw_view->view_width} * 1024, height = int64_t{sw_view->view_height} * 1024;
  // 1024 is one pixel here. For a view 320 wide, x from -1024 to 328703 passes and is clamped to 0
  // to 327679.
  if (p.x < -1024 || p.x >= width + 1024 || p.row < -1024 || p.row >= height + 1024) return 0;
  *x = static_cast<int>(std::clamp<int64_t>(p.x, 0, width - 1));
  *y = static_cast<int>(std::clamp<int64_t>(p.row, 0, height - 1));
  return 1;
}

void gl_present(const uint8_t* pixels, int pitch, const uint8_t* palette6, const uint8_t* mask) {
  GlState& g = gl_state;
  bool overlay_begun = g.overlay_begun != 0;
  // Cleared before the early returns, so the next frame's first begin takes a fresh copy even if
  // this one draws nothing.
  g.overlay_begun = 0;
  if (!g.gl_context || !pixels || !g.gl_prog_present) return;

  // A null palette6 keeps the last palette, and an unchanged one is not uploaded again.
  if (palette6 && (!g.present_palette_kept || std::memcmp(palette6, g.present_palette, 768) != 0)) {
    uint8_t rgba[1024];
    for (int i = 0; i < 256; ++i) {
      for (int ch = 0; ch < 3; ++ch) rgba[i * 4 + ch] = to_8bit(palette6[i * 3 + ch]);
      rgba[i * 4 + 3] = 255;
    }
    gl_active_texture(GL_TEXTURE1);
    gl_pixel_storei(GL_UNPACK_ALIGNMENT, 1);
    gl_bind_texture(GL_TEXTURE_2D, g.gl_present_pal_tex);
    gl_tex_sub_image_2d(GL_TEXTURE_2D, 0, 0, 0, 256, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    std::memcpy(g.present_palette, palette6, 768);
    g.present_palette_kept = 1;
  }
  gl_active_texture(GL_TEXTURE1);
  gl_bind_texture(GL_TEXTURE_2D, g.gl_present_pal_tex);
  gl_active_texture(GL_TEXTURE0);
  gl_bind_texture(GL_TEXTURE_2D, g.gl_plane_tex);

  gl_pixel_storei(GL_UNPACK_ALIGNMENT, 1);
  // The row length is in pixels, which equals the pitch in bytes at one byte a pixel. The mask
  // upload below uses it too, so mask must have the same pitch as pixels.
  gl_pixel_storei(GL_UNPACK_ROW_LENGTH, pitch >= 1 ? pitch : g.gl_plane_w);
  gl_tex_sub_image_2d(GL_TEXTURE_2D, 0, 0, 0, g.gl_plane_w, g.gl_plane_h, GL_RED, GL_UNSIGNED_BYTE, pixels);
  bool world = gl_world_drawn != 0;
  bool zuse = mask && world && g.gl_mask_tex;
  if (zuse) {
    gl_active_texture(GL_TEXTURE3);
    gl_bind_texture(GL_TEXTURE_2D, g.gl_mask_tex);
    gl_tex_sub_image_2d(GL_TEXTURE_2D, 0, 0, 0, g.gl_plane_w, g.gl_plane_h, GL_RED, GL_UNSIGNED_BYTE, mask);
    gl_active_texture(GL_TEXTURE0);
  }
  // Must be reset before the under copy is uploaded, as its rows are packed, and for uploads
  // elsewhere.
  gl_pixel_storei(GL_UNPACK_ROW_LENGTH, 0);

  int W = 0, H = 0;
  SDL_GetWindowSizeInPixels(g.gl_window, &W, &H);
  if (W < 1 || H < 1) return;
  int32_t picture[4];
  gl_picture_rect(W, H, g.gl_plane_w, g.gl_plane_h, picture);
  // With a world in the window a clear would wipe it; without one it blackens the bars around the
  // picture.
  if (!world) {
    gl_viewport(0, 0, W, H);
    gl_clear_color(0, 0, 0, 1);
    gl_clear(GL_COLOR_BUFFER_BIT);
  }

  gl_viewport(picture[0], picture[1], picture[2], picture[3]);
  gl_disable(GL_DEPTH_TEST);
  const PresentUniforms& u = uniforms_of(g.gl_prog_present);
  gl_use_program(g.gl_prog_present);
  gl_set_int(u.key0, world ? 1 : 0);
  gl_set_int(u.zuse, zuse ? 1 : 0);
  gl_set_int(u.over, 0);
  int32_t view[4];
  if (u.view >= 0) {
    if (gl_view_rect_on_screen(&view[0], &view[1], &view[2], &view[3]))
      gl_set_vec4(u.view, float(view[0]), float(view[1]), float(view[0] + view[2]), float(view[1] + view[3]));
    else
      gl_set_vec4(u.view, 0, 0, float(W), float(H));
  }
  // The world counts for one present; unless another is drawn, the next frame clears the window
  // and draws the plane unkeyed.
  gl_world_drawn = 0;
  gl_bind_vertex_array(g.empty_vao);

  // If the plane changed size since the copy was made, the copy no longer fits the texture upload,
  // and the plane is drawn once as it is.
  bool under_fits = overlay.under && overlay.under_w == g.gl_plane_w && overlay.under_h == g.gl_plane_h;
  if (!overlay_begun || !g.gl_under_tex || !under_fits) {
    draw_plane();
  } else {
    // The plane as it was before the automap, keyed over the world as usual.
    gl_active_texture(GL_TEXTURE2);
    gl_bind_texture(GL_TEXTURE_2D, g.gl_under_tex);
    gl_tex_sub_image_2d(GL_TEXTURE_2D, 0, 0, 0, g.gl_plane_w, g.gl_plane_h, GL_RED, GL_UNSIGNED_BYTE, overlay.under);
    gl_active_texture(GL_TEXTURE0);
    // The copy takes the plane's place on unit 0 for this pass, and stays on unit 2 for the last
    // pass to compare with.
    gl_bind_texture(GL_TEXTURE_2D, g.gl_under_tex);
    draw_plane();

    draw_lines(picture, W, H);

    // What the 2D layers drew after the automap: the pixels that differ from the copy.
    gl_viewport(picture[0], picture[1], picture[2], picture[3]);
    // draw_lines may have changed the program and vertex array, so both are bound again.
    gl_use_program(g.gl_prog_present);
    gl_bind_vertex_array(g.empty_vao);
    gl_bind_texture(GL_TEXTURE_2D, g.gl_plane_tex);
    if (u.over >= 0) {
      gl_set_int(u.over, 1);
      draw_plane();
      gl_set_int(u.over, 0);
    } else {
      draw_plane();
    }
  }
  gl_bind_vertex_array(0);

  // Drawn last, just before the swap, so the panel lies over everything else.
  if (plat_panel().draw_frame) plat_panel().draw_frame();
  SDL_GL_SwapWindow(g.gl_window);
}
