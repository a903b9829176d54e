/*
 * Plays a level by choosing a value to drag to and letting finger_ turn it into input events. On
 * each steered frame Watch measures ball speeds and the movement of parts. At intervals Decide
 * builds a simplified picture of the course with Look and BallsOnScreen, runs the stored plans
 * through bot::Foresee and picks the best, whose opening value stays in target_ until the next
 * decision. Watch fills balls_ and motions_, which Look and BallsOnScreen read, so it has to run
 * before them.
 */
#include "game/Bot.h"

#include <algorithm>
#include <cmath>

#include "balls/BallController.h"
#include "balls/Floater.h"
#include "balls/MegaFlow.h"
#include "engine/physics/CollisionShape.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/render/Animation.h"
#include "engine/scene/Scene.h"
#include "game/GameManager.h"
#include "game/GamePlayManager.h"
#include "game/Level.h"
#include "gates/ElasticGate.h"
#include "gates/FinalPipe.h"
#include "gates/ScoreGate.h"

namespace {

constexpr double kWatchEvery = 0.05;   // seconds between two looks at the moving parts
constexpr std::size_t kMostBalls = 40; // balls foreseen one by one; more are grouped
constexpr float kGroup = 0.6f;         // metres: the cells balls are grouped in
constexpr float kMargin = 1.5f;        // the course's edges, as the game has them (Level::kBoundsMargin)
constexpr float kTie = 0.01f;          // scores this close are a tie

// The ways of dragging the bot weighs: hold one value; switch once, after a
// while; sink, lift or hover, and sink again (or lift, sink, lift).
std::vector<bot::Plan> Plans() {
  // A plan is three values and the two times at which to switch between them; 1e9 puts a switch
  // out of reach. The loops give 5 constant plans, 12 pairs with 5 switch times and 3 shapes with
  // 9 timings, 92 in all.
  std::vector<bot::Plan> plans;
  for (float v : {-1.0f, -0.4f, 0.0f, 0.4f, 1.0f}) plans.push_back({{v, v, v}, {1e9f, 1e9f}});
  for (float a : {-1.0f, -0.3f, 0.0f, 1.0f})
    for (float b : {-1.0f, -0.3f, 0.0f, 1.0f})
      if (a != b)
        for (float t : {0.25f, 0.5f, 1.0f, 1.75f, 2.75f}) plans.push_back({{a, b, b}, {t, 1e9f}});
  // The second time counts from the plan's start, hence the sum: t1 0.7 and t2 1.2 switch at 0.7
  // and 1.9.
  for (const auto& [outer, inner] : {std::pair{-1.0f, 0.0f}, std::pair{-1.0f, 1.0f}, std::pair{1.0f, -1.0f}})
    for (float t1 : {0.3f, 0.7f, 1.2f})
      for (float t2 : {0.6f, 1.2f, 2.0f}) plans.push_back({{outer, inner, outer}, {t1, t1 + t2}});
  return plans;
}

// The trigger volume on a part's own object.
const engine::BoxShape* Volume(const engine::SceneObject& object) {
  for (const auto& c : object.Components())
    if (const auto* box = dynamic_cast<const engine::BoxShape*>(c.get()); box && box->isTrigger) return box;
  return nullptr;
}

// A part that can move: it has a body, or an animation moves it or a parent.
bool MayMove(const engine::SceneObject& object) {
  for (const engine::SceneObject* at = &object; at != nullptr; at = at->Parent())
    if (at->GetComponent<engine::AnimationController>() || at->GetComponent<engine::PhysicsBody>()) return true;
  return false;
}

template <class Fn>
void ForEachActive(const engine::SceneObject& object, Fn&& fn) {
  // An inactive object hides its whole subtree. Parents of the starting object are not checked.
  if (!object.ActiveSelf()) return;
  fn(object);
  for (const auto& child : object.Children()) ForEachActive(*child, fn);
}

const Level* LevelInPlay(const GameView& view) {
  const auto* game = view.Scene().FindComponent<GameManager>();
  return game ? game->curLevel : nullptr;
}

bot::Feel FeelOf(const GameView& view, const Floater& ball) {
  bot::Feel feel;
  auto& scene = const_cast<engine::Scene&>(view.Scene());
  if (const auto* world = scene.Find<engine::PhysicsWorld>()) feel.gravity = world->Gravity().y;
  feel.lift = ball.speed * scene.GetTime().FixedStep();
  feel.push = ball.ExFMulty * 10.0f;
  feel.buoyancy = ball.dsiplacementAmount;
  feel.submerge = ball.depthBeforeSubMerge;
  feel.surface = ball.startP;
  feel.speedBound = std::abs(ball.maxNegativeYSpeed);
  if (const auto* sphere = ball.Object().GetComponent<engine::SphereShape>()) {
    // The largest axis decides the radius: 0.5 at a scale of (1, -2, 1) gives 1.0, the sign being
    // dropped by abs.
    const glm::vec3 s = glm::abs(ball.GetTransform().LossyScale());
    feel.radius = sphere->radius * std::max({s.x, s.y, s.z});
  }
  return feel;
}

}  // namespace

