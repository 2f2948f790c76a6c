// Start-up and teardown of the OpenGL renderer, the plane-sized textures, the
// picture rectangle, and the renderer's table through which the engine loop
// and the platform layer reach it.
#include "render_gl/gl.h"

#include <SDL3/SDL_log.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/fixcell.h"
#include "core/options.h"
#include "core/platform/plat_video.h"
#include "render_gl/api.h"
#include "render_gl/shaders/automap.h"
#include "render_gl/shaders/fullscreen.h"
#include "render_gl/shaders/present.h"
#include "render_gl/shaders/sky.h"
#include "render_gl/shaders/ssao.h"
#include "render_gl/shaders/world.h"
#include "render_gl/texture.h"
#include "render_gl/tri_alloc.h"
#include "render_gl/world_frame.h"
#include "render_gl/world_mesh.h"
#include "script/base/skill_cells.h"

namespace {

// Starts and stops the OpenGL renderer and offers it to the engine as a table of functions.
// gl_init creates the context, resolves the entry points, then builds programs, vertex arrays and
// textures, recording them in gl_state; gl_shutdown releases them and returns that state to its
// defaults, also after a start that failed halfway. The present, world and sky programs are
// required, while the SSAO and automap programs may fail without stopping the start. A resolver or
// replacement shader source has to be set before gl_init, which is where both are read.
GlResolver resolver = nullptr;

// The seven programs and the sources they are built from.
struct ProgramSource {
  // Serves as the lookup key for build and gl_set_program_source and as the label in shader logs.
  const char* name;
  const char* vertex;
  const char* fragment;
  // Null means the built-in source. Only the pointer is kept, so a replacement string must stay
  // alive until gl_init has built the program.
  const char* vertex_override;
  const char* fragment_override;
};
ProgramSource programs[] = {
    {"present", gl_src_fullscreen_top_vertex, gl_src_present_fragment, nullptr, nullptr},
    {"world", gl_src_world_vertex, gl_src_world_fragment, nullptr, nullptr},
    {"sky", gl_src_sky_vertex, gl_src_sky_fragment, nullptr, nullptr},
    {"ssao", gl_src_fullscreen_bottom_vertex, gl_src_ssao_fragment, nullptr, nullptr},
    {"ssao blur", gl_src_fullscreen_bottom_vertex, gl_src_ssao_blur_fragment, nullptr, nullptr},
    {"ssao composite", gl_src_fullscreen_bottom_vertex, gl_src_ssao_composite_fragment, nullptr, nullptr},
    {"automap", gl_src_automap_vertex, gl_src_automap_fragment, nullptr, nullptr},
};

// An unknown name gives 0, just like a failed build, so callers have one case to test.
uint32_t build(const char* name) {
  for (const ProgramSource& p : programs)
    if (std::strcmp(p.name, name) == 0)
      return gl_build_program(p.vertex_override ? p.vertex_override : p.vertex,
                              p.fragment_override ? p.fragment_override : p.fragment, name);
  return 0;
}

int32_t uniform(uint32_t program, const char* name) { return gl_get_uniform_location(program, name); }

// The program must already be in use, because an OpenGL 3.3 uniform call acts on the current
// program and not on the id given here. A sampler the program lacks has location -1, which OpenGL
// ignores.
void set_sampler(uint32_t program, const char* name, int unit) { gl_set_int(uniform(program, name), unit); }

// Leaves the new texture bound to the active unit. Null data reserves storage whose contents are
// undefined until the first upload.
uint32_t make_texture(GLint internal_format, int w, int h, GLenum format, GLenum type, const void* data,
                      GLint wrap) {
  uint32_t id = 0;
  gl_gen_textures(1, &id);
  gl_bind_texture(GL_TEXTURE_2D, id);
  gl_tex_image_2d(GL_TEXTURE_2D, 0, internal_format, w, h, 0, format, type, data);
  // Only level 0 exists; limiting the range to it makes the texture complete without mipmaps.
  gl_tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  gl_tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  gl_tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  // Nearest filtering returns stored values unmixed: a blend of two palette indices would name an
  // unrelated colour, and integer formats such as GL_R8UI allow no linear filtering.
  gl_tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl_tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  return id;
}

// Gives the same id new storage. Wrap and filter settings belong to the texture object and
// survive, but the old pixels are lost.
void respecify_plane(uint32_t id, int w, int h) {
  gl_bind_texture(GL_TEXTURE_2D, id);
  gl_tex_image_2d(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
}

// The bound vertex array records this together with the buffer bound at this moment, so both must
// be bound first. The offset is in bytes within that buffer; the API merely takes it as a pointer.
void attribute(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, size_t offset) {
  gl_enable_vertex_attrib_array(index);
  gl_vertex_attrib_pointer(index, size, type, normalized, stride, reinterpret_cast<const void*>(offset));
}

// Clearing the id makes a second call harmless and lets gl_shutdown run over objects that were
// never made.
void delete_program(uint32_t* id) {
  if (*id) gl_delete_program(*id);
  *id = 0;
}
void delete_vertex_array(uint32_t* id) {
  if (*id) gl_delete_vertex_arrays(1, id);
  *id = 0;
}
void delete_buffer(uint32_t* id) {
  if (*id) gl_delete_buffers(1, id);
  *id = 0;
}

// One null is enough to answer false, since a partly filled table cannot be relied on for the
// deletions.
bool entry_points_resolved() {
  for (SDL_FunctionPointer f : gl_state.gl_api)
    if (!f) return false;
  return true;
}

}  // namespace

// Null brings back SDL_GL_GetProcAddress at the next gl_init.
void gl_set_resolver(GlResolver resolve) { resolver = resolve; }

// Null for a stage restores its built-in source; a null or unknown name changes nothing. Programs
// already built are not touched.
void gl_set_program_source(const char* name, const char* vertex, const char* fragment) {
  for (ProgramSource& p : programs)
    if (name && std::strcmp(p.name, name) == 0) {
      p.vertex_override = vertex;
      p.fragment_override = fragment;
    }
}

// Here w and h are the size of the 8-bit plane, not of the window. Returns 1 when the renderer is
// usable; every failure returns 0 with no context left behind.
int gl_init(SDL_Window* window, int w, int h) {
  if (w < 1 || h < 1 || !window) return 0;
  GlState& g = gl_state;
  g.gl_window = window;
  g.gl_context = SDL_GL_CreateContext(window);
  if (!g.gl_context) {
    SDL_Log("no OpenGL 3.3 context (%s)", SDL_GetError());
    g.gl_window = nullptr;
    return 0;
  }
  // The context exists by now, so from here on failures go through gl_shutdown.
  if (!gl_resolve_entry_points(resolver ? resolver : SDL_GL_GetProcAddress, g.gl_api)) {
    gl_shutdown();
    return 0;
  }
  // The swap interval belongs to the current context, so it can be set only after creation.
  SDL_GL_SetSwapInterval(opt.vsync ? 1 : 0);

  g.gl_prog_present = build("present");
  // Each required program is tried only if the one before it was built, so a failure is logged
  // once and the later ids stay 0.
  if (g.gl_prog_present) g.gl_prog_world = build("world");
  if (g.gl_prog_world) g.gl_prog_sky = build("sky");
  if (!g.gl_prog_present || !g.gl_prog_world || !g.gl_prog_sky) {
    gl_shutdown();
    return 0;
  }

  g.u_sky = uniform(g.gl_prog_sky, "u_sky");
  g.u_skyv = uniform(g.gl_prog_sky, "u_skyv");
  g.u_sky_mvp = uniform(g.gl_prog_sky, "u_mvp");
  gl_use_program(g.gl_prog_sky);
  set_sampler(g.gl_prog_sky, "u_tex", 0);
  set_sampler(g.gl_prog_sky, "u_pal", 2);

  uint32_t world = g.gl_prog_world;
  g.u_mvp = uniform(world, "u_mvp");
  g.u_texsize = uniform(world, "u_texsize");
  g.u_shade = uniform(world, "u_shade");
  g.u_hastex = uniform(world, "u_hastex");
  g.u_alpha = uniform(world, "u_alpha");
  g.u_lightmap = uniform(world, "u_lightmap");
  g.u_filter = uniform(world, "u_filter");
  g.u_smoothfog = uniform(world, "u_smoothfog");
  gl_use_program(world);
  gl_set_float(g.u_lightmap, 0.0f);
  gl_set_float(g.u_filter, 0.0f);
  // Samplers all start at unit 0, so each gets a unit of its own. The sky program uses the same
  // units for u_tex and u_pal, 0 and 2.
  set_sampler(world, "u_mipi", 3);
  set_sampler(world, "u_mipw", 4);
  set_sampler(world, "u_tex", 0);
  set_sampler(world, "u_ramp", 1);
  set_sampler(world, "u_pal", 2);

  gl_gen_vertex_arrays(1, &g.world_vao);
  gl_gen_buffers(1, &g.world_vbo);
  // The array and buffer are bound before the attributes are described. The locations 0-4 must
  // agree with the world shader, and the offsets within the 44-byte vertex are 0, 12, 20, 32 and
  // 40.
  gl_bind_vertex_array(g.world_vao);
  gl_bind_buffer(GL_ARRAY_BUFFER, g.world_vbo);
  attribute(0, 3, GL_FLOAT, GL_FALSE, sizeof(GlVertex), offsetof(GlVertex, pos));
  attribute(1, 2, GL_FLOAT, GL_FALSE, sizeof(GlVertex), offsetof(GlVertex, uv));
  attribute(2, 3, GL_FLOAT, GL_FALSE, sizeof(GlVertex), offsetof(GlVertex, col));
  attribute(3, 2, GL_FLOAT, GL_FALSE, sizeof(GlVertex), offsetof(GlVertex, shade));
  attribute(4, 1, GL_FLOAT, GL_FALSE, sizeof(GlVertex), offsetof(GlVertex, key));
  gl_bind_vertex_array(0);

  // Rows are tightly packed. With the default alignment of 4, a one-byte-per-pixel row 322 wide
  // would be read as 324 bytes and the picture would slant.
  gl_pixel_storei(GL_UNPACK_ALIGNMENT, 1);
  g.gl_ramp_tex = make_texture(GL_RGB8, 32, 1, GL_RGB, GL_UNSIGNED_BYTE, nullptr, GL_CLAMP_TO_EDGE);
  g.gl_pal_tex = make_texture(GL_RGBA8, 256, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, GL_CLAMP_TO_EDGE);
  // The palette texture has just been created without contents, so a palette already kept is
  // uploaded now.
  if (gl_palette_kept) gl_upload_palette();

  const uint8_t zeros[4] = {};
  // An unsigned integer texture must be given its data as GL_RED_INTEGER; plain GL_RED would be an
  // error.
  g.gl_dummy_index = make_texture(GL_R8UI, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_BYTE, zeros, GL_CLAMP_TO_EDGE);
  g.gl_dummy_weight = make_texture(GL_RGBA8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, zeros, GL_CLAMP_TO_EDGE);

  // A core profile needs some vertex array bound for a draw even if it reads no attributes.
  gl_gen_vertex_arrays(1, &g.empty_vao);
  // The plane, under and mask textures share one size, and gl_resize_plane changes them together.
  g.gl_plane_tex = make_texture(GL_R8, w, h, GL_RED, GL_UNSIGNED_BYTE, nullptr, GL_CLAMP_TO_EDGE);
  g.gl_present_pal_tex = make_texture(GL_RGBA8, 256, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, GL_CLAMP_TO_EDGE);
  g.gl_under_tex = make_texture(GL_R8, w, h, GL_RED, GL_UNSIGNED_BYTE, nullptr, GL_CLAMP_TO_EDGE);
  g.gl_mask_tex = make_texture(GL_R8, w, h, GL_RED, GL_UNSIGNED_BYTE, nullptr, GL_CLAMP_TO_EDGE);
  uint32_t present = g.gl_prog_present;
  gl_use_program(present);
  // This program numbers its units differently from the world: the palette is on 1 and u_under on
  // 2, so bindings made for one do not suit the other.
  set_sampler(present, "u_zmask", 3);
  set_sampler(present, "u_index", 0);
  set_sampler(present, "u_pal", 1);
  set_sampler(present, "u_under", 2);
  g.gl_plane_w = w;
  g.gl_plane_h = h;
  // The new palette and ramp textures hold nothing yet, so neither may count as already filled.
  g.present_palette_kept = 0;
  gl_ramp_uploaded = 0;

  g.gl_prog_ssao = build("ssao");
  g.gl_prog_ssao_blur = build("ssao blur");
  g.gl_prog_ssao_composite = build("ssao composite");
  // The three passes are useful only together. If one is missing, the flag below is set and
  // start-up goes on; those that were built stay until gl_shutdown.
  if (g.gl_prog_ssao && g.gl_prog_ssao_blur && g.gl_prog_ssao_composite) {
    uint8_t noise[48];
    gl_make_ssao_noise(noise);
    // Repeating lets the 4 x 4 tile cover a picture of any size.
    g.gl_noise_tex = make_texture(GL_RGB8, 4, 4, GL_RGB, GL_UNSIGNED_BYTE, noise, GL_REPEAT);
    gl_make_ssao_kernel(g.gl_ssao_kernel);
    gl_use_program(g.gl_prog_ssao);
    set_sampler(g.gl_prog_ssao, "u_depth", 3);
    set_sampler(g.gl_prog_ssao, "u_colour", 4);
    set_sampler(g.gl_prog_ssao, "u_noise", 0);
    int32_t kernel = uniform(g.gl_prog_ssao, "u_kern");
    // Sixteen vectors of three floats, 48 in all. Uniform values stay with their program, so one
    // upload at start-up is enough.
    if (kernel >= 0) gl_uniform_3fv(kernel, 16, g.gl_ssao_kernel);
    g.u_ssao_vp = uniform(g.gl_prog_ssao, "u_vp");
    g.u_ssao_proj = uniform(g.gl_prog_ssao, "u_proj");
    g.u_ssao_zterm = uniform(g.gl_prog_ssao, "u_zterm");
    g.u_ssao_param = uniform(g.gl_prog_ssao, "u_param");
    g.u_ssao_noisescale = uniform(g.gl_prog_ssao, "u_noisescale");
    g.u_blur_texel = uniform(g.gl_prog_ssao_blur, "u_texel");
    // Looking up a location needs only the program id, but setting a sampler needs the program in
    // use, hence the switch before each group.
    gl_use_program(g.gl_prog_ssao_blur);
    set_sampler(g.gl_prog_ssao_blur, "u_ao", 0);
    gl_use_program(g.gl_prog_ssao_composite);
    set_sampler(g.gl_prog_ssao_composite, "u_colour", 0);
    set_sampler(g.gl_prog_ssao_composite, "u_ao", 1);
    gl_use_program(0);
  } else {
    g.gl_ssao_unavailable = 1;
  }

  g.gl_prog_automap = build("automap");
  // Without this program its id stays 0 and no automap vertex array or buffer is made.
  if (g.gl_prog_automap) {
    g.u_size = uniform(g.gl_prog_automap, "u_size");
    gl_gen_vertex_arrays(1, &g.automap_vao);
    gl_gen_buffers(1, &g.automap_vbo);
    gl_bind_vertex_array(g.automap_vao);
    gl_bind_buffer(GL_ARRAY_BUFFER, g.automap_vbo);
    attribute(0, 2, GL_FLOAT, GL_FALSE, sizeof(AutomapVertex), offsetof(AutomapVertex, pos));
    attribute(1, 2, GL_FLOAT, GL_FALSE, sizeof(AutomapVertex), offsetof(AutomapVertex, local));
    attribute(2, 1, GL_FLOAT, GL_FALSE, sizeof(AutomapVertex), offsetof(AutomapVertex, rad));
    // The colour bytes are normalised, so 255 reaches the shader as 1.0.
    attribute(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(AutomapVertex), offsetof(AutomapVertex, col));
    gl_bind_vertex_array(0);
    // The new buffer is empty, so vertices from the line cache must be uploaded again.
    g.automap_current = 0;
  }
  gl_use_program(0);

  // glGetString can return null, in which case a question mark is logged.
  const GLubyte* version = gl_get_string(GL_VERSION);
  const GLubyte* renderer = gl_get_string(GL_RENDERER);
  SDL_Log("OpenGL %s on %s", version ? reinterpret_cast<const char*>(version) : "?",
          renderer ? reinterpret_cast<const char*>(renderer) : "?");
  return 1;
}

void gl_make_current() {
  if (gl_state.gl_window && gl_state.gl_context) SDL_GL_MakeCurrent(gl_state.gl_window, gl_state.gl_context);
}

// Returns 1 when the textures have the wanted size, including when they already had it, and 0
// without a context or with a size below 1.
int gl_resize_plane(int w, int h) {
  GlState& g = gl_state;
  if (!g.gl_context || !g.gl_window || w < 1 || h < 1) return 0;
  if (w == g.gl_plane_w && h == g.gl_plane_h) return 1;
  SDL_GL_MakeCurrent(g.gl_window, g.gl_context);
  gl_pixel_storei(GL_UNPACK_ALIGNMENT, 1);
  for (uint32_t id : {g.gl_plane_tex, g.gl_under_tex, g.gl_mask_tex})
    if (id) respecify_plane(id, w, h);
  g.gl_plane_w = w;
  g.gl_plane_h = h;
  // The copy of the plane under the overlay went with the old storage, so an overlay already begun
  // this frame no longer counts.
  g.overlay_begun = 0;
  return 1;
}

// OpenGL objects go first, while the context still exists, then host memory, and the context
// itself last.
void gl_shutdown() {
  GlState& g = gl_state;
  // Both tests are needed: gl_init also comes here with a context whose entry points did not all
  // resolve.
  if (g.gl_context && entry_points_resolved()) {
    for (uint32_t* id : {&g.gl_plane_tex, &g.gl_present_pal_tex, &g.gl_under_tex, &g.gl_mask_tex})
      gl_delete_texture(id);
    delete_buffer(&g.automap_vbo);
    delete_vertex_array(&g.automap_vao);
    delete_program(&g.gl_prog_automap);
    delete_vertex_array(&g.empty_vao);
    delete_vertex_array(&g.world_vao);
    delete_buffer(&g.world_vbo);
    delete_program(&g.gl_prog_present);
    delete_program(&g.gl_prog_world);
    delete_program(&g.gl_prog_sky);
    gl_delete_texture(&g.gl_noise_tex);
    delete_program(&g.gl_prog_ssao);
    delete_program(&g.gl_prog_ssao_blur);
    delete_program(&g.gl_prog_ssao_composite);
    g.gl_ssao_unavailable = 0;
  }
  // Without the entry points nothing can be deleted: the context goes with them.
  if (!entry_points_resolved()) std::memset(g.gl_api, 0, sizeof g.gl_api);
  gl_world_frame_free();
  // Entries are cleared before the array that holds them is freed; the null pointer and zero
  // capacity then let a later gl_init start afresh.
  gl_texture_cache_clear();
  for (uint32_t* id : {&g.gl_dummy_index, &g.gl_dummy_weight, &g.gl_ramp_tex, &g.gl_pal_tex}) gl_delete_texture(id);
  tri_free(gl_texture_cache);
  gl_texture_cache = nullptr;
  gl_texture_capacity = 0;
  tri_free(g.vertices);
  tri_free(g.automap_vertices);
  gl_overlay_free();
  gl_mesh_free();
  // The handle is saved because the reset below wipes it from the state.
  SDL_GLContext context = g.gl_context;
  // Restores the member defaults as well: ids 0, pointers null and uniform locations -1, which
  // gl_init counts on when it runs again.
  g = {};
  gl_ramp_uploaded = 0;
  if (context) SDL_GL_DestroyContext(context);
}

// Stretching needs both options; with only one of them set the picture is letterboxed.
void gl_picture_rect(int window_w, int window_h, int plane_w, int plane_h, int32_t out[4]) {
  if (opt.widescreen && opt.stretch_hud) {
    out[0] = out[1] = 0;
    out[2] = window_w;
    out[3] = window_h;
    return;
  }
  gl_letterbox_rect(window_w, window_h, plane_w, plane_h, out);
}

namespace {

// Hands the context out as a plain pointer, so the table's user needs no SDL type for it.
void* context_as_pointer() { return gl_context(); }

// Each frame first: no world under the plane until this frame's is drawn.
void begin_frame() { plat_show_world_under_plane(0); }

// The world of the frame's view under the plane, while the OpenGL world is
// chosen and the script's RENDER_MODE is above 0.
void draw_world() {
  // Returning here leaves the flag that begin_frame cleared at 0, so no world is shown under the
  // plane this frame.
  if (!gl_has_context() || !gl_world_chosen() || fix_cell(vm_skill_render_mode) <= 0) return;
  gl_draw_world();
  plat_show_world_under_plane(1);
}

// The table starts value-initialised, so a member not assigned below does not hold garbage.
PlatRenderer make_renderer() {
  PlatRenderer r{};
  r.begin_frame = begin_frame;
  r.draw_world = draw_world;
  r.set_attributes = gl_set_attributes;
  r.init = gl_init;
  r.resize_plane = gl_resize_plane;
  r.shutdown = gl_shutdown;
  r.has_context = gl_has_context;
  r.context = context_as_pointer;
  r.make_current = gl_make_current;
  r.world_chosen = gl_world_chosen;
  r.set_world_chosen = gl_set_world_chosen;
  r.set_palette = gl_set_palette;
  r.present = gl_present;
  r.picture_rect = gl_picture_rect;
  r.view_point_to_gl = gl_view_point_to_gl;
  r.overlay_begin = gl_overlay_begin;
  r.overlay_add_line = gl_overlay_add_line;
  r.pixels_changed = gl_texture_pixels_changed;
  r.pixels_freed = gl_texture_pixels_freed;
  return r;
}

}  // namespace

// Built once on the first call, and every call returns the same object, so the reference may be
// kept. It needs no context, which lets set_attributes be reached through it before the window
// exists.
const PlatRenderer& gl_renderer() {
  static const PlatRenderer renderer = make_renderer();
  return renderer;
}
