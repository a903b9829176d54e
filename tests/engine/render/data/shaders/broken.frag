#version 300 es
precision highp float;
out vec4 o_Color;
void main() { o_Color = vec4(undefinedThing, 1.0); }
