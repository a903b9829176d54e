/*
 * Loads a font file, renders a fixed set of characters into a distance-field atlas and lays out
 * UTF-8 text as textured quads. Load only reads and checks the file; the first GetAtlas or Layout
 * call runs Build, which fills the atlas, the metrics and the sorted glyph table that Find
 * searches. Layout then splits the text into lines, measures them and places one quad per visible
 * glyph. Positions are in units of the font size with y pointing up, so one layout serves any
 * size.
 */
#include "engine/render/Font.h"

#include <algorithm>
#include <cmath>

#include <stb_truetype.h>

#include "engine/core/DataFile.h"

namespace engine {

namespace {
// Atlas glyphs are rendered 48 px tall with 6 px of distance field around them:
// enough for crisp edges when magnified ~4x and for outlines of ~0.1 em.
constexpr float kAtlasPixelHeight = 48.0f;
constexpr int kPadding = 6;
constexpr int kAtlasSize = 1024;

// Printable ASCII plus the multiplication sign, bullet, en dash, ellipsis and degree sign. Text
// with other characters falls back to '?', so a new character must be added here to be drawn.
std::vector<std::uint32_t> AtlasCodepoints() {
  std::vector<std::uint32_t> cps;
  for (std::uint32_t c = 32; c < 127; ++c) cps.push_back(c);
  for (std::uint32_t c : {0xD7u, 0x2022u, 0x2013u, 0x2026u, 0xB0u}) cps.push_back(c);
  return cps;
}

/// Next code point of UTF-8 text; malformed bytes read as '?'.
std::uint32_t NextCodepoint(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  // The lead byte tells how many bytes follow: 0xC3 >> 5 is 6, so one. A stray continuation byte
  // matches no case and gives -1.
  int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
  if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
    ++i;
    return '?';
  }
  // The mask keeps the payload bits of the lead byte. For E2 80 93 it is 0x0F, leaving 2; adding
  // six bits from each following byte gives 0x2013, the en dash.
  std::uint32_t cp = extra == 0 ? c : c & (0x3Fu >> extra);
  for (int k = 1; k <= extra; ++k) {
    const unsigned char next = byte(i + static_cast<std::size_t>(k));
    if ((next & 0xC0) != 0x80) {
      // Skips only the lead byte, so a valid character right after a broken sequence is still
      // read.
      ++i;
      return '?';
    }
    cp = (cp << 6) | (next & 0x3Fu);
  }
  i += static_cast<std::size_t>(extra) + 1;
  return cp;
}
}  // namespace

struct Font::Impl {
  stbtt_fontinfo info{};
};

// Defined here because destroying impl_ needs the complete Impl type.
Font::~Font() = default;

Result<FontRef> Font::Load(const std::filesystem::path& file, std::string name) {
  Result<std::string> bytes = ReadDataFile(file, name);
  if (!bytes) return bytes.error();
  std::shared_ptr<Font> font(new Font());
  font->name_ = std::move(name);
  // stb_truetype keeps a pointer into these bytes and does not copy them, so data_ must stay
  // unchanged for as long as the font is used.
  font->data_.assign(bytes->begin(), bytes->end());
  font->impl_ = std::make_unique<Impl>();
  // Finding the offset reads a four-byte tag, so shorter files are rejected first.
  const int offset = font->data_.size() >= 4 ? stbtt_GetFontOffsetForIndex(font->data_.data(), 0) : -1;
  if (offset < 0 || stbtt_InitFont(&font->impl_->info, font->data_.data(), offset) == 0)
    return Error{font->name_ + ": not a TrueType or OpenType font"};
  return FontRef(font);
}

