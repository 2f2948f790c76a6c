// "world": walls, flats and things from palette-index textures, shaded by the
// ramp, with mips of averaged colours or palette-weight pyramids for distant
// texels.
#pragma once

// Carries texture coordinates, tint, shading limits and a key from each vertex to the fragment
// stage, which picks a palette colour and darkens or lightens it by depth. Coordinates arrive in
// texels and are divided by u_texsize, so u_texsize must not be zero. Clip-space w is passed on as
// v_depth, the distance that shading uses. A key above 0.5 makes index 0 transparent; above 1.5 it
// also drops every second pixel in a checkerboard. Indices cannot be blended themselves, so
// filtering looks up the palette first and averages colours.
inline constexpr const char* gl_src_world_vertex = R"(#version 330 core
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec3 a_col;
layout(location = 3) in vec2 a_shade;
layout(location = 4) in float a_key;
uniform mat4 u_mvp;
uniform vec2 u_texsize;
out vec2 v_uv;
out vec3 v_col;
out vec2 v_shade;
out float v_key;
out float v_depth;
void main() {
  gl_Position = u_mvp * vec4(a_pos, 1.0);
  v_uv = a_uv / u_texsize;
  v_col = a_col;
  v_shade = a_shade;
  v_key = a_key;
  v_depth = gl_Position.w;
}
)";

// The derivatives behind rho come first, before any discard or branch that could differ between
// neighbouring pixels. The shade level rises with depth: limit 10, u_shade.x 64 and depth 16 give
// 10 - 4 = 6, read from ramp entry 22; u_shade.y is the least depth used in the division. When
// filtering, rho 3 gives lod 1.58, a mix of levels 1 and 2. Colours are summed already multiplied
// by cover and divided by it at the end, so transparent texels do not tint the edges. The final
// factor 2 makes a vertex colour of 0.5 neutral.
inline constexpr const char* gl_src_world_fragment = R"(#version 330 core
uniform usampler2D u_tex;
uniform sampler2D u_ramp;
uniform sampler2D u_pal;
uniform usampler2D u_mipi;
uniform sampler2D u_mipw;
uniform vec2 u_shade;
uniform float u_hastex;
uniform float u_alpha;
uniform float u_lightmap;
uniform float u_filter;
uniform float u_smoothfog;
in vec2 v_uv;
in vec3 v_col;
in vec2 v_shade;
in float v_key;
in float v_depth;
out vec4 colour;

vec3 palette_colour(uint i) { return texelFetch(u_pal, ivec2(int(i & 255u), 0), 0).rgb; }
vec3 ramp_at(int i) { return texelFetch(u_ramp, ivec2(clamp(i, 0, 31), 0), 0).rgb; }

// Whether v is a number (neither infinite nor NaN), told from its bits, which
// no rewriting of the float arithmetic changes.
bool finite(float v) { return (floatBitsToUint(v) & 0x7F800000u) != 0x7F800000u; }

// Each level halves the one below, down to one texel.
ivec2 level_size(int level) { return max(textureSize(u_tex, 0) >> level, ivec2(1)); }

// One texel of a level as (colour x cover, cover).
vec4 level_texel(int level, ivec2 p, bool keyed) {
  if (level == 0) {
    uint i = texelFetch(u_tex, p, 0).r;
    if (keyed && i == 0u) return vec4(0.0);
    return vec4(palette_colour(i), 1.0);
  }
  // Read at the texel's middle with the level given, not fetched by level:
  // pixels drawn together may want different levels, and llvmpipe fetches
  // all of them from one level (nothing, so black, for the others).
  vec2 at = (vec2(p) + 0.5) / vec2(level_size(level));
  uvec4 ids = textureLod(u_mipi, at, float(level - 1));
  vec4 w = textureLod(u_mipw, at, float(level - 1));
  vec4 sum = vec4(0.0);
  float total = 0.0;
  for (int k = 0; k < 4; ++k) {
    if (w[k] > 0.0) {
      float cover = (keyed && ids[k] == 0u) ? 0.0 : 1.0;
      sum += vec4(palette_colour(ids[k]) * cover, cover) * w[k];
      total += w[k];
    }
  }
  return total > 0.0 ? sum / total : vec4(0.0);
}

ivec2 wrap(ivec2 p, ivec2 size) { return ((p % size) + size) % size; }

vec4 bilinear(int level, bool keyed) {
  ivec2 size = max(level_size(level), ivec2(1));
  vec2 p = v_uv * vec2(size) - 0.5;
  vec2 base = floor(p);
  vec2 f = p - base;
  ivec2 b = ivec2(base);
  vec4 t00 = level_texel(level, wrap(b, size), keyed);
  vec4 t10 = level_texel(level, wrap(b + ivec2(1, 0), size), keyed);
  vec4 t01 = level_texel(level, wrap(b + ivec2(0, 1), size), keyed);
  vec4 t11 = level_texel(level, wrap(b + ivec2(1, 1), size), keyed);
  return mix(mix(t00, t10, f.x), mix(t01, t11, f.x), f.y);
}

void main() {
  uint idx = texture(u_tex, v_uv).r;
  vec2 sz0 = vec2(textureSize(u_tex, 0));
  vec2 texels = v_uv * sz0;
  float rho = max(length(dFdx(texels)), length(dFdy(texels)));
  if (v_key > 1.5 && ((int(gl_FragCoord.x) + int(gl_FragCoord.y)) & 1) == 0) discard;
  float d = max(v_depth, u_shade.y);
  float level = clamp(v_shade.x - u_shade.x / d, v_shade.y, 15.0);
  if (u_lightmap > 0.5) {
    float row = float(idx);
    if (v_key > 0.5) {
      if (idx == 0u) discard;
      row += max(level, 0.0);
    }
    row = min(row, 15.0);
    colour = vec4(texture(u_ramp, vec2((row + 16.5) / 32.0, 0.5)).rgb, 1.0);
    return;
  }
  bool keyed = u_hastex > 0.5 && v_key > 0.5;
  vec3 t;
  if (u_hastex < 0.5) {
    t = vec3(1.0);
  } else if (u_filter > 0.5 && !(finite(rho) && rho <= 1.0)) {
    // The level within the texture's levels; where the derivatives are no
    // numbers (beside the edge of a triangle seen nearly edge on), the top.
    float top = floor(log2(max(sz0.x, sz0.y)));
    float lod = finite(rho) ? clamp(log2(rho), 0.0, top) : top;
    int l0 = clamp(int(floor(lod)), 0, int(top));
    int l1 = min(l0 + 1, int(top));
    vec4 c = bilinear(l0, keyed);
    if (l1 != l0) c = mix(c, bilinear(l1, keyed), lod - float(l0));
    if (keyed && c.a < 0.5) discard;
    t = c.rgb / max(c.a, 1.0 / 256.0);
  } else {
    if (keyed && idx == 0u) discard;
    t = palette_colour(idx);
  }
  vec3 m;
  if (u_smoothfog > 0.5) {
    float x = level + 16.0;
    float fx = floor(x);
    m = mix(ramp_at(int(fx)), ramp_at(min(int(fx) + 1, 31)), x - fx);
  } else {
    m = texture(u_ramp, vec2((level + 16.5) / 32.0, 0.5)).rgb;
  }
  colour = vec4(t * v_col * m * 2.0, u_alpha);
}
)";