Bot::Bot() : plans_(Plans()) {}

void Bot::Play(const GameView& view, double now, float frameTime, std::vector<engine::ScriptedEvent>& out) {
  if (!view.Waiting() && !view.Steering()) return;
  if (view.Waiting()) return finger_.Steer(view, view.Gauge(), now, frameTime, out);  // the start touch
  // Runs on frames without a decision too, because ball speeds come from the gap between two
  // calls.
  Watch(view, now);
  if (now >= nextThought_) {
    target_ = Decide(view);
    nextThought_ = now + kThinkEvery;
  }
  finger_.Steer(view, target_, now, frameTime, out);
}

void Bot::Watch(const GameView& view, double now) {
  const Level* level = LevelInPlay(view);
  const auto* balls = view.Scene().FindComponent<BallController>();
  if (level == nullptr || balls == nullptr) return;
  // Ball speeds from how far they moved since the last frame.
  for (const Floater* ball : balls->activeBalls) {
    Seen& seen = balls_[ball];
    const glm::vec2 p(ball->GetTransform().Position());
    // A jump of 2 or more since the last look counts as a relocation and gives zero speed, as does
    // a clock that has not advanced. Otherwise 0.1 moved in 0.02 seconds gives a speed of 5.
    if (seen.time >= 0.0 && now > seen.time && glm::length(p - seen.position) < 2.0f)
      seen.velocity = (p - seen.position) / static_cast<float>(now - seen.time);
    else
      seen.velocity = glm::vec2(0.0f);
    seen.position = p;
    seen.time = now;
  }
  if (now - lastWatch_ < kWatchEvery) return;
  lastWatch_ = now;
  ForEachActive(level->Object(), [&](const engine::SceneObject& object) {
    const bool part = object.GetComponent<ScoreGate>() || object.GetComponent<engine::BoxShape>();
    if (part && object.GetComponent<Floater>() == nullptr && MayMove(object))
      motions_[&object].Observe(now, glm::vec2(object.GetTransform().Position()));
  });
}

bot::Picture Bot::Look(const GameView& view) const {
  bot::Picture picture;
  const Level* level = LevelInPlay(view);
  const auto* balls = view.Scene().FindComponent<BallController>();
  const auto* gameplay = view.Scene().FindComponent<GamePlayManager>();
  if (level == nullptr) return picture;
  // The front ball stands for all of them; without balls the default feel stays.
  if (balls && !balls->activeBalls.empty()) picture.feel = FeelOf(view, *balls->activeBalls.front());
  picture.bounds = MeasureCourse(level->Object()).Grown(kMargin);
  picture.stage = gameplay ? gameplay->StageIndex() : 0;
  // Parts that may move (an animation or a body carries them) come with how
  // they have been seen to move: not at all yet is no proof they stay put.
  auto motion = [&](const engine::SceneObject& object) -> const bot::Motion* {
    // Null for a part that Watch has no record of. The pointer leads into motions_, so the picture
    // borrows the motion from the bot and does not own it.
    const auto it = motions_.find(&object);
    return it != motions_.end() ? &it->second : nullptr;
  };

  ForEachActive(level->Object(), [&](const engine::SceneObject& object) {
    if (object.GetComponent<Floater>()) return;
    for (const auto& c : object.Components()) {
      const auto* box = dynamic_cast<const engine::BoxShape*>(c.get());
      if (box == nullptr) continue;
      // The lists walls and wallMotion run in parallel, so both must be pushed together for each
      // solid box. Triggers are sorted by layer before MegaFlow is looked at; those matching
      // nothing here, such as a plain gate volume, are left to the code below.
      if (!box->isTrigger) {
        picture.walls.push_back(Flatten(*box));
        picture.wallMotion.push_back(motion(object));
      } else if (object.Layer() == ball_layers::kWater) {
        picture.water.Add(ShapeBox(*box));
      } else if (object.Layer() == ball_layers::kForwardFlow || object.Layer() == ball_layers::kReverseFlow) {
        picture.zones.push_back({ShapeBox(*box), {object.Layer() == ball_layers::kForwardFlow ? 1.0f : -1.0f, 0.0f}});
      } else if (const auto* mega = object.GetComponent<MegaFlow>()) {
        picture.zones.push_back({ShapeBox(*box), glm::vec2(mega->flowForce), true});
      }
    }
  });

  auto add = [&](const engine::Component& part, bot::GateKind kind, int budget, int factor = 1, float spawnY = 0.0f,
                 int stage = 0) {
    // The gates come from the level's own lists and not from the walk over active objects, so
    // inactive ones have to be dropped here, along with those that have no trigger box.
    const engine::BoxShape* volume = Volume(part.Object());
    if (volume == nullptr || !part.Object().ActiveInHierarchy()) return;
    picture.gates.push_back({kind, ShapeBox(*volume), budget, factor, spawnY, stage, motion(part.Object())});
  };
  for (const Increaser* g : level->increasers)
    if (g && !g->isDestroyed) add(*g, bot::GateKind::Plus, std::max(1, g->score));
  // The sign is turned: a score of -5 becomes a budget of 5, and a score of 0 or more is raised to
  // 1.
  for (const Decreaser* g : level->decreasers)
    if (g && !g->isDestroyed) add(*g, bot::GateKind::Minus, std::max(1, -g->score));
  for (const Multiplyer* g : level->multiplyers)
    if (g && !g->isDestroyed && g->multiplyer > 1)
      add(*g, bot::GateKind::Times, std::max(1, g->score), g->multiplyer,
          g->spawnPoint ? g->spawnPoint->Position().y : g->GetTransform().Position().y);
  // The list index serves as the stage number, so broken gates are skipped but still counted. A
  // gate with maxBallScore 30 and 12 collected gets a budget of 18.
  for (std::size_t i = 0; i < level->elasticGates.size(); ++i)
    if (const ElasticGate* g = level->elasticGates[i]; g && !g->isBroken)
      add(*g, bot::GateKind::Membrane, std::max(0, g->maxBallScore - g->ballsCollected), 1, 0.0f, static_cast<int>(i));
  // The pipe's stage follows the last gate's: with gates at 0 and 1 it is 2.
  if (const FinalPipe* pipe = level->finalPipe)
    add(*pipe, bot::GateKind::Pipe, std::max(0, pipe->maxBallScore - pipe->ballsCollected), 1, 0.0f,
        static_cast<int>(level->elasticGates.size()));
  picture.Prepare();
  return picture;
}