void Font::Build() const {
  if (built_) return;
  built_ = true;
  const stbtt_fontinfo& info = impl_->info;
  const float scale = stbtt_ScaleForPixelHeight(&info, kAtlasPixelHeight);
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
  // Text units: 1 = ascent - descent, the font size.
  const float em = static_cast<float>(ascent - descent);
  // The descent is negative below the baseline. An ascent of 1900 and a descent of -500 make em
  // 2400, ascent_ about 0.79 and descent_ about -0.21.
  ascent_ = static_cast<float>(ascent) / em;
  descent_ = static_cast<float>(descent) / em;

  atlas_.width = kAtlasSize;
  atlas_.height = kAtlasSize;
  atlas_.pixels.assign(static_cast<std::size_t>(kAtlasSize) * kAtlasSize, 0);
  atlas_.pixelHeight = kAtlasPixelHeight;
  atlas_.spreadPixels = static_cast<float>(kPadding);
  // The field is 128 on the outline and changes by 128 / 6, about 21.3, per pixel, so it reaches 0
  // just at the edge of the padding.
  const float pixelDistScale = 128.0f / static_cast<float>(kPadding);

  // Glyphs are packed left to right in rows as tall as their tallest glyph, with a free pixel
  // between them so that filtering does not pick up a neighbour.
  int penX = 1, penY = 1, rowHeight = 0;
  for (std::uint32_t cp : AtlasCodepoints()) {
    Glyph g;
    const int index = stbtt_FindGlyphIndex(&info, static_cast<int>(cp));
    int advance = 0, lsb = 0;
    stbtt_GetGlyphHMetrics(&info, index, &advance, &lsb);
    g.advance = static_cast<float>(advance) / em;
    // Index 0 is the font's missing glyph. A space counts as present regardless, so it is never
    // replaced by '?'.
    g.present = index != 0 || cp == ' ';
    int w = 0, h = 0, xoff = 0, yoff = 0;
    // The result is null for a glyph without an outline, such as a space, which then keeps its
    // advance but takes no room in the atlas.
    unsigned char* sdf = index != 0 ? stbtt_GetGlyphSDF(&info, scale, index, kPadding, 128, pixelDistScale, &w, &h, &xoff, &yoff) : nullptr;
    if (sdf != nullptr) {
      if (penX + w + 1 > kAtlasSize) {
        penX = 1;
        penY += rowHeight + 1;
        rowHeight = 0;
      }
      if (penY + h + 1 <= kAtlasSize) {
        for (int y = 0; y < h; ++y)
          std::copy_n(sdf + y * w, w, atlas_.pixels.begin() + (static_cast<std::ptrdiff_t>(penY + y) * kAtlasSize + penX));
        const float pxToUnits = 1.0f / (scale * em);
        // stb_truetype measures yoff downwards from the baseline to the top of the bitmap, so the
        // bottom edge is yoff + h, negated for y up. With yoff -40 and h 46 the bottom lies 6 px
        // below the baseline, or -6 / 48 = -0.125.
        g.offset = {static_cast<float>(xoff) * pxToUnits, -static_cast<float>(yoff + h) * pxToUnits};
        g.size = {static_cast<float>(w) * pxToUnits, static_cast<float>(h) * pxToUnits};
        g.uvMin = {static_cast<float>(penX) / kAtlasSize, static_cast<float>(penY) / kAtlasSize};
        g.uvMax = {static_cast<float>(penX + w) / kAtlasSize, static_cast<float>(penY + h) / kAtlasSize};
        penX += w + 1;
        rowHeight = std::max(rowHeight, h);
      }
      stbtt_FreeSDF(sdf, nullptr);
    }
    glyphs_.emplace_back(cp, g);
  }
  // Find uses a binary search, and the extra code points above were not added in ascending order.
  std::sort(glyphs_.begin(), glyphs_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

const Font::Atlas& Font::GetAtlas() const {
  Build();
  return atlas_;
}

// Build must have run before this, as it fills and sorts the table searched here.
const Font::Glyph& Font::Find(std::uint32_t codepoint) const {
  auto it = std::lower_bound(glyphs_.begin(), glyphs_.end(), codepoint,
                             [](const auto& entry, std::uint32_t cp) { return entry.first < cp; });
  if (it != glyphs_.end() && it->first == codepoint && it->second.present) return it->second;
  return Find('?');
}

TextLayout Font::Layout(std::string_view utf8, const TextStyle& style) const {
  Build();
  // Split into lines of code points, wrapping at spaces when asked.
  std::vector<std::vector<std::uint32_t>> lines(1);
  std::vector<float> widths(1, 0.0f);
  std::size_t lastSpace = std::string::npos;  // index in the current line
  for (std::size_t i = 0; i < utf8.size();) {
    const std::uint32_t cp = NextCodepoint(utf8, i);
    // Dropping carriage returns makes a CR LF pair count as one line break.
    if (cp == '\r') continue;
    if (cp == '\n') {
      lines.emplace_back();
      widths.push_back(0.0f);
      lastSpace = std::string::npos;
      continue;
    }
    const float advance = Find(cp).advance;
    auto& line = lines.back();
    // A word wider than wrapWidth with no space before it on its line stays whole and overflows. A
    // space never starts a wrap itself.
    if (style.wrapWidth > 0.0f && cp != ' ' && widths.back() + advance > style.wrapWidth && lastSpace != std::string::npos) {
      // The break replaces the space. If the 'w' of "one two" overflows, lastSpace is 3: the line
      // becomes "one", "t" moves to the new line and 'w' is appended to it below.
      std::vector<std::uint32_t> rest(line.begin() + static_cast<std::ptrdiff_t>(lastSpace) + 1, line.end());
      line.resize(lastSpace);
      lines.push_back(std::move(rest));
      widths.push_back(0.0f);
      lastSpace = std::string::npos;
    }
    if (cp == ' ') lastSpace = lines.back().size();
    lines.back().push_back(cp);
    float w = 0.0f;  // recompute: wrapping moved characters
    for (std::uint32_t c : lines.back()) w += Find(c).advance;
    widths.back() = w;
  }
  for (std::size_t l = 0; l < lines.size(); ++l) {  // trailing spaces do not count
    float w = 0.0f;
    std::size_t end = lines[l].size();
    while (end > 0 && lines[l][end - 1] == ' ') --end;
    for (std::size_t k = 0; k < end; ++k) w += Find(lines[l][k]).advance;
    widths[l] = w;
  }

  TextLayout out;
  out.lineCount = static_cast<int>(lines.size());
  const float lineAdvance = style.lineSpacing;
  // The first line is 1 high and each further one adds the spacing: three lines at 1.2 give 3.4.
  const float blockHeight = 1.0f + lineAdvance * static_cast<float>(lines.size() - 1);
  for (float w : widths) out.size.x = std::max(out.size.x, w);
  out.size.y = blockHeight;
  // Top of the block relative to the anchor.
  const float top = style.valign == TextVAlign::Top ? 0.0f : style.valign == TextVAlign::Middle ? blockHeight * 0.5f : blockHeight;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    // A line's top lies ascent_ above its baseline, so with top alignment the first baseline is at
    // -ascent_ and later ones go down from there.
    const float baseline = top - ascent_ - lineAdvance * static_cast<float>(l);
    float x = style.align == TextAlign::Left ? 0.0f : style.align == TextAlign::Center ? -widths[l] * 0.5f : -widths[l];
    // Zero means no previous character, so kerning never reaches across a line break.
    std::uint32_t previous = 0;
    for (std::uint32_t cp : lines[l]) {
      const Glyph& g = Find(cp);
      if (previous != 0) {
        const int kern = stbtt_GetCodepointKernAdvance(&impl_->info, static_cast<int>(previous), static_cast<int>(cp));
        int ascent = 0, descent = 0, gap = 0;
        stbtt_GetFontVMetrics(&impl_->info, &ascent, &descent, &gap);
        x += static_cast<float>(kern) / static_cast<float>(ascent - descent);
      }
      // Glyphs without an atlas image, such as spaces, add no quad and only move the pen.
      if (g.size.x > 0.0f) {
        GlyphQuad q;
        q.min = {x + g.offset.x, baseline + g.offset.y};
        q.max = q.min + g.size;
        q.uvMin = g.uvMin;
        q.uvMax = g.uvMax;
        out.quads.push_back(q);
      }
      x += g.advance;
      previous = cp;
    }
  }
  return out;
}

}  // namespace engine
