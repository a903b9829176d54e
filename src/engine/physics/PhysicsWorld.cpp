#include "engine/physics/PhysicsWorld.h"

#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string>

#include "engine/physics/CollisionShape.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsInternal.h"

namespace engine::detail {

namespace {

btVector3 ToBt(const glm::vec3& v) {
  return {v.x, v.y, v.z};
}
glm::vec3 ToGlm(const btVector3& v) {
  return {v.x(), v.y(), v.z()};
}
btQuaternion ToBt(const glm::quat& q) {
  return {q.x, q.y, q.z, q.w};
}
glm::quat ToGlm(const btQuaternion& q) {
  return {q.w(), q.x(), q.y(), q.z()};
}

bool IsFinite(const glm::quat& q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// Collision margin of boxes: Bullet's default 4 cm, but never more than a
// quarter of the smallest half extent so that thin boxes keep their size.
constexpr float kBoxMargin = 0.04f;
// Bodies asleep next to something that moves or vanishes are woken within
// this distance of its bounds.
constexpr float kWakeMargin = 0.05f;
// A shapeless body still needs a Bullet shape; it never takes part in pairs.
constexpr float kPlaceholderRadius = 0.05f;
// Inertia of a shapeless body: a solid sphere of this radius.
constexpr float kShapelessInertiaRadius = 0.5f;

// How a shape is held by the world (CollisionShape::role_).
enum Role : std::uint8_t {
  kRoleNone = 0,
  kRoleStatic,
  kRoleSatellite,
  kRoleBodyPart,
  kRoleExcluded,  // a mesh shape on a dynamic body: out of the world, already reported
};

enum class ActorKind : std::uint8_t {
  Static,     // a shape without a body: a static collision object
  Satellite,  // a trigger shape of a body: its own object, carried along by the body
  Body,       // a rigid body made of the solid shapes of its object
};

// What the world built a shape from; a difference means "rebuild". Plain
// 32-bit members only, compared bytewise so that a NaN field reads as "no
// change" on the following steps instead of as a change every step.
struct ShapeSnapshot {
  glm::vec3 centre{0.0f};
  glm::vec3 dims{0.0f};
  std::uint32_t meshRevision = 0;
  std::uint32_t axis = 0;
  std::uint32_t trigger = 0;
  float friction = 0.0f;
  float bounciness = 0.0f;
};
static_assert(sizeof(ShapeSnapshot) == 11 * 4, "no padding: compared with memcmp");

bool Same(const ShapeSnapshot& a, const ShapeSnapshot& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

ShapeSnapshot Snap(const CollisionShape& shape) {
  ShapeSnapshot s;
  s.centre = shape.centre;
  s.trigger = shape.isTrigger ? 1u : 0u;
  s.friction = shape.friction;
  s.bounciness = shape.bounciness;
  switch (shape.Kind()) {
    case ShapeKind::Box:
      s.dims = static_cast<const BoxShape&>(shape).size;
      break;
    case ShapeKind::Sphere:
      s.dims = glm::vec3(static_cast<const SphereShape&>(shape).radius, 0.0f, 0.0f);
      break;
    case ShapeKind::Capsule: {
      const auto& capsule = static_cast<const CapsuleShape&>(shape);
      s.dims = glm::vec3(capsule.radius, capsule.height, 0.0f);
      s.axis = static_cast<std::uint32_t>(capsule.axis);
      break;
    }
    case ShapeKind::Mesh:
      s.meshRevision = static_cast<const MeshShape&>(shape).Revision();
      break;
  }
  return s;
}

// The body fields the world applies when they change (bytewise, as above).
struct BodySnapshot {
  float mass = 0.0f;
  float drag = 0.0f;
  float angularDrag = 0.0f;
  std::uint32_t flags = 0;
};
static_assert(sizeof(BodySnapshot) == 4 * 4, "no padding: compared with memcmp");

enum BodyFlag : std::uint32_t {
  kUseGravity = 1u << 0,
  kKinematic = 1u << 1,
  kFreezePosX = 1u << 2,
  kFreezePosY = 1u << 3,
  kFreezePosZ = 1u << 4,
  kFreezeRotX = 1u << 5,
  kFreezeRotY = 1u << 6,
  kFreezeRotZ = 1u << 7,
  kCanSleep = 1u << 8,
  kContinuous = 1u << 9,
};

bool Same(const BodySnapshot& a, const BodySnapshot& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

BodySnapshot Snap(const PhysicsBody& body) {
  BodySnapshot s;
  s.mass = body.mass;
  s.drag = body.drag;
  s.angularDrag = body.angularDrag;
  s.flags = (body.useGravity ? kUseGravity : 0u) | (body.isKinematic ? kKinematic : 0u) |
            (body.freezePositionX ? kFreezePosX : 0u) | (body.freezePositionY ? kFreezePosY : 0u) |
            (body.freezePositionZ ? kFreezePosZ : 0u) | (body.freezeRotationX ? kFreezeRotX : 0u) |
            (body.freezeRotationY ? kFreezeRotY : 0u) | (body.freezeRotationZ ? kFreezeRotZ : 0u) |
            (body.canSleep ? kCanSleep : 0u) | (body.continuousCollision ? kContinuous : 0u);
  return s;
}

// The Bullet shapes of one world entry, owned together.
struct BulletShape {
  btCollisionShape* root = nullptr;
  std::vector<std::unique_ptr<btCollisionShape>> owned;
  std::vector<std::unique_ptr<btTriangleIndexVertexArray>> meshes;
};

// One Bullet collision object and what it stands for.
struct Actor {
  std::uint32_t generation = 1;
  bool live = false;
  bool inWorld = false;    // the collision object is in the Bullet world
  bool shapeless = false;  // Body: no usable solid shape (placeholder, pairs with nothing)
  bool badPose = false;    // Static: out of the world until its transform is valid
  ActorKind kind = ActorKind::Static;
  SceneObject* object = nullptr;
  PhysicsBody* body = nullptr;            // Body: the body; Satellite: the body that carries it
  CollisionShape* shape = nullptr;        // Static, Satellite: the shape
  std::vector<CollisionShape*> parts;     // Body: its solid shapes, in component order
  std::vector<CollisionShape*> children;  // Body: the parts in the Bullet shape, in child order
  std::vector<ShapeSnapshot> snapshots;   // one per shape (parts for a Body)
  std::vector<std::uint32_t> satellites;  // Body: slots of its trigger shapes
  std::uint32_t owner = 0;                // Satellite: the body's slot
  std::unique_ptr<btCollisionObject> co;  // a btRigidBody for a Body
  BulletShape geometry;
  glm::vec3 offset{0.0f};  // Static, Satellite: scaled centre, in the object's frame
  glm::vec3 scale{1.0f};   // |world scale| the geometry was built for
  std::uint32_t syncedVersion = 0;
  int layer = 0;
  int bodyIndex = -1;  // Body: position in bodies_
  BodySnapshot applied;
  float drag = 0.0f;
  float angularDrag = 0.0f;
  btVector3 linearFactor{1, 1, 1};
  btVector3 angularFactor{1, 1, 1};
  bool kinematic = false;
};

// One touching or overlapping pair after a step. Slots in ascending order.
struct Pair {
  std::uint64_t key = 0;  // (low slot << 32) | high slot
  std::uint32_t genLow = 0;
  std::uint32_t genHigh = 0;
  const btPersistentManifold* manifold = nullptr;  // this step's
  CollisionShape* shapeLow = nullptr;
  CollisionShape* shapeHigh = nullptr;
  bool trigger = false;
  bool lowIsBody0 = true;
};

enum class EventKind : std::uint8_t { TriggerEnter, TriggerExit, ContactBegin, ContactEnd };

struct Event {
  EventKind kind = EventKind::TriggerEnter;
  std::uint32_t low = 0, genLow = 0, high = 0, genHigh = 0;
  CollisionShape* shapeLow = nullptr;
  CollisionShape* shapeHigh = nullptr;
  glm::vec3 point{0.0f};
  glm::vec3 normalToLow{0.0f};  // from the high object toward the low one
};

// Layer table and the pair rules that Bullet's group/mask test cannot say.
struct PairFilter final : btOverlapFilterCallback {
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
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
};

// Wakes sleeping dynamic bodies whose bounds meet a box.
struct WakeCallback final : btBroadphaseAabbCallback {
  bool process(const btBroadphaseProxy* proxy) override {
    auto* co = static_cast<btCollisionObject*>(proxy->m_clientObject);
    if (btRigidBody::upcast(co) != nullptr && !co->isStaticOrKinematicObject() && !co->isActive())
      co->activate(true);
    return true;
  }
};

struct RayCallback final : btCollisionWorld::ClosestRayResultCallback {
  RayCallback(const btVector3& from, const btVector3& to, std::uint32_t mask, bool triggers)
      : ClosestRayResultCallback(from, to), layerMask(mask), hitTriggers(triggers) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    if ((static_cast<std::uint32_t>(proxy->m_collisionFilterGroup) & layerMask) == 0) return false;
    const auto* co = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    return hitTriggers || co->hasContactResponse();
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& result,
                           bool normalInWorldSpace) override {
    child = result.m_localShapeInfo != nullptr ? result.m_localShapeInfo->m_triangleIndex : -1;
    return ClosestRayResultCallback::addSingleResult(result, normalInWorldSpace);
  }
  std::uint32_t layerMask;
  bool hitTriggers;
  int child = -1;
};

// Rotations drift from unit length through products; a length this far from
// 1 is not drift but a broken value (a zero quaternion, say).
constexpr float kMinRotationLength = 1e-3f;

// Only for poses that PoseValid accepted. The rotation goes in as it is:
// Bullet builds the matrix from q / |q|^2 itself, and not renormalising here
// keeps a pose given twice bit-identical.
btTransform PoseOf(const Transform& t) {
  btTransform pose;
  pose.setOrigin(ToBt(t.Position()));
  pose.setRotation(ToBt(t.Rotation()));
  return pose;
}

bool PoseValid(const Transform& t) {
  const glm::quat q = t.Rotation();
  return detail::IsFinite(t.Position()) && IsFinite(q) && glm::length(q) > kMinRotationLength;
}

std::string PoseText(const Transform& t) {
  const glm::quat q = t.Rotation();
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "(%g, %g, %g, %g)", static_cast<double>(q.x),
                static_cast<double>(q.y), static_cast<double>(q.z), static_cast<double>(q.w));
  return "position " + Text(t.Position()) + ", rotation " + buffer;
}

btTransform WithOffset(const btTransform& pose, const glm::vec3& offset) {
  if (offset == glm::vec3(0.0f)) return pose;
  btTransform local = btTransform::getIdentity();
  local.setOrigin(ToBt(offset));
  return pose * local;
}

}  // namespace

struct PhysicsWorldImpl {
  explicit PhysicsWorldImpl(PhysicsWorld& owner, Scene& s);
  ~PhysicsWorldImpl();

