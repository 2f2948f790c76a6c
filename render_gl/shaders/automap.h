// "automap": soft-edged lines and dots over the OpenGL world.
#pragma once

// Maps positions from a u_size area to clip space and passes on local coordinates, from which the
// fragment stage derives soft edges.
inline constexpr const char* gl_src_automap_vertex = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_local;
layout(location = 2) in float a_rad;
layout(location = 3) in vec4 a_col;
uniform vec2 u_size;
out vec2 v_local;
out float v_rad;
out vec4 v_col;
void main() {
  gl_Position = vec4(a_pos / u_size * 2.0 - 1.0, 0.0, 1.0);
  v_local = a_local;
  v_rad = a_rad;
  v_col = a_col;
}
)";

// Coverage falls from 1 to 0 across one unit centred on v_rad: radius 2 is solid to 1.5, gone at
// 2.5.
inline constexpr const char* gl_src_automap_fragment = R"(#version 330 core
in vec2 v_local;
in float v_rad;
in vec4 v_col;
out vec4 colour;
void main() {
  float c = clamp(v_rad + 0.5 - length(v_local), 0.0, 1.0);
  if (c <= 0.0) discard;
  colour = vec4(v_col.rgb, v_col.a * c);
}
)";
