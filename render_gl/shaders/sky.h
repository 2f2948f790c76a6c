// "sky": the composed sky texture wrapped once per full turn, its bottom row
// on the horizon.
#pragma once

// The vertex stage only places the geometry; the fragment stage works out each pixel's sky texel
// from its window position alone and turns that index into a colour.
inline constexpr const char* gl_src_sky_vertex = R"(#version 330 core
layout(location = 0) in vec3 a_pos;
uniform mat4 u_mvp;
void main() { gl_Position = u_mvp * vec4(a_pos, 1.0); }
)";

// Angles fall from left to right and wrap at a full turn. With the horizon on row 200 and height
// 400, row 100 gives t 0.25; rows below the horizon repeat the t 0 edge.
inline constexpr const char* gl_src_sky_fragment = R"(#version 330 core
uniform usampler2D u_tex;
uniform sampler2D u_pal;
uniform vec4 u_sky;   // view x, view width, start angle, angle span (turns)
uniform vec4 u_skyv;  // view y, view height, horizon row, sky height (window pixels)
out vec4 colour;
void main() {
  float col = (gl_FragCoord.x - u_sky.x) / u_sky.y;
  float s = fract(u_sky.z + u_sky.w * (1.0 - col));
  float row = u_skyv.y - (gl_FragCoord.y - u_skyv.x);
  float half_texel = 0.5 / u_skyv.w;
  float t = clamp((u_skyv.z - row) / u_skyv.w, half_texel, 1.0 - half_texel);
  uint i = texture(u_tex, vec2(s, t)).r;
  colour = vec4(texelFetch(u_pal, ivec2(int(i & 255u), 0), 0).rgb, 1.0);
}
)";
