#version 300 es
// Course walls and obstacles: a soft two-band toon shade of "_Color", a light
// rim, and a darker band where the surface turns away ("_OutlineColor",
// strength "_Outline", 0..1) that draws the silhouette of rounded shapes.
precision highp float;
#include "common.glsl"
uniform vec4 _Color;
uniform vec4 _OutlineColor;
uniform float _Outline;
in vec3 v_WorldPos;
in vec3 v_Normal;
in vec2 v_UV;
in vec4 v_Color;
out vec4 o_Color;

void main() {
  vec3 n = normalize(v_Normal);
  vec3 toEye = normalize(u_CameraPos - v_WorldPos);
  vec4 base = _Color * v_Color;
  float band = ToonBand(dot(n, u_LightDir) - 0.1, 0.12);
  vec3 shade = base.rgb * (0.62 + 0.25 * u_Ambient);
  vec3 color = mix(shade, base.rgb, band);
  color += vec3(1.0) * Rim(n, toEye, 4.0) * 0.12;
  float edge = smoothstep(0.42, 0.18, dot(n, toEye)) * _Outline;
  color = mix(color, _OutlineColor.rgb, edge * _OutlineColor.a);
  o_Color = vec4(Lit(color), base.a);
}
