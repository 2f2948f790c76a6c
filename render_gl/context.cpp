// Entry points of the OpenGL renderer and its fixed SSAO tables.
#include "render_gl/context.h"

#include <SDL3/SDL_log.h>

#include <cmath>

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
    if (!out[i] && !first_missing) first_missing = gl_entry_point_names[i];
  }
  if (!first_missing) return 1;
  SDL_Log("dravo: OpenGL entry point %s is missing", first_missing);
  return 0;
}

namespace {

// The generator of the SSAO tables: a 32-bit linear congruential one.
struct SsaoRandom {
  uint32_t state;
  double next() {
    state = state * 1664525u + 1013904223u;
    return double(state >> 8) * (1.0 / 16777216.0);
  }
  // A random unit vector: z, then the angle around it.
  void unit_vector(double v[3]) {
    double z = 2 * next() - 1;
    double a = 2 * M_PI * next();
    double rho = std::sqrt(1 - z * z);
    v[0] = std::cos(a) * rho;
    v[1] = std::sin(a) * rho;
    v[2] = z;
  }
};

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
    double f = i / 16.0, scale = 0.15 + 0.85 * f * f;
    for (int k = 0; k < 3; ++k) kernel[(i - 1) * 3 + k] = float(scale * v[k]);
  }
}
