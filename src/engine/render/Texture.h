#pragma once
// Textures: RGBA8 images on the CPU, uploaded by the renderer on first use.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Result.h"

namespace engine {

/// An immutable RGBA image, 8 bits per channel, rows from the top.
struct Texture {
  std::string name;  ///< the asset text ("textures/flow.png", "builtin:white")
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  ///< width * height * 4 bytes
  bool repeat = true;                ///< wrap (true) or clamp to the edge
  bool smooth = true;                ///< linear filtering with mipmaps, else nearest
};
using TextureRef = std::shared_ptr<const Texture>;

/// Loads a PNG, JPEG, BMP or TGA file; the message names the file and the reason.
[[nodiscard]] Result<TextureRef> LoadTexture(const std::filesystem::path& file, std::string name);

/// Builtin textures by asset text: "builtin:white", "builtin:chevrons" (arrows
/// pointing to +u, for flow strips), "builtin:stripes", "builtin:ray" (a soft
/// vertical beam), "builtin:checker". One shared object per name.
[[nodiscard]] Result<TextureRef> BuiltinTexture(std::string_view text);

}  // namespace engine
