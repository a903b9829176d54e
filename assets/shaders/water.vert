#version 300 es
// Water: a strip whose top edge (uv.y = 1) can ripple on its own
// ("_WaveAmplitude" metres, "_WaveLength" metres, "_WaveSpeed" radians per
// second; amplitude 0 leaves the mesh as the CPU animated it). The strip's
// height axis is its local z, as for the game's surface strips.
#include "mesh.glsl"
uniform float u_Time;
uniform float _WaveAmplitude;
uniform float _WaveLength;
uniform float _WaveSpeed;
out vec3 v_WorldPos;
out vec2 v_UV;
out float v_Crest;
void main() {
  vec3 p = a_Position;
  float phase = p.x / max(_WaveLength, 0.05) + u_Time * _WaveSpeed;
  float crest = sin(phase);
  p.z += _WaveAmplitude * crest * step(0.5, a_UV.y);
  vec4 world = i_Model * vec4(p, 1.0);
  v_WorldPos = world.xyz;
  v_UV = a_UV;
  v_Crest = crest;
  gl_Position = u_ViewProj * world;
}