  PhysicsWorld& self;
  Scene& scene;

  // Bullet's world, in construction order.
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
  PairFilter filter;

  std::vector<Actor> actors;  // by slot
  std::vector<std::uint32_t> freeSlots;
  std::vector<std::uint32_t> bodies;  // slots of Body actors
  std::vector<Component*> pending;    // bodies and shapes to bring into the world

  std::array<std::uint32_t, kLayerCount> layerMasks{};
  bool filtersDirty = false;
  glm::vec3 gravity{0.0f, -9.81f, 0.0f};
  bool reuseContacts = false;
  int solverIterations = 10;

  std::vector<Pair> previous, current;
  std::vector<Event> exits, enters;
  std::vector<Contact> contacts;
  Contact scratchContact;
  PhysicsStats stats;

  Log& GetLog() const { return scene.GetLog(); }

  // ---- slots
  std::uint32_t Alloc();
  void Free(std::uint32_t slot);
  void BumpGeneration(std::uint32_t slot);
  [[nodiscard]] bool Alive(std::uint32_t slot, std::uint32_t generation) const {
    return actors[slot].live && actors[slot].generation == generation;
  }
  [[nodiscard]] PhysicsHandle HandleOf(std::uint32_t slot) const {
    return {slot, actors[slot].generation};
  }

  // ---- entering and leaving
  void Enlist(PhysicsBody& body);
  void Enlist(CollisionShape& shape);
  void Unlist(int& pendingIndex);
  void Flush();
  void Reconcile(SceneObject& object);
  void AttachToBody(PhysicsBody& body, const std::vector<CollisionShape*>& shapes);
  void CreateSingle(CollisionShape& shape, ActorKind kind, std::uint32_t owner);
  void BuildSingle(std::uint32_t slot);
  void BuildBody(std::uint32_t slot, bool fresh);
  void ApplyBodySettings(std::uint32_t slot, bool report);
  void RemoveActor(std::uint32_t slot);
  void WithdrawBody(PhysicsBody& body);
  void WithdrawShape(CollisionShape& shape);
  void AddToWorld(Actor& a);
  void RemoveFromWorld(Actor& a);
  void WakeAround(const btVector3& min, const btVector3& max);
  void WakeAround(const Actor& a);
  [[nodiscard]] btCollisionShape* BuildShape(CollisionShape& shape, const glm::vec3& scale,
                                             BulletShape& into);
  [[nodiscard]] int GroupOf(const Actor& a) const;
  [[nodiscard]] int MaskOf(const Actor& a) const;
  [[nodiscard]] glm::vec3 ScaleOf(const SceneObject& o) const {
    return glm::abs(o.GetTransform().LossyScale());
  }

  // ---- the step
  void Synchronise(bool applyPushes);
  void SyncStatic(std::uint32_t slot);
  void SyncBody(std::uint32_t slot, bool applyPushes, float dt);
  void PlaceSatellites(Actor& body);
  void Refilter();
  void Step(float dt);
  void WriteBack(float dt);
  void CollectPairs();
  void MakeEvents();
  void Deliver();
  void DeliverEvent(const Event& e);
  [[nodiscard]] bool StillPaired(const Event& e) const;
  [[nodiscard]] CollisionShape* ShapeOf(const Actor& a, int child) const;
  [[nodiscard]] PhysicsBody* BodyOf(const Actor& a) const { return a.body; }

