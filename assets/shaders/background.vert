#version 300 es
// The background: one triangle covering the screen.
layout(location = 0) in vec2 a_Position;
out float v_Height;
void main() {
  v_Height = a_Position.y * 0.5 + 0.5;
  gl_Position = vec4(a_Position, 1.0, 1.0);
}
