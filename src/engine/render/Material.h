#pragma once
// Materials (a shader plus named properties) and override blocks (per-renderer
// values applied on top of a material).
//
// Property names are the shaders' uniform names: "_Color", "_Blend",
// "_SpecColor", "_HColor", "_SColor", "_TintColor", "_MainTex" and so on.
// Colours and vectors are vec4, floats are a vec4 with the value in x.
// A texture property "_MainTex" also has a scale and an offset, given to the
// shader as the vec4 "_MainTex_ST" (scale in xy, offset in zw).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "engine/core/Color.h"
#include "engine/render/Texture.h"

namespace engine {

/// A texture bound to a material property, with its tiling.
struct TextureSlot {
  TextureRef texture;
  glm::vec2 scale{1.0f};
  glm::vec2 offset{0.0f};
  friend bool operator==(const TextureSlot&, const TextureSlot&) = default;
};

class Material {
 public:
  Material() = default;
  explicit Material(std::string shader) : shader_(std::move(shader)) {}

  /// The shader's name: a builtin ("ball", "membrane", "additive", "scroll",
  /// "lit", "toon", "unlit", "transparent", "water") or shaders/NAME.vert + .frag
  /// under the asset root.
  [[nodiscard]] const std::string& Shader() const { return shader_; }
  void SetShader(std::string shader);

  void SetColor(std::string_view name, const Color& c) { SetVector(name, c.ToVec4()); }
  void SetFloat(std::string_view name, float v) { SetVector(name, {v, 0.0f, 0.0f, 0.0f}); }
  void SetVector(std::string_view name, const glm::vec4& v);
  /// The value of `name`, or `fallback` when the material does not have it.
  [[nodiscard]] Color GetColor(std::string_view name, Color fallback = {}) const;
  [[nodiscard]] float GetFloat(std::string_view name, float fallback = 0.0f) const;
  [[nodiscard]] const glm::vec4* FindValue(std::string_view name) const;
  [[nodiscard]] bool HasProperty(std::string_view name) const;

  void SetTexture(std::string_view name, TextureRef texture);
  /// Tiling of a texture property; creates the slot (with no texture: white) if needed.
  void SetTextureScale(std::string_view name, glm::vec2 scale);
  void SetTextureOffset(std::string_view name, glm::vec2 offset);
  [[nodiscard]] glm::vec2 GetTextureScale(std::string_view name) const;
  [[nodiscard]] glm::vec2 GetTextureOffset(std::string_view name) const;
  [[nodiscard]] const TextureSlot* FindTexture(std::string_view name) const;

  [[nodiscard]] const std::map<std::string, glm::vec4, std::less<>>& Values() const { return values_; }
  [[nodiscard]] const std::map<std::string, TextureSlot, std::less<>>& Textures() const { return textures_; }

  /// A hash of shader and properties, cached until the next change; equal
  /// materials batch together even when they are different objects.
  [[nodiscard]] std::uint64_t Hash() const;
  friend bool operator==(const Material& a, const Material& b) {
    return a.shader_ == b.shader_ && a.values_ == b.values_ && a.textures_ == b.textures_;
  }

 private:
  std::string shader_ = "lit";
  std::map<std::string, glm::vec4, std::less<>> values_;
  std::map<std::string, TextureSlot, std::less<>> textures_;
  mutable std::uint64_t hash_ = 0;
  mutable bool hashValid_ = false;
};

/// Shared materials are read-only; a renderer's own instance (GetMaterial) is
/// the one to change.
using MaterialRef = std::shared_ptr<const Material>;

/// Per-renderer values that replace the material's values of the same name,
/// without touching the material. A renderer keeps a copy of the block it is
/// given, so one block object can be filled and applied to many renderers in turn.
class OverrideBlock {
 public:
  void SetColor(std::string_view name, const Color& c) { SetVector(name, c.ToVec4()); }
  void SetFloat(std::string_view name, float v) { SetVector(name, {v, 0.0f, 0.0f, 0.0f}); }
  void SetVector(std::string_view name, const glm::vec4& v);
  [[nodiscard]] const glm::vec4* Find(std::string_view name) const;
  [[nodiscard]] Color GetColor(std::string_view name, Color fallback = {}) const;
  [[nodiscard]] float GetFloat(std::string_view name, float fallback = 0.0f) const;
  [[nodiscard]] bool Empty() const { return entries_.empty(); }
  void Clear() { entries_.clear(); }

  struct Entry {
    std::string name;
    glm::vec4 value{0.0f};
    friend bool operator==(const Entry&, const Entry&) = default;
  };
  [[nodiscard]] const std::vector<Entry>& Entries() const { return entries_; }
  friend bool operator==(const OverrideBlock&, const OverrideBlock&) = default;

 private:
  std::vector<Entry> entries_;
};

}  // namespace engine
