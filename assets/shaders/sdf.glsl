// Signed-distance text: the atlas stores 0.5 at the glyph edge; u_SdfPerEm is
// how far the stored value moves over one em, so outlines are given in ems.
uniform sampler2D u_Texture;
uniform float u_SdfPerEm;

vec4 SdfText(vec2 uv, vec4 color, vec4 outline, float outlineWidth) {
  float d = texture(u_Texture, uv).r;
  float w = max(fwidth(d) * 0.75, 1e-4);
  float fill = smoothstep(0.5 - w, 0.5 + w, d);
  float edge = 0.5 - min(outlineWidth * u_SdfPerEm, 0.45);
  float ring = outlineWidth > 0.0 ? smoothstep(edge - w, edge + w, d) : 0.0;
  vec4 c = mix(vec4(outline.rgb, outline.a * ring), color, fill);
  return c;
}
