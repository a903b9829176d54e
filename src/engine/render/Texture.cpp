/*
 * Produces RGBA8 textures from two sources: image files decoded through stb_image, and a fixed
 * table of patterns computed in code. A file is read whole, decoded and copied into a new Texture
 * on each call, with no caching here. A builtin is painted by Paint, which samples a function at
 * the pixel centres, and is then kept in a static map under a mutex, so later requests share one
 * object. Failures come back as an Error, not an exception.
 */
#include "engine/render/Texture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>

#include <stb_image.h>

#include "engine/core/DataFile.h"

namespace engine {

Result<TextureRef> LoadTexture(const std::filesystem::path& file, std::string name) {
  Result<std::string> bytes = ReadDataFile(file, name);  // at most kMaxDataFileBytes: its size fits an int
  if (!bytes) return bytes.error();
  int w = 0, h = 0, channels = 0;
  // The final 4 makes stb_image deliver four channels whatever the file holds, so the size
  // computed below is right for grey or RGB images too.
  stbi_uc* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes->data()), static_cast<int>(bytes->size()),
                                        &w, &h, &channels, 4);
  if (data == nullptr) return Error{name + ": not a readable image (" + std::string(stbi_failure_reason()) + ")"};
  auto texture = std::make_shared<Texture>();
  texture->name = std::move(name);
  texture->width = w;
  texture->height = h;
  // The factors are widened before multiplying so the byte count is not computed in int. The copy
  // must come before stbi_image_free.
  texture->pixels.assign(data, data + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  stbi_image_free(data);
  return TextureRef(texture);
}

namespace {

Texture Paint(int w, int h, const std::function<float(float u, float v, int channel)>& fn) {
  Texture t;
  t.width = w;
  t.height = h;
  t.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) {
        const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(w);
        // Rows run from the top but v grows upwards: with h = 4, row 0 samples v = 0.875 and row 3
        // samples 0.125.
        const float v = 1.0f - (static_cast<float>(y) + 0.5f) / static_cast<float>(h);
        const float value = std::clamp(fn(u, v, c), 0.0f, 1.0f);
        t.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4 +
                 static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(std::lround(value * 255.0f));
      }
  return t;
}

// Smoothstep from 0 at edge0 to 1 at edge1; the edges must differ because their difference is the
// divisor.
float Smooth(float edge0, float edge1, float x) {
  const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

}  // namespace

Result<TextureRef> BuiltinTexture(std::string_view text) {
  struct Entry {
    const char* name;
    Texture (*make)();
  };
  static const Entry kEntries[] = {
      {"builtin:white", [] { return Paint(4, 4, [](float, float, int) { return 1.0f; }); }},
      {"builtin:chevrons",
       [] {
         // White arrows (">") on a light translucent band: reads as a flow to +u.
         return Paint(64, 64, [](float u, float v, int c) {
           // d is the distance in u from the arrow's centre line, which lies at u = 0.7 for v =
           // 0.5 and falls back to u = 0.3 at v = 0 and 1.
           const float d = std::abs(u - 0.5f - (0.5f - std::abs(v - 0.5f)) * 0.8f + 0.2f);
           const float arrow = 1.0f - Smooth(0.09f, 0.13f, d);
           if (c < 3) return 1.0f;
           return 0.25f + 0.75f * arrow;
         });
       }},
      {"builtin:stripes",
       [] {
         return Paint(32, 32, [](float u, float, int c) {
           // Two periods across u: alpha is 1 around u = 0, 0.5 and 1, so the bands join when the
           // texture wraps, and 0.35 around 0.25 and 0.75.
           return c < 3 ? 1.0f : 0.35f + 0.65f * Smooth(0.45f, 0.55f, std::abs(std::fmod(u * 2.0f, 1.0f) - 0.5f) * 2.0f);
         });
       }},
      {"builtin:ray",
       [] {
         return Paint(32, 64, [](float u, float v, int c) {
           const float across = 1.0f - Smooth(0.0f, 0.5f, std::abs(u - 0.5f));
           const float along = Smooth(0.0f, 0.25f, v) * (1.0f - Smooth(0.6f, 1.0f, v));
           return c < 3 ? across * along : 1.0f;
         });
       }},
      {"builtin:checker",
       [] {
         return Paint(8, 8, [](float u, float v, int c) {
           // One texel per cell: the top-left texel gives 0 + 7, odd, so 1.0; its right neighbour
           // gives 1 + 7, even, so 0.6.
           const bool odd = (static_cast<int>(u * 8) + static_cast<int>(v * 8)) % 2 == 1;
           return c < 3 ? (odd ? 1.0f : 0.6f) : 1.0f;
         });
       }},
  };
  // Builtins are constants built on first use and shared, like the builtin meshes.
  static std::mutex mutex;
  static std::map<std::string, TextureRef, std::less<>> made;
  // Held while painting as well, so two threads asking for the same name cannot build it twice.
  std::lock_guard lock(mutex);
  if (auto it = made.find(text); it != made.end()) return it->second;
  std::string known;
  for (const Entry& e : kEntries) {
    if (text == e.name) {
      auto texture = std::make_shared<Texture>(e.make());
      texture->name = e.name;
      return made[e.name] = texture;
    }
    if (!known.empty()) known += ", ";
    known += e.name;
  }
  return Error{"unknown builtin texture \"" + std::string(text) + "\" (known: " + known + ")"};
}

}  // namespace engine