std::vector<bot::Ball> Bot::BallsOnScreen(const GameView& view) const {
  std::vector<bot::Ball> seen;
  const auto* controller = view.Scene().FindComponent<BallController>();
  if (controller == nullptr) return seen;
  // The balls an elastic gate holds show on it; those in the pipe are counted.
  const Level* level = LevelInPlay(view);
  const auto* gameplay = view.Scene().FindComponent<GamePlayManager>();
  const std::size_t stage = gameplay ? static_cast<std::size_t>(gameplay->StageIndex()) : 0;
  // Past the last elastic gate there is no holder, and collected balls are then all left out.
  const ElasticGate* holder =
      level && stage < level->elasticGates.size() ? level->elasticGates[stage] : nullptr;
  const engine::BoxShape* held = holder ? Volume(holder->Object()) : nullptr;
  for (const Floater* ball : controller->activeBalls) {
    if (!ball->isActive) continue;
    const glm::vec2 p(ball->GetTransform().Position());
    const bool onGate = ball->isCollected && held && ShapeBox(*held).Grown(0.5f).Contains(p);
    if (ball->isCollected && !onGate) continue;
    const auto it = balls_.find(ball);
    seen.push_back({p, it != balls_.end() && !onGate ? it->second.velocity : glm::vec2(0.0f), 1.0f, onGate});
  }
  if (seen.size() <= kMostBalls) return seen;
  // Many balls: one per cell, carrying the weight of those in it.
  std::map<std::pair<int, int>, bot::Ball> cells;
  for (const bot::Ball& b : seen) {
    if (b.held) continue;  // held ones stay one by one
    // A bare cast would round towards zero and join the cells on both sides of it: with floor, x
    // -0.3 falls in cell -1 and x 0.3 in cell 0.
    const std::pair<int, int> key{static_cast<int>(std::floor(b.position.x / kGroup)),
                                  static_cast<int>(std::floor(b.position.y / kGroup))};
    auto [it, fresh] = cells.try_emplace(key, b);
    if (fresh) continue;
    bot::Ball& cell = it->second;
    // Positions and speeds are weighted means: a cell of weight 2 at x 0.1 joined by a ball at x
    // 0.4 moves to 0.2 with weight 3.
    const float w = cell.weight + b.weight;
    cell.position = (cell.position * cell.weight + b.position * b.weight) / w;
    cell.velocity = (cell.velocity * cell.weight + b.velocity * b.weight) / w;
    cell.weight = w;
  }
  std::vector<bot::Ball> grouped;
  for (const bot::Ball& b : seen)
    if (b.held) grouped.push_back(b);
  for (const auto& [key, b] : cells) grouped.push_back(b);
  return grouped;
}

float Bot::Decide(const GameView& view) {
  const bot::Picture picture = Look(view);
  const std::vector<bot::Ball> balls = BallsOnScreen(view);
  // With no free ball, or none at all, there is nothing to steer, so the last target stands.
  if (std::none_of(balls.begin(), balls.end(), [](const bot::Ball& b) { return !b.held; })) return target_;
  float best = -1e9f;
  float choice = target_;
  for (const bot::Plan& plan : plans_) {
    const bot::Forecast fc = bot::Foresee(picture, balls, plan, view.Gauge(), kLookAhead);
    const float score = fc.score;
    // Between near equals, patience: the lighter value waits and changes less.
    const bool better = score > best + kTie || (score > best - kTie && plan.values[0] > choice);
    if (better) {
      // The max keeps best at 5.000 in such a tie, so a run of near equals cannot lower the bar
      // step by step.
      best = std::max(best, score);
      // The plan's later values only shape its forecast; the next decision weighs them afresh.
      choice = plan.values[0];
    }
  }
  return choice;
}