  // ---- settings
  void SetGravity(const glm::vec3& g);
  void SetInteract(int a, int b, bool on);
};

// ============================================================ construction

PhysicsWorldImpl::PhysicsWorldImpl(PhysicsWorld& owner, Scene& s) : self(owner), scene(s) {
  world.getPairCache()->setOverlapFilterCallback(&filter);
  // Static shapes only change bounds when they are moved, and the world
  // updates those itself; Bullet need not recompute every static box per step.
  world.setForceUpdateAllAabbs(false);
  world.setGravity(ToBt(gravity));
  world.getSolverInfo().m_numIterations = solverIterations;
  layerMasks.fill(~0u);
}

PhysicsWorldImpl::~PhysicsWorldImpl() {
  // Bullet's world must forget every object before the objects go.
  for (std::uint32_t slot = 0; slot < actors.size(); ++slot) {
    Actor& a = actors[slot];
    if (!a.live) continue;
    RemoveFromWorld(a);
    if (a.body != nullptr && a.kind == ActorKind::Body) a.body->handle_ = {};
    if (a.shape != nullptr) {
      a.shape->handle_ = {};
      a.shape->role_ = kRoleNone;
    }
    for (CollisionShape* part : a.parts) {
      part->handle_ = {};
      part->role_ = kRoleNone;
    }
  }
  for (Component* c : pending) {
    if (c == nullptr) continue;
    if (auto* b = dynamic_cast<PhysicsBody*>(c)) b->pendingIndex_ = -1;
    if (auto* s = dynamic_cast<CollisionShape*>(c)) s->pendingIndex_ = -1;
  }
}

// ============================================================ slots

std::uint32_t PhysicsWorldImpl::Alloc() {
  std::uint32_t slot;
  if (!freeSlots.empty()) {
    slot = freeSlots.back();
    freeSlots.pop_back();
  } else {
    slot = static_cast<std::uint32_t>(actors.size());
    actors.emplace_back();
  }
  actors[slot].live = true;
  return slot;
}

void PhysicsWorldImpl::Free(std::uint32_t slot) {
  std::uint32_t generation = actors[slot].generation + 1;
  if (generation == 0) generation = 1;
  actors[slot] = Actor{};
  actors[slot].generation = generation;
  freeSlots.push_back(slot);
}

void PhysicsWorldImpl::BumpGeneration(std::uint32_t slot) {
  Actor& a = actors[slot];
  if (++a.generation == 0) a.generation = 1;
  const PhysicsHandle handle = HandleOf(slot);
  if (a.kind == ActorKind::Body) {
    a.body->handle_ = handle;
    for (CollisionShape* part : a.parts) part->handle_ = handle;
  } else {
    a.shape->handle_ = handle;
  }
}

// ============================================================ entering and leaving

void PhysicsWorldImpl::Enlist(PhysicsBody& body) {
  if (body.pendingIndex_ >= 0) return;
  body.pendingIndex_ = static_cast<int>(pending.size());
  pending.push_back(&body);
}

void PhysicsWorldImpl::Enlist(CollisionShape& shape) {
  if (shape.pendingIndex_ >= 0) return;
  shape.pendingIndex_ = static_cast<int>(pending.size());
  pending.push_back(&shape);
}

void PhysicsWorldImpl::Unlist(int& pendingIndex) {
  if (pendingIndex < 0) return;
  pending[static_cast<std::size_t>(pendingIndex)] = nullptr;
  pendingIndex = -1;
}

void PhysicsWorldImpl::Flush() {
  // Reconcile may enlist more (a withdrawn body hands its shapes back); they
  // are handled in this same pass. The components of one object usually come
  // one after the other: their object is reconciled once.
  const SceneObject* last = nullptr;
  for (std::size_t i = 0; i < pending.size(); ++i) {
    Component* c = pending[i];
    if (c == nullptr) continue;
    pending[i] = nullptr;
    if (auto* b = dynamic_cast<PhysicsBody*>(c)) b->pendingIndex_ = -1;
    if (auto* s = dynamic_cast<CollisionShape*>(c)) s->pendingIndex_ = -1;
    if (!c->IsActiveAndEnabled() || &c->Object() == last) continue;
    last = &c->Object();
    Reconcile(c->Object());
  }
  pending.clear();
}

// Brings the object's physics in line with its running components: a body
// made of its solid shapes (and satellites for its triggers), or one static
// entry per shape. Idempotent; only what differs is rebuilt, so pairs of
// untouched shapes carry on.
void PhysicsWorldImpl::Reconcile(SceneObject& object) {
  if (!object.ActiveInHierarchy() || object.IsDestroyed()) return;
  PhysicsBody* body = nullptr;
  std::vector<CollisionShape*> shapes;
  for (const auto& c : object.Components()) {
    if (auto* b = dynamic_cast<PhysicsBody*>(c.get())) {
      if (!b->IsActiveAndEnabled() || b->world_ != &self) continue;
      if (body == nullptr)
        body = b;
      else
        GetLog().Error("'" + ObjectPath(object) +
                       "' has more than one PhysicsBody; only the first one acts");
    } else if (auto* s = dynamic_cast<CollisionShape*>(c.get())) {
      if (s->IsActiveAndEnabled() && s->world_ == &self) shapes.push_back(s);
    }
  }
  if (body != nullptr) {
    AttachToBody(*body, shapes);
    return;
  }
  for (CollisionShape* s : shapes) {
    if (s->handle_.Valid() && s->role_ == kRoleStatic) continue;
    if (s->handle_.Valid()) WithdrawShape(*s);  // left over from a body that is gone
    CreateSingle(*s, ActorKind::Static, 0);
  }
}

void PhysicsWorldImpl::AttachToBody(PhysicsBody& body, const std::vector<CollisionShape*>& shapes) {
  std::vector<CollisionShape*> solid, triggers, excluded;
  for (CollisionShape* s : shapes) {
    if (s->isTrigger)
      triggers.push_back(s);
    else if (s->Kind() == ShapeKind::Mesh && !body.isKinematic)
      excluded.push_back(s);
    else
      solid.push_back(s);
  }
  // Shapes that were static (before the body came) or satellites (before
  // they turned solid) leave their own entries, silently.
  for (CollisionShape* s : shapes)
    if (s->handle_.Valid() &&
        (s->role_ == kRoleStatic || (s->role_ == kRoleSatellite && !s->isTrigger)))
      RemoveActor(s->handle_.index);

  const bool fresh = !body.handle_.Valid();
  std::uint32_t slot;
  if (fresh) {
    slot = Alloc();
    Actor& a = actors[slot];
    a.kind = ActorKind::Body;
    a.object = &body.Object();
    a.body = &body;
    body.handle_ = HandleOf(slot);
  } else {
    slot = body.handle_.index;
  }
  {
    Actor& a = actors[slot];
    if (fresh || a.parts != solid) {
      bool lost = false;
      for (CollisionShape* old : a.parts)
        if (std::find(solid.begin(), solid.end(), old) == solid.end()) {
          lost = true;
          old->handle_ = {};
          old->role_ = kRoleNone;
        }
      a.parts = solid;
      for (CollisionShape* part : a.parts) {
        part->role_ = kRoleBodyPart;
        part->handle_ = HandleOf(slot);
      }
      if (lost) BumpGeneration(slot);
      BuildBody(slot, fresh);
    }
  }
  for (CollisionShape* s : triggers) {
    if (s->handle_.Valid() && s->role_ == kRoleSatellite) continue;
    if (s->handle_.Valid()) WithdrawShape(*s);
    CreateSingle(*s, ActorKind::Satellite, slot);
  }
  for (CollisionShape* s : excluded) {
    if (s->role_ != kRoleExcluded)
      GetLog().Error(Describe(*s, "MeshShape") +
                     ": a mesh shape cannot be part of a dynamic body (static objects and "
                     "kinematic bodies only); "
                     "it is left out");
    s->role_ = kRoleExcluded;
  }
}

void PhysicsWorldImpl::CreateSingle(CollisionShape& shape, ActorKind kind, std::uint32_t owner) {
  SceneObject& object = shape.Object();
  if (kind == ActorKind::Static && object.Parent() != nullptr)
    if (PhysicsBody* above = object.Parent()->GetComponentInParent<PhysicsBody>();
        above && above->IsActiveAndEnabled())
      GetLog().Error(Describe(shape, KindName(shape.Kind())) +
                     ": shapes join a PhysicsBody only on the body's own object ('" +
                     ObjectPath(above->Object()) + "'); this one stays a separate static shape");
  const std::uint32_t slot = Alloc();
  Actor& a = actors[slot];
  a.kind = kind;
  a.object = &object;
  a.shape = &shape;
  a.owner = owner;
  if (kind == ActorKind::Satellite) {
    a.body = actors[owner].body;
    actors[owner].satellites.push_back(slot);
  }
  shape.role_ = kind == ActorKind::Static ? kRoleStatic : kRoleSatellite;
  shape.handle_ = HandleOf(slot);
  a.syncedVersion = object.GetTransform().Version();
  a.layer = object.Layer();
  BuildSingle(slot);
}

// (Re)builds a static or satellite entry from its shape and transform.
void PhysicsWorldImpl::BuildSingle(std::uint32_t slot) {
  Actor& a = actors[slot];
  if (a.inWorld) WakeAround(a);
  RemoveFromWorld(a);
  CollisionShape& shape = *a.shape;
  const Transform& t = a.object->GetTransform();
  a.scale = a.kind == ActorKind::Satellite ? actors[a.owner].scale : ScaleOf(*a.object);
  a.snapshots.assign(1, Snap(shape));
  a.offset = shape.centre * a.scale;
  BulletShape geometry;
  btCollisionShape* built = BuildShape(shape, a.scale, geometry);
  if (!a.co) {
    a.co = std::make_unique<btCollisionObject>();
    a.co->setUserIndex(static_cast<int>(slot));
    a.co->setUserPointer(a.object);
  }
  btCollisionObject& co = *a.co;
  int flags = a.kind == ActorKind::Static ? btCollisionObject::CF_STATIC_OBJECT
                                          : btCollisionObject::CF_KINEMATIC_OBJECT;
  if (shape.isTrigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  co.setCollisionFlags(flags);
  co.setFriction(std::max(0.0f, shape.friction));
  co.setRestitution(std::clamp(shape.bounciness, 0.0f, 1.0f));
  co.setCollisionShape(built);
  a.geometry = std::move(geometry);
  if (built == nullptr) return;
  if (a.kind == ActorKind::Static) {
    if (!PoseValid(t)) {
      if (!a.badPose)
        GetLog().Error(Describe(shape, KindName(shape.Kind())) +
                       ": its transform has an invalid pose (" + PoseText(t) +
                       "); the shape takes no part until it is valid");
      a.badPose = true;
      return;
    }
    a.badPose = false;
    co.forceActivationState(ISLAND_SLEEPING);
    co.setWorldTransform(WithOffset(PoseOf(t), a.offset));
  } else {
    const Actor& body = actors[a.owner];
    co.forceActivationState(body.co->isActive() ? ACTIVE_TAG : ISLAND_SLEEPING);
    co.setWorldTransform(WithOffset(body.co->getWorldTransform(), a.offset));
  }
  co.setInterpolationWorldTransform(co.getWorldTransform());
  AddToWorld(a);
  WakeAround(a);
}

// (Re)builds a body's Bullet shape from its parts and applies its fields.
// `fresh`: the body is new (or back), so it takes its pose and velocities
// from the transform and the component.
void PhysicsWorldImpl::BuildBody(std::uint32_t slot, bool fresh) {
  Actor& a = actors[slot];
  PhysicsBody& body = *a.body;
  if (a.inWorld) WakeAround(a);
  RemoveFromWorld(a);
  const Transform& t = a.object->GetTransform();
  a.scale = ScaleOf(*a.object);
  a.snapshots.resize(a.parts.size());
  a.children.clear();
  BulletShape geometry;
  std::vector<std::pair<btCollisionShape*, glm::vec3>> many;  // built shapes and their offsets
  for (std::size_t i = 0; i < a.parts.size(); ++i) {
    a.snapshots[i] = Snap(*a.parts[i]);
    if (btCollisionShape* built = BuildShape(*a.parts[i], a.scale, geometry)) {
      many.emplace_back(built, a.parts[i]->centre * a.scale);
      a.children.push_back(a.parts[i]);
    }
  }
  a.shapeless = many.empty();
  btCollisionShape* root = nullptr;
  if (a.shapeless) {
    geometry.owned.push_back(std::make_unique<btSphereShape>(kPlaceholderRadius));
    root = geometry.owned.back().get();
  } else if (many.size() == 1 && many[0].second == glm::vec3(0.0f)) {
    root = many[0].first;
  } else {
    auto compound = std::make_unique<btCompoundShape>(many.size() > 8);
    for (const auto& [child, offset] : many) {
      btTransform local = btTransform::getIdentity();
      local.setOrigin(ToBt(offset));
      compound->addChildShape(local, child);
    }
    root = compound.get();
    geometry.owned.push_back(std::move(compound));
  }
  if (!a.co) {
    btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, root);
    info.m_linearDamping = 0.0f;
    info.m_angularDamping = 0.0f;
    a.co = std::make_unique<btRigidBody>(info);
    a.co->setUserIndex(static_cast<int>(slot));
    a.co->setUserPointer(a.object);
    a.bodyIndex = static_cast<int>(bodies.size());
    bodies.push_back(slot);
  } else {
    a.co->setCollisionShape(root);
  }
  a.geometry = std::move(geometry);
  ApplyBodySettings(slot, fresh);
  auto& rb = static_cast<btRigidBody&>(*a.co);
  if (fresh) {
    if (PoseValid(t)) {
      rb.setCenterOfMassTransform(PoseOf(t));
    } else {
      GetLog().Error(Describe(body, "PhysicsBody") + ": its transform has an invalid pose (" +
                     PoseText(t) + "); the body starts at the origin instead");
      rb.setCenterOfMassTransform(btTransform::getIdentity());
      a.object->GetTransform().SetPositionAndRotation(glm::vec3(0.0f),
                                                      glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    }
    a.syncedVersion = t.Version();
    a.layer = a.object->Layer();
    if (!a.kinematic) {
      rb.setLinearVelocity(ToBt(body.savedVelocity_) * a.linearFactor);
      rb.setAngularVelocity(ToBt(body.savedAngularVelocity_) * a.angularFactor);
    }
  }
  AddToWorld(a);
  if (!rb.isStaticOrKinematicObject()) rb.activate(true);
  PlaceSatellites(a);
}

void PhysicsWorldImpl::ApplyBodySettings(std::uint32_t slot, bool report) {
  Actor& a = actors[slot];
  PhysicsBody& body = *a.body;
  auto& rb = static_cast<btRigidBody&>(*a.co);
  const BodySnapshot now = Snap(body);
  report = report || !Same(now, a.applied);
  a.applied = now;
  a.kinematic = body.isKinematic;

  float mass = body.mass;
  if (!a.kinematic && !(mass > 0.0f && std::isfinite(mass))) {
    if (report)
      GetLog().Error(Describe(body, "PhysicsBody") + ": mass must be > 0 for a dynamic body, got " +
                     Text(mass) + "; using 1 kg");
    mass = 1.0f;
  }
  auto validDrag = [&](float value, const char* name) {
    if (value >= 0.0f && std::isfinite(value)) return value;
    if (report)
      GetLog().Error(Describe(body, "PhysicsBody") + ": " + name + " must be >= 0, got " +
                     Text(value) + "; using 0");
    return 0.0f;
  };
  a.drag = validDrag(body.drag, "drag");
  a.angularDrag = validDrag(body.angularDrag, "angularDrag");

  a.linearFactor = btVector3(body.freezePositionX ? 0 : 1, body.freezePositionY ? 0 : 1,
                             body.freezePositionZ ? 0 : 1);
  a.angularFactor = btVector3(body.freezeRotationX ? 0 : 1, body.freezeRotationY ? 0 : 1,
                              body.freezeRotationZ ? 0 : 1);

  if (a.kinematic) {
    rb.setMassProps(0.0f, btVector3(0, 0, 0));
    rb.forceActivationState(DISABLE_DEACTIVATION);
  } else {
    btVector3 inertia(0, 0, 0);
    if (a.shapeless) {
      const float i = 0.4f * mass * kShapelessInertiaRadius * kShapelessInertiaRadius;
      inertia = btVector3(i, i, i);
    } else {
      rb.getCollisionShape()->calculateLocalInertia(mass, inertia);
    }
    rb.setMassProps(mass, inertia);
    if (!body.canSleep)
      rb.forceActivationState(DISABLE_DEACTIVATION);
    else if (rb.getActivationState() == DISABLE_DEACTIVATION)
      rb.forceActivationState(ACTIVE_TAG);
  }
  // After setMassProps, which marks a massless body static: a kinematic body
  // is not static to Bullet (it must be in the list of moving bodies).
  int flags = rb.getCollisionFlags() &
              ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT |
                btCollisionObject::CF_NO_CONTACT_RESPONSE);
  if (a.kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
  if (a.shapeless) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  rb.setCollisionFlags(flags);
  rb.setLinearFactor(a.linearFactor);
  rb.setAngularFactor(a.angularFactor);
  rb.updateInertiaTensor();
  rb.setLinearVelocity(rb.getLinearVelocity() * a.linearFactor);
  rb.setAngularVelocity(rb.getAngularVelocity() * a.angularFactor);
  if (body.useGravity && !a.kinematic) {
    rb.setFlags(rb.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
    rb.setGravity(ToBt(gravity));
  } else {
    rb.setFlags(rb.getFlags() | BT_DISABLE_WORLD_GRAVITY);
    rb.setGravity(btVector3(0, 0, 0));
  }
  rb.setDamping(0.0f, 0.0f);  // drag is ours (WriteBack): Bullet's damping follows another formula
  // Bullet's gyroscopic term bypasses the angular factor; a body with a
  // frozen rotation axis must not turn about it by any route.
  const bool rotationFrozen = body.freezeRotationX || body.freezeRotationY || body.freezeRotationZ;
  rb.setFlags(rotationFrozen ? rb.getFlags() & ~BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY
                             : rb.getFlags() | BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY);
  if (body.continuousCollision && !a.shapeless) {
    btVector3 centre;
    btScalar radius = 0;
    rb.getCollisionShape()->getBoundingSphere(centre, radius);
    rb.setCcdMotionThreshold(radius * 0.5f);
    rb.setCcdSweptSphereRadius(radius * 0.5f);
  } else {
    rb.setCcdMotionThreshold(0.0f);
    rb.setCcdSweptSphereRadius(0.0f);
  }
  const CollisionShape* first = a.children.empty() ? nullptr : a.children.front();
  rb.setFriction(first != nullptr ? std::max(0.0f, first->friction) : 0.5f);
  rb.setRestitution(first != nullptr ? std::clamp(first->bounciness, 0.0f, 1.0f) : 0.0f);
}

btCollisionShape* PhysicsWorldImpl::BuildShape(CollisionShape& shape, const glm::vec3& scale,
                                               BulletShape& into) {
  auto bad = [&](const std::string& what) {
    GetLog().Error(Describe(shape, KindName(shape.Kind())) + ": " + what +
                   "; the shape takes no part until it is fixed");
    return nullptr;
  };
  if (!IsFinite(shape.centre)) return bad("centre must be finite, got " + Text(shape.centre));
  // A zero scale is a shape shrunk to nothing, not a mistake: silently out.
  switch (shape.Kind()) {
    case ShapeKind::Box: {
      const glm::vec3 size = static_cast<BoxShape&>(shape).size;
      if (!(size.x > 0 && size.y > 0 && size.z > 0) || !IsFinite(size))
        return bad("size must be > 0 on every axis, got " + Text(size));
      const glm::vec3 half = size * scale * 0.5f;
      if (!(half.x > 0 && half.y > 0 && half.z > 0)) return nullptr;
      auto box = std::make_unique<btBoxShape>(ToBt(half));
      box->setMargin(std::min(kBoxMargin, 0.25f * std::min({half.x, half.y, half.z})));
      into.owned.push_back(std::move(box));
      return into.owned.back().get();
    }
    case ShapeKind::Sphere: {
      const float radius = static_cast<SphereShape&>(shape).radius;
      if (!(radius > 0) || !std::isfinite(radius))
        return bad("radius must be > 0, got " + Text(radius));
      const float r = radius * std::max({scale.x, scale.y, scale.z});
      if (!(r > 0)) return nullptr;
      into.owned.push_back(std::make_unique<btSphereShape>(r));
      return into.owned.back().get();
    }
    case ShapeKind::Capsule: {
      const auto& capsule = static_cast<CapsuleShape&>(shape);
      if (!(capsule.radius > 0) || !std::isfinite(capsule.radius))
        return bad("radius must be > 0, got " + Text(capsule.radius));
      if (!(capsule.height > 0) || !std::isfinite(capsule.height))
        return bad("height must be > 0, got " + Text(capsule.height));
      const int axis = static_cast<int>(capsule.axis);
      const float along = scale[axis];
      const float across = std::max(scale[(axis + 1) % 3], scale[(axis + 2) % 3]);
      const float r = capsule.radius * across;
      const float h = capsule.height * along;
      if (!(r > 0 && h > 0)) return nullptr;
      const float cylinder = std::max(0.0f, h - 2.0f * r);
      if (axis == 0)
        into.owned.push_back(std::make_unique<btCapsuleShapeX>(r, cylinder));
      else if (axis == 1)
        into.owned.push_back(std::make_unique<btCapsuleShape>(r, cylinder));
      else
        into.owned.push_back(std::make_unique<btCapsuleShapeZ>(r, cylinder));
      return into.owned.back().get();
    }
    case ShapeKind::Mesh: {
      auto& mesh = static_cast<MeshShape&>(shape);
      if (mesh.Indices().empty()) return nullptr;  // waiting for SetMesh
      if (!(scale.x > 0 && scale.y > 0 && scale.z > 0)) return nullptr;
      // SetMesh checked the data; Bullet reads it in place (3 floats per
      // vertex, 3 ints per triangle; indices are below 2^31).
      auto array = std::make_unique<btTriangleIndexVertexArray>(
          mesh.TriangleCount(),
          reinterpret_cast<int*>(const_cast<std::uint32_t*>(mesh.Indices().data())),
          static_cast<int>(3 * sizeof(std::uint32_t)), static_cast<int>(mesh.Vertices().size()),
          const_cast<btScalar*>(&mesh.Vertices()[0].x), static_cast<int>(sizeof(glm::vec3)));
      auto bvh = std::make_unique<btBvhTriangleMeshShape>(array.get(), true, true);
      btCollisionShape* result = bvh.get();
      into.meshes.push_back(std::move(array));
      into.owned.push_back(std::move(bvh));
      if (scale != glm::vec3(1.0f)) {
        into.owned.push_back(std::make_unique<btScaledBvhTriangleMeshShape>(
            static_cast<btBvhTriangleMeshShape*>(result), ToBt(scale)));
        result = into.owned.back().get();
      }
      return result;
    }
  }
  return nullptr;
}

int PhysicsWorldImpl::GroupOf(const Actor& a) const {
  if (a.kind == ActorKind::Body && a.shapeless) return 0;
  return static_cast<int>(1u << static_cast<unsigned>(a.layer));
}

int PhysicsWorldImpl::MaskOf(const Actor& a) const {
  if (a.kind == ActorKind::Body && a.shapeless) return 0;
  return static_cast<int>(layerMasks[static_cast<std::size_t>(a.layer)]);
}

void PhysicsWorldImpl::AddToWorld(Actor& a) {
  if (a.inWorld || !a.co || a.co->getCollisionShape() == nullptr) return;
  if (a.kind == ActorKind::Body)
    world.addRigidBody(static_cast<btRigidBody*>(a.co.get()), GroupOf(a), MaskOf(a));
  else
    world.addCollisionObject(a.co.get(), GroupOf(a), MaskOf(a));
  a.inWorld = true;
}

void PhysicsWorldImpl::RemoveFromWorld(Actor& a) {
  if (!a.inWorld) return;
  if (a.kind == ActorKind::Body)
    world.removeRigidBody(static_cast<btRigidBody*>(a.co.get()));
  else
    world.removeCollisionObject(a.co.get());
  a.inWorld = false;
}

void PhysicsWorldImpl::WakeAround(const btVector3& min, const btVector3& max) {
  WakeCallback wake;
  const btVector3 margin(kWakeMargin, kWakeMargin, kWakeMargin);
  broadphase.aabbTest(min - margin, max + margin, wake);
}

void PhysicsWorldImpl::WakeAround(const Actor& a) {
  if (!a.inWorld) return;
  btVector3 min, max;
  a.co->getCollisionShape()->getAabb(a.co->getWorldTransform(), min, max);
  WakeAround(min, max);
}

void PhysicsWorldImpl::RemoveActor(std::uint32_t slot) {
  Actor& a = actors[slot];
  const bool wasIn = a.inWorld;
  btVector3 min(0, 0, 0), max(0, 0, 0);
  if (wasIn) a.co->getCollisionShape()->getAabb(a.co->getWorldTransform(), min, max);
  RemoveFromWorld(a);
  switch (a.kind) {
    case ActorKind::Static:
    case ActorKind::Satellite:
      a.shape->handle_ = {};
      a.shape->role_ = kRoleNone;
      if (a.kind == ActorKind::Satellite && actors[a.owner].live) {
        std::vector<std::uint32_t>& list = actors[a.owner].satellites;
        list.erase(std::remove(list.begin(), list.end(), slot), list.end());
      }
      break;
    case ActorKind::Body: {
      auto& rb = static_cast<btRigidBody&>(*a.co);
      PhysicsBody& body = *a.body;
      if (!a.kinematic) {
        const glm::vec3 v = ToGlm(rb.getLinearVelocity());
        const glm::vec3 w = ToGlm(rb.getAngularVelocity());
        body.savedVelocity_ = IsFinite(v) ? v : glm::vec3(0.0f);
        body.savedAngularVelocity_ = IsFinite(w) ? w : glm::vec3(0.0f);
      }
      body.handle_ = {};
      for (CollisionShape* part : a.parts) {
        part->handle_ = {};
        part->role_ = kRoleNone;
      }
      const std::vector<std::uint32_t> satellites = std::move(a.satellites);
      for (std::uint32_t s : satellites) RemoveActor(s);
      const auto index = static_cast<std::size_t>(actors[slot].bodyIndex);
      bodies[index] = bodies.back();
      actors[bodies[index]].bodyIndex = static_cast<int>(index);
      bodies.pop_back();
      break;
    }
  }
  if (wasIn) WakeAround(min, max);
  Free(slot);
}

void PhysicsWorldImpl::WithdrawBody(PhysicsBody& body) {
  Unlist(body.pendingIndex_);
  if (!body.handle_.Valid()) return;
  RemoveActor(body.handle_.index);
  // A body switched off on an object that stays: its shapes become static.
  SceneObject& object = body.Object();
  if (object.ActiveInHierarchy() && !object.IsDestroyed())
    for (const auto& c : object.Components())
      if (auto* s = dynamic_cast<CollisionShape*>(c.get());
          s && s->IsActiveAndEnabled() && s->world_ == &self)
        Enlist(*s);
}

void PhysicsWorldImpl::WithdrawShape(CollisionShape& shape) {
  Unlist(shape.pendingIndex_);
  if (!shape.handle_.Valid()) {
    shape.role_ = kRoleNone;
    return;
  }
  const std::uint32_t slot = shape.handle_.index;
  if (shape.role_ != kRoleBodyPart) {
    RemoveActor(slot);
    return;
  }
  Actor& a = actors[slot];
  a.parts.erase(std::remove(a.parts.begin(), a.parts.end(), &shape), a.parts.end());
  shape.handle_ = {};
  shape.role_ = kRoleNone;
  BumpGeneration(slot);  // the body's pairs end silently; those still touching begin again
  // When the whole object is going, the body leaves right after; otherwise
  // the shape leaves the body now.
  if (a.object->ActiveInHierarchy() && !a.object->IsDestroyed()) BuildBody(slot, false);
}

// ============================================================ the step

void PhysicsWorldImpl::Synchronise(bool applyPushes) {
  Flush();
  if (filtersDirty) Refilter();
  const float dt = scene.GetTime().FixedStep();
  for (std::uint32_t slot = 0; slot < actors.size(); ++slot) {
    const Actor& a = actors[slot];
    if (!a.live) continue;
    if (a.kind == ActorKind::Body)
      SyncBody(slot, applyPushes, dt);
    else
      SyncStatic(slot);
  }
  Flush();  // shapes that changed role on the way
}

void PhysicsWorldImpl::SyncStatic(std::uint32_t slot) {
  Actor& a = actors[slot];
  CollisionShape& shape = *a.shape;
  const ShapeSnapshot now = Snap(shape);
  if (!Same(now, a.snapshots[0])) {
    if (now.trigger != a.snapshots[0].trigger) {
      if (a.kind == ActorKind::Satellite) {  // a trigger of a body turned solid: it joins the body
        RemoveActor(slot);
        Enlist(shape);
        return;
      }
      BumpGeneration(slot);  // its pairs change kind: they restart, silently
    }
    a.syncedVersion = a.object->GetTransform().Version();
    BuildSingle(slot);
    return;
  }
  if (a.kind == ActorKind::Satellite) return;  // its body carries it
  Transform& t = a.object->GetTransform();
  if (a.layer != a.object->Layer()) {
    a.layer = a.object->Layer();
    WakeAround(a);
    RemoveFromWorld(a);
    AddToWorld(a);
  }
  if (t.Version() == a.syncedVersion) return;
  a.syncedVersion = t.Version();
  if (!PoseValid(t)) {
    GetLog().Error(Describe(shape, KindName(shape.Kind())) +
                   ": its transform has an invalid pose (" + PoseText(t) +
                   "); the shape stays where it was");
    return;
  }
  if (a.badPose || ScaleOf(*a.object) != a.scale) {
    BuildSingle(slot);
    return;
  }
  if (!a.inWorld) return;
  WakeAround(a);
  a.co->setWorldTransform(WithOffset(PoseOf(t), a.offset));
  a.co->setInterpolationWorldTransform(a.co->getWorldTransform());
  world.updateSingleAabb(a.co.get());
  WakeAround(a);
}

void PhysicsWorldImpl::SyncBody(std::uint32_t slot, bool applyPushes, float dt) {
  {
    Actor& a = actors[slot];
    // Shape fields: a trigger flag that flips changes the shape's role.
    bool rebuild = false;
    for (std::size_t i = 0; i < a.parts.size(); ++i) {
      CollisionShape& part = *a.parts[i];
      const ShapeSnapshot now = Snap(part);
      if (Same(now, a.snapshots[i])) continue;
      if (now.trigger != a.snapshots[i].trigger) {
        WithdrawShape(part);  // rebuilds the body without it
        Enlist(part);         // back as a satellite
        return SyncBody(slot, applyPushes, dt);
      }
      rebuild = true;
    }
    const BodySnapshot body = Snap(*a.body);
    if (!Same(body, a.applied)) {
      const bool kinematicChanged = ((body.flags ^ a.applied.flags) & kKinematic) != 0;
      if (kinematicChanged) {
        Reconcile(*a.object);  // mesh shapes may join or leave
        BuildBody(slot, false);
        rebuild = false;
      } else {
        ApplyBodySettings(slot, true);
        if (!a.kinematic) a.co->activate(true);
      }
    }
    if (rebuild) BuildBody(slot, false);
  }
  Actor& a = actors[slot];
  auto& rb = static_cast<btRigidBody&>(*a.co);
  PhysicsBody& body = *a.body;
  Transform& t = a.object->GetTransform();

  if (a.layer != a.object->Layer()) {
    a.layer = a.object->Layer();
    RemoveFromWorld(a);
    AddToWorld(a);
    if (!a.kinematic) rb.activate(true);
    for (std::uint32_t s : a.satellites) {
      Actor& sat = actors[s];
      sat.layer = a.layer;
      RemoveFromWorld(sat);
      AddToWorld(sat);
    }
  }

  if (t.Version() != a.syncedVersion) {
    // Code moved the transform (a teleport, a new parent, a pool parking it).
    a.syncedVersion = t.Version();
    if (!PoseValid(t)) {
      GetLog().Error(Describe(body, "PhysicsBody") + ": its transform has an invalid pose (" +
                     PoseText(t) + "); the body stays where it was");
      const btTransform& x = rb.getWorldTransform();
      t.SetPositionAndRotation(ToGlm(x.getOrigin()), ToGlm(x.getRotation()));
      a.syncedVersion = t.Version();
    } else {
      if (ScaleOf(*a.object) != a.scale) BuildBody(slot, false);
      WakeAround(a);  // whatever rested on it
      if (a.kinematic) {
        // Bullet derives the kinematic velocity from the move, so it pushes.
        rb.setWorldTransform(PoseOf(t));
      } else {
        rb.setCenterOfMassTransform(PoseOf(t));
        rb.activate(true);
      }
      world.updateSingleAabb(&rb);
      PlaceSatellites(a);
    }
  }

  if (applyPushes && body.hasPush_) {
    if (!a.kinematic) {
      const btVector3 linear =
          (ToBt(body.linearRate_) * dt + ToBt(body.linearChange_)) * a.linearFactor;
      const btVector3 angular =
          (rb.getInvInertiaTensorWorld() * (ToBt(body.torque_) * dt + ToBt(body.angularImpulse_)) +
           ToBt(body.angularRate_) * dt + ToBt(body.angularChange_)) *
          a.angularFactor;
      rb.setLinearVelocity(rb.getLinearVelocity() + linear);
      rb.setAngularVelocity(rb.getAngularVelocity() + angular);
      rb.activate(true);
    }
    body.linearRate_ = body.linearChange_ = glm::vec3(0.0f);
    body.torque_ = body.angularImpulse_ = body.angularRate_ = body.angularChange_ = glm::vec3(0.0f);
    body.hasPush_ = false;
  }
}

void PhysicsWorldImpl::PlaceSatellites(Actor& a) {
  const bool awake = a.co->isActive();
  for (std::uint32_t s : a.satellites) {
    Actor& sat = actors[s];
    if (!sat.inWorld) continue;
    sat.co->setWorldTransform(WithOffset(a.co->getWorldTransform(), sat.offset));
    sat.co->setInterpolationWorldTransform(sat.co->getWorldTransform());
    // A sleeping body's triggers sleep too: their overlaps with other
    // resting things then cost nothing and stay as they are.
    if (awake != sat.co->isActive())
      sat.co->forceActivationState(awake ? ACTIVE_TAG : ISLAND_SLEEPING);
    world.updateSingleAabb(sat.co.get());
  }
}

void PhysicsWorldImpl::Refilter() {
  filtersDirty = false;
  for (Actor& a : actors) {
    if (!a.live || !a.inWorld) continue;
    RemoveFromWorld(a);
    AddToWorld(a);
    // Resting pairs are only found again when one side is awake.
    if (a.kind == ActorKind::Body && !a.kinematic) a.co->activate(true);
  }
}

void PhysicsWorldImpl::Step(float dt) {
  Synchronise(true);
  // One step of exactly dt: no sub-stepping, no interpolation (the scene
  // already runs fixed steps).
  world.stepSimulation(dt, 0);
  WriteBack(dt);
  CollectPairs();
  MakeEvents();
  ++stats.steps;
  Deliver();
}

void PhysicsWorldImpl::WriteBack(float dt) {
  int awake = 0;
  for (std::uint32_t slot : bodies) {
    Actor& a = actors[slot];
    if (a.kinematic) continue;
    auto& rb = static_cast<btRigidBody&>(*a.co);
    if (!rb.isActive()) {
      if (!a.satellites.empty()) PlaceSatellites(a);
      continue;
    }
    ++awake;
    const btTransform& x = rb.getWorldTransform();
    const glm::vec3 position = ToGlm(x.getOrigin());
    const glm::quat rotation = ToGlm(x.getRotation());
    glm::vec3 v = ToGlm(rb.getLinearVelocity());
    glm::vec3 w = ToGlm(rb.getAngularVelocity());
    Transform& t = a.object->GetTransform();
    if (!IsFinite(position) || !IsFinite(rotation) || !IsFinite(v) || !IsFinite(w)) {
      GetLog().Error(Describe(*a.body, "PhysicsBody") +
                     ": the simulation gave it a non-finite pose or velocity; it is put back at "
                     "its last pose and stopped");
      rb.setCenterOfMassTransform(PoseValid(t) ? PoseOf(t) : btTransform::getIdentity());
      rb.setLinearVelocity(btVector3(0, 0, 0));
      rb.setAngularVelocity(btVector3(0, 0, 0));
      continue;
    }
    if (a.drag > 0.0f) {
      v *= 1.0f / (1.0f + a.drag * dt);
      rb.setLinearVelocity(ToBt(v));
    }
    if (a.angularDrag > 0.0f) {
      w *= 1.0f / (1.0f + a.angularDrag * dt);
      rb.setAngularVelocity(ToBt(w));
    }
    t.SetPositionAndRotation(position, rotation);
    a.syncedVersion = t.Version();
    if (!a.satellites.empty()) PlaceSatellites(a);
  }
  stats.awakeBodies = awake;
}

CollisionShape* PhysicsWorldImpl::ShapeOf(const Actor& a, int child) const {
  if (a.kind != ActorKind::Body) return a.shape;
  if (a.children.empty()) return nullptr;
  if (child >= 0 && static_cast<std::size_t>(child) < a.children.size())
    return a.children[static_cast<std::size_t>(child)];
  return a.children.front();
}

void PhysicsWorldImpl::CollectPairs() {
  current.clear();
  const int count = dispatcher.getNumManifolds();
  for (int i = 0; i < count; ++i) {
    const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
    const int points = m->getNumContacts();
    if (points == 0) continue;
    const btCollisionObject* a = m->getBody0();
    const btCollisionObject* b = m->getBody1();
    const bool trigger = !a->hasContactResponse() || !b->hasContactResponse();
    if (trigger) {
      // Overlap means real penetration; points within the contact margin
      // but apart do not count for triggers.
      bool overlap = false;
      for (int p = 0; p < points && !overlap; ++p)
        overlap = m->getContactPoint(p).getDistance() < 0.0f;
      if (!overlap) continue;
    }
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
    current.push_back(pair);
  }
  std::sort(current.begin(), current.end(),
            [](const Pair& x, const Pair& y) { return x.key < y.key; });
  // A compound body may meet one object through several manifolds.
  current.erase(std::unique(current.begin(), current.end(),
                            [](const Pair& x, const Pair& y) { return x.key == y.key; }),
                current.end());
  int triggers = 0;
  for (const Pair& p : current) triggers += p.trigger ? 1 : 0;
  stats.triggerPairs = triggers;
  stats.contactPairs = static_cast<int>(current.size()) - triggers;
}

// Compares this step's pairs with the last step's: new ones begin, missing
// ones end. A pair whose party has left the world (or restarted, with a new
// generation) ends silently.
void PhysicsWorldImpl::MakeEvents() {
  exits.clear();
  enters.clear();
  // The event of a pair: both parties with their generations and shapes.
  auto eventOf = [](const Pair& p, EventKind kind) {
    Event e;
    e.kind = kind;
    e.low = static_cast<std::uint32_t>(p.key >> 32);
    e.genLow = p.genLow;
    e.high = static_cast<std::uint32_t>(p.key);
    e.genHigh = p.genHigh;
    e.shapeLow = p.shapeLow;
    e.shapeHigh = p.shapeHigh;
    return e;
  };
  auto ended = [&](const Pair& p) {
    const auto low = static_cast<std::uint32_t>(p.key >> 32);
    const auto high = static_cast<std::uint32_t>(p.key);
    if (!Alive(low, p.genLow) || !Alive(high, p.genHigh)) return;
    exits.push_back(eventOf(p, p.trigger ? EventKind::TriggerExit : EventKind::ContactEnd));
  };
  auto began = [&](Pair& p) {
    const auto low = static_cast<std::uint32_t>(p.key >> 32);
    const auto high = static_cast<std::uint32_t>(p.key);
    const btPersistentManifold& m = *p.manifold;
    int deepest = 0;
    for (int i = 1; i < m.getNumContacts(); ++i)
      if (m.getContactPoint(i).getDistance() < m.getContactPoint(deepest).getDistance())
        deepest = i;
    const btManifoldPoint& point = m.getContactPoint(deepest);
    p.shapeLow = ShapeOf(actors[low], p.lowIsBody0 ? point.m_index0 : point.m_index1);
    p.shapeHigh = ShapeOf(actors[high], p.lowIsBody0 ? point.m_index1 : point.m_index0);
    Event e = eventOf(p, p.trigger ? EventKind::TriggerEnter : EventKind::ContactBegin);
    if (!p.trigger) {
      e.point = ToGlm((point.getPositionWorldOnA() + point.getPositionWorldOnB()) * 0.5f);
      // Bullet's normal points from body 1 toward body 0.
      const glm::vec3 n = ToGlm(point.m_normalWorldOnB);
      e.normalToLow = p.lowIsBody0 ? n : -n;
    }
    enters.push_back(e);
  };
  std::size_t i = 0, j = 0;
  while (i < previous.size() || j < current.size()) {
    if (j == current.size() || (i < previous.size() && previous[i].key < current[j].key)) {
      ended(previous[i++]);
    } else if (i == previous.size() || current[j].key < previous[i].key) {
      began(current[j++]);
    } else {
      Pair& before = previous[i++];
      Pair& now = current[j++];
      if (before.genLow == now.genLow && before.genHigh == now.genHigh &&
          before.trigger == now.trigger) {
        now.shapeLow = before.shapeLow;
        now.shapeHigh = before.shapeHigh;
      } else {
        ended(before);
        began(now);
      }
    }
  }
  previous.swap(current);
}

void PhysicsWorldImpl::Deliver() {
  std::size_t contactEvents = 0;
  for (const Event& e : exits) contactEvents += e.kind == EventKind::ContactEnd ? 1 : 0;
  for (const Event& e : enters) contactEvents += e.kind == EventKind::ContactBegin ? 1 : 0;
  contacts.clear();
  // Reserved up front: hooks may keep pointers to their Contact until the next step.
  if (!reuseContacts) contacts.reserve(2 * contactEvents);
  for (const Event& e : exits) DeliverEvent(e);
  for (const Event& e : enters) DeliverEvent(e);
}

// An event reaches a component only while both parties are in the world and
// neither object has been destroyed (destruction itself waits for the end of
// the frame).
bool PhysicsWorldImpl::StillPaired(const Event& e) const {
  return Alive(e.low, e.genLow) && Alive(e.high, e.genHigh) &&
         !actors[e.low].object->IsDestroyed() && !actors[e.high].object->IsDestroyed();
}

void PhysicsWorldImpl::DeliverEvent(const Event& e) {
  for (int side = 0; side < 2; ++side) {
    if (!StillPaired(e)) return;
    const Actor& me = actors[side == 0 ? e.low : e.high];
    const Actor& other = actors[side == 0 ? e.high : e.low];
    CollisionShape* myShape = side == 0 ? e.shapeLow : e.shapeHigh;
    CollisionShape* otherShape = side == 0 ? e.shapeHigh : e.shapeLow;
    if (otherShape == nullptr) return;
    SceneObject& object = *me.object;
    const Contact* contact = nullptr;
    if (e.kind == EventKind::ContactBegin || e.kind == EventKind::ContactEnd) {
      Contact& c = reuseContacts ? scratchContact : contacts.emplace_back();
      c.other = other.object;
      c.otherShape = otherShape;
      c.otherBody = BodyOf(other);
      c.shape = myShape;
      c.point = e.point;
      c.normal = side == 0 ? e.normalToLow : -e.normalToLow;
      contact = &c;
    }
    // Hooks may add components (they join at once) or switch either party
    // off (then the rest of the event is dropped).
    for (std::size_t k = 0; k < object.Components().size(); ++k) {
      if (!StillPaired(e)) return;
      Component* c = object.Components()[k].get();
      if (!c->IsActiveAndEnabled()) continue;
      switch (e.kind) {
        case EventKind::TriggerEnter:
          c->OnTriggerEnter(*otherShape);
          break;
        case EventKind::TriggerExit:
          c->OnTriggerExit(*otherShape);
          break;
        case EventKind::ContactBegin:
          c->OnContactBegin(*contact);
          break;
        case EventKind::ContactEnd:
          c->OnContactEnd(*contact);
          break;
      }
    }
  }
}

// ============================================================ settings

void PhysicsWorldImpl::SetGravity(const glm::vec3& g) {
  gravity = g;
  world.setGravity(ToBt(g));  // every body that uses gravity
  for (std::uint32_t slot : bodies)
    if (!actors[slot].kinematic) actors[slot].co->activate(true);
}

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

}  // namespace engine::detail

// ============================================================ PhysicsWorld

namespace engine {

using detail::PhysicsWorldImpl;

PhysicsWorld::PhysicsWorld(Scene& scene)
    : impl_(std::make_unique<PhysicsWorldImpl>(*this, scene)) {}

PhysicsWorld::~PhysicsWorld() = default;

Log& PhysicsWorld::GetLog() const {
  return impl_->GetLog();
}
float PhysicsWorld::StepLength() const {
  return impl_->scene.GetTime().FixedStep();
}

void PhysicsWorld::SetGravity(const glm::vec3& gravity) {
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
  if (a < 0 || a >= kLayerCount || b < 0 || b >= kLayerCount) {
    GetLog().Error("PhysicsWorld: layers are 0..31, got " + std::to_string(a) + " and " +
                   std::to_string(b) + "; ignored");
    return;
  }
  impl_->SetInteract(a, b, interact);
}

bool PhysicsWorld::LayersInteract(int a, int b) const {
  if (a < 0 || a >= kLayerCount || b < 0 || b >= kLayerCount) return false;
  return (impl_->layerMasks[static_cast<std::size_t>(a)] >> b & 1u) != 0;
}

std::uint32_t PhysicsWorld::LayerMask(int layer) const {
  if (layer < 0 || layer >= kLayerCount) return 0;
  return impl_->layerMasks[static_cast<std::size_t>(layer)];
}

void PhysicsWorld::SetReuseCollisionCallbacks(bool reuse) {
  impl_->reuseContacts = reuse;
}
bool PhysicsWorld::ReuseCollisionCallbacks() const {
  return impl_->reuseContacts;
}

static Status ValidateSettings(const PhysicsSettings& s, const std::string& where) {
  if (!detail::IsFinite(s.gravity))
    return Error{where + "gravity: expected finite numbers, got " + detail::Text(s.gravity)};
  if (s.solverIterations < 1 || s.solverIterations > 100)
    return Error{where + "solverIterations: expected 1..100, got " +
                 std::to_string(s.solverIterations)};
  for (std::size_t i = 0; i < s.ignoredLayerPairs.size(); ++i) {
    const auto [a, b] = s.ignoredLayerPairs[i];
    if (a < 0 || a >= kLayerCount || b < 0 || b >= kLayerCount)
      return Error{where + "ignoredLayerPairs[" + std::to_string(i) + "]: layers are 0..31, got [" +
                   std::to_string(a) + ", " + std::to_string(b) + "]"};
  }
  return {};
}

Status PhysicsWorld::Apply(const PhysicsSettings& settings) {
  if (Status s = ValidateSettings(settings, "physics."); !s) return s;
  PhysicsWorldImpl& w = *impl_;
  w.SetGravity(settings.gravity);
  w.reuseContacts = settings.reuseCollisionCallbacks;
  w.solverIterations = settings.solverIterations;
  w.world.getSolverInfo().m_numIterations = settings.solverIterations;
  const auto before = w.layerMasks;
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
  for (int a = 0; a < kLayerCount; ++a)
    for (int b = a; b < kLayerCount; ++b)
      if (!LayersInteract(a, b)) s.ignoredLayerPairs.emplace_back(a, b);
  return s;
}

Result<PhysicsSettings> PhysicsWorld::ParseSettings(const Json& block) {
  const std::string where = "physics.";
  if (!block.is_object())
    return Error{"physics: expected an object, got " + ReadContext::Describe(block)};
  PhysicsSettings s;
  for (const auto& [key, value] : block.items()) {
    if (key == "gravity") {
      bool ok = value.is_array() && value.size() == 3;
      for (std::size_t i = 0; ok && i < 3; ++i)
        ok = value[i].is_number() && std::isfinite(value[i].get<double>());
      if (!ok)
        return Error{where + key + ": expected a list of 3 finite numbers, got " +
                     ReadContext::Describe(value)};
      s.gravity = glm::vec3(value[0].get<float>(), value[1].get<float>(), value[2].get<float>());
      if (!detail::IsFinite(s.gravity))
        return Error{where + key + ": number out of range: " + value.dump()};
    } else if (key == "reuseCollisionCallbacks") {
      if (!value.is_boolean())
        return Error{where + key + ": expected true or false, got " + ReadContext::Describe(value)};
      s.reuseCollisionCallbacks = value.get<bool>();
    } else if (key == "solverIterations") {
      if (!value.is_number_integer() || value.get<std::int64_t>() < 1 ||
          value.get<std::int64_t>() > 100)
        return Error{where + key + ": expected a whole number 1..100, got " +
                     ReadContext::Describe(value)};
      s.solverIterations = value.get<int>();
    } else if (key == "ignoredLayerPairs") {
      if (!value.is_array())
        return Error{where + key + ": expected a list of [layer, layer] pairs, got " +
                     ReadContext::Describe(value)};
      for (std::size_t i = 0; i < value.size(); ++i) {
        const Json& pair = value[i];
        auto isLayer = [](const Json& j) {
          return j.is_number_integer() && j.get<std::int64_t>() >= 0 &&
                 j.get<std::int64_t>() < kLayerCount;
        };
        if (!pair.is_array() || pair.size() != 2 || !isLayer(pair[0]) || !isLayer(pair[1]))
          return Error{where + key + "[" + std::to_string(i) +
                       "]: expected [layer, layer] with layers 0..31, got " +
                       (pair.is_array() ? pair.dump() : ReadContext::Describe(pair))};
        s.ignoredLayerPairs.emplace_back(pair[0].get<int>(), pair[1].get<int>());
      }
    } else {
      return Error{where + key +
                   ": unknown key (expected \"gravity\", \"reuseCollisionCallbacks\", "
                   "\"ignoredLayerPairs\" or "
                   "\"solverIterations\")"};
    }
  }
  return s;
}

Status PhysicsWorld::CheckSettings(const Json& settings) {
  if (auto it = settings.find("physics"); it != settings.end())
    if (Result<PhysicsSettings> r = ParseSettings(*it); !r) return Error{"settings." + r.error().message};
  return {};
}

Status PhysicsWorld::ApplySettings(Scene&, const Json& settings) {
  PhysicsSettings parsed;
  if (auto it = settings.find("physics"); it != settings.end()) {
    Result<PhysicsSettings> r = ParseSettings(*it);
    if (!r) return Error{"settings." + r.error().message};
    parsed = std::move(r.value());
  }
  if (Status s = Apply(parsed); !s) return Error{"settings." + s.error().message};
  return {};
}

std::optional<RaycastHit> PhysicsWorld::Raycast(const glm::vec3& origin, const glm::vec3& direction,
                                                float maxDistance, std::uint32_t layerMask,
                                                bool hitTriggers) {
  const float length = glm::length(direction);
  if (!detail::IsFinite(origin) || !detail::IsFinite(direction) || !std::isfinite(maxDistance) ||
      maxDistance < 0.0f || !(length > 0.0f)) {
    GetLog().Error(
        "PhysicsWorld: Raycast needs a finite origin, a non-zero finite direction and a distance "
        ">= 0, got " +
        detail::Text(origin) + ", " + detail::Text(direction) + ", " + detail::Text(maxDistance));
    return std::nullopt;
  }
  PhysicsWorldImpl& w = *impl_;
  w.Synchronise(false);
  const glm::vec3 unit = direction / length;
  const btVector3 from = detail::ToBt(origin);
  const btVector3 to = detail::ToBt(origin + unit * maxDistance);
  detail::RayCallback callback(from, to, layerMask, hitTriggers);
  w.world.rayTest(from, to, callback);
  if (!callback.hasHit()) return std::nullopt;
  const auto slot = static_cast<std::uint32_t>(callback.m_collisionObject->getUserIndex());
  const detail::Actor& a = w.actors[slot];
  RaycastHit hit;
  hit.object = a.object;
  hit.shape = w.ShapeOf(a, callback.child);
  hit.body = a.body;
  hit.point = detail::ToGlm(callback.m_hitPointWorld);
  hit.normal = glm::normalize(detail::ToGlm(callback.m_hitNormalWorld));
  hit.distance = callback.m_closestHitFraction * maxDistance;
  return hit;
}

PhysicsStats PhysicsWorld::Stats() const {
  PhysicsStats s = impl_->stats;
  s.bodies = static_cast<int>(impl_->bodies.size());
  int statics = 0;
  for (const detail::Actor& a : impl_->actors)
    statics += a.live && a.kind == detail::ActorKind::Static ? 1 : 0;
  s.staticShapes = statics;
  return s;
}

void PhysicsWorld::FixedStep(Scene& scene) {
  assert(&scene == &impl_->scene && "a PhysicsWorld steps the scene it was made for");
  (void)scene;
  impl_->Step(impl_->scene.GetTime().FixedStep());
}

// ---- calls from the components

void PhysicsWorld::Enlist(Component& bodyOrShape) {
  if (auto* b = dynamic_cast<PhysicsBody*>(&bodyOrShape)) impl_->Enlist(*b);
  if (auto* s = dynamic_cast<CollisionShape*>(&bodyOrShape)) impl_->Enlist(*s);
}

void PhysicsWorld::Withdraw(PhysicsBody& body) {
  impl_->WithdrawBody(body);
}
void PhysicsWorld::Withdraw(CollisionShape& shape) {
  impl_->WithdrawShape(shape);
}

void PhysicsWorld::MeshChanged(MeshShape& shape) {
  PhysicsWorldImpl& w = *impl_;
  if (!shape.handle_.Valid()) return;
  if (shape.role_ == detail::kRoleBodyPart)
    w.BuildBody(shape.handle_.index, false);
  else
    w.BuildSingle(shape.handle_.index);
}

glm::vec3 PhysicsWorld::BodyVelocity(const PhysicsBody& body, bool angular) const {
  const auto& rb = static_cast<const btRigidBody&>(*impl_->actors[body.handle_.index].co);
  return detail::ToGlm(angular ? rb.getAngularVelocity() : rb.getLinearVelocity());
}

void PhysicsWorld::SetBodyVelocity(PhysicsBody& body, const glm::vec3& velocity, bool angular) {
  detail::Actor& a = impl_->actors[body.handle_.index];
  if (a.kinematic) return;  // Bullet derives a kinematic body's velocity from its moves
  auto& rb = static_cast<btRigidBody&>(*a.co);
  if (angular)
    rb.setAngularVelocity(detail::ToBt(velocity) * a.angularFactor);
  else
    rb.setLinearVelocity(detail::ToBt(velocity) * a.linearFactor);
  rb.activate(true);
}

bool PhysicsWorld::BodySleeping(const PhysicsBody& body) const {
  const detail::Actor& a = impl_->actors[body.handle_.index];
  return !a.kinematic && !a.co->isActive();
}

void PhysicsWorld::WakeBody(PhysicsBody& body) {
  detail::Actor& a = impl_->actors[body.handle_.index];
  if (!a.kinematic) a.co->activate(true);
}

PhysicsBody* PhysicsWorld::ShapeBody(const CollisionShape& shape) const {
  if (shape.role_ != detail::kRoleBodyPart && shape.role_ != detail::kRoleSatellite) return nullptr;
  return impl_->actors[shape.handle_.index].body;
}

}  // namespace engine
