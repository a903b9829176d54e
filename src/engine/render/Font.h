#pragma once
// Fonts (TrueType through stb_truetype) and text layout.
//
// A Font holds the file's bytes and, built on first use, one signed-distance
// glyph atlas for the printable ASCII range plus a few symbols (× • – …), so
// one atlas serves every size on screen and in the scene, with clean edges and
// outlines at any scale. Layout runs on the CPU (headless runs measure text too).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/core/Result.h"

namespace engine {

/// Horizontal alignment of text lines within their box.
enum class TextAlign { Left, Center, Right };
/// Vertical alignment of the block of lines within its box.
enum class TextVAlign { Top, Middle, Bottom };

/// One glyph quad of laid-out text, in text units (1 = the font size), y up.
struct GlyphQuad {
  glm::vec2 min{0.0f}, max{0.0f};      ///< corners
  glm::vec2 uvMin{0.0f}, uvMax{0.0f};  ///< atlas coordinates (v down from the top)
};

struct TextLayout {
  std::vector<GlyphQuad> quads;
  glm::vec2 size{0.0f};  ///< width of the longest line, height of all lines (text units)
  int lineCount = 0;
};

/// Layout settings; the origin is the anchor point of the box given by the alignments.
struct TextStyle {
  TextAlign align = TextAlign::Center;
  TextVAlign valign = TextVAlign::Middle;
  float lineSpacing = 1.15f;  ///< line advance in text units
  float wrapWidth = 0.0f;     ///< wrap at spaces beyond this width (text units); 0 = no wrapping
};

class Font {
 public:
  /// Loads a .ttf or .otf file; the message names the file and the reason.
  [[nodiscard]] static Result<std::shared_ptr<const Font>> Load(const std::filesystem::path& file, std::string name);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  [[nodiscard]] const std::string& Name() const { return name_; }

  /// Lays out UTF-8 text ('\n' breaks lines). Characters outside the atlas show
  /// as '?'. Positions are relative to the anchor point chosen by `style`.
  [[nodiscard]] TextLayout Layout(std::string_view utf8, const TextStyle& style) const;

  /// The signed-distance atlas (one channel, 0.5 at the glyph edge), built on
  /// first use. Rows from the top.
  struct Atlas {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    /// Distance units per atlas pixel, for shaders that want exact outlines:
    /// 0.5 / kSdfSpread per pixel of the atlas.
    float spreadPixels = 0.0f;
    float pixelHeight = 0.0f;  ///< glyph size the atlas was rendered at
  };
  [[nodiscard]] const Atlas& GetAtlas() const;

 private:
  Font() = default;
  struct Glyph {
    float advance = 0;                   // text units
    glm::vec2 offset{0.0f}, size{0.0f};  // quad relative to the pen, text units, y up
    glm::vec2 uvMin{0.0f}, uvMax{0.0f};
    bool present = false;
  };
  void Build() const;
  [[nodiscard]] const Glyph& Find(std::uint32_t codepoint) const;

  std::string name_;
  std::vector<unsigned char> data_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  mutable bool built_ = false;
  mutable Atlas atlas_;
  mutable std::vector<std::pair<std::uint32_t, Glyph>> glyphs_;  // sorted by codepoint
  mutable float ascent_ = 0.8f, descent_ = -0.2f;
};
using FontRef = std::shared_ptr<const Font>;

}  // namespace engine
