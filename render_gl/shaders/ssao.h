// "ssao", "ssao blur" and "ssao composite": ambient occlusion from the depth
// target, a 4 x 4 box blur, and the darkening of world pixels only.
#pragma once

// Rebuilds view positions from depth, estimates how much nearby geometry hides each point, smooths
// that and multiplies it into the colour. Colour alpha of at least 0.5 marks the pixels that are
// shaded and may occlude. The normal is taken before the early return because derivatives need
// neighbouring pixels on the same path. View z is negative ahead, so a greater sz is a nearer
// surface; the bias grows with distance to keep surfaces from hiding themselves. An occluder two
// radii away in depth counts half, since smoothstep of 0.5 is 0.5.
inline constexpr const char* gl_src_ssao_fragment = R"(#version 330 core
uniform sampler2D u_depth;
uniform sampler2D u_colour;
uniform sampler2D u_noise;
uniform vec4 u_vp;      // viewport x, y, w, h as fractions of the target
uniform vec4 u_proj;    // P0, P5, P8, P9
uniform vec2 u_zterm;   // P10, P14
uniform vec2 u_param;   // radius, strength
uniform vec2 u_noisescale;
uniform vec3 u_kern[16];
in vec2 v_uv;
out float ao;

float view_z(vec2 uv) {
  float depth = texture(u_depth, uv).r;
  return -u_zterm.y / (depth * 2.0 - 1.0 + u_zterm.x);
}

vec3 view_position(vec2 uv) {
  float z = view_z(uv);
  vec2 nd = (uv - u_vp.xy) / u_vp.zw * 2.0 - 1.0;
  return vec3(-(nd.x + u_proj.z) * z / u_proj.x, -(nd.y + u_proj.w) * z / u_proj.y, z);
}

void main() {
  vec3 p = view_position(v_uv);
  vec3 n = normalize(cross(dFdx(p), dFdy(p)));
  ao = 1.0;
  if (texture(u_colour, v_uv).a < 0.5) return;
  vec3 rv = normalize(texture(u_noise, v_uv * u_noisescale).xyz * 2.0 - 1.0);
  float bias = 0.02 + 0.004 * abs(p.z);
  float radius = u_param.x;
  float occlusion = 0.0;
  for (int k = 0; k < 16; ++k) {
    vec3 s = reflect(u_kern[k], rv);
    if (dot(s, n) < 0.0) s = -s;
    vec3 q = p + s * radius;
    if (-q.z <= 0.001) continue;
    vec2 snd = vec2((u_proj.x * q.x + u_proj.z * q.z) / -q.z, (u_proj.y * q.y + u_proj.w * q.z) / -q.z);
    vec2 suv = u_vp.xy + (snd * 0.5 + 0.5) * u_vp.zw;
    if (any(lessThan(suv, u_vp.xy)) || any(greaterThan(suv, u_vp.xy + u_vp.zw))) continue;
    if (texture(u_colour, suv).a < 0.5) continue;
    float sz = view_z(suv);
    if (sz > q.z + bias) occlusion += smoothstep(0.0, 1.0, radius / max(abs(p.z - sz), 0.0001));
  }
  ao = clamp(1.0 - u_param.y * occlusion / 16.0, 0.0, 1.0);
}
)";

// Offsets run from -2 to 1, so the sixteen reads centre half a step below v_uv on both axes.
inline constexpr const char* gl_src_ssao_blur_fragment = R"(#version 330 core
uniform sampler2D u_ao;
uniform vec2 u_texel;
in vec2 v_uv;
out float ao;
void main() {
  float sum = 0.0;
  for (int y = -2; y < 2; ++y)
    for (int x = -2; x < 2; ++x) sum += texture(u_ao, v_uv + vec2(x, y) * u_texel).r;
  ao = sum / 16.0;
}
)";

// Alpha 0 leaves the colour unchanged and alpha 1 applies the full factor. The alpha written is 1,
// so the world mark does not survive this pass.
inline constexpr const char* gl_src_ssao_composite_fragment = R"(#version 330 core
uniform sampler2D u_colour;
uniform sampler2D u_ao;
in vec2 v_uv;
out vec4 colour;
void main() {
  vec4 c = texture(u_colour, v_uv);
  float a = texture(u_ao, v_uv).r;
  colour = vec4(c.rgb * mix(1.0, a, c.a), 1.0);
}
)";
