// The world's settings: gravity, the layer table, contact reuse and solver
// iterations, set from code or read strictly from a scene file's "physics"
// block.

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "engine/physics/BulletPose.h"
#include "engine/physics/PhysicsInternal.h"
#include "engine/physics/PhysicsWorldImpl.h"

namespace engine {

namespace detail {

void PhysicsWorldImpl::SetGravity(const glm::vec3& g) {
  // This copy is what Gravity() and Settings() read back; Bullet gets its own on the next line, so
  // the two must be set together.
  gravity = g;
  world.setGravity(ToBt(g));  // every body that uses gravity
  for (std::uint32_t slot : actors.Bodies())
    if (!actors[slot].kinematic) actors[slot].co->activate(true);
}

// Keeps the table symmetric by writing both halves: SetInteract(8, 9, false) clears bit 9 in layer
// 8's mask and bit 8 in layer 9's. With a == b both lines touch the same bit, which is harmless.
// The layers are not checked here; callers must pass 0..31, since larger values would index past
// the table and shift too far.
void PhysicsWorldImpl::SetInteract(int a, int b, bool on) {
  const auto ua = static_cast<std::size_t>(a), ub = static_cast<std::size_t>(b);
  if (on) {
    layerMasks[ua] |= 1u << ub;
    layerMasks[ub] |= 1u << ua;
  } else {
    layerMasks[ua] &= ~(1u << ub);
    layerMasks[ub] &= ~(1u << ua);
  }
  filtersDirty = true;
}

}  // namespace detail

namespace {

bool IsLayer(int layer) {
  return layer >= 0 && layer < kLayerCount;
}

// Returns the first problem found, with `where` put before the key's name in the message. Apply
// runs it before touching the world.
Status Validate(const PhysicsSettings& s, const std::string& where) {
  if (!detail::IsFinite(s.gravity))
    return Error{where + "gravity: expected finite numbers, got " + detail::Text(s.gravity)};
  if (s.solverIterations < 1 || s.solverIterations > 100)
    return Error{where + "solverIterations: expected 1..100, got " +
                 std::to_string(s.solverIterations)};
  // Pairs that pass become array indexes and shift counts in SetInteract, so both ends must be in
  // range. Duplicates and [a, a] are allowed: clearing a bit twice changes nothing.
  for (std::size_t i = 0; i < s.ignoredLayerPairs.size(); ++i) {
    const auto [a, b] = s.ignoredLayerPairs[i];
    if (!IsLayer(a) || !IsLayer(b))
      return Error{where + "ignoredLayerPairs[" + std::to_string(i) + "]: layers are 0..31, got [" +
                   std::to_string(a) + ", " + std::to_string(b) + "]"};
  }
  return {};
}

// ---- the keys of a "physics" block; `key` is its path ("physics.gravity")

Status ReadGravity(const Json& value, const std::string& key, glm::vec3& gravity) {
  bool ok = value.is_array() && value.size() == 3;
  // Once `ok` is false the loop ends, so a value that is not a list of three is never indexed.
  for (std::size_t i = 0; ok && i < 3; ++i)
    ok = value[i].is_number() && std::isfinite(value[i].get<double>());
  if (!ok)
    return Error{key + ": expected a list of 3 finite numbers, got " +
                 ReadContext::Describe(value)};
  gravity = glm::vec3(value[0].get<float>(), value[1].get<float>(), value[2].get<float>());
  // Checked again after narrowing: 1e39 is finite as a double but too large for a float. `gravity`
  // has been overwritten by then, so a caller must drop it on error, as ParseSettings does with
  // its local settings.
  if (!detail::IsFinite(gravity)) return Error{key + ": number out of range: " + value.dump()};
  return {};
}

// Strict about the type: 0, 1 and "true" are refused rather than converted.
Status ReadFlag(const Json& value, const std::string& key, bool& flag) {
  if (!value.is_boolean())
    return Error{key + ": expected true or false, got " + ReadContext::Describe(value)};
  flag = value.get<bool>();
  return {};
}

Status ReadIterations(const Json& value, const std::string& key, int& iterations) {
  // The range is tested at 64 bits before the value is narrowed to int, so 4294967297 is refused
  // instead of wrapping to 1. A number written as 10.0 is refused too, because JSON parsing stores
  // it as floating point.
  if (!value.is_number_integer() || value.get<std::int64_t>() < 1 ||
      value.get<std::int64_t>() > 100)
    return Error{key + ": expected a whole number 1..100, got " + ReadContext::Describe(value)};
  iterations = value.get<int>();
  return {};
}

// Appends to `pairs` without clearing it, so the caller supplies an empty list. On error the pairs
// read so far stay in it.
Status ReadLayerPairs(const Json& value, const std::string& key,
                      std::vector<std::pair<int, int>>& pairs) {
  if (!value.is_array())
    return Error{key + ": expected a list of [layer, layer] pairs, got " +
                 ReadContext::Describe(value)};
  auto isLayer = [](const Json& j) {
    return j.is_number_integer() && j.get<std::int64_t>() >= 0 &&
           j.get<std::int64_t>() < kLayerCount;
  };
  for (std::size_t i = 0; i < value.size(); ++i) {
    const Json& pair = value[i];
    // The order of the tests matters: the elements may be looked at only once the value is known
    // to be a list of exactly two.
    if (!pair.is_array() || pair.size() != 2 || !isLayer(pair[0]) || !isLayer(pair[1]))
      return Error{key + "[" + std::to_string(i) +
                   "]: expected [layer, layer] with layers 0..31, got " +
                   (pair.is_array() ? pair.dump() : ReadContext::Describe(pair))};
    pairs.emplace_back(pair[0].get<int>(), pair[1].get<int>());
  }
  return {};
}

}  // namespace

// ------------------------------------------------------------ from code

void PhysicsWorld::SetGravity(const glm::vec3& gravity) {
  // A NaN or infinity would spread from gravity into velocities and poses, so the previous gravity
  // is kept.
  if (!detail::IsFinite(gravity)) {
    GetLog().Error("PhysicsWorld: gravity must be finite, got " + detail::Text(gravity) +
                   "; ignored");
    return;
  }
  impl_->SetGravity(gravity);
}

glm::vec3 PhysicsWorld::Gravity() const {
  return impl_->gravity;
}

void PhysicsWorld::SetLayersInteract(int a, int b, bool interact) {
  if (!IsLayer(a) || !IsLayer(b)) {
    GetLog().Error("PhysicsWorld: layers are 0..31, got " + std::to_string(a) + " and " +
                   std::to_string(b) + "; ignored");
    return;
  }
  impl_->SetInteract(a, b, interact);
}

bool PhysicsWorld::LayersInteract(int a, int b) const {
  // Unlike the setter, the queries do not log a bad layer: it simply interacts with nothing, which
  // LayerMask expresses as 0.
  if (!IsLayer(a) || !IsLayer(b)) return false;
  // The shift binds tighter than &, so this moves bit b down to bit 0 and tests it. One half of
  // the table is enough because SetInteract writes both.
  return (impl_->layerMasks[static_cast<std::size_t>(a)] >> b & 1u) != 0;
}

std::uint32_t PhysicsWorld::LayerMask(int layer) const {
  if (!IsLayer(layer)) return 0;
  return impl_->layerMasks[static_cast<std::size_t>(layer)];
}

void PhysicsWorld::SetReuseCollisionCallbacks(bool reuse) {
  // Step passes this flag on when it delivers events, so a change applies from the next delivery.
  impl_->reuseContacts = reuse;
}

bool PhysicsWorld::ReuseCollisionCallbacks() const {
  return impl_->reuseContacts;
}

Status PhysicsWorld::Apply(const PhysicsSettings& settings) {
  // Everything is validated before the first assignment, so a refused call leaves the world as it
  // was.
  if (Status s = Validate(settings, "physics."); !s) return s;
  detail::PhysicsWorldImpl& w = *impl_;
  w.SetGravity(settings.gravity);
  w.reuseContacts = settings.reuseCollisionCallbacks;
  w.solverIterations = settings.solverIterations;
  w.world.getSolverInfo().m_numIterations = settings.solverIterations;
  const auto before = w.layerMasks;
  // Starting from all pairs interacting means that a pair missing from the new list interacts
  // again, whatever was set before.
  w.layerMasks.fill(~0u);
  for (const auto& [a, b] : settings.ignoredLayerPairs) w.SetInteract(a, b, false);
  w.filtersDirty = before != w.layerMasks;
  return {};
}

PhysicsSettings PhysicsWorld::Settings() const {
  PhysicsSettings s;
  s.gravity = impl_->gravity;
  s.reuseCollisionCallbacks = impl_->reuseContacts;
  s.solverIterations = impl_->solverIterations;
  // b starts at a, so each pair is listed once and a layer cut off from itself is included. A call
  // of SetLayersInteract(9, 8, false) comes back as (8, 9).
  for (int a = 0; a < kLayerCount; ++a)
    for (int b = a; b < kLayerCount; ++b)
      if (!LayersInteract(a, b)) s.ignoredLayerPairs.emplace_back(a, b);
  return s;
}

// ------------------------------------------------------------ from a scene file

Result<PhysicsSettings> PhysicsWorld::ParseSettings(const Json& block) {
  // Works on a local PhysicsSettings and touches no world. A key left out keeps its default, and
  // the first bad or unknown key ends the parse.
  if (!block.is_object())
    return Error{"physics: expected an object, got " + ReadContext::Describe(block)};
  PhysicsSettings s;
  for (const auto& [key, value] : block.items()) {
    const std::string path = "physics." + key;
    Status read;
    if (key == "gravity")
      read = ReadGravity(value, path, s.gravity);
    else if (key == "reuseCollisionCallbacks")
      read = ReadFlag(value, path, s.reuseCollisionCallbacks);
    else if (key == "solverIterations")
      read = ReadIterations(value, path, s.solverIterations);
    else if (key == "ignoredLayerPairs")
      read = ReadLayerPairs(value, path, s.ignoredLayerPairs);
    else
      read = Error{path +
                   ": unknown key (expected \"gravity\", \"reuseCollisionCallbacks\", "
                   "\"ignoredLayerPairs\" or \"solverIterations\")"};
    if (!read) return read.error();
  }
  return s;
}

Status PhysicsWorld::ApplySettings(Scene&, const Json& settings) {
  PhysicsSettings parsed;
  // Without a "physics" block `parsed` keeps its defaults and is still applied, so nothing carries
  // over from the settings in force before.
  if (auto it = settings.find("physics"); it != settings.end()) {
    Result<PhysicsSettings> r = ParseSettings(*it);
    // The prefix completes the key's path, as in "settings.physics.gravity: ...".
    if (!r) return Error{"settings." + r.error().message};
    parsed = std::move(r.value());
  }
  if (Status s = Apply(parsed); !s) return Error{"settings." + s.error().message};
  return {};
}

}  // namespace engine
