#version 300 es
// A calm vertical gradient, light at the top, with a little smoothing so it reads soft.
precision highp float;
uniform vec4 u_Top;
uniform vec4 u_Bottom;
in float v_Height;
out vec4 o_Color;
void main() { o_Color = vec4(mix(u_Bottom.rgb, u_Top.rgb, smoothstep(0.0, 1.0, v_Height)), 1.0); }
