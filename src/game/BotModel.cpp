#include "game/BotModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <glm/geometric.hpp>

namespace bot {

namespace {

constexpr double kMemory = 16.0;        // seconds of samples a motion keeps
constexpr double kVelocityWindow = 0.1; // seconds over which a motion's velocity is read
constexpr float kStill = 0.02f;         // metres: a part that moved less has not moved
constexpr double kShortestSweep = 1.0;  // seconds: the periods a sweep is looked for between
constexpr double kLongestSweep = 14.0;
constexpr float kStep = 0.04f;          // the forecast's step, seconds
constexpr float kLongestMove = 0.12f;   // metres a ball may travel between two wall checks
constexpr float kCell = 1.0f;           // metres: the wall index's cells
constexpr std::size_t kMostBalls = 72;  // the forecast's balls at most (new ones join the nearest beyond)
constexpr float kBurstDelay = 1.0f;     // an elastic gate stretches for a second before it bursts
constexpr float kLostCost = 0.6f;       // a lost ball, against 1 for a ball still on its way
constexpr float kDragRate = 15.0f;      // how fast a finger moves the value, per second
constexpr float kDoubt = 0.2f;          // metres of room around a moving red gate, per second ahead
constexpr float kUnsure = 3.0f;         // metres of room while its sweep is not clear yet,
constexpr float kUnsureAhead = 2.0f;    // for this long ahead
constexpr float kTail = 3.0f;           // seconds of plain sinking after a plan, to judge where it leaves the balls
constexpr float kTailWait = 1.5f;       // ... or after waiting this long
constexpr float kTailStep = 0.08f;      // the rougher step of that look

}  // namespace

// ---------------------------------------------------------------- Motion

void Motion::Observe(double time, glm::vec2 position) {
  if (!samples_.empty() && time <= samples_.back().first) return;
  if (samples_.empty()) low_ = high_ = position;
  low_ = glm::min(low_, position);
  high_ = glm::max(high_, position);
  moving_ = moving_ || glm::length(high_ - low_) > kStill;

  // A turn: the velocity along the motion's main axis changes sign.
  const int axis = (high_.x - low_.x) >= (high_.y - low_.y) ? 0 : 1;
  auto before = [&](double dt) {
    for (auto it = samples_.rbegin(); it != samples_.rend(); ++it)
      if (it->first <= time - dt) return it->second;
    return samples_.empty() ? position : samples_.front().second;
  };
  if (samples_.size() >= 2) {
    const glm::vec2 a = before(2.0 * kVelocityWindow), b = before(kVelocityWindow);
    const float earlier = b[axis] - a[axis], now = position[axis] - b[axis];
    if (earlier * now < 0.0f && (turns_.empty() || time - turns_.back() > 4.0 * kVelocityWindow))
      turns_.push_back(time - kVelocityWindow);
  }
  samples_.emplace_back(time, position);
  while (!samples_.empty() && samples_.front().first < time - kMemory) samples_.erase(samples_.begin());
  while (turns_.size() > 5) turns_.erase(turns_.begin());
  // From one turn to the next is half a period; more turns give a steadier one.
  if (turns_.size() >= 2) period_ = (turns_.back() - turns_.front()) * 2.0 / static_cast<double>(turns_.size() - 1);
  if (moving_ && !Known() && samples_.size() >= 4) Fit();
}

glm::vec2 Motion::At(double time) const {
  if (time <= samples_.front().first) return samples_.front().second;
  for (std::size_t i = 1; i < samples_.size(); ++i)
    if (samples_[i].first >= time) {
      const auto& [t0, p0] = samples_[i - 1];
      const auto& [t1, p1] = samples_[i];
      return p0 + (p1 - p0) * static_cast<float>((time - t0) / (t1 - t0));
    }
  return samples_.back().second;
}

glm::vec2 Motion::Ahead(float ahead) const {
  if (!moving_ || samples_.empty()) return glm::vec2(0.0f);
  const double now = samples_.back().first;
  const glm::vec2 here = samples_.back().second;
  if (period_ > 0.0 && now - samples_.front().first >= period_) {
    // The motion repeats: look back by whole periods.
    const double back = period_ * std::ceil(static_cast<double>(ahead) / period_);
    return At(now + ahead - back) - here;
  }
  // Until then: the sweep that best matches what has been seen.
  if (omega_ <= 0.0) return glm::vec2(0.0f);
  auto along = [&](double t) { return centre_ + cosine_ * std::cos(omega_ * t) + sine_ * std::sin(omega_ * t); };
  glm::vec2 shift(0.0f);
  shift[axis_] = static_cast<float>(along(now + ahead) - along(now));
  return shift;
}

void Motion::Fit() {
  // Least squares of x = c + a cos(wt) + b sin(wt) for each period on a grid;
  // the best match wins. Parts sweep back and forth like pendulums.
  axis_ = (high_.x - low_.x) >= (high_.y - low_.y) ? 0 : 1;
  double best = 1e30;
  omega_ = 0.0;
  for (double period = kShortestSweep; period <= kLongestSweep; period += 0.1) {
    const double w = 2.0 * 3.14159265358979 / period;
    double m[3][3] = {}, v[3] = {};
    for (const auto& [t, p] : samples_) {
      const double f[3] = {1.0, std::cos(w * t), std::sin(w * t)};
      for (int i = 0; i < 3; ++i) {
        v[i] += f[i] * p[axis_];
        for (int j = 0; j < 3; ++j) m[i][j] += f[i] * f[j];
      }
    }
    // Cramer's rule on the 3 x 3 normal equations.
    auto det = [](const double a[3][3]) {
      return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
             a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det(m);
    if (std::abs(d) < 1e-9) continue;
    double x[3];
    for (int k = 0; k < 3; ++k) {
      double mk[3][3];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) mk[i][j] = j == k ? v[i] : m[i][j];
      x[k] = det(mk) / d;
    }
    double residual = 0.0;
    for (const auto& [t, p] : samples_) {
      const double e = p[axis_] - (x[0] + x[1] * std::cos(w * t) + x[2] * std::sin(w * t));
      residual += e * e;
    }
    if (residual < best) {
      best = residual;
      fitError_ = std::sqrt(residual / static_cast<double>(samples_.size()));
      omega_ = w;
      centre_ = x[0];
      cosine_ = x[1];
      sine_ = x[2];
    }
  }
}

// ---------------------------------------------------------------- Picture

void Picture::Prepare() {
  const CourseBox area = bounds.Grown(kCell);
  origin_ = area.min;
  columns_ = std::max(1, static_cast<int>(std::ceil(area.Size().x / kCell)));
  rows_ = std::max(1, static_cast<int>(std::ceil(area.Size().y / kCell)));
  cells_.assign(static_cast<std::size_t>(columns_ * rows_), {});
  for (std::size_t i = 0; i < walls.size(); ++i) {
    const FlatBox& w = walls[i];
    // A moving wall is listed along the way it may go.
    const float reach = feel.radius + 0.1f + (wallMotion[i] != nullptr ? 3.0f : 0.0f);
    const glm::vec2 extent = glm::abs(w.axisX) * w.half.x + glm::abs(w.axisY) * w.half.y + glm::vec2(reach);
    const glm::ivec2 lo = glm::ivec2(glm::floor((w.centre - extent - origin_) / kCell));
    const glm::ivec2 hi = glm::ivec2(glm::floor((w.centre + extent - origin_) / kCell));
    for (int y = std::max(lo.y, 0); y <= std::min(hi.y, rows_ - 1); ++y)
      for (int x = std::max(lo.x, 0); x <= std::min(hi.x, columns_ - 1); ++x)
        cells_[static_cast<std::size_t>(y * columns_ + x)].push_back(static_cast<int>(i));
  }
}

const std::vector<int>& Picture::WallsNear(glm::vec2 p) const {
  const glm::ivec2 c = glm::ivec2(glm::floor((p - origin_) / kCell));
  if (c.x < 0 || c.y < 0 || c.x >= columns_ || c.y >= rows_) return none_;
  return cells_[static_cast<std::size_t>(c.y * columns_ + c.x)];
}

// ---------------------------------------------------------------- Foresee

namespace {

struct Particle {
  Ball ball;
  std::uint64_t inside = 0;  // gates whose volume holds it (bit per gate)
  bool done = false;         // taken by a goal
  bool dead = false;
  int heldBy = -1;           // the elastic gate holding it
};

/// One forecast: the balls, what the gates have left, the walls gone.
class Forecaster {
 public:
  Forecaster(const Picture& picture, const std::vector<Ball>& balls) : picture_(picture) {
    budgets_.reserve(picture.gates.size());
    for (const Gate& g : picture.gates) budgets_.push_back(static_cast<float>(g.budget));
    held_.assign(picture.gates.size(), 0.0f);
    burstAt_.assign(picture.gates.size(), -1.0f);
    stage_ = picture.stage;
    int holder = -1;  // the elastic gate of the stage in play
    for (std::size_t g = 0; g < picture.gates.size(); ++g)
      if (picture.gates[g].kind == GateKind::Membrane && picture.gates[g].stage == stage_) holder = static_cast<int>(g);
    for (const Ball& b : balls) {
      particles_.push_back({b});
      if (b.held && holder >= 0) {
        particles_.back().done = true;
        particles_.back().heldBy = holder;
      }
    }
    // A gate with its count reached is already stretching toward its burst.
    if (holder >= 0 && picture.gates[static_cast<std::size_t>(holder)].budget <= 0) burstAt_[static_cast<std::size_t>(holder)] = kBurstDelay;
  }

