/*
 * Keeps a material's values and texture slots in maps sorted by name and an override block's
 * values in a flat list, and looks them up by name. Each Material setter here clears hashValid_,
 * so the next Hash() walks shader, values and textures again and caches the result. Getters return
 * the caller's fallback, or scale 1 and offset 0, when the name is absent.
 */
#include "engine/render/Material.h"

#include <cstring>

namespace engine {

namespace {
// Takes the running hash and returns the new one, so calls chain: pieces fed in turn hash like one
// long byte string.
std::uint64_t Mix(std::uint64_t h, const void* data, std::size_t size) {
  // FNV-1a, 64 bit.
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    h ^= bytes[i];
    h *= 1099511628211ull;
  }
  return h;
}
}  // namespace

void Material::SetShader(std::string shader) {
  shader_ = std::move(shader);
  hashValid_ = false;
}

void Material::SetVector(std::string_view name, const glm::vec4& v) {
  // The map's std::less<> compares the string_view directly; a std::string is built only for a new
  // name.
  auto it = values_.find(name);
  if (it == values_.end()) values_.emplace(std::string(name), v);
  else it->second = v;
  hashValid_ = false;
}

// The pointer leads into a map node, so adding other names later leaves it valid.
const glm::vec4* Material::FindValue(std::string_view name) const {
  auto it = values_.find(name);
  return it != values_.end() ? &it->second : nullptr;
}

Color Material::GetColor(std::string_view name, Color fallback) const {
  const glm::vec4* v = FindValue(name);
  return v ? Color(*v) : fallback;
}

float Material::GetFloat(std::string_view name, float fallback) const {
  const glm::vec4* v = FindValue(name);
  return v ? v->x : fallback;
}

bool Material::HasProperty(std::string_view name) const {
  return values_.find(name) != values_.end() || textures_.find(name) != textures_.end();
}

void Material::SetTexture(std::string_view name, TextureRef texture) {
  auto it = textures_.find(name);
  if (it == textures_.end()) it = textures_.emplace(std::string(name), TextureSlot{}).first;
  it->second.texture = std::move(texture);
  hashValid_ = false;
}

void Material::SetTextureScale(std::string_view name, glm::vec2 scale) {
  auto it = textures_.find(name);
  if (it == textures_.end()) it = textures_.emplace(std::string(name), TextureSlot{}).first;
  it->second.scale = scale;
  hashValid_ = false;
}

void Material::SetTextureOffset(std::string_view name, glm::vec2 offset) {
  auto it = textures_.find(name);
  if (it == textures_.end()) it = textures_.emplace(std::string(name), TextureSlot{}).first;
  it->second.offset = offset;
  hashValid_ = false;
}

glm::vec2 Material::GetTextureScale(std::string_view name) const {
  const TextureSlot* slot = FindTexture(name);
  return slot ? slot->scale : glm::vec2(1.0f);
}

glm::vec2 Material::GetTextureOffset(std::string_view name) const {
  const TextureSlot* slot = FindTexture(name);
  return slot ? slot->offset : glm::vec2(0.0f);
}

const TextureSlot* Material::FindTexture(std::string_view name) const {
  auto it = textures_.find(name);
  return it != textures_.end() ? &it->second : nullptr;
}

std::uint64_t Material::Hash() const {
  if (hashValid_) return hash_;
  std::uint64_t h = 1469598103934665603ull;
  h = Mix(h, shader_.data(), shader_.size());
  // The map iterates in name order, so the order in which properties were set does not affect the
  // hash.
  for (const auto& [name, value] : values_) {
    h = Mix(h, name.data(), name.size());
    h = Mix(h, &value, sizeof value);
  }
  for (const auto& [name, slot] : textures_) {
    h = Mix(h, name.data(), name.size());
    // The texture counts by address, not by its pixels.
    const void* texture = slot.texture.get();
    h = Mix(h, &texture, sizeof texture);
    h = Mix(h, &slot.scale, sizeof slot.scale);
    h = Mix(h, &slot.offset, sizeof slot.offset);
  }
  hash_ = h;
  hashValid_ = true;
  return h;
}

void OverrideBlock::SetVector(std::string_view name, const glm::vec4& v) {
  // Overwriting in place keeps one entry per name. operator== compares entries in order, so the
  // same values first set in another order make an unequal block.
  for (Entry& e : entries_)
    if (e.name == name) {
      e.value = v;
      return;
    }
  entries_.push_back({std::string(name), v});
}

// The pointer leads into the vector: adding a new name or calling Clear() may invalidate it.
const glm::vec4* OverrideBlock::Find(std::string_view name) const {
  for (const Entry& e : entries_)
    if (e.name == name) return &e.value;
  return nullptr;
}

Color OverrideBlock::GetColor(std::string_view name, Color fallback) const {
  const glm::vec4* v = Find(name);
  return v ? Color(*v) : fallback;
}

float OverrideBlock::GetFloat(std::string_view name, float fallback) const {
  const glm::vec4* v = Find(name);
  return v ? v->x : fallback;
}

}  // namespace engine
