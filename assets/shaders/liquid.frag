#version 300 es
// A glossy liquid in the balls' own colours: the soft toon bands of the balls,
// a small bright highlight and a broad sheen, a thin darker rim (u_RimColor,
// its alpha the strength) so the stream reads on a light background, and
// slightly see-through where it is thin (u_ThinAlpha at the silhouette).
// Normals come from the field, so the surface shows no facets.
// @blend alpha
precision highp float;
#include "common.glsl"

uniform vec4 u_RimColor;
uniform float u_Gloss;
uniform float u_ThinAlpha;

in vec3 v_WorldPos;
in vec3 v_Normal;
in vec4 v_Color;
out vec4 o_Color;

void main() {
  vec3 toEye = normalize(u_CameraPos - v_WorldPos);
  // Where the field is flat its normal is zero: face the camera there.
  vec3 n = dot(v_Normal, v_Normal) > 1e-8 ? normalize(v_Normal) : toEye;
  float facing = clamp(dot(n, toEye), 0.0, 1.0);
  vec3 base = v_Color.rgb;

  float band = ToonBand(dot(n, u_LightDir) - 0.05, 0.3);
  vec3 color = mix(base * 0.74, base, band);
  vec3 h = normalize(u_LightDir + toEye);
  float nh = max(dot(n, h), 0.0);
  color += vec3(1.0) * (pow(nh, 90.0) * 0.9 + smoothstep(0.8, 0.98, nh) * 0.22) * u_Gloss;
  // Light caught inside the rim, then the rim itself, darker.
  color += mix(vec3(1.0), base, 0.5) * smoothstep(0.45, 0.2, facing) * 0.18;
  color = mix(color, u_RimColor.rgb * mix(vec3(1.0), base, 0.35), smoothstep(0.24, 0.06, facing) * u_RimColor.a);

  float alpha = mix(u_ThinAlpha, 1.0, smoothstep(0.1, 0.55, facing)) * v_Color.a;
  o_Color = vec4(Lit(color), alpha);
}
