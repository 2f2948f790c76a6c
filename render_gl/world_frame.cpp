// The OpenGL world pass.
#include "render_gl/world_frame.h"

#include <SDL3/SDL_log.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/msg.h"
#include "core/options.h"
#include "core/platform/plat_video.h"
#include "render_gl/api.h"
#include "render_gl/texture.h"
#include "render_sw/model.h"
#include "render_sw/view.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "world/records/world.h"

// Draws one frame of the world mesh. gl_draw_world brings the texture cache in line with the
// loaded world, works out the view rectangle and gl_ndc_map, has the mesh built, then uploads the
// vertices and draws the sorted batches in runs that share state. With SSAO on, the scene first
// goes into an off-screen target, and further passes darken it and put it in the window. The order
// matters: gl_ndc_map must be set before the camera functions read it, and the cache must be
// settled before the builder runs. gl_ssao and gl_proj carry the frame's view from the world draw
// to the SSAO passes.
int32_t gl_world_drawn = 0;
float gl_ndc_map[6] = {1, 1, 0, 0, 1, 1};
float gl_proj[16] = {};
GlSsaoTargets gl_ssao = {};

namespace {

constexpr float kNear = 0.02f;
constexpr float kFar = 8192.0f;
constexpr float kTurn = 6433.0f;  // a full turn in 1/1024 radian

// Replaces gl_build_world when set; null selects the built-in builder. Either returns the number
// of vertices it made.
int64_t (*world_builder)() = nullptr;

// The loaded world as the texture cache holds it: its region list, its
// generation and the cache's clear count when it was uploaded.
struct WorldKey {
  Region* regions;
  uint32_t generation;
  uint32_t cache_clears;
};
WorldKey world_key = {nullptr, 0, 0};

void bind_unit(int unit, uint32_t texture) {
  gl_active_texture(GL_TEXTURE0 + unit);
  gl_bind_texture(GL_TEXTURE_2D, texture);
}

// On failure both sizes are set to 0, so a caller that goes on anyway still reads defined values.
// A window with a side below one pixel counts as a failure.
bool window_size(int32_t* w, int32_t* h) {
  int ww = 0, wh = 0;
  if (!gl_state.gl_window || !SDL_GetWindowSizeInPixels(gl_state.gl_window, &ww, &wh) || ww < 1 || wh < 1) {
    *w = *h = 0;
    return false;
  }
  *w = ww;
  *h = wh;
  return true;
}

// The cache entry of an OpenGL texture name, or null.
GlTexture* entry_of_texture(uint32_t texture) {
  for (int32_t i = 0; i < gl_texture_count; ++i)
    if (gl_texture_cache[i].texture == texture) return &gl_texture_cache[i];
  return nullptr;
}

// The plain (not square) cache entry of a pixel buffer, or null; creates nothing.
GlTexture* entry_of_pixels(const uint8_t* pixels) {
  for (int32_t i = 0; i < gl_texture_count; ++i)
    if (gl_texture_cache[i].pixels == pixels && !gl_texture_cache[i].square) return &gl_texture_cache[i];
  return nullptr;
}

// Accepts null, so the result of a cache search can be passed straight in. The built flag limits
// the work to once per entry until refresh_flic_textures resets it.
void build_pyramids_if_needed(GlTexture* e) {
  if (e && !e->built) gl_build_mip_pyramids(e);
}

FlicTexture* flic_of(const Texture* t) {
  return (t->flags & TEX_FLIC) ? static_cast<FlicTexture*>(t->title_flic) : nullptr;
}

// --- SSAO targets ------------------------------------------------------------------

bool framebuffer_complete() { return gl_check_framebuffer_status(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE; }

void attach(uint32_t fbo, GLenum point, uint32_t texture) {
  gl_bind_framebuffer(GL_FRAMEBUFFER, fbo);
  gl_framebuffer_texture_2d(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, texture, 0);
}

// Makes or resizes the targets for a w x h window; false when a framebuffer is incomplete.
bool prepare_ssao_targets(int32_t w, int32_t h) {
  GlSsaoTargets& s = gl_ssao;
  // The occlusion targets have half the window size, rounded down but never 0: 1281 gives 640, and
  // 1 stays 1.
  int32_t hw = w == 1 ? 1 : w >> 1, hh = h == 1 ? 1 : h >> 1;
  bool fresh = !s.scene_fbo;
  if (fresh) {
    uint32_t fbos[3] = {}, textures[4] = {};
    gl_gen_framebuffers(3, fbos);
    gl_gen_textures(4, textures);
    s.scene_fbo = fbos[0];
    s.ao_fbo = fbos[1];
    s.blur_fbo = fbos[2];
    s.scene_colour = textures[0];
    s.scene_depth = textures[1];
    s.ao_tex = textures[2];
    s.blur_tex = textures[3];
  }
  if (fresh || w != s.width || h != s.height) {
    gl_alloc_target_texture(s.scene_colour, GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    gl_alloc_target_texture(s.scene_depth, GL_DEPTH_COMPONENT24, w, h, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT);
    gl_alloc_target_texture(s.ao_tex, GL_R8, hw, hh, GL_RED, GL_UNSIGNED_BYTE);
    gl_alloc_target_texture(s.blur_tex, GL_R8, hw, hh, GL_RED, GL_UNSIGNED_BYTE);
    attach(s.scene_fbo, GL_COLOR_ATTACHMENT0, s.scene_colour);
    attach(s.scene_fbo, GL_DEPTH_ATTACHMENT, s.scene_depth);
    // Each framebuffer is checked while it is still bound by attach, because the status query
    // looks at the current binding. The first failure skips the remaining ones.
    bool complete = framebuffer_complete();
    if (complete) {
      attach(s.ao_fbo, GL_COLOR_ATTACHMENT0, s.ao_tex);
      complete = framebuffer_complete();
    }
    if (complete) {
      attach(s.blur_fbo, GL_COLOR_ATTACHMENT0, s.blur_tex);
      complete = framebuffer_complete();
    }
    if (!complete) {
      // The size is not kept: a later renderer start tries again from scratch.
      gl_bind_framebuffer(GL_FRAMEBUFFER, 0);
      return false;
    }
    s.width = w;
    s.height = h;
    s.half_width = hw;
    s.half_height = hh;
  }
  gl_bind_framebuffer(GL_FRAMEBUFFER, s.scene_fbo);
  return true;
}

// --- Texture pre-upload ----------------------------------------------------------

int32_t pre_upload() {
  // The result is the growth of the cache, so a bitmap that already has an entry adds nothing to
  // the count.
  int32_t before = gl_texture_count;
  for (Bitmap* b = world_bmaps; b; b = b->next) {
    if (!b->pixels || b->width < 1 || b->height < 1) continue;
    plat_loading_update("Preparing textures");
    int32_t i = gl_texture_for_bitmap(b->pixels, b->height, b->width);
    if (i >= 0 && opt.mipmaps) build_pyramids_if_needed(&gl_texture_cache[i]);
  }
  // Floor and ceiling textures whose first frame is not square get extra surface entries here. Sky
  // textures are left out.
  if (opt.v308_names) {
    for (Region* r = world_regions; r; r = r->next) {
      for (Texture* t : {r->floor_tex, r->ceil_tex}) {
        if (!t || (t->flags & TEX_SKY) || !t->frames) continue;
        const Bitmap* first = t->frames[0].bitmap;
        if (!first || first->width == first->height) continue;
        int32_t added_from = gl_texture_count;
        // Sides and cycles below 1 count as 1, so there is at least one frame to visit. With 8
        // sides and 4 cycles the loop covers 32 frames; the product is 64-bit so that it cannot
        // overflow.
        int64_t frames = int64_t(std::max(t->sides, 1)) * std::max(t->cycles, 1);
        for (int64_t f = 0; f < frames; ++f) {
          const Bitmap* b = t->frames[f].bitmap;
          if (b && b->pixels) gl_texture_for_surface(t, b->pixels, b);
        }
        if (opt.mipmaps)
          for (int32_t i = added_from; i < gl_texture_count; ++i) build_pyramids_if_needed(&gl_texture_cache[i]);
      }
    }
  }
  for (Texture* t = world_textures; t; t = t->next) {
    if ((t->flags & TEX_MODEL) && t->title_model) {
      const Model* m = t->title_model;
      for (int32_t k = 0; m->skins && k < m->header.skin_count; ++k)
        if (m->skins[k].type == 0 && m->skins[k].image)
          gl_texture_for_bitmap(m->skins[k].image, m->header.skin_width, m->header.skin_height);
    }
    if (FlicTexture* p = flic_of(t)) {
      int32_t i = gl_texture_for_bitmap(p->bitmap.pixels, p->bitmap.height, p->bitmap.width);
      // Recording the frame number here keeps refresh_flic_textures from uploading the same frame
      // again straight away.
      if (i >= 0) gl_texture_cache[i].change_counter = p->frame_number;
    }
  }
  return gl_texture_count - before;
}

// A FLIC frame shown since its last upload goes up again.
void refresh_flic_textures() {
  for (Texture* t = world_textures; t; t = t->next) {
    FlicTexture* p = flic_of(t);
    if (!p || !p->bitmap.pixels) continue;
    GlTexture* e = entry_of_pixels(p->bitmap.pixels);
    if (!e || e->change_counter == p->frame_number) continue;
    gl_upload_indexed(e->texture, p->bitmap.pixels, e->width, e->height);
    // The pyramids were made from the previous frame. They are rebuilt when mipmaps are on and
    // deleted when they are off; if they stayed, a later filtered draw would show the old picture.
    if (e->index_pyramid || e->weight_pyramid) {
      if (opt.mipmaps) {
        e->built = 0;
        gl_build_mip_pyramids(e);
      } else {
        gl_delete_texture(&e->index_pyramid);
        gl_delete_texture(&e->weight_pyramid);
        e->built = 0;
      }
    }
    e->change_counter = p->frame_number;
  }
}

// Runs every frame and returns early unless the region list, the generation or the cache's clear
// count has changed. Otherwise the cache is emptied and the new world's textures are uploaded
// before the mesh is built.
void check_world_key() {
  Region* head = world_regions;
  // A cache cleared since the upload holds no world.
  Region* held = world_key.cache_clears == gl_texture_cache_clears ? world_key.regions : nullptr;
  if (head == held && world_generation == world_key.generation) return;
  const char* reason = !held                                      ? "cache was dropped"
                       : world_generation != world_key.generation ? "world was freed"
                                                                  : "region list moved";
  msg_line("dravo: world key %p -> %p (%s)\n", static_cast<void*>(held), static_cast<void*>(head), reason);
  gl_texture_cache_clear();
  // The clear count is read after the clear above, so this function's own clear is part of the
  // key. Taken earlier, it would differ on the next frame and the whole world would be uploaded
  // again each time.
  world_key = {head, world_generation, gl_texture_cache_clears};
  int32_t uploaded = pre_upload();
  if (uploaded > 0) msg_line("dravo: %d textures pre-uploaded\n", uploaded);
  gl_late_uploads = 1;
  // Left at 0 when mipmaps are off, which lets gl_draw_world build the missing pyramids in one go
  // if the option is turned on later.
  gl_mips_ready = opt.mipmaps ? 1 : 0;
}

// --- Frame state -------------------------------------------------------------------

void set_shade() {
  if (gl_state.u_shade < 0) return;
  float m = std::max(0.01f, std::max(sw_setup.vert_tan, 10) / 2048.0f);
  float half_rows = sw_view ? sw_view->view_height / 2.0f : 100.0f;
  float focal = half_rows / m;
  float near = sw_setup.light.near > 0 ? focal * 1048576.0f / float(sw_setup.light.near) : 0.0f;
  gl_set_vec2(gl_state.u_shade, float(sw_setup.light.slope) * focal / 1024.0f, near);
}

// Gives each blended batch the squared distance from the eye to the average of its vertices; the
// square orders batches just as the distance would. Opaque batches are skipped because their sort
// does not use the key. A batch reaching outside the vertices built this frame is skipped too, so
// stale vertices are not read. Must run before the sort.
void compute_depth_keys(int64_t vertex_count) {
  float ex = sw_setup.cam_x / 1024.0f, ey = sw_setup.cam_y / 1024.0f, ez = sw_setup.eye_z / 1024.0f;
  const GlVertex* v = gl_state.vertices;
  for (int32_t i = 0; i < gl_batch_count; ++i) {
    GlBatch& b = gl_batches[i];
    if (!b.kind || b.count <= 0 || b.first < 0 || b.first + b.count > vertex_count) continue;
    double sum[3] = {};
    for (int64_t k = b.first; k < b.first + b.count; ++k)
      for (int c = 0; c < 3; ++c) sum[c] += v[k].pos[c];
    double dx = sum[0] / double(b.count) - ex, dy = sum[1] / double(b.count) - ey,
           dz = sum[2] / double(b.count) - ez;
    b.depth_key = float(dx * dx + dy * dy + dz * dz);
  }
}

// What the run loop has set so far.
struct RunState {
  int32_t kind = 0;
  bool offset = false;
  bool filter = false;
  bool blended = false;
  bool layer_switched = false;
};

// With SSAO the colour target's alpha is cleared to 0 and later read by the SSAO passes along with
// the colour. Blended surfaces therefore change colour only and keep the alpha of what lies behind
// them.
void colour_mask_for_blend() {
  if (gl_ssao.bound) gl_color_mask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
}

// Restores opaque drawing: no blending, depth and alpha written again, full opacity. It does
// nothing when no blended run came before, so it can be called at every change of layer and at the
// end.
void end_blending(RunState* st) {
  if (!st->blended) return;
  gl_disable(GL_BLEND);
  gl_depth_mask(GL_TRUE);
  if (gl_ssao.bound) gl_color_mask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl_set_float(gl_state.u_alpha, 1.0f);
  st->blended = false;
}

// Draws a run of sky batches with the sky program and then returns to the world program, which the
// next run expects. Without a current sky texture the run is dropped and the clear colour shows
// there.
void draw_sky_run(const float mvp[16], const int32_t view[4], int32_t first, int32_t draws) {
  GlState& g = gl_state;
  if (!gl_sky_current || gl_sky_height <= 0 || !g.gl_prog_sky) return;
  gl_use_program(g.gl_prog_sky);
  gl_set_matrix(g.u_sky_mvp, mvp);
  float arc = vm_skill_player_arc ? float(*vm_skill_player_arc) : 0.0f;
  float offs_y = vm_skill_sky_offs_y ? float(*vm_skill_sky_offs_y) : 0.0f;
  // Turns a shift in columns into an angle: 10 columns of a 320-column view with an arc of 1024
  // give 10 * 1024 / 320 = 32, in the same unit as view_angle.
  float shift = float(sw_setup.sky_shift) * arc;
  if (sw_setup.view_cols > 0) shift /= float(sw_setup.view_cols);
  // Window pixels per view row: a 200-row view shown 400 pixels high gives 2. It scales the sky's
  // row offset and height, so that the sky grows with the picture.
  float k = sw_view && sw_view->view_height > 0 ? float(view[3]) / float(sw_view->view_height) : 1.0f;
  int32_t sky_rows = int32_t((int64_t(gl_sky_offset) + int64_t(offs_y)) >> 10) + (sw_setup.horizon >> 10);
  gl_set_vec4(g.u_sky, float(view[0]), float(view[2]), (float(sw_setup.view_angle) + shift) / kTurn,
           arc / kTurn);
  gl_set_vec4(g.u_skyv, float(view[1]), float(view[3]), k * float(sky_rows),
           k * float(gl_sky_height));
  bind_unit(0, gl_sky_current);
  if (gl_ssao.bound) gl_color_mask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
  gl_multi_draw_arrays(GL_TRIANGLES, gl_batch_firsts + first, gl_batch_counts + first, draws);
  gl_color_mask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl_use_program(g.gl_prog_world);
}

// Batches may share one multi-draw call only if every value that changes GL state is equal. The
// sort puts such batches next to each other.
bool same_run(const GlBatch& a, const GlBatch& b) {
  return a.texture == b.texture && a.kind == b.kind && a.offset == b.offset && a.layer == b.layer;
}

// Walks the sorted batches, joins neighbours of equal state into runs, and changes GL state only
// where a run differs from the last, as noted in RunState. It relies on the order of
// gl_compare_batches: lower layers first, and within a layer opaque, then kind 1, then kind 2. At
// the end all state it touched is put back.
void draw_batches(const float mvp[16], const int32_t view[4], bool filter_allowed) {
  GlState& g = gl_state;
  RunState st;
  for (int32_t i = 0; i < gl_batch_count;) {
    const GlBatch& b = gl_batches[i];
    int32_t end = i + 1;
    while (end < gl_batch_count && same_run(b, gl_batches[end])) ++end;
    int32_t draws = end - i;

    if (b.layer && !st.layer_switched) {
      // The player's overlay model: over everything, level, without tilt.
      st.layer_switched = true;
      // Depth writes must be on again before the clear below, because glClear leaves the depth
      // buffer alone while the depth mask is off.
      end_blending(&st);
      if (st.kind == 1) gl_set_float(g.u_lightmap, 0.0f);
      gl_clear(GL_DEPTH_BUFFER_BIT);
      // The tilt is set to 0 only while the matrix is computed and then put back, since sw_setup
      // is shared. Passing null leaves gl_proj as the world view set it.
      int32_t tilt = sw_setup.cam_tilt;
      sw_setup.cam_tilt = 0;
      float level[16];
      gl_camera_matrices(level, nullptr);
      sw_setup.cam_tilt = tilt;
      gl_set_matrix(g.u_mvp, level);
      st.kind = 0;
    }
    if ((b.offset != 0) != st.offset) {
      st.offset = b.offset != 0;
      if (st.offset) {
        gl_enable(GL_POLYGON_OFFSET_FILL);
        // Pulls the surface one smallest depth step towards the eye, so that it wins over a
        // surface in the same plane instead of flickering with it.
        gl_polygon_offset(0.0f, -1.0f);
      } else {
        gl_disable(GL_POLYGON_OFFSET_FILL);
      }
    }
    if (b.kind != st.kind) {
      if (st.kind == 1) gl_set_float(g.u_lightmap, 0.0f);
      if (b.kind == 1) {
        gl_enable(GL_BLEND);
        // The result is twice the product of the light map and the picture: a light value of 0.5
        // leaves the picture as it is, while 0.75 over 0.4 gives 0.6. Light maps can therefore
        // brighten as well as darken.
        gl_blend_func(GL_DST_COLOR, GL_SRC_COLOR);
        gl_depth_mask(GL_FALSE);
        colour_mask_for_blend();
        gl_set_float(g.u_lightmap, 1.0f);
        st.blended = true;
      } else if (b.kind == 2) {
        gl_enable(GL_BLEND);
        gl_blend_func(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gl_depth_mask(GL_FALSE);
        colour_mask_for_blend();
        gl_set_float(g.u_alpha, 0.5f);
        st.blended = true;
      }
      st.kind = b.kind;
    }

    if (b.texture == GL_SKY_BATCH) {
      draw_sky_run(mvp, view, i, draws);
      i = end;
      continue;
    }
    if (b.texture == 0) {
      if (st.filter) {
        gl_set_float(g.u_filter, 0.0f);
        st.filter = false;
      }
      gl_bind_texture(GL_TEXTURE_2D, g.gl_dummy_index);
      gl_set_vec2(g.u_texsize, 1.0f, 1.0f);
    } else {
      GlTexture* e = entry_of_texture(b.texture);
      // A texture name without a cache entry gets the size 1 x 1 in place of its real one.
      gl_set_vec2(g.u_texsize, e ? float(e->width) : 1.0f, e ? float(e->height) : 1.0f);
      if (b.kind != 1 && filter_allowed) {
        build_pyramids_if_needed(e);
        if (e && e->index_pyramid && e->weight_pyramid) {
          bind_unit(3, e->index_pyramid);
          bind_unit(4, e->weight_pyramid);
          // bind_unit leaves unit 4 active. Unit 0 must be chosen again, or the picture bound
          // below would replace the weight pyramid.
          gl_active_texture(GL_TEXTURE0);
          if (!st.filter) {
            gl_set_float(g.u_filter, 1.0f);
            st.filter = true;
          }
        } else if (st.filter) {
          gl_set_float(g.u_filter, 0.0f);
          st.filter = false;
        }
      }
      gl_bind_texture(GL_TEXTURE_2D, b.texture);
    }
    gl_set_float(g.u_hastex, b.texture ? 1.0f : 0.0f);
    gl_multi_draw_arrays(GL_TRIANGLES, gl_batch_firsts + i, gl_batch_counts + i, draws);
    i = end;
  }
  if (st.kind == 1) gl_set_float(g.u_lightmap, 0.0f);
  if (st.filter) gl_set_float(g.u_filter, 0.0f);
  if (st.offset) gl_disable(GL_POLYGON_OFFSET_FILL);
  end_blending(&st);
}

// Computes occlusion at half size from the scene's depth and colour, blurs it, and combines it
// with the scene in the window. The first two steps need a view drawn this frame. The last always
// runs, because the scene was drawn off-screen and would not reach the window without it.
void ssao_passes(int32_t w, int32_t h) {
  GlState& g = gl_state;
  GlSsaoTargets& s = gl_ssao;
  gl_disable(GL_DEPTH_TEST);
  gl_depth_mask(GL_FALSE);
  gl_bind_vertex_array(g.empty_vao);
  if (s.view_valid) {
    gl_bind_framebuffer(GL_FRAMEBUFFER, s.ao_fbo);
    gl_viewport(0, 0, s.half_width, s.half_height);
    gl_use_program(g.gl_prog_ssao);
    bind_unit(3, s.scene_depth);
    bind_unit(4, s.scene_colour);
    bind_unit(0, g.gl_noise_tex);
    gl_set_vec4(g.u_ssao_vp, float(s.viewport[0]) / float(w), float(s.viewport[1]) / float(h),
             float(s.viewport[2]) / float(w), float(s.viewport[3]) / float(h));
    // These entries of the projection matrix let a shader turn a pixel and its stored depth back
    // into a position before the eye, so they must come from the matrix the scene was drawn with.
    gl_set_vec4(g.u_ssao_proj, gl_proj[0], gl_proj[5], gl_proj[8], gl_proj[9]);
    gl_set_vec2(g.u_ssao_zterm, gl_proj[10], gl_proj[14]);
    gl_set_vec2(g.u_ssao_param, float(opt.ssao_radius), float(opt.ssao_strength) / 100.0f);
    gl_set_vec2(g.u_ssao_noisescale, float(s.half_width) / 4.0f, float(s.half_height) / 4.0f);
    gl_draw_arrays(GL_TRIANGLE_STRIP, 0, 4);

    gl_bind_framebuffer(GL_FRAMEBUFFER, s.blur_fbo);
    gl_use_program(g.gl_prog_ssao_blur);
    bind_unit(0, s.ao_tex);
    gl_set_vec2(g.u_blur_texel, 1.0f / float(s.half_width), 1.0f / float(s.half_height));
    gl_draw_arrays(GL_TRIANGLE_STRIP, 0, 4);
  }
  gl_bind_framebuffer(GL_FRAMEBUFFER, 0);
  gl_viewport(0, 0, w, h);
  gl_use_program(g.gl_prog_ssao_composite);
  bind_unit(1, s.blur_tex);
  bind_unit(0, s.scene_colour);
  gl_draw_arrays(GL_TRIANGLE_STRIP, 0, 4);
  // The next frame clears the depth buffer before it sets the depth mask itself, and that clear
  // would have no effect with the mask still off.
  gl_depth_mask(GL_TRUE);
  gl_use_program(0);
  gl_bind_vertex_array(0);
}

// Column-major product a * b, with row r of column c at index c * 4 + r. A vertex is transformed
// by b first, then by a; out must not be a or b, as it is written while they are still read.
void multiply(const float a[16], const float b[16], float out[16]) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      float v = 0;
      for (int k = 0; k < 4; ++k) v += a[k * 4 + r] * b[c * 4 + k];
      out[c * 4 + r] = v;
    }
}

float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

void gl_set_world_builder(int64_t (*build)()) { world_builder = build; }

// Passing null data reserves storage without filling it. The texture has a single level, so the
// maximum level is set to 0 to make it complete for sampling.
void gl_alloc_target_texture(uint32_t texture, int32_t internal_format, int32_t width, int32_t height,
                             uint32_t format, uint32_t type) {
  gl_bind_texture(GL_TEXTURE_2D, texture);
  gl_tex_image_2d(GL_TEXTURE_2D, 0, internal_format, width, height, 0, format, type, nullptr);
  gl_tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  gl_tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl_tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl_tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl_tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Fits the plane into the window with its proportions kept and bars of equal width on two sides. A
// 320 x 200 plane counts as 640 x 400; in a 1920 x 1080 window it becomes 1080 * 640 / 400 = 1728
// wide and starts at x 96. A plane without a size yields the whole window.
void gl_letterbox_rect(int32_t window_w, int32_t window_h, int32_t plane_w, int32_t plane_h, int32_t out[4]) {
  out[0] = out[1] = 0;
  out[2] = window_w;
  out[3] = window_h;
  if (plane_w < 1 || plane_h < 1) return;
  // A width up to 400 and a height up to 300 are doubled, each on its own, so 320 x 400 also has
  // the proportions of 640 x 400.
  int64_t aw = plane_w < 401 ? 2 * int64_t(plane_w) : plane_w;
  int64_t ah = plane_h < 301 ? 2 * int64_t(plane_h) : plane_h;
  int64_t w = window_w, h = window_h;
  if (w < h * aw / ah) {
    int64_t ph = ah * w / aw;
    out[1] = int32_t((h - ph) / 2);
    out[3] = int32_t(ph);
  } else {
    int64_t pw = h * aw / ah;
    out[0] = int32_t((w - pw) / 2);
    out[2] = int32_t(pw);
  }
}

int gl_view_in_picture(const int32_t p[4], int32_t plane_w, int32_t plane_h, const int32_t view[4],
                       int32_t out[4]) {
  if (plane_w < 1 || plane_h < 1) return 0;
  int64_t pw = p[2], ph = p[3];
  int64_t width = pw * view[2] / plane_w;
  int64_t height = ph * view[3] / plane_h;
  out[0] = int32_t(p[0] + pw * view[0] / plane_w);
  // The view counts rows from the top while GL counts them from the bottom. For a 200-row plane
  // shown 400 pixels high, a view of 160 rows at the top starts at 400 * (200 - 0 - 160) / 200 =
  // 80.
  out[1] = int32_t(p[1] + ph * (int64_t(plane_h) - view[1] - view[3]) / plane_h);
  out[2] = int32_t(width);
  out[3] = int32_t(height);
  return width > 0 && height > 0;
}

// The four results are written only on success; on 0 they keep their old values and must not be
// used.
int gl_view_rect_letterboxed(int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  int32_t w, h;
  if (!window_size(&w, &h) || !sw_view || sw_view->view_width < 1 || sw_view->view_height < 1) return 0;
  int32_t picture[4], out[4];
  gl_letterbox_rect(w, h, gl_state.gl_plane_w, gl_state.gl_plane_h, picture);
  const int32_t view[4] = {sw_view->view_x, sw_view->view_y, sw_view->view_width, sw_view->view_height};
  if (!gl_view_in_picture(picture, gl_state.gl_plane_w, gl_state.gl_plane_h, view, out)) return 0;
  *x = out[0];
  *y = out[1];
  *width = out[2];
  *height = out[3];
  return 1;
}

// Converts the fixed-point view setup, where 1024 stands for 1, into a float camera. The right
// vector is the direction turned a quarter clockwise. With vert_tan 1024 the vertical tangent is
// 0.5, and a tilt of 512 then gives a slope of -0.5. The lower limits on the tangents keep the
// projection from dividing by zero.
void gl_view_camera(GlCamera* c) {
  const ViewSetup& v = sw_setup;
  float t = std::max(v.vert_tan, 10) / 2048.0f;
  float direction[2] = {v.cos / 1024.0f, v.sin / 1024.0f};
  float right[2] = {v.sin / 1024.0f, -v.cos / 1024.0f};
  float slope = -2.0f * t * v.cam_tilt / 1024.0f;
  float tx = std::max(0.01f, v.tan_half_arc / 1024.0f), ty = std::max(0.01f, t);
  gl_make_camera(c, direction, right, v.cam_x / 1024.0f, v.cam_y / 1024.0f, v.eye_z / 1024.0f, slope, tx, ty);
}

// Builds projection times view for the current view setup, in column-major order. projection may
// be null when only the product is wanted.
void gl_camera_matrices(float mvp[16], float* projection) {
  GlCamera c;
  gl_view_camera(&c);
  float tx = c.tan_h, ty = c.tan_v;
  float view[16] = {};
  for (int k = 0; k < 3; ++k) {
    view[k * 4 + 0] = c.right[k];
    view[k * 4 + 1] = c.up[k];
    view[k * 4 + 2] = -c.forward[k];
  }
  // Moves the eye to the origin; the forward row is negated because GL looks along negative z.
  view[12] = -dot3(c.right, c.eye);
  view[13] = -dot3(c.up, c.eye);
  view[14] = dot3(c.forward, c.eye);
  view[15] = 1.0f;
  float proj[16] = {};
  // gl_ndc_map scales and shifts the image so that the view keeps its place inside a larger
  // viewport. The shift sits in the third column with its sign reversed, because the later
  // division is by minus z.
  proj[0] = gl_ndc_map[0] / tx;
  proj[5] = gl_ndc_map[1] / ty;
  proj[8] = -gl_ndc_map[2];
  proj[9] = -gl_ndc_map[3];
  // Depth runs from -1 at kNear to 1 at kFar after the division.
  proj[10] = -(kFar + kNear) / (kFar - kNear);
  proj[11] = -1.0f;
  proj[14] = -2.0f * kFar * kNear / (kFar - kNear);
  multiply(proj, view, mvp);
  if (projection) std::memcpy(projection, proj, sizeof proj);
}

// Like gl_view_camera, but with the tangents widened by the last two factors of gl_ndc_map, so the
// camera's opening follows the viewport and not just the view rectangle.
void gl_camera_basis(GlCamera* camera) {
  const ViewSetup& v = sw_setup;
  float t = std::max(v.vert_tan, 10) / 2048.0f;
  float direction[2] = {v.cos / 1024.0f, v.sin / 1024.0f};
  float right[2] = {v.sin / 1024.0f, -v.cos / 1024.0f};
  float slope = -2.0f * std::max(t, 0.01f) * v.cam_tilt / 1024.0f;
  float tan_h = std::max(std::max(0.01f, v.tan_half_arc / 1024.0f) * gl_ndc_map[4], 0.01f);
  float tan_v = std::max(t * gl_ndc_map[5], 0.01f);
  gl_make_camera(camera, direction, right, v.cam_x / 1024.0f, v.cam_y / 1024.0f, v.eye_z / 1024.0f, slope, tan_h,
                 tan_v);
}

// Opaque batches are grouped by texture and offset to make long runs, since the depth test settles
// what is visible. Blended ones go far to near, because each mixes with what is already drawn. The
// first vertex breaks ties, which keeps equal batches in the same order from frame to frame.
int gl_compare_batches(const GlBatch* a, const GlBatch* b) {
  if (a->layer != b->layer) return a->layer < b->layer ? -1 : 1;
  if (a->kind != b->kind) return a->kind < b->kind ? -1 : 1;
  if (a->kind != 0) {
    // Far to near; a key that is not a number sorts as the farthest, so
    // that the order stays consistent for the sort.
    float ka = a->depth_key, kb = b->depth_key;
    bool na = std::isnan(ka), nb = std::isnan(kb);
    if (na != nb) return na ? -1 : 1;
    if (!na && ka != kb) return ka > kb ? -1 : 1;
  } else {
    if (a->texture != b->texture) return a->texture < b->texture ? -1 : 1;
    if (a->offset != b->offset) return a->offset < b->offset ? -1 : 1;
  }
  if (a->first != b->first) return a->first < b->first ? -1 : 1;
  return 0;
}

void gl_draw_world() {
  GlState& g = gl_state;
  if (!g.gl_context || !g.gl_prog_world || !g.gl_api[GLE_Clear]) return;
  GlSsaoTargets& s = gl_ssao;
  s.bound = 0;
  s.view_valid = 0;

  int32_t w, h;
  bool sized = window_size(&w, &h);
  if (opt.ssao && !g.gl_ssao_unavailable && g.gl_prog_ssao && g.gl_prog_ssao_blur && g.gl_prog_ssao_composite &&
      sized) {
    if (prepare_ssao_targets(w, h)) {
      s.bound = 1;
    } else {
      SDL_Log("-SSAO off, no complete framebuffer object at %dx%d", w, h);
      g.gl_ssao_unavailable = 1;
    }
  }

  check_world_key();
  refresh_flic_textures();
  gl_update_ramp();

  gl_viewport(0, 0, w, h);
  gl_disable(GL_DEPTH_TEST);
  gl_clear_color(0, 0, 0, s.bound ? 0.0f : 1.0f);
  gl_clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Set once the target is cleared, even if no view or mesh follows.
  gl_world_drawn = 1;

  int32_t view[4];
  int64_t n = 0;
  if (gl_view_rect_letterboxed(&view[0], &view[1], &view[2], &view[3])) {
    int32_t viewport[4] = {view[0], view[1], view[2], view[3]};
    // The viewport grows to the whole window while view keeps the letterboxed rectangle;
    // gl_rect_ndc_map relates the two.
    if (opt.widescreen && sized) {
      viewport[0] = viewport[1] = 0;
      viewport[2] = w;
      viewport[3] = h;
    }
    gl_rect_ndc_map(view, viewport, gl_ndc_map);
    n = world_builder ? world_builder() : gl_build_world();
    // A count above the capacity draws nothing, because the upload below would read past the
    // vertex array.
    if (n > 0 && n <= g.vertex_capacity) {
      float mvp[16];
      gl_camera_matrices(mvp, gl_proj);
      std::memcpy(s.viewport, viewport, sizeof viewport);
      s.view_valid = 1;
      gl_viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
      gl_enable(GL_DEPTH_TEST);
      // Light maps and other surfaces drawn again at equal depth must pass the test, which a
      // strict comparison would refuse.
      gl_depth_func(GL_LEQUAL);
      gl_depth_mask(GL_TRUE);
      gl_disable(GL_CULL_FACE);

      gl_use_program(g.gl_prog_world);
      gl_set_matrix(g.u_mvp, mvp);
      gl_set_float(g.u_filter, 0.0f);
      if (opt.mipmaps && !gl_mips_ready) {
        for (int32_t i = 0; i < gl_texture_count; ++i) build_pyramids_if_needed(&gl_texture_cache[i]);
        gl_mips_ready = 1;
      }
      gl_set_float(g.u_smoothfog, opt.smooth_fog ? 1.0f : 0.0f);
      bind_unit(3, g.gl_dummy_index);
      bind_unit(4, g.gl_dummy_weight);
      set_shade();
      bind_unit(1, g.gl_ramp_tex);
      bind_unit(2, g.gl_pal_tex);
      gl_bind_vertex_array(g.world_vao);
      gl_bind_buffer(GL_ARRAY_BUFFER, g.world_vbo);
      gl_buffer_data(GL_ARRAY_BUFFER, GLsizeiptr(n) * GLsizeiptr(sizeof(GlVertex)), g.vertices, GL_STREAM_DRAW);
      gl_active_texture(GL_TEXTURE0);
      gl_set_float(g.u_alpha, 1.0f);

      compute_depth_keys(n);
      if (gl_batch_count > 1)
        std::sort(gl_batches, gl_batches + gl_batch_count,
                  [](const GlBatch& a, const GlBatch& b) { return gl_compare_batches(&a, &b) < 0; });
      // The multi-draw call takes separate arrays of firsts and counts. They are filled after the
      // sort so that index i means the same batch in all three arrays.
      for (int32_t i = 0; i < gl_batch_count; ++i) {
        gl_batch_firsts[i] = int32_t(gl_batches[i].first);
        gl_batch_counts[i] = int32_t(gl_batches[i].count);
      }
      draw_batches(mvp, view, opt.mipmaps != 0);
      gl_bind_vertex_array(0);
      gl_use_program(0);
    }
  }

  if (s.bound) {
    s.bound = 0;
    ssao_passes(w, h);
  }
}

// Deletes the targets only if the GL functions were loaded. The names were generated together, so
// one of each kind stands for its group. Clearing the record makes the next use generate new ones.
void gl_world_frame_free() {
  GlSsaoTargets& s = gl_ssao;
  if (gl_state.gl_api[GLE_DeleteFramebuffers] && gl_state.gl_api[GLE_DeleteTextures]) {
    uint32_t fbos[3] = {s.scene_fbo, s.ao_fbo, s.blur_fbo};
    uint32_t textures[4] = {s.scene_colour, s.scene_depth, s.ao_tex, s.blur_tex};
    if (s.scene_fbo) gl_delete_framebuffers(3, fbos);
    if (s.scene_colour) gl_delete_textures(4, textures);
  }
  s = {};
}