  Forecast Run(const Plan& plan, float start, float horizon) {
    horizon_ = horizon;
    value_ = start;
    Advance(0.0f, horizon, kStep, [&](float t) { return plan.ValueAt(t); });
    // Then the balls are sunk, straight away or after a while at the last
    // value: what the plan leaves ready, whenever the player pours next.
    const float last = plan.ValueAt(horizon);
    Forecast best;
    best.score = -1e9f;
    for (float wait : {0.0f, kTailWait}) {
      Forecaster after = *this;
      after.Advance(horizon, horizon + wait, kTailStep, [&](float) { return last; });
      after.Advance(horizon + wait, horizon + wait + kTail, kTailStep, [](float) { return -1.0f; });
      if (const Forecast f = after.Score(); f.score > best.score) best = f;
    }
    return best;
  }

  template <class Value>
  void Advance(float from, float to, float dt, Value value) {
    dt_ = dt;
    for (float t = from; t < to - 1e-4f; t += dt) {
      now_ = t;
      Burst(t);
      // The finger takes a moment to drag the value over.
      value_ += std::clamp(value(t) - value_, -kDragRate * dt, kDragRate * dt);
      MoveWalls(t);
      for (std::size_t p = 0; p < particles_.size(); ++p) {
        if (particles_[p].done || particles_[p].dead) continue;
        Move(particles_[p], value_);
        Gates(p, t);
      }
      Jostle();
    }
  }

