// Pairs and events: the broadphase rule, this step's pairs from Bullet's
// manifolds, the events between two steps' pairs, and their delivery.

#include "engine/physics/PairEvents.h"

#include <algorithm>

#include "engine/physics/BulletPose.h"

namespace engine::detail {

bool PairFilter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
  if ((p0->m_collisionFilterGroup & p1->m_collisionFilterMask) == 0 ||
      (p1->m_collisionFilterGroup & p0->m_collisionFilterMask) == 0)
    return false;
  const auto* a = static_cast<const btCollisionObject*>(p0->m_clientObject);
  const auto* b = static_cast<const btCollisionObject*>(p1->m_clientObject);
  // A body never meets its own trigger shapes.
  if (a->getUserPointer() == b->getUserPointer()) return false;
  if (a->isStaticOrKinematicObject() && b->isStaticOrKinematicObject()) {
    // Nothing moves the two of them apart or together on its own: only a
    // trigger carried by a kinematic body still wants to know.
    if (a->isStaticObject() && b->isStaticObject()) return false;
    return !a->hasContactResponse() || !b->hasContactResponse();
  }
  return true;
}

namespace {

std::uint32_t LowSlot(std::uint64_t key) {
  return static_cast<std::uint32_t>(key >> 32);
}
std::uint32_t HighSlot(std::uint64_t key) {
  return static_cast<std::uint32_t>(key);
}

// Overlap means real penetration; points within the contact margin but
// apart do not count for triggers.
bool Penetrates(const btPersistentManifold& m) {
  for (int p = 0; p < m.getNumContacts(); ++p)
    if (m.getContactPoint(p).getDistance() < 0.0f) return true;
  return false;
}

const btManifoldPoint& DeepestPoint(const btPersistentManifold& m) {
  int deepest = 0;
  for (int i = 1; i < m.getNumContacts(); ++i)
    if (m.getContactPoint(i).getDistance() < m.getContactPoint(deepest).getDistance())
      deepest = i;
  return m.getContactPoint(deepest);
}

// The event of a pair: both parties with their generations and shapes.
Event EventOf(const Pair& p, EventKind kind) {
  Event e;
  e.kind = kind;
  e.low = LowSlot(p.key);
  e.genLow = p.genLow;
  e.high = HighSlot(p.key);
  e.genHigh = p.genHigh;
  e.shapeLow = p.shapeLow;
  e.shapeHigh = p.shapeHigh;
  return e;
}

// An event reaches a component only while both parties are in the world and
// neither object has been destroyed (destruction itself waits for the end of
// the frame).
bool StillPaired(const Event& e, const ActorTable& actors) {
  return actors.Alive(e.low, e.genLow) && actors.Alive(e.high, e.genHigh) &&
         !actors[e.low].object->IsDestroyed() && !actors[e.high].object->IsDestroyed();
}

void CallHook(Component& c, const Event& e, CollisionShape& otherShape, const Contact* contact) {
  switch (e.kind) {
    case EventKind::TriggerEnter:
      c.OnTriggerEnter(otherShape);
      break;
    case EventKind::TriggerExit:
      c.OnTriggerExit(otherShape);
      break;
    case EventKind::ContactBegin:
      c.OnContactBegin(*contact);
      break;
    case EventKind::ContactEnd:
      c.OnContactEnd(*contact);
      break;
  }
}

bool IsContact(EventKind kind) {
  return kind == EventKind::ContactBegin || kind == EventKind::ContactEnd;
}

}  // namespace

// ------------------------------------------------------------ this step's pairs

void PairEvents::Collect(const btCollisionDispatcher& dispatcher, const ActorTable& actors) {
  current_.clear();
  const int count = dispatcher.getNumManifolds();
  for (int i = 0; i < count; ++i) {
    const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
    if (m->getNumContacts() == 0) continue;
    const btCollisionObject* a = m->getBody0();
    const btCollisionObject* b = m->getBody1();
    const bool trigger = !a->hasContactResponse() || !b->hasContactResponse();
    if (trigger && !Penetrates(*m)) continue;
    const auto sa = static_cast<std::uint32_t>(a->getUserIndex());
    const auto sb = static_cast<std::uint32_t>(b->getUserIndex());
    Pair pair;
    pair.lowIsBody0 = sa < sb;
    const std::uint32_t low = pair.lowIsBody0 ? sa : sb;
    const std::uint32_t high = pair.lowIsBody0 ? sb : sa;
    pair.key = (static_cast<std::uint64_t>(low) << 32) | high;
    pair.genLow = actors[low].generation;
    pair.genHigh = actors[high].generation;
    pair.manifold = m;
    pair.trigger = trigger;
    current_.push_back(pair);
  }
  std::sort(current_.begin(), current_.end(),
            [](const Pair& x, const Pair& y) { return x.key < y.key; });
  current_.erase(std::unique(current_.begin(), current_.end(),
                             [](const Pair& x, const Pair& y) { return x.key == y.key; }),
                 current_.end());
  triggerPairs_ = 0;
  for (const Pair& p : current_) triggerPairs_ += p.trigger ? 1 : 0;
  contactPairs_ = static_cast<int>(current_.size()) - triggerPairs_;
}

