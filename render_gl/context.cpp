// Entry points of the OpenGL renderer and its fixed SSAO tables.
#include "render_gl/context.h"

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_opengl.h>

#include <cmath>

#include "core/options.h"

// Looks up the OpenGL functions by name, compiles and links shader programs through them, and
// computes the two fixed SSAO tables. The name list must stay in the order of GlEntry: gl_entry
// indexes gl_state.gl_api by that enum and casts the pointer to the type its caller names, so a
// shifted name would call the wrong function. The shader builders therefore work only once the
// table is resolved and a context is current. The table generators need neither, as they are plain
// arithmetic from constant seeds.
const char* const gl_entry_point_names[GL_ENTRY_POINT_COUNT] = {
    "glClear", "glClearColor", "glEnable", "glDisable", "glDepthFunc", "glDepthMask", "glPolygonOffset",
    "glGenBuffers", "glDeleteBuffers", "glBindBuffer", "glBufferData", "glEnableVertexAttribArray",
    "glVertexAttribPointer",
    "glUniformMatrix4fv", "glViewport", "glPixelStorei",
    "glGenTextures", "glDeleteTextures", "glBindTexture", "glActiveTexture", "glTexParameteri", "glTexImage2D",
    "glTexSubImage2D", "glDrawArrays",
    "glMultiDrawArrays",
    "glCreateShader", "glShaderSource", "glCompileShader", "glGetShaderiv", "glGetShaderInfoLog", "glDeleteShader",
    "glCreateProgram", "glAttachShader", "glLinkProgram", "glGetProgramiv", "glGetProgramInfoLog", "glUseProgram",
    "glDeleteProgram",
    "glGetUniformLocation", "glUniform1i", "glUniform1f", "glUniform2f", "glUniform4f",
    "glGenVertexArrays", "glDeleteVertexArrays", "glBindVertexArray",
    "glGenerateMipmap", "glTexParameterf", "glGetFloatv", "glBlendFunc", "glColorMask",
    "glUniform3fv",
    "glGenFramebuffers", "glDeleteFramebuffers", "glBindFramebuffer", "glFramebufferTexture2D",
    "glCheckFramebufferStatus",
    "glGetError", "glScissor", "glGetString",
};

int gl_resolve_entry_points(GlResolver resolve, SDL_FunctionPointer out[GL_ENTRY_POINT_COUNT]) {
  const char* first_missing = nullptr;
  for (int i = 0; i < GL_ENTRY_POINT_COUNT; ++i) {
    out[i] = resolve(gl_entry_point_names[i]);
    // A missing entry stays null in out, which gl_shutdown later detects before it tries to delete
    // anything.
    if (!out[i] && !first_missing) first_missing = gl_entry_point_names[i];
  }
  if (!first_missing) return 1;
  SDL_Log("OpenGL entry point %s is missing", first_missing);
  return 0;
}

namespace {

// The generator of the SSAO tables: a 32-bit linear congruential one.
struct SsaoRandom {
  uint32_t state;
  double next() {
    // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every platform.
    state = state * 1664525u + 1013904223u;
    // Keeps the upper 24 bits and divides by 2^24, giving 0 up to 16777215/16777216, never 1.
    return double(state >> 8) * (1.0 / 16777216.0);
  }
  // A random unit vector: z, then the angle around it.
  void unit_vector(double v[3]) {
    // A uniform height and a uniform angle spread the points evenly over the sphere. The height
    // must be drawn first, since swapping the two draws would change both tables.
    double z = 2 * next() - 1;
    double a = 2 * M_PI * next();
    // z lies in -1 up to but not including 1, so the root never sees a negative number.
    double rho = std::sqrt(1 - z * z);
    v[0] = std::cos(a) * rho;
    v[1] = std::sin(a) * rho;
    v[2] = z;
  }
};

// Maps -1..1 to 0..255, dropping the fraction: 0 gives 127.5 and so 127, 1 gives 255. The clamps
// come before the cast because converting an out-of-range double to uint8_t is undefined.
uint8_t unit_to_byte(double c) {
  double b = (c + 1) * 0.5 * 255;
  if (b < 0) return 0;
  if (b > 255) return 255;
  return uint8_t(b);
}

}  // namespace

void gl_make_ssao_noise(uint8_t texels[48]) {
  SsaoRandom random{625341585u};
  for (int t = 0; t < 16; ++t) {
    double v[3];
    random.unit_vector(v);
    for (int k = 0; k < 3; ++k) texels[t * 3 + k] = unit_to_byte(v[k]);
  }
}

