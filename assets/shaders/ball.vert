#version 300 es
// Balls: colours per instance, so hundreds of balls with their own override
// blocks stay one instanced draw.
#include "mesh.glsl"
layout(location = 8) in vec4 inst_Color;
layout(location = 9) in vec4 inst_Blend;
layout(location = 10) in vec4 inst_SpecColor;

out vec3 v_WorldPos;
out vec3 v_Normal;
out vec4 v_Color;
out vec4 v_SpecColor;
out float v_Blend;

void main() {
  vec4 world = i_Model * vec4(a_Position, 1.0);
  v_WorldPos = world.xyz;
  v_Normal = WorldNormal(a_Normal);
  v_Color = inst_Color * a_Color;
  v_SpecColor = inst_SpecColor;
  v_Blend = clamp(inst_Blend.x, 0.0, 1.0);
  gl_Position = u_ViewProj * world;
}
