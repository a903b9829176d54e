/*
 * Drives the gate's look, collision and burst from one number, the stretch fraction `lastProcent`.
 * Init has to run first, since it records the start poses that every later update blends from and
 * OnReset restores. OnBallCollected and CrushGate each replace the single tween in `curveTween`,
 * whose updates pass through RefreshMesh; the first update to reach 1 bursts the gate and runs the
 * stage callback. `isBroken` shuts out further balls, while `burst` limits the burst to once per
 * reset.
 */
#include "gates/ElasticGate.h"

#include <algorithm>

#include "engine/physics/CollisionShape.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/render/Material.h"
#include "engine/render/MeshComponents.h"
#include "engine/render/SceneView.h"
#include "engine/scene/Scene.h"
#include "gates/GateDetail.h"

using gates_detail::FillFraction;
using gates_detail::ReportError;
using gates_detail::Require;
using gates_detail::SetWorldY;

namespace {

/// Explosion radius of the burst, metres; the push fades to nothing there.
constexpr float kExplosionRadius = 10.0f;
// Seconds the planks tumble (through the course and off the screen) before
// they are put away, so that none keeps falling for the rest of the level.
constexpr float kDebrisLife = 3.0f;

/// Normalised linear blend of two rotations along the shorter arc.
glm::quat Nlerp(const glm::quat& a, glm::quat b, float t) {
  // q and -q are the same rotation, and a negative dot product means the blend would go the long
  // way round. Without the flip, b = -a at t = 0.5 would also sum to zero, which cannot be
  // normalised.
  if (glm::dot(a, b) < 0.0f) b = -b;
  const glm::quat q(a.w + (b.w - a.w) * t, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
  return glm::normalize(q);
}

void SetLocalY(engine::Transform* t, float y) {
  if (t == nullptr) return;
  glm::vec3 p = t->LocalPosition();
  p.y = y;
  t->SetLocalPosition(p);
}

}  // namespace

void ElasticGate::SetActive(engine::Transform* t, bool active) {
  if (t != nullptr) t->Object().SetActive(active);
}

std::size_t ElasticGate::ColliderCount() const {
  // The shortest list bounds every loop over the pieces: 4 colliders with 3 end poses move 3
  // pieces. Before Init the recorded lists are empty, so the count is 0.
  return std::min({colliders.size(), endColTr.size(), StartColPoses.size(), startColRotes.size()});
}

std::size_t ElasticGate::PlankCount() const {
  return std::min({brokenRb.size(), plankPoses.size(), plankRotes.size()});
}

void ElasticGate::Init(int score) {
  Require(*this, cameraLimiter, "camera limiter (cameraLimiter)");
  Require(*this, elasticTr, "membrane (elasticTr)");
  Require(*this, textTr, "label transform (textTr)");
  Require(*this, scoreText, "label (scoreText)");
  Require(*this, maxTextPose, "full-fill label pose (maxTextPose)");
  Require(*this, col, "collision shape (col)");
  Require(*this, colliderParent, "collider parent (colliderParent)");
  Require(*this, brokenPlanksparent, "debris parent (brokenPlanksparent)");
  // Each collision piece needs its end pose; extra entries of either list are
  // left out rather than read past the end of the other.
  if (colliders.size() != endColTr.size())
    ReportError(*this, "colliders (" + std::to_string(colliders.size()) + ") and endColTr (" +
                           std::to_string(endColTr.size()) + ") differ in length; only the first " +
                           std::to_string(std::min(colliders.size(), endColTr.size())) + " pieces move");

  SetActive(colliderParent, true);
  StartColPoses.clear();
  startColRotes.clear();
  // A null piece still gets a placeholder entry, which keeps the indices in step with `endColTr`.
  for (engine::Transform* c : colliders) {
    StartColPoses.push_back(c ? c->Position() : glm::vec3(0.0f));
    startColRotes.push_back(c ? c->Rotation() : glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
  }
  // Has to follow the loop above, as ColliderCount is 0 until both start lists are filled.
  LerpCol(0.0f);
  // The limiter is recorded in world space, whereas the label and planks below are recorded in
  // local space; RefreshMesh and OnReset write each back in the same space.
  if (cameraLimiter) cameraLimiterStartPose = cameraLimiter->Position();
  mat = elasticTr ? &elasticTr->GetMaterial() : nullptr;
  startTextPose = textTr ? textTr->LocalPosition().y : 0.0f;
  maxBallScore = score;
  ballsCollected = 0;
  // A label at local height 1.0 with a full-fill pose at 1.5 gives 0.5. Without a pose the
  // difference is 0 and the label stays put.
  textPosedifference = (maxTextPose ? maxTextPose->LocalPosition().y : startTextPose) - startTextPose;
  plankPoses.clear();
  plankRotes.clear();
  SetActive(brokenPlanksparent, false);
  if (scoreText) scoreText->SetText(std::to_string(maxBallScore));
  // Planks are recorded relative to their parent, with placeholders for null bodies so that index
  // i means the same plank in OnReset.
  for (engine::PhysicsBody* body : brokenRb) {
    const engine::Transform* t = body ? &body->GetTransform() : nullptr;
    plankPoses.push_back(t ? t->LocalPosition() : glm::vec3(0.0f));
    plankRotes.push_back(t ? t->LocalRotation() : glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
  }
  initialised = true;
}

void ElasticGate::OnReset() {
  if (!initialised) return;  // nothing recorded yet to go back to
  // A stretch or crush tween still running would go on moving the membrane,
  // and a crush tween would burst the fresh gate and advance the stage.
  curveTween.Kill();
  debrisTimer.Kill();
  // Cleared directly, since the next tween starts from this value; a leftover 1 would make the
  // first ball's chase begin at full stretch.
  lastProcent = 0.0f;
  SetActive(colliderParent, true);
  if (elasticTr) elasticTr->SetBlendShapeWeight(kStretchShape, 0.0f);
  LerpCol(0.0f);
  if (mat) {
    mat->SetColor("_Color", mainC.Evaluate(0.0f));
    mat->SetColor("_HColor", HighlightC.Evaluate(0.0f));
    mat->SetColor("_SColor", ShadowC.Evaluate(0.0f));
  }
  if (col) col->SetEnabled(true);
  ballsCollected = 0;
  if (cameraLimiter) cameraLimiter->SetPosition(cameraLimiterStartPose);
  SetLocalY(textTr, startTextPose);
  if (scoreText) scoreText->SetText(std::to_string(maxBallScore));
  isBroken = false;
  burst = false;
  if (elasticTr) elasticTr->Object().SetActive(true);
  SetActive(brokenPlanksparent, false);
  if (scoreText) scoreText->Object().SetActive(true);
  for (std::size_t i = 0; i < PlankCount(); ++i) {
    engine::PhysicsBody* body = brokenRb[i];
    if (body == nullptr) continue;
    // The speeds are cleared along with the poses, so a plank does not carry its old tumble into
    // the next burst.
    body->SetVelocity(glm::vec3(0.0f));
    body->SetAngularVelocity(glm::vec3(0.0f));
    body->GetTransform().SetLocalPosition(plankPoses[i]);
    body->GetTransform().SetLocalRotation(plankRotes[i]);
  }
}

float ElasticGate::Fill() const {
  return FillFraction(ballsCollected, maxBallScore);
}

bool ElasticGate::OnBallCollected() {
  // A ball arriving during the crush would otherwise replace the crush tween with a chase toward
  // the fill.
  if (isBroken) return false;
  // Balls beyond the target show as 0: 12 collected of 10 does not print -2.
  if (scoreText) scoreText->SetText(std::to_string(std::max(0, maxBallScore - ballsCollected)));
  const float t = Fill();
  curveTween.Kill();
  // The chase starts from the fraction reached so far, so quick successive balls bend the motion
  // without a jump. A full gate chases 1, which can burst it even before CrushGate is called.
  curveTween = TweenTo(t);
  return ballsCollected >= maxBallScore;
}

bool ElasticGate::AddScore() {
  // For callers that leave `ballsCollected` alone; one that counts as well would count the ball
  // twice.
  ballsCollected += 1;
  return OnBallCollected();
}

void ElasticGate::CrushGate(std::function<void()> callback) {
  // Stored before the guard, so a second call during the crush replaces the callback that the
  // burst will run. After the burst it is stored but not called.
  onCrashComplete = std::move(callback);
  if (isBroken) return;
  isBroken = true;
  // Both tweens write `lastProcent`, so the fill chase has to stop before the crush begins.
  curveTween.Kill();
  // The tween's last update delivers exactly 1, which bursts the gate.
  curveTween = TweenTo(1.0f);
}

engine::TweenHandle ElasticGate::TweenTo(float target) {
  // The setter stores the fraction and OnUpdate then applies it. The lambdas hold `this`, and the
  // link lets OnDestroyed find and stop the tween.
  return GetScene()
      .Tweens()
      .To<float>([this] { return lastProcent; }, [this](float v) { lastProcent = v; }, target, kTweenSeconds)
      .OnUpdate([this] { RefreshMesh(lastProcent); })
      .SetLink(this);
}

void ElasticGate::RefreshMesh(float p) {
  if (elasticTr) elasticTr->SetBlendShapeWeight(kStretchShape, maxElastic * p);
  if (mat) {
    mat->SetColor("_Color", mainC.Evaluate(p));
    mat->SetColor("_HColor", HighlightC.Evaluate(p));
    mat->SetColor("_SColor", ShadowC.Evaluate(p));
  }
  // Measured from the recorded start, so repeated updates do not add up: a step of 4 at p = 0.25
  // puts the limiter 1 metre below its start.
  SetWorldY(cameraLimiter, cameraLimiterStartPose.y - maxCameraStep * p);
  LerpCol(p);
  SetLocalY(textTr, startTextPose + textPosedifference * p);
  // Written before the burst, so that a stage callback which resets the gate keeps its 0.
  lastProcent = p;
  // Once per reset: later updates at 1 (a tween from 1 to 1) must not burst
  // the gate again or call the stage callback twice.
  if (p >= 1.0f && !burst) {
    GetScene().GetLog().Info("WTF");
    CrushGateUpdater();
  }
}

void ElasticGate::LerpCol(float delta) {
  const float t = std::clamp(delta, 0.0f, 1.0f);
  for (std::size_t i = 0; i < ColliderCount(); ++i) {
    engine::Transform* piece = colliders[i];
    const engine::Transform* end = endColTr[i];
    if (piece == nullptr || end == nullptr) continue;
    // Start poses are the recorded ones, but end poses are read afresh on each call. Both are in
    // world space.
    const glm::vec3 p = StartColPoses[i] + (end->Position() - StartColPoses[i]) * t;
    piece->SetPositionAndRotation(p, Nlerp(startColRotes[i], end->Rotation(), t));
  }
}

void ElasticGate::CrushGateUpdater() {
  // Set before anything else, so an update arriving during the burst cannot start a second one.
  burst = true;
  isBroken = true;
  if (col) col->SetEnabled(false);
  SetActive(colliderParent, false);
  if (elasticTr) elasticTr->Object().SetActive(false);
  SetActive(brokenPlanksparent, true);
  if (scoreText) scoreText->Object().SetActive(false);
  const glm::vec3 centre = brokenPlanksparent ? brokenPlanksparent->Position() : GetTransform().Position();
  engine::Random& random = GetScene().GetRandom();
  for (engine::PhysicsBody* body : brokenRb) {
    if (body == nullptr) continue;
    // The lift and spin are impulses, and the spin differs per plank. It draws on the scene's
    // shared generator, so the number of planks affects what later users of it get.
    body->AddForce({0.0f, 2.0f, 0.0f}, engine::ForceMode::Impulse);
    body->AddTorque(random.InsideUnitSphere() * 2.0f, engine::ForceMode::Impulse);
    body->AddExplosionForce(explosionPlankForce, centre, kExplosionRadius, 0.0f, engine::ForceMode::Force);
  }
  // Leaves one timer running, counted from this burst; an older one would hide these planks early.
  debrisTimer.Kill();
  debrisTimer = GetScene()
                    .Tweens()
                    .DelayedCall(kDebrisLife, [this] { SetActive(brokenPlanksparent, false); })
                    .SetRealTime(false)
                    .SetLink(this);
  // Runs last, when the gate is fully burst and the timer is stored, so a callback that calls
  // OnReset undoes all of it.
  if (onCrashComplete) onCrashComplete();
}

void ElasticGate::OnDestroyed() {
  // The tweens call back into this gate.
  if (engine::Scene* scene = Object().GetScene()) scene->Tweens().KillLinked(this);
}