void gl_make_ssao_kernel(float kernel[48]) {
  SsaoRandom random{0x9E3779B9u};
  for (int i = 1; i <= 16; ++i) {
    double v[3];
    random.unit_vector(v);
    // The length grows with the square of the index: about 0.153 for i = 1, 0.3625 for i = 8 and
    // 1.0 for i = 16, so more samples lie near the centre. Directions cover the whole sphere, not
    // a hemisphere.
    double f = i / 16.0, scale = 0.15 + 0.85 * f * f;
    for (int k = 0; k < 3; ++k) kernel[(i - 1) * 3 + k] = float(scale * v[k]);
  }
}

// ---------------------------------------------------------------------------
// Context attributes, the renderer choice and the shader programs

GlState gl_state = {};

namespace {

// An info log as text: at most 1023 characters; a length outside 1..1023 gives "".
void read_info_log(uint32_t id, bool program, char log[1024]) {
  // Starts at 0 so that a call which writes no length yields an empty log.
  GLsizei length = 0;
  log[0] = 0;
  if (program)
    gl_entry<PFNGLGETPROGRAMINFOLOGPROC>(GLE_GetProgramInfoLog)(id, 1024, &length, log);
  else
    gl_entry<PFNGLGETSHADERINFOLOGPROC>(GLE_GetShaderInfoLog)(id, 1024, &length, log);
  // The reported length leaves out the terminator, so 1023 is the largest index that fits the
  // buffer.
  if (length < 1 || length > 1023) length = 0;
  log[length] = 0;
}

}  // namespace

void gl_set_attributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
}

// The -GL / -SW choice is the option itself; the renderer toggle flips it.
int gl_world_chosen() { return opt.opengl ? 1 : 0; }
void gl_set_world_chosen(int flag) { opt.opengl = flag ? 1 : 0; }
int gl_has_context() { return gl_state.gl_context != nullptr; }
SDL_GLContext gl_context() { return gl_state.gl_context; }

uint32_t gl_compile_shader(uint32_t kind, const char* source, const char* program_name) {
  GLuint shader = gl_entry<PFNGLCREATESHADERPROC>(GLE_CreateShader)(kind);
  if (!shader) return 0;
  // The null length array tells OpenGL that the source ends at its zero byte.
  gl_entry<PFNGLSHADERSOURCEPROC>(GLE_ShaderSource)(shader, 1, &source, nullptr);
  gl_entry<PFNGLCOMPILESHADERPROC>(GLE_CompileShader)(shader);
  GLint ok = 0;
  gl_entry<PFNGLGETSHADERIVPROC>(GLE_GetShaderiv)(shader, GL_COMPILE_STATUS, &ok);
  if (ok) return shader;
  char log[1024];
  read_info_log(shader, false, log);
  SDL_Log("%s shader will not compile: %s", program_name, log);
  gl_entry<PFNGLDELETESHADERPROC>(GLE_DeleteShader)(shader);
  return 0;
}

uint32_t gl_build_program(const char* vertex_source, const char* fragment_source, const char* program_name) {
  uint32_t vs = gl_compile_shader(GL_VERTEX_SHADER, vertex_source, program_name);
  if (!vs) return 0;
  // Both stages log under the same program name, so the message alone does not tell which one
  // failed.
  uint32_t fs = gl_compile_shader(GL_FRAGMENT_SHADER, fragment_source, program_name);
  auto delete_shader = gl_entry<PFNGLDELETESHADERPROC>(GLE_DeleteShader);
  if (!fs) {
    delete_shader(vs);
    return 0;
  }
  GLuint program = gl_entry<PFNGLCREATEPROGRAMPROC>(GLE_CreateProgram)();
  auto attach = gl_entry<PFNGLATTACHSHADERPROC>(GLE_AttachShader);
  attach(program, vs);
  attach(program, fs);
  gl_entry<PFNGLLINKPROGRAMPROC>(GLE_LinkProgram)(program);
  GLint ok = 0;
  gl_entry<PFNGLGETPROGRAMIVPROC>(GLE_GetProgramiv)(program, GL_LINK_STATUS, &ok);
  // The shaders go whether or not the link worked: while attached they are only marked for
  // deletion and vanish with the program, so the caller has just the program id to delete.
  delete_shader(vs);
  delete_shader(fs);
  if (ok) return program;
  char log[1024];
  read_info_log(program, true, log);
  SDL_Log("%s program will not link: %s", program_name, log);
  gl_entry<PFNGLDELETEPROGRAMPROC>(GLE_DeleteProgram)(program);
  return 0;
}
