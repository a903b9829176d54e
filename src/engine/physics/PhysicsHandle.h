#pragma once

#include <cstdint>

namespace engine {

namespace detail {
struct PhysicsWorldImpl;  // the world's internals (PhysicsWorldImpl.h)
}

/// A reference from a component to its entry in the PhysicsWorld. The
/// generation changes whenever the entry leaves the world, so a stale handle
/// (and any event still queued for it) is recognised instead of reaching a
/// recycled entry. Generation 0 means "not in the world".
struct PhysicsHandle {
  std::uint32_t index = 0;
  std::uint32_t generation = 0;
  [[nodiscard]] bool Valid() const { return generation != 0; }
  friend bool operator==(const PhysicsHandle&, const PhysicsHandle&) = default;
};

}  // namespace engine
