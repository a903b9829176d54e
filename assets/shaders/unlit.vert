#version 300 es
// Unlit colour: "_Color" times the vertex colour.
#include "mesh.glsl"
out vec2 v_UV;
out vec4 v_Color;
void main() {
  v_UV = a_UV;
  v_Color = a_Color;
  gl_Position = u_ViewProj * (i_Model * vec4(a_Position, 1.0));
}
