#version 300 es
// The liquid: world-space vertices with their field normals and blended ball
// colours (the liquid pass's stream: position, normal, colour).
layout(location = 0) in vec3 a_Position;
layout(location = 1) in vec3 a_Normal;
layout(location = 2) in vec4 a_Color;

uniform mat4 u_ViewProj;

out vec3 v_WorldPos;
out vec3 v_Normal;
out vec4 v_Color;

void main() {
  v_WorldPos = a_Position;
  v_Normal = a_Normal;
  v_Color = a_Color;
  gl_Position = u_ViewProj * vec4(a_Position, 1.0);
}
