#version 300 es
// A scene's own shader: its folder is searched before the engine's.
#include "mesh.glsl"
void main() { gl_Position = u_ViewProj * (i_Model * vec4(a_Position, 1.0)); }
