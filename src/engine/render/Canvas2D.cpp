/*
 * Collects 2D rectangles and text as one flat vertex list plus commands, each naming a texture or
 * font and a run of vertices. Rect and Text compute the four corners of a quad and pass them to
 * Push, which extends the last command or opens a new one, so commands keep the order of the
 * calls. Commands hold raw pointers; the references kept beside them last until Reset. The pixel
 * lookup of Image also lives here.
 */
#include "engine/render/Renderer.h"

#include <algorithm>

namespace engine {

void Canvas2D::Reset(glm::vec2 size) {
  size_ = size;
  vertices_.clear();
  commands_.clear();
  textures_.clear();
  fonts_.clear();
}

void Canvas2D::Push(const void* texture, bool font, const Vertex (&quad)[4]) {
  // Only the last command can grow: quads with textures A, B, A give three commands, since merging
  // both A runs would change what covers B.
  if (commands_.empty() || commands_.back().texture != texture || commands_.back().font != font)
    commands_.push_back({texture, font, static_cast<std::uint32_t>(vertices_.size()), 0});
  // Two triangles per quad, as a plain list.
  for (int i : {0, 1, 2, 0, 2, 3}) vertices_.push_back(quad[i]);
  commands_.back().count += 6;
}

void Canvas2D::Rect(glm::vec2 min, glm::vec2 max, const RectStyle& style) {
  if (max.x <= min.x || max.y <= min.y || style.fill <= 0.0f) return;
  const glm::vec2 half = (max - min) * 0.5f;
  // A corner cannot exceed half the shorter side: a 100 by 20 rectangle with radius 30 gets 10.
  const float radius = std::clamp(style.radius, 0.0f, std::min(half.x, half.y));
  // The fill cut, in pixels from the centre; the quad still covers the whole
  // rectangle so the rounded shape is not squeezed.
  const float fillEdge = -half.x + 2.0f * half.x * std::clamp(style.fill, 0.0f, 1.0f);
  const glm::vec2 corners[4] = {{min.x, min.y}, {max.x, min.y}, {max.x, max.y}, {min.x, max.y}};
  const glm::vec2 uvs[4] = {{style.uvMin.x, style.uvMax.y}, {style.uvMax.x, style.uvMax.y},
                            {style.uvMax.x, style.uvMin.y}, {style.uvMin.x, style.uvMin.y}};
  Vertex quad[4];
  for (int i = 0; i < 4; ++i) {
    quad[i].position = corners[i];
    quad[i].uv = uvs[i];
    quad[i].color = style.color.ToVec4();
    quad[i].local = corners[i] - (min + half);
    quad[i].shape = {half.x, half.y, radius, 0.0f};
    quad[i].extra = style.outlineColor.ToVec4();
    // At a width of 200 and a fill of 0.25, fillEdge is -100 + 200 * 0.25 = -50.
    quad[i].params = {fillEdge, style.outlineWidth};
  }
  if (style.texture) textures_.push_back(style.texture);
  Push(style.texture.get(), false, quad);
}

void Canvas2D::Text(const FontRef& font, const TextLayout& layout, glm::vec2 origin, float size, const Color& color,
                    const Color& outlineColor, float outlineWidth) {
  if (!font || layout.quads.empty()) return;
  fonts_.push_back(font);
  for (const GlyphQuad& g : layout.quads) {
    // Layout units are multiples of the font size, so at size 24 a glyph edge at 0.5 lands 12 from
    // the origin.
    const glm::vec2 lo = origin + g.min * size, hi = origin + g.max * size;
    const glm::vec2 corners[4] = {{lo.x, lo.y}, {hi.x, lo.y}, {hi.x, hi.y}, {lo.x, hi.y}};
    // Atlas rows run from the top: the quad's bottom samples uvMax.y.
    const glm::vec2 uvs[4] = {{g.uvMin.x, g.uvMax.y}, {g.uvMax.x, g.uvMax.y}, {g.uvMax.x, g.uvMin.y}, {g.uvMin.x, g.uvMin.y}};
    Vertex quad[4];
    for (int i = 0; i < 4; ++i) {
      quad[i].position = corners[i];
      quad[i].uv = uvs[i];
      quad[i].color = color.ToVec4();
      quad[i].local = glm::vec2(0.0f);
      quad[i].shape = {size, 0.0f, 0.0f, 1.0f};
      quad[i].extra = outlineColor.ToVec4();
      quad[i].params = {0.0f, outlineWidth};
    }
    Push(font.get(), true, quad);
  }
}

glm::ivec4 Image::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return glm::ivec4(0);
  // Four bytes per pixel, row by row: (2, 1) in an image 10 wide starts at 48. Widening before the
  // multiplication keeps large images from overflowing int.
  const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

}  // namespace engine