  // Balls push each other apart (a pile presses its front balls on), as
  // soft contacts: overlaps shared out, closing speeds evened.
  void Jostle() {
    const float r = picture_.feel.radius;
    for (std::size_t i = 0; i < particles_.size(); ++i) {
      Particle& a = particles_[i];
      if (a.done || a.dead) continue;
      for (std::size_t j = i + 1; j < particles_.size(); ++j) {
        Particle& b = particles_[j];
        if (b.done || b.dead) continue;
        const glm::vec2 d = b.ball.position - a.ball.position;
        const float reach = r * (std::sqrt(a.ball.weight) + std::sqrt(b.ball.weight));
        const float distance2 = glm::dot(d, d);
        if (distance2 >= reach * reach || distance2 == 0.0f) continue;
        const float distance = std::sqrt(distance2);
        const glm::vec2 n = d / distance;
        const float share = a.ball.weight / (a.ball.weight + b.ball.weight);
        const float overlap = reach - distance;
        a.ball.position -= n * (overlap * (1.0f - share));
        b.ball.position += n * (overlap * share);
        const float closing = glm::dot(a.ball.velocity - b.ball.velocity, n);
        if (closing > 0.0f) {
          a.ball.velocity -= n * (closing * (1.0f - share));
          b.ball.velocity += n * (closing * share);
        }
      }
    }
  }

 private:
  [[nodiscard]] glm::vec2 Acceleration(const glm::vec2 p, float value) const {
    const Feel& f = picture_.feel;
    glm::vec2 a(0.0f, f.gravity);
    bool mega = false;
    for (const Zone& z : picture_.zones) {
      if (!z.box.Contains(p)) continue;
      if (z.mega) {
        a += z.push;
        mega = true;
      } else {
        a.x += z.push.x * f.push * (value + 1.0f) * 0.5f;
      }
    }
    if (mega) return a;
    if (!picture_.water.Empty() && picture_.water.Contains(p)) {
      if (value >= 0.0f && p.y < f.surface)
        a.y += std::clamp((f.surface - p.y) / f.submerge, 0.0f, 1.0f) * f.buoyancy * -f.gravity;
    } else {
      a.y += value * f.lift - f.gravity;  // the player's control cancels gravity in the air
    }
    return a;
  }

