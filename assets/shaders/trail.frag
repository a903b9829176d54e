#version 300 es
// @blend alpha
// @zwrite off
// @cull off
precision highp float;
in vec4 v_Color;
out vec4 o_Color;
void main() { o_Color = v_Color; }
