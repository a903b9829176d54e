#pragma once
// The bot's picture of a level and its quick forecast of where the balls go:
// what a player keeps in mind while playing. Flat (the course's x-y plane),
// balls as points that roll off walls, no ball-to-ball contacts; zones, gates
// and the pipe as they look on screen, moving parts carried along the way
// they have been seen to move.

#include <array>
#include <glm/vec2.hpp>
#include <vector>

#include "game/Course.h"

namespace bot {

/// How the balls answer the gravity value (the feel a player learns).
struct Feel {
  float gravity = -9.81f;     ///< world gravity, m/s² (y)
  float lift = 12.0f;         ///< acceleration at value 1 outside the water, m/s²
  float push = 9.0f;          ///< a flow strip's push at value 1, m/s²
  float buoyancy = 2.2f;      ///< full buoyancy as a multiple of gravity
  float submerge = 0.4f;      ///< depth of full buoyancy, m
  float surface = 0.0f;       ///< the water's resting height, m
  float radius = 0.18f;       ///< ball radius, m
  float speedBound = 20.0f;   ///< vertical speed bound, m/s
};

/// Where a part seen to move will be: it samples the part's position and
/// foresees it by the period the samples show (by its current velocity,
/// turning at the ends seen so far, until a period shows).
class Motion {
 public:
  void Observe(double time, glm::vec2 position);
  /// The displacement from the last sample `ahead` seconds later.
  [[nodiscard]] glm::vec2 Ahead(float ahead) const;
  [[nodiscard]] bool Moving() const { return moving_; }
  /// The axis it moves along most (0: x, 1: y).
  [[nodiscard]] int Axis() const { return (high_.x - low_.x) >= (high_.y - low_.y) ? 0 : 1; }
  /// True once a whole period has been seen: the forecast then repeats it.
  [[nodiscard]] bool Known() const { return period_ > 0.0 && Span() >= period_; }
  /// True once the forecast can be trusted: a whole period seen, or a sweep
  /// that matches a good stretch of samples closely.
  [[nodiscard]] bool Sure() const {
    return Known() || (Span() >= kSureAfter && (!moving_ || fitError_ < kSureError));
  }
  static constexpr double kSureAfter = 1.5;  ///< seconds of samples a fitted sweep needs
  static constexpr double kSureError = 0.05; ///< metres: the fit's root-mean-square miss

 private:
  [[nodiscard]] glm::vec2 At(double time) const;  // from the samples, time within them
  void Fit();  // the sweep that best matches the samples so far
  [[nodiscard]] double Span() const { return samples_.empty() ? 0.0 : samples_.back().first - samples_.front().first; }

  std::vector<std::pair<double, glm::vec2>> samples_;
  std::vector<double> turns_;  // times the motion reversed along its main axis
  glm::vec2 low_{0.0f}, high_{0.0f};
  double period_ = 0.0;
  bool moving_ = false;
  // Until a whole period shows: x = centre + a cos(wt) + b sin(wt) along `axis_`.
  int axis_ = 0;
  double omega_ = 0.0, centre_ = 0.0, cosine_ = 0.0, sine_ = 0.0, fitError_ = 1e9;
};

enum class GateKind { Plus, Minus, Times, Membrane, Pipe };

/// A gate as it shows: its volume now, what it does and how much is left.
struct Gate {
  GateKind kind = GateKind::Plus;
  CourseBox box;
  int budget = 0;           ///< uses left (plus, minus, times); balls still needed (membrane, pipe)
  int factor = 1;           ///< times: the factor
  float spawnY = 0.0f;      ///< times: the height new balls appear at
  int stage = 0;            ///< membranes: the stage each closes; the pipe: the last stage
  const Motion* motion = nullptr;  ///< when it moves
};

/// A zone that pushes balls: a flow strip (along x, with the value) or a
/// mega-flow zone (a constant acceleration).
struct Zone {
  CourseBox box;
  glm::vec2 push{0.0f};
  bool mega = false;
};

/// The level as the bot sees it at one moment.
struct Picture {
  Feel feel;
  std::vector<FlatBox> walls;
  std::vector<const Motion*> wallMotion;  ///< per wall: how it moves, or null
  CourseBox water;                         ///< empty without water
  std::vector<Zone> zones;
  std::vector<Gate> gates;
  CourseBox bounds;
  int stage = 0;  ///< the stage in play

  /// Indexes the walls for the forecast; call once the walls are in.
  void Prepare();
  /// Walls whose box comes within reach of the cell around `p`.
  [[nodiscard]] const std::vector<int>& WallsNear(glm::vec2 p) const;

 private:
  glm::vec2 origin_{0.0f};
  int columns_ = 0, rows_ = 0;
  std::vector<std::vector<int>> cells_;
  std::vector<int> none_;
};

/// A ball (or a few close together: `weight` of them) in the forecast.
struct Ball {
  glm::vec2 position{0.0f};
  glm::vec2 velocity{0.0f};
  float weight = 1.0f;
  /// Held by the elastic gate of the stage in play (it falls on when the gate bursts).
  bool held = false;
};

/// What to hold: `values[i]` until `until[i]` seconds from now, the last one
/// to the end.
struct Plan {
  std::array<float, 3> values{-1.0f, -1.0f, -1.0f};
  std::array<float, 2> until{1e9f, 1e9f};
  [[nodiscard]] float ValueAt(float t) const { return t < until[0] ? values[0] : t < until[1] ? values[1] : values[2]; }
};

/// How a forecast ends: the balls the goals took, those still on their way,
/// and a score that weighs them (higher is better).
struct Forecast {
  float score = 0.0f;
  float atPipe = 0.0f;
  float alive = 0.0f;
  float lost = 0.0f;
};

/// Runs the balls through the picture for `horizon` seconds while the finger
/// drags the value from `value` (the gauge now) along `plan`.
[[nodiscard]] Forecast Foresee(const Picture& picture, const std::vector<Ball>& balls, const Plan& plan,
                               float value, float horizon);

}  // namespace bot