  void Move(Particle& particle, float value) {
    Ball& b = particle.ball;
    const Feel& f = picture_.feel;
    b.velocity += Acceleration(b.position, value) * dt_;
    b.velocity.y = std::clamp(b.velocity.y, -f.speedBound, f.speedBound);
    const int parts = std::clamp(static_cast<int>(std::ceil(glm::length(b.velocity) * dt_ / kLongestMove)), 1, 16);
    const float h = dt_ / static_cast<float>(parts);
    for (int s = 0; s < parts; ++s) {
      b.position += b.velocity * h;
      Collide(b);
    }
    if (!picture_.bounds.Contains(b.position)) {
      particle.dead = true;
      Lose(b.weight, now_);
    }
  }

  void Collide(Ball& b) const {
    const float r = picture_.feel.radius;
    for (int i : picture_.WallsNear(b.position)) {
      if (std::find(gone_.begin(), gone_.end(), i) != gone_.end()) continue;
      FlatBox w = picture_.walls[static_cast<std::size_t>(i)];
      w.centre += wallShift_[static_cast<std::size_t>(i)];
      const glm::vec2 q = w.ToLocal(b.position);
      const glm::vec2 outside = glm::abs(q) - w.half;
      glm::vec2 normal;
      float depth;
      if (outside.x > 0.0f || outside.y > 0.0f) {
        const glm::vec2 nearest = w.Closest(b.position);
        const glm::vec2 d = b.position - nearest;
        const float distance = glm::length(d);
        if (distance >= r || distance == 0.0f) continue;
        normal = d / distance;
        depth = r - distance;
      } else {  // inside: out along the shallower side
        const bool alongX = outside.x > outside.y;
        normal = alongX ? w.axisX * (q.x < 0.0f ? -1.0f : 1.0f) : w.axisY * (q.y < 0.0f ? -1.0f : 1.0f);
        depth = r - (alongX ? outside.x : outside.y);
      }
      b.position += normal * depth;
      const float into = glm::dot(b.velocity, normal);
      if (into < 0.0f) b.velocity -= normal * into;
    }
  }

  void MoveWalls(float t) {
    wallShift_.assign(picture_.walls.size(), glm::vec2(0.0f));
    for (std::size_t i = 0; i < picture_.walls.size(); ++i)
      if (const Motion* m = picture_.wallMotion[i]) wallShift_[i] = m->Ahead(t);
  }

  void Spawn(Ball ball) {
    if (ball.weight <= 0.0f) return;
    if (particles_.size() < kMostBalls) {
      particles_.push_back({ball});
      return;
    }
    // Full: the nearest ball on its way takes the weight.
    Particle* nearest = nullptr;
    float best = 1e9f;
    for (Particle& p : particles_)
      if (!p.done && !p.dead)
        if (const float d = glm::length(p.ball.position - ball.position); d < best) {
          best = d;
          nearest = &p;
        }
    if (nearest) nearest->ball.weight += ball.weight;
  }

  void Gates(std::size_t index, float t) {
    for (std::size_t g = 0; g < picture_.gates.size(); ++g) {
      const Gate& gate = picture_.gates[g];
      Particle& p = particles_[index];
      if (p.done || p.dead) return;
      const glm::vec2 shift = gate.motion ? gate.motion->Ahead(t) : glm::vec2(0.0f);
      // A gate that moves is given room: the further ahead, the less sure
      // where it is. Until its sweep is clear a red gate gets room all along
      // its way for the next moments, and beyond them none (by then it will be
      // clear, and a pour can wait for it); a helpful one is not counted on.
      float doubt = 0.0f;
      if (gate.motion && !gate.motion->Sure()) {
        if (gate.kind != GateKind::Minus || t >= kUnsureAhead) continue;
        doubt = kUnsure;
      } else if (gate.kind == GateKind::Minus && gate.motion) {
        doubt = kDoubt * (1.0f + t);
      }
      CourseBox box = gate.box.Grown(picture_.feel.radius + doubt);
      box.min += shift;
      box.max += shift;
      const std::uint64_t bit = std::uint64_t{1} << (g % 64);
      const bool inside = box.Contains(p.ball.position);
      const bool entered = inside && (p.inside & bit) == 0;
      p.inside = inside ? p.inside | bit : p.inside & ~bit;
      if (!entered) continue;
      float& budget = budgets_[g];
      const float uses = std::min(p.ball.weight, budget);
      switch (gate.kind) {
        case GateKind::Plus:
          if (uses <= 0.0f) break;
          budget -= uses;
          Spawn({p.ball.position - glm::vec2(0.0f, 3.0f), glm::vec2(0.0f), uses});
          break;
        case GateKind::Times:
          if (uses <= 0.0f) break;
          budget -= uses;
          Spawn({{p.ball.position.x, gate.spawnY + shift.y - 1.0f},
                 particles_[index].ball.velocity,
                 uses * static_cast<float>(gate.factor - 1)});
          break;
        case GateKind::Minus:
          if (uses <= 0.0f) break;
          budget -= uses;
          Lose(uses, t);
          particles_[index].ball.weight -= uses;
          if (particles_[index].ball.weight <= 0.01f) particles_[index].dead = true;
          break;
        case GateKind::Membrane:
          if (gate.stage != stage_ || burstAt_[g] >= 0.0f) break;
          particles_[index].done = true;
          particles_[index].heldBy = static_cast<int>(g);
          held_[g] += particles_[index].ball.weight;
          Take(particles_[index].ball.weight, t, 1.15f);
          if (held_[g] >= static_cast<float>(gate.budget)) burstAt_[g] = t + kBurstDelay;
          break;
        case GateKind::Pipe:
          particles_[index].done = true;
          if (t < horizon_) atPipe_ += particles_[index].ball.weight;
          Take(particles_[index].ball.weight, t, 1.25f);
          break;
      }
    }
  }

