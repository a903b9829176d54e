#version 300 es
// Lambert diffuse with ambient: "_Color".
precision highp float;
#include "common.glsl"
uniform vec4 _Color;
in vec3 v_WorldPos;
in vec3 v_Normal;
in vec2 v_UV;
in vec4 v_Color;
out vec4 o_Color;

void main() {
  vec3 n = normalize(v_Normal);
  vec4 base = _Color * v_Color;
  vec3 light = u_Ambient + u_LightColor * max(dot(n, u_LightDir), 0.0);
  o_Color = vec4(base.rgb * light, base.a);
}
