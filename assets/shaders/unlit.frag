#version 300 es
precision highp float;
uniform vec4 _Color;
in vec2 v_UV;
in vec4 v_Color;
out vec4 o_Color;
void main() { o_Color = _Color * v_Color; }
