// The OpenGL renderer's entry points, resolved by name (no OpenGL library is
// linked), and the fixed SSAO noise and sample kernel.
#pragma once
#include <cstdint>

#include <SDL3/SDL_stdinc.h>
#include <SDL3/SDL_video.h>

constexpr int GL_ENTRY_POINT_COUNT = 60;

// Positions in the entry-point table.
enum GlEntry : int {
  GLE_Clear,
  GLE_ClearColor,
  GLE_Enable,
  GLE_Disable,
  GLE_DepthFunc,
  GLE_DepthMask,
  GLE_PolygonOffset,
  GLE_GenBuffers,
  GLE_DeleteBuffers,
  GLE_BindBuffer,
  GLE_BufferData,
  GLE_EnableVertexAttribArray,
  GLE_VertexAttribPointer,
  GLE_UniformMatrix4fv,
  GLE_Viewport,
  GLE_PixelStorei,
  GLE_GenTextures,
  GLE_DeleteTextures,
  GLE_BindTexture,
  GLE_ActiveTexture,
  GLE_TexParameteri,
  GLE_TexImage2D,
  GLE_TexSubImage2D,
  GLE_DrawArrays,
  GLE_MultiDrawArrays,
  GLE_CreateShader,
  GLE_ShaderSource,
  GLE_CompileShader,
  GLE_GetShaderiv,
  GLE_GetShaderInfoLog,
  GLE_DeleteShader,
  GLE_CreateProgram,
  GLE_AttachShader,
  GLE_LinkProgram,
  GLE_GetProgramiv,
  GLE_GetProgramInfoLog,
  GLE_UseProgram,
  GLE_DeleteProgram,
  GLE_GetUniformLocation,
  GLE_Uniform1i,
  GLE_Uniform1f,
  GLE_Uniform2f,
  GLE_Uniform4f,
  GLE_GenVertexArrays,
  GLE_DeleteVertexArrays,
  GLE_BindVertexArray,
  GLE_GenerateMipmap,
  GLE_TexParameterf,
  GLE_GetFloatv,
  GLE_BlendFunc,
  GLE_ColorMask,
  GLE_Uniform3fv,
  GLE_GenFramebuffers,
  GLE_DeleteFramebuffers,
  GLE_BindFramebuffer,
  GLE_FramebufferTexture2D,
  GLE_CheckFramebufferStatus,
  GLE_GetError,
  GLE_Scissor,
  GLE_GetString,
};

// The entry points in resolution order.
extern const char* const gl_entry_point_names[GL_ENTRY_POINT_COUNT];

// Looks one entry point up by name; SDL_GL_GetProcAddress outside tests.
using GlResolver = SDL_FunctionPointer (*)(const char* name);

// Resolves every entry point (all are looked up even after one is missing);
// 1 when all exist, else 0 after logging the first missing name.
int gl_resolve_entry_points(GlResolver resolve, SDL_FunctionPointer out[GL_ENTRY_POINT_COUNT]);

// 4 x 4 RGB8 texels of random unit vectors, the same on every run.
void gl_make_ssao_noise(uint8_t texels[48]);
// 16 sample vectors, clustered toward the centre, the same on every run.
void gl_make_ssao_kernel(float kernel[48]);

// One vertex of the world mesh as the GPU reads it (attribute locations 0-4).
struct GlVertex {
  float pos[3];    // a_pos: map units (x, y, height)
  float uv[2];     // a_uv: texels
  float col[3];    // a_col: tint, 1.0 unchanged
  float shade[2];  // a_shade: shade level and its lower bound
  float key;       // a_key: 0 opaque, 1 index 0 transparent, 2 also every second pixel dropped
};
static_assert(sizeof(GlVertex) == 44, "GlVertex is the 44-byte layout the world program reads");

// One vertex of an automap line quad.
struct AutomapVertex {
  float pos[2];    // a_pos: window pixels, origin bottom left
  float local[2];  // a_local: pixels from the line's centre line
  float rad;       // a_rad: half width in pixels
  uint8_t col[4];  // a_col: RGBA, normalised
};
static_assert(sizeof(AutomapVertex) == 24, "AutomapVertex is the 24-byte layout the automap program reads");

// The renderer's state: the window its context belongs to, the context, the
// resolved entry points and every object made at start-up.
struct GlState {
  SDL_Window* gl_window;
  SDL_GLContext gl_context;
  SDL_FunctionPointer gl_api[GL_ENTRY_POINT_COUNT];
  uint32_t gl_prog_present, gl_prog_world, gl_prog_sky, gl_prog_ssao, gl_prog_ssao_blur, gl_prog_ssao_composite,
      gl_prog_automap;
  // Uniform locations kept for the frame (negative when the program lacks one,
  // as every one is until its program was built).
  int32_t u_mvp = -1, u_texsize = -1, u_shade = -1, u_hastex = -1, u_alpha = -1, u_lightmap = -1, u_filter = -1,
          u_smoothfog = -1;
  int32_t u_sky = -1, u_skyv = -1;
  int32_t u_size = -1;
  // The sky's matrix and the SSAO passes' uniforms, looked up once per program too.
  int32_t u_sky_mvp = -1;
  int32_t u_ssao_vp = -1, u_ssao_proj = -1, u_ssao_zterm = -1, u_ssao_param = -1, u_ssao_noisescale = -1,
          u_blur_texel = -1;
  // World geometry; the host vertex array is filled by the mesh builder.
  uint32_t world_vao, world_vbo;
  GlVertex* vertices;
  int32_t vertex_capacity;
  // Automap geometry.
  uint32_t automap_vao, automap_vbo;
  AutomapVertex* automap_vertices;
  // automap_current: the uploaded vertices are those of the line cache.
  int32_t automap_capacity, automap_uploaded, automap_current;
  // Fixed textures.
  uint32_t gl_ramp_tex, gl_pal_tex, gl_dummy_index, gl_dummy_weight;
  uint32_t gl_plane_tex, gl_present_pal_tex, gl_under_tex, gl_mask_tex, empty_vao;
  int32_t gl_plane_w, gl_plane_h;
  // SSAO.
  uint32_t gl_noise_tex;
  float gl_ssao_kernel[48];
  int32_t gl_ssao_unavailable;
  // Compositor: its palette copy and whether the automap overlay began this frame.
  int32_t present_palette_kept;
  uint8_t present_palette[768];
  int32_t overlay_begun;
};
extern GlState gl_state;

// The entry point at a table position, as its own function type.
template <typename Fn>
inline Fn gl_entry(GlEntry e) {
  return reinterpret_cast<Fn>(gl_state.gl_api[e]);
}

// Requests a 3.3 core context, double buffered with a 24-bit depth buffer;
// called before the OpenGL window is created.
void gl_set_attributes();

// 1 when the OpenGL world renderer is chosen (-GL).
int gl_world_chosen();
void gl_set_world_chosen(int flag);
int gl_has_context();
SDL_GLContext gl_context();

// Compiles one shader (kind: GL_VERTEX_SHADER or GL_FRAGMENT_SHADER); the id,
// or 0 after logging the compile log under the program's name.
uint32_t gl_compile_shader(uint32_t kind, const char* source, const char* program_name);
// Compiles and links a program; the id, or 0 after logging why.
uint32_t gl_build_program(const char* vertex_source, const char* fragment_source, const char* program_name);
