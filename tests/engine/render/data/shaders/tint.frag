#version 300 es
precision highp float;
uniform vec4 _Color;
out vec4 o_Color;
void main() { o_Color = vec4(_Color.rgb * 0.5, 1.0); }
