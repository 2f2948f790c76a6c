// The OpenGL renderer's entry points, resolved by name (no OpenGL library is
// linked), and the fixed SSAO noise and sample kernel.
#pragma once
#include <cstdint>

#include <SDL3/SDL_stdinc.h>

constexpr int GL_ENTRY_POINT_COUNT = 60;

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
