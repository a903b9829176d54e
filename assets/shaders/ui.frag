#version 300 es
// Rounded rectangles (an exact distance to the rounded box, anti-aliased over
// one pixel), optionally textured, outlined inside the edge and cut at the
// fill edge; or signed-distance text (mode 1).
precision highp float;
#include "sdf.glsl"
in vec2 v_UV;
in vec4 v_Color;
in vec2 v_Local;
in vec4 v_Shape;
in vec4 v_Extra;
in vec2 v_Params;
out vec4 o_Color;
void main() {
  if (v_Shape.w > 0.5) {
    o_Color = SdfText(v_UV, v_Color, v_Extra, v_Params.y);
    return;
  }
  float r = v_Shape.z;
  vec2 q = abs(v_Local) - (v_Shape.xy - vec2(r));
  float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
  float inside = clamp(0.5 - d, 0.0, 1.0);
  vec4 color = v_Color * texture(u_Texture, v_UV);
  if (v_Params.y > 0.0) color = mix(color, v_Extra, clamp(d + v_Params.y + 0.5, 0.0, 1.0) * v_Extra.a);
  float cut = clamp(v_Params.x - v_Local.x + 0.5, 0.0, 1.0);
  o_Color = vec4(color.rgb, color.a * inside * cut);
}
