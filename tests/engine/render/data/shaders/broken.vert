#version 300 es
#include "mesh.glsl"
void main() { gl_Position = u_ViewProj * (i_Model * vec4(a_Position, 1.0)); }
