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

// The renderer's state: the window its context belongs to, the context and the
// resolved entry points.
struct GlState {
  SDL_Window* gl_window;
  SDL_GLContext gl_context;
  SDL_FunctionPointer gl_api[GL_ENTRY_POINT_COUNT];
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
