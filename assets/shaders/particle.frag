#version 300 es
// A soft round puff.
// @blend alpha
// @zwrite off
// @cull off
precision highp float;
in vec2 v_UV;
in vec4 v_Color;
out vec4 o_Color;
void main() {
  float d = length(v_UV - 0.5) * 2.0;
  float a = 1.0 - smoothstep(0.55, 1.0, d);
  o_Color = vec4(v_Color.rgb, v_Color.a * a);
}
