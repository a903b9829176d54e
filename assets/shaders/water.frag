#version 300 es
// Translucent "_Color" with a brighter foam line ("_FoamColor", "_FoamWidth"
// in uv units) along the top edge and a few slow light bands below it.
// @blend alpha
// @zwrite off
// @cull off
precision highp float;
uniform float u_Time;
uniform vec4 _Color;
uniform vec4 _FoamColor;
uniform float _FoamWidth;
in vec3 v_WorldPos;
in vec2 v_UV;
in float v_Crest;
out vec4 o_Color;
void main() {
  float width = max(_FoamWidth, 0.001);
  float foam = smoothstep(1.0 - width, 1.0 - width * 0.4, v_UV.y);
  float bands = 0.5 + 0.5 * sin(v_WorldPos.x * 2.3 + v_WorldPos.y * 4.0 - u_Time * 1.3);
  vec3 color = _Color.rgb * (0.9 + 0.12 * bands * v_UV.y) + 0.06 * v_Crest * v_UV.y;
  color = mix(color, _FoamColor.rgb, foam * _FoamColor.a);
  float alpha = mix(_Color.a, max(_Color.a, 0.9), foam);
  o_Color = vec4(color, alpha);
}
