#pragma once
// The physics module in one include: PhysicsWorld (the scene system), the
// PhysicsBody component, the collision shape components and Contact.
//
// What this folder may depend on: engine/core, engine/scene, glm, and Bullet
// (Debian's libbullet, single precision) inside its .cpp files only. Its
// headers never include Bullet, so users of the engine do not see it.

#include "engine/physics/CollisionShape.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsWorld.h"
