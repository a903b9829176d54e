/*
 * Turns a gravity value into a ball's motion and colour. Trigger callbacks only record state, such
 * as floating, strip push, mega-flow and collected, and the next physics step turns that state
 * into forces, while the frame step times the drag and bounds the vertical speed. Init supplies
 * the world and callbacks, and OnLevelInit must record the pose before OnReset can restore it. An
 * inactive ball gets no forces and ignores triggers.
 */
#include "balls/Floater.h"

#include <algorithm>
#include <cmath>

#include "balls/WaveManager.h"
#include "engine/physics/CollisionShape.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/render/Material.h"
#include "engine/scene/Scene.h"

namespace {
constexpr float kDragPeriod = 0.1f;  // seconds of high drag after a spawn or a gate
constexpr float kDragAmount = 10.0f;
}  // namespace

void Floater::Init(const FloaterInitialization& info, WaveManager* wave, bool /*isPoolable*/) {
  waveManager = wave;
  maxNegativeYSpeed = -20.0f;
  tr = &GetTransform();
  OnBallTrigger = info.OnBallTrigger;
  getMegaFlow = info.getMegaFlow;
  if (rb == nullptr)
    GetScene().GetLog().Error("Floater \"" + Object().Name() + "\": no rb (physics body) set");
  world = GetScene().Find<engine::PhysicsWorld>();
  if (world) world->SetReuseCollisionCallbacks(true);
}

void Floater::SetWaveManager(WaveManager* wave) {
  waveManager = wave;
}

void Floater::OnLevelInit() {
  isPoolable = false;
  startPose = GetTransform().LocalPosition();
  startRot = GetTransform().LocalRotation();
  isActive = true;
}

void Floater::OnStartListining() {
  if (trail) trail->SetEmitting(true);
}

void Floater::SetGravity(float val, engine::OverrideBlock* block) {
  if (block != nullptr) property = block;
  // An unchanged value is skipped, except when an earlier recolour found no block and one is now
  // known: a ball collected at -1 without a block is painted by a later call with -1.
  if (val == lastGravVal && !(colourPending && property != nullptr)) return;
  lastGravVal = val;
  if (!isActive) return;
  // A collected ball is pinned to -1 whatever value arrives, so its colour reads t = 0; values 0
  // and 1 read 0.5 and 1.
  const float g = isCollected ? -1.0f : val;
  gravityValue = g;
  Recolour((g + 1.0f) * 0.5f);
}

void Floater::Recolour(float t) {
  if (property == nullptr) {
    colourPending = true;
    return;
  }
  colourPending = false;
  property->SetColor("_Color", gradColor.Evaluate(t));
  property->SetFloat("_Blend", t);
  property->SetColor("_SpecColor", gradColor.Evaluate(1.0f - t));
  if (mrr) mrr->SetOverrides(*property);
  if (trail) trail->SetStartColor(gradColor.Evaluate(t));
}

float Floater::WorldGravityY() const {
  return world ? world->Gravity().y : -9.81f;
}

void Floater::OnPhysicsStep() {
  if (!isActive || rb == nullptr) return;
  using engine::ForceMode;
  // The push scales with the gravity value: with ExtraForce 1 it is 10 at value 1, 5 at 0 and
  // nothing at -1.
  rb->AddForce({ExtraForce * ((gravityValue + 1.0f) * 0.5f) * 10.0f, 0.0f, 0.0f}, ForceMode::Force);
  if (onMegaFlow) {
    if (isCollected) SetGravity(-1.0f, nullptr);
    rb->AddForce(megaFlowForce, ForceMode::Acceleration);
    return;
  }
  if (isCollected) {
    SetGravity(-1.0f, nullptr);
    return;
  }
  // At a negative value a floating ball gets no buoyancy, and Control returns early too, so it can
  // sink.
  if (isFloating && gravityValue >= 0.0f) {
    // Without a water surface the ball floats on a flat one at startP.
    const glm::vec3 p = GetTransform().Position();
    const float surface = startP + (waveManager ? waveManager->GetWaveHeightBall(p.x) : 0.0f);
    if (p.y < surface) {
      // Submersion runs from 0 to 1. With the default depth 0.5 and amount 2, a ball 0.25 below
      // the surface has s = 0.5 and gets exactly one world gravity upward; deeper, it is lifted. A
      // zero depth gives full strength instead of a division by zero.
      const float s = depthBeforeSubMerge > 0.0f
                          ? std::clamp((surface - p.y) / depthBeforeSubMerge, 0.0f, 1.0f)
                          : 1.0f;
      rb->AddForce({0.0f, s * dsiplacementAmount * std::abs(WorldGravityY()), 0.0f},
                   ForceMode::Acceleration);
    }
  }
  Control();
}

