#version 300 es
// @blend alpha
// @zwrite off
// @cull off
precision highp float;
#include "sdf.glsl"
in vec2 v_UV;
in vec4 v_Color;
in vec4 v_Outline;
in float v_OutlineWidth;
out vec4 o_Color;
void main() {
  vec4 c = SdfText(v_UV, v_Color, v_Outline, v_OutlineWidth);
  if (c.a < 0.01) discard;
  o_Color = c;
}
