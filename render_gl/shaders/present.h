// "present": the 8-bit plane looked up in the palette; index 0 inside the 3D
// view shows the world unless the mask marks a 2D layer's own black.
#pragma once

inline constexpr const char* gl_src_present_fragment = R"(#version 330 core
uniform sampler2D u_index;
uniform sampler2D u_pal;
uniform sampler2D u_under;
uniform sampler2D u_zmask;
uniform int u_key0;
uniform int u_zuse;
uniform int u_over;
uniform vec4 u_view;
in vec2 v_uv;
out vec4 colour;
void main() {
  float i = texture(u_index, v_uv).r;
  if (u_over != 0 && abs(i - texture(u_under, v_uv).r) * 255.0 < 0.5) discard;
  vec2 f = gl_FragCoord.xy;
  bool over_world = f.x >= u_view.x && f.x < u_view.z && f.y >= u_view.y && f.y < u_view.w;
  if (u_key0 != 0 && over_world && i * 255.0 < 0.5 && (u_zuse == 0 || texture(u_zmask, v_uv).r * 255.0 < 0.5))
    discard;
  colour = texture(u_pal, vec2(i * (255.0 / 256.0) + 0.5 / 256.0, 0.5));
}
)";
