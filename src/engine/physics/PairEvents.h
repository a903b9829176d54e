#pragma once
// Pairs and events (PairEvents.cpp): which pairs Bullet may consider, and
// after each step the pairs that touch or overlap, compared with the last
// step's to make trigger and contact events, delivered to the components of
// both objects. Private to this folder's .cpp files: it includes Bullet.

#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>

#include <cstdint>
#include <glm/vec3.hpp>
#include <vector>

#include "engine/physics/Actors.h"
#include "engine/physics/CollisionShape.h"

namespace engine::detail {

/// The broadphase rule on top of the layer table (Bullet's group and mask
/// test): the pairs that the layers allow but that can never matter.
struct PairFilter final : btOverlapFilterCallback {
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;
};

/// One touching or overlapping pair after a step. Slots in ascending order.
struct Pair {
  std::uint64_t key = 0;  ///< (low slot << 32) | high slot
  std::uint32_t genLow = 0;
  std::uint32_t genHigh = 0;
  const btPersistentManifold* manifold = nullptr;  ///< this step's
  CollisionShape* shapeLow = nullptr;   ///< set when the pair begins, kept while it lasts
  CollisionShape* shapeHigh = nullptr;
  bool trigger = false;
  bool lowIsBody0 = true;  ///< the low slot is the manifold's body 0
};

enum class EventKind : std::uint8_t { TriggerEnter, TriggerExit, ContactBegin, ContactEnd };

struct Event {
  EventKind kind = EventKind::TriggerEnter;
  std::uint32_t low = 0, genLow = 0, high = 0, genHigh = 0;
  CollisionShape* shapeLow = nullptr;
  CollisionShape* shapeHigh = nullptr;
  glm::vec3 point{0.0f};        ///< ContactBegin: the deepest point, midway between the surfaces
  glm::vec3 normalToLow{0.0f};  ///< ContactBegin: from the high object toward the low one
};

/// The pairs of the last two steps and the events between them. Steady
/// steps allocate nothing once the vectors have grown.
class PairEvents {
 public:
  /// Reads this step's pairs from the dispatcher's manifolds: a solid pair
  /// with any contact point, a trigger pair only with a penetrating one.
  /// A compound body meeting one object through several manifolds is one pair.
  void Collect(const btCollisionDispatcher& dispatcher, const ActorTable& actors);
  /// Compares this step's pairs with the last step's: new ones begin,
  /// missing ones end. A pair whose party has left the world (or restarted,
  /// with a new generation) ends silently.
  void Compare(const ActorTable& actors);
  /// Hands the events to every running component of both objects, exits and
  /// ends first, then enters and begins, each group in the order of the pair
  /// keys. Hooks may change the world: the actors are looked up again before
  /// every call. With `reuseContacts` every contact hook gets the same Contact.
  void Deliver(const ActorTable& actors, bool reuseContacts);

  /// After Collect: overlapping trigger pairs and touching solid pairs.
  [[nodiscard]] int TriggerPairs() const { return triggerPairs_; }
  [[nodiscard]] int ContactPairs() const { return contactPairs_; }

 private:
  void Began(Pair& p, const ActorTable& actors);
  void Ended(const Pair& p, const ActorTable& actors);
  void DeliverEvent(const Event& e, const ActorTable& actors, bool reuseContacts);

  std::vector<Pair> previous_, current_;
  std::vector<Event> exits_, enters_;
  // This step's Contact objects: hooks may keep pointers to them until the next step.
  std::vector<Contact> contacts_;
  Contact scratchContact_;  // the one reused Contact
  int triggerPairs_ = 0;
  int contactPairs_ = 0;
};

}  // namespace engine::detail