void Floater::Control() {
  if (isFloating || rb == nullptr) return;
  const float step = GetScene().GetTime().FixedStep();
  // Subtracting world gravity cancels its pull, so value 0 adds no net rise or fall; value 1 at
  // speed 500 and a 0.02 s step gives 10 m/s² upward.
  rb->AddForce({0.0f, gravityValue * speed * step - WorldGravityY(), 0.0f},
               engine::ForceMode::Acceleration);
}

void Floater::OnFrameStep() {
  TimeDrag();
  if (rb == nullptr) return;
  glm::vec3 v = rb->Velocity();
  if (v.y <= maxNegativeYSpeed) {
    v.y = maxNegativeYSpeed;
    rb->SetVelocity(v);
  } else if (v.y >= -maxNegativeYSpeed) {
    v.y = -maxNegativeYSpeed;
    rb->SetVelocity(v);
  }
}

void Floater::EnableDrag() {
  if (isDragging) return;
  if (rb != nullptr) rb->drag = kDragAmount;
  isDragging = true;
  timeDrag = kDragPeriod;
}

void Floater::DisableDrag() {
  if (rb != nullptr) rb->drag = 0.0f;
  isDragging = false;
}

void Floater::TimeDrag() {
  // A frame in which no game time passes (a paused one) neither counts the
  // drag down nor ends it: ending it there would move the end one frame of
  // physics earlier than in a run without the pause.
  const float delta = GetScene().GetTime().Delta();
  if (!isDragging || delta <= 0.0f) return;
  // The test comes before the subtraction, so drag lasts until the frame after the timer runs out:
  // with 0.04 s frames, 0.1 falls to -0.02 in three and the fourth ends it.
  if (timeDrag <= 0.0f)
    DisableDrag();
  else
    timeDrag -= delta;
}

void Floater::OnSpawn(const glm::vec3& /*force*/) {
  EnableDrag();
  isActive = true;
  inFinalPipe = false;
}

void Floater::Kill() {
  if (!isActive) return;
  isActive = false;
  if (!isPoolable) Object().SetActive(false);
}

void Floater::OnReset() {
  DisableDrag();
  inFinalPipe = false;
  if (!isPoolable) {
    if (trail) {
      trail->SetEmitting(false);
      trail->Clear();
    }
    if (!Object().ActiveSelf()) Object().SetActive(true);
    GetTransform().SetLocalPosition(startPose);
    GetTransform().SetLocalRotation(startRot);
    isActive = true;
    isFloating = true;
  } else {
    isActive = false;
    isFloating = false;
  }
  if (rb != nullptr) {
    rb->SetVelocity(glm::vec3(0.0f));
    rb->SetAngularVelocity(glm::vec3(0.0f));
  }
  ExtraForce = 0.0f;
  onMegaFlow = false;
  isCollected = false;
}

void Floater::OnTriggerEnter(engine::CollisionShape& other) {
  if (!isActive) return;
  const int layer = other.Object().Layer();
  engine::Transform& volume = other.Object().GetTransform();
  if (layer == ball_layers::kMegaFlow) {
    // The acceleration is asked for once on entry and reused every step until the ball leaves.
    megaFlowForce = getMegaFlow ? getMegaFlow(volume) : glm::vec3(0.0f);
    onMegaFlow = true;
  }
  if (ball_layers::IsGate(layer) && OnBallTrigger) OnBallTrigger(volume, *this);
  // Mega-flow and gates are handled above this return, so collected balls still answer to them,
  // but not to water or strips.
  if (isCollected) return;
  if (layer == ball_layers::kWater)
    isFloating = true;
  else if (layer == ball_layers::kForwardFlow)
    ExtraForce = ExFMulty;
  else if (layer == ball_layers::kReverseFlow)
    ExtraForce = -ExFMulty;
}

void Floater::OnTriggerExit(engine::CollisionShape& other) {
  if (!isActive) return;
  const int layer = other.Object().Layer();
  if (!isCollected) {
    if (layer == ball_layers::kWater)
      isFloating = false;
    else if (layer == ball_layers::kForwardFlow || layer == ball_layers::kReverseFlow)
      ExtraForce = 0.0f;
  }
  if (layer == ball_layers::kMegaFlow) onMegaFlow = false;
  if (layer == ball_layers::kRelease) isCollected = false;
}
