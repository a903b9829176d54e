#version 300 es
// The elastic membrane (drawn from the skinned renderer's posed mesh).
#include "mesh.glsl"
out vec3 v_WorldPos;
out vec3 v_Normal;
out vec2 v_UV;
void main() {
  vec4 world = i_Model * vec4(a_Position, 1.0);
  v_WorldPos = world.xyz;
  v_Normal = WorldNormal(a_Normal);
  v_UV = a_UV;
  gl_Position = u_ViewProj * world;
}
