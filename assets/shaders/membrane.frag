#version 300 es
// Three toon tones: "_SColor" in the shade, "_Color" in the light, "_HColor"
// where the light hits square on, with a soft rim of the highlight tone.
// @cull off
precision highp float;
#include "common.glsl"
uniform vec4 _Color;
uniform vec4 _HColor;
uniform vec4 _SColor;
in vec3 v_WorldPos;
in vec3 v_Normal;
in vec2 v_UV;
out vec4 o_Color;
void main() {
  vec3 n = normalize(v_Normal);
  vec3 toEye = normalize(u_CameraPos - v_WorldPos);
  if (dot(n, toEye) < 0.0) n = -n;  // both sides of the sheet shade alike
  float ndl = dot(n, u_LightDir);
  vec3 color = mix(_SColor.rgb, _Color.rgb, ToonBand(ndl + 0.15, 0.10));
  color = mix(color, _HColor.rgb, ToonBand(ndl - 0.55, 0.10));
  color = mix(color, _HColor.rgb, Rim(n, toEye, 3.0) * 0.5);
  o_Color = vec4(Lit(color), _Color.a);
}
