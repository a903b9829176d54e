#version 300 es
// 3D labels: glyph quads in world space.
layout(location = 0) in vec3 a_Position;
layout(location = 1) in vec2 a_UV;
layout(location = 2) in vec4 a_Color;
layout(location = 3) in vec4 a_Outline;
layout(location = 4) in vec2 a_Params;
uniform mat4 u_ViewProj;
out vec2 v_UV;
out vec4 v_Color;
out vec4 v_Outline;
out float v_OutlineWidth;
void main() {
  v_UV = a_UV;
  v_Color = a_Color;
  v_Outline = a_Outline;
  v_OutlineWidth = a_Params.x;
  gl_Position = u_ViewProj * vec4(a_Position, 1.0);
}
