/*
 * Parses hex colours and evaluates gradients. The Gradient constructor sorts both key lists by
 * time, and Sample relies on that order when it scans for the neighbours of a time. Evaluate
 * samples colour and alpha separately, so the two lists may differ in length and times.
 */
#include "engine/core/Color.h"

#include <algorithm>
#include <charconv>

namespace engine {

std::optional<Color> Color::FromHex(std::string_view hex) {
  if (hex.empty() || hex.front() != '#' || (hex.size() != 7 && hex.size() != 9)) return {};
  float channels[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // Seven characters give i = 0 to 2 and leave alpha at 1; nine also reach i = 3.
  for (std::size_t i = 0; i * 2 + 1 < hex.size(); ++i) {
    const char* first = hex.data() + 1 + i * 2;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(first, first + 2, value, 16);
    // from_chars succeeds on a partial match, so without the end test "#1G0000" would read its
    // first pair as 1.
    if (ec != std::errc() || end != first + 2) return {};
    channels[i] = static_cast<float>(value) / 255.0f;
  }
  return Color(channels[0], channels[1], channels[2], channels[3]);
}

Gradient::Gradient(std::vector<ColorKey> colorKeys, std::vector<AlphaKey> alphaKeys)
    : colorKeys_(std::move(colorKeys)), alphaKeys_(std::move(alphaKeys)) {
  // Stable, so keys sharing a time keep their given order and form a hard step: at that time the
  // first still holds, just after it the blend starts from the last.
  std::stable_sort(colorKeys_.begin(), colorKeys_.end(),
                   [](const ColorKey& a, const ColorKey& b) { return a.time < b.time; });
  std::stable_sort(alphaKeys_.begin(), alphaKeys_.end(),
                   [](const AlphaKey& a, const AlphaKey& b) { return a.time < b.time; });
}

// Finds the pair of keys around t and the blend factor between them.
template <class Key, class Blend>
static void Sample(const std::vector<Key>& keys, float t, Blend&& blend) {
  // Needs at least one key, which Evaluate checks before calling.
  if (t <= keys.front().time) return blend(keys.front(), keys.front(), 0.0f);
  if (t >= keys.back().time) return blend(keys.back(), keys.back(), 0.0f);
  for (std::size_t i = 1; i < keys.size(); ++i) {
    const Key& hi = keys[i];
    if (t > hi.time) continue;
    const Key& lo = keys[i - 1];
    const float span = hi.time - lo.time;
    // With keys at 0.2 and 0.6, t = 0.3 gives 0.1 / 0.4 = 0.25.
    return blend(lo, hi, span > 0.0f ? (t - lo.time) / span : 1.0f);
  }
}

Color Gradient::Evaluate(float t) const {
  t = std::clamp(t, 0.0f, 1.0f);
  Color c;
  if (!colorKeys_.empty()) {
    Sample(colorKeys_, t, [&](const ColorKey& a, const ColorKey& b, float f) {
      c.r = a.r + (b.r - a.r) * f;
      c.g = a.g + (b.g - a.g) * f;
      c.b = a.b + (b.b - a.b) * f;
    });
  }
  if (!alphaKeys_.empty()) {
    Sample(alphaKeys_, t,
           [&](const AlphaKey& a, const AlphaKey& b, float f) { c.a = a.alpha + (b.alpha - a.alpha) * f; });
  }
  return c;
}

bool operator==(const Gradient& a, const Gradient& b) {
  auto sameColor = [](const Gradient::ColorKey& x, const Gradient::ColorKey& y) {
    return x.time == y.time && x.r == y.r && x.g == y.g && x.b == y.b;
  };
  auto sameAlpha = [](const Gradient::AlphaKey& x, const Gradient::AlphaKey& y) {
    return x.time == y.time && x.alpha == y.alpha;
  };
  // Passing both ends makes lists of different lengths unequal.
  return std::equal(a.colorKeys_.begin(), a.colorKeys_.end(), b.colorKeys_.begin(), b.colorKeys_.end(), sameColor) &&
         std::equal(a.alphaKeys_.begin(), a.alphaKeys_.end(), b.alphaKeys_.begin(), b.alphaKeys_.end(), sameAlpha);
}

}  // namespace engine
