#version 300 es
// UI canvas quads in screen pixels (origin bottom left).
layout(location = 0) in vec2 a_Position;
layout(location = 1) in vec2 a_UV;
layout(location = 2) in vec4 a_Color;
layout(location = 3) in vec2 a_Local;
layout(location = 4) in vec4 a_Shape;
layout(location = 5) in vec4 a_Extra;
layout(location = 6) in vec2 a_Params;
uniform vec2 u_ScreenSize;
out vec2 v_UV;
out vec4 v_Color;
out vec2 v_Local;
out vec4 v_Shape;
out vec4 v_Extra;
out vec2 v_Params;
void main() {
  v_UV = a_UV;
  v_Color = a_Color;
  v_Local = a_Local;
  v_Shape = a_Shape;
  v_Extra = a_Extra;
  v_Params = a_Params;
  gl_Position = vec4(a_Position / u_ScreenSize * 2.0 - 1.0, 0.0, 1.0);
}
