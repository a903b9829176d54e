#version 300 es
// Flow strips: "_MainTex" scrolled and tiled by its offset and scale
// ("_MainTex_ST"), tinted by "_Color", blended over the scene.
// @blend alpha
// @zwrite off
// @cull off
precision highp float;
uniform vec4 _Color;
uniform sampler2D _MainTex;
uniform vec4 _MainTex_ST;
in vec2 v_UV;
in vec4 v_Color;
out vec4 o_Color;
void main() { o_Color = texture(_MainTex, v_UV * _MainTex_ST.xy + _MainTex_ST.zw) * _Color * v_Color; }
