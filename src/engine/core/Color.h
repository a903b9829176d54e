#pragma once
// Colours and colour gradients.

#include <optional>
#include <string_view>
#include <vector>

#include <glm/vec4.hpp>

namespace engine {

/// An RGBA colour with float channels, nominally in [0, 1] (not clamped, so
/// HDR tints and additive rays can exceed 1).
struct Color {
  float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;

  constexpr Color() = default;
  constexpr Color(float red, float green, float blue, float alpha = 1.0f)
      : r(red), g(green), b(blue), a(alpha) {}
  constexpr explicit Color(const glm::vec4& v) : r(v.x), g(v.y), b(v.z), a(v.w) {}
  [[nodiscard]] constexpr glm::vec4 ToVec4() const { return {r, g, b, a}; }

  /// Parses "#RRGGBB" or "#RRGGBBAA"; nothing for any other text.
  [[nodiscard]] static std::optional<Color> FromHex(std::string_view hex);

  friend constexpr bool operator==(const Color&, const Color&) = default;
};

/// Componentwise linear blend; t is not clamped.
[[nodiscard]] constexpr Color Lerp(const Color& a, const Color& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}

/// A colour gradient: colour keys and alpha keys, each at a time in [0, 1],
/// blended linearly between neighbouring keys. Before the first key the first
/// key's value holds, after the last key the last one's.
class Gradient {
 public:
  struct ColorKey {
    float time = 0.0f;
    float r = 1.0f, g = 1.0f, b = 1.0f;
  };
  struct AlphaKey {
    float time = 0.0f;
    float alpha = 1.0f;
  };

  Gradient() = default;
  /// Keys may come in any order; they are sorted by time.
  Gradient(std::vector<ColorKey> colorKeys, std::vector<AlphaKey> alphaKeys);

  /// The colour at `t`, clamped to [0, 1]. No keys: white, opaque.
  [[nodiscard]] Color Evaluate(float t) const;

  [[nodiscard]] const std::vector<ColorKey>& colorKeys() const { return colorKeys_; }
  [[nodiscard]] const std::vector<AlphaKey>& alphaKeys() const { return alphaKeys_; }

  friend bool operator==(const Gradient& a, const Gradient& b);

 private:
  std::vector<ColorKey> colorKeys_;
  std::vector<AlphaKey> alphaKeys_;
};

}  // namespace engine
