#version 300 es
// Light rays: "_TintColor" times "_MainTex", added to what is behind (twice
// the tint, so a mid-grey tint is the texture's own brightness).
// @blend additive
// @zwrite off
// @cull off
precision highp float;
uniform vec4 _TintColor;
uniform sampler2D _MainTex;
uniform vec4 _MainTex_ST;
in vec2 v_UV;
in vec4 v_Color;
out vec4 o_Color;
void main() {
  vec4 t = texture(_MainTex, v_UV * _MainTex_ST.xy + _MainTex_ST.zw);
  o_Color = vec4(2.0 * _TintColor.rgb * t.rgb * v_Color.rgb, clamp(2.0 * _TintColor.a * t.a, 0.0, 1.0));
}
