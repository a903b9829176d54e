#version 300 es
// Soft toon balls. "_Color" is the body colour, "_SpecColor" the opposite end
// of the ball's gradient, used as a cool tint in the shade, and "_Blend" the
// gravity position (1 floating and light: soft bands and a glow; 0 heavy:
// firmer bands, deeper shade).
precision highp float;
#include "common.glsl"

in vec3 v_WorldPos;
in vec3 v_Normal;
in vec4 v_Color;
in vec4 v_SpecColor;
in float v_Blend;
out vec4 o_Color;

void main() {
  vec3 n = normalize(v_Normal);
  vec3 toEye = normalize(u_CameraPos - v_WorldPos);
  float ndl = dot(n, u_LightDir);
  float band = ToonBand(ndl - 0.05, mix(0.14, 0.32, v_Blend));
  vec3 base = v_Color.rgb;
  vec3 shade = mix(base * mix(0.64, 0.76, v_Blend), v_SpecColor.rgb * 0.6, 0.2);
  vec3 color = mix(shade, base, band);
  // A soft, wide highlight instead of a hard specular spot.
  vec3 h = normalize(u_LightDir + toEye);
  color += vec3(1.0) * smoothstep(0.86, 0.97, dot(n, h)) * mix(0.18, 0.32, v_Blend);
  color += mix(vec3(1.0), base, 0.4) * Rim(n, toEye, 3.0) * mix(0.15, 0.35, v_Blend);
  o_Color = vec4(Lit(color), v_Color.a);
}