  // A full elastic gate bursts: its walls go, its balls fall on, the next stage opens.
  void Burst(float t) {
    for (std::size_t g = 0; g < picture_.gates.size(); ++g) {
      if (burstAt_[g] < 0.0f || t < burstAt_[g] || picture_.gates[g].stage != stage_) continue;
      for (Particle& p : particles_)
        if (p.heldBy == static_cast<int>(g)) {
          p.done = false;
          p.heldBy = -1;
          p.ball.velocity = glm::vec2(0.0f);
        }
      for (std::size_t w = 0; w < picture_.walls.size(); ++w) {
        const FlatBox& wall = picture_.walls[w];
        if (picture_.gates[g].box.Grown(0.3f).Contains(wall.centre)) gone_.push_back(static_cast<int>(w));
      }
      held_[g] = 0.0f;
      ++stage_;
    }
  }

  // A ball a goal takes: worth `worth` during the plan, sooner a little more
  // (waiting would otherwise cost nothing), and less in the sink after it,
  // which only shows what the plan leaves ready.
  void Take(float weight, float t, float worth) {
    taken_ += t < horizon_ ? weight * (worth + 0.3f * (1.0f - t / horizon_)) : weight * (worth - 0.25f);
  }
  void Lose(float weight, float t) {
    if (t < horizon_) lost_ += weight;
    else tailLost_ += weight;
  }

  Forecast Score() const {
    // The goal the balls head for: the elastic gate of the stage, or the pipe.
    float goalY = picture_.bounds.min.y;
    float pipeNeed = 0.0f;
    for (const Gate& g : picture_.gates) {
      if (g.kind == GateKind::Pipe) pipeNeed = static_cast<float>(g.budget);
      if ((g.kind == GateKind::Membrane && g.stage == stage_) || (g.kind == GateKind::Pipe && g.stage == stage_))
        goalY = g.box.Centre().y;
    }
    Forecast f;
    f.atPipe = atPipe_;
    f.lost = lost_;
    // A ball lost costs more than one not counted yet: too few may be left.
    float score = taken_ - kLostCost * lost_ - 0.5f * kLostCost * tailLost_;
    for (const Particle& p : particles_) {
      if (p.done || p.dead) continue;
      f.alive += p.ball.weight;
      const float above = std::clamp(p.ball.position.y - goalY, 0.0f, 20.0f);
      score += p.ball.weight * (1.0f - 0.01f * above);
    }
    if (pipeNeed > 0.0f && atPipe_ >= pipeNeed) score += 5.0f;
    f.score = score;
    return f;
  }

  const Picture& picture_;
  std::vector<Particle> particles_;
  std::vector<float> budgets_, held_, burstAt_;
  std::vector<int> gone_;
  std::vector<glm::vec2> wallShift_;
  float atPipe_ = 0.0f, lost_ = 0.0f, tailLost_ = 0.0f, taken_ = 0.0f;
  float horizon_ = 0.0f, now_ = 0.0f, dt_ = kStep, value_ = 0.0f;
  int stage_ = 0;
};

}  // namespace

Forecast Foresee(const Picture& picture, const std::vector<Ball>& balls, const Plan& plan, float value,
                 float horizon) {
  return Forecaster(picture, balls).Run(plan, value, horizon);
}

}  // namespace bot