// ------------------------------------------------------------ events

void PairEvents::Compare(const ActorTable& actors) {
  exits_.clear();
  enters_.clear();
  std::size_t i = 0, j = 0;
  while (i < previous_.size() || j < current_.size()) {
    if (j == current_.size() || (i < previous_.size() && previous_[i].key < current_[j].key)) {
      Ended(previous_[i++], actors);
    } else if (i == previous_.size() || current_[j].key < previous_[i].key) {
      Began(current_[j++], actors);
    } else {
      Pair& before = previous_[i++];
      Pair& now = current_[j++];
      if (before.genLow == now.genLow && before.genHigh == now.genHigh &&
          before.trigger == now.trigger) {
        now.shapeLow = before.shapeLow;
        now.shapeHigh = before.shapeHigh;
      } else {  // a party restarted, or the pair changed kind
        Ended(before, actors);
        Began(now, actors);
      }
    }
  }
  previous_.swap(current_);
}

void PairEvents::Ended(const Pair& p, const ActorTable& actors) {
  if (!actors.Alive(LowSlot(p.key), p.genLow) || !actors.Alive(HighSlot(p.key), p.genHigh)) return;
  exits_.push_back(EventOf(p, p.trigger ? EventKind::TriggerExit : EventKind::ContactEnd));
}

// A pair's shapes are those at its deepest point when it begins.
void PairEvents::Began(Pair& p, const ActorTable& actors) {
  const btManifoldPoint& point = DeepestPoint(*p.manifold);
  p.shapeLow = actors[LowSlot(p.key)].ShapeAt(p.lowIsBody0 ? point.m_index0 : point.m_index1);
  p.shapeHigh = actors[HighSlot(p.key)].ShapeAt(p.lowIsBody0 ? point.m_index1 : point.m_index0);
  Event e = EventOf(p, p.trigger ? EventKind::TriggerEnter : EventKind::ContactBegin);
  if (!p.trigger) {
    e.point = ToGlm((point.getPositionWorldOnA() + point.getPositionWorldOnB()) * 0.5f);
    // Bullet's normal points from body 1 toward body 0.
    const glm::vec3 n = ToGlm(point.m_normalWorldOnB);
    e.normalToLow = p.lowIsBody0 ? n : -n;
  }
  enters_.push_back(e);
}

// ------------------------------------------------------------ delivery

void PairEvents::Deliver(const ActorTable& actors, bool reuseContacts) {
  std::size_t contactEvents = 0;
  for (const Event& e : exits_) contactEvents += IsContact(e.kind) ? 1 : 0;
  for (const Event& e : enters_) contactEvents += IsContact(e.kind) ? 1 : 0;
  contacts_.clear();
  // Reserved up front: hooks may keep pointers to their Contact until the next step.
  if (!reuseContacts) contacts_.reserve(2 * contactEvents);
  for (const Event& e : exits_) DeliverEvent(e, actors, reuseContacts);
  for (const Event& e : enters_) DeliverEvent(e, actors, reuseContacts);
}

void PairEvents::DeliverEvent(const Event& e, const ActorTable& actors, bool reuseContacts) {
  for (int side = 0; side < 2; ++side) {
    if (!StillPaired(e, actors)) return;
    const Actor& me = actors[side == 0 ? e.low : e.high];
    const Actor& other = actors[side == 0 ? e.high : e.low];
    CollisionShape* myShape = side == 0 ? e.shapeLow : e.shapeHigh;
    CollisionShape* otherShape = side == 0 ? e.shapeHigh : e.shapeLow;
    if (otherShape == nullptr) return;
    SceneObject& object = *me.object;
    const Contact* contact = nullptr;
    if (IsContact(e.kind)) {
      Contact& c = reuseContacts ? scratchContact_ : contacts_.emplace_back();
      c.other = other.object;
      c.otherShape = otherShape;
      c.otherBody = other.body;
      c.shape = myShape;
      c.point = e.point;
      c.normal = side == 0 ? e.normalToLow : -e.normalToLow;
      contact = &c;
    }
    // Hooks may add components (they join at once) or switch either party
    // off (then the rest of the event is dropped).
    for (std::size_t k = 0; k < object.Components().size(); ++k) {
      if (!StillPaired(e, actors)) return;
      Component* c = object.Components()[k].get();
      if (c->IsActiveAndEnabled()) CallHook(*c, e, *otherShape, contact);
    }
  }
}

}  // namespace engine::detail
