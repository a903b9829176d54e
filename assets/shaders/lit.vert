#version 300 es
// Plain lit and toon surfaces: one colour from the material ("_Color") times
// the vertex colour.
#include "mesh.glsl"
out vec3 v_WorldPos;
out vec3 v_Normal;
out vec2 v_UV;
out vec4 v_Color;

void main() {
  vec4 world = i_Model * vec4(a_Position, 1.0);
  v_WorldPos = world.xyz;
  v_Normal = WorldNormal(a_Normal);
  v_UV = a_UV;
  v_Color = a_Color;
  gl_Position = u_ViewProj * world;
}
