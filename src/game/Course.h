#pragma once
// The course of a level seen flat: its parts in the x-y plane, in world metres.
// The out-of-bounds rule, the level tools and the bot measure levels with it.

#include <glm/vec2.hpp>
#include <limits>

namespace engine {
class BoxShape;
class CollisionShape;
class SceneObject;
}  // namespace engine

/// An axis-aligned rectangle in the x-y plane, world metres. Empty until a
/// point is added.
struct CourseBox {
  glm::vec2 min{std::numeric_limits<float>::infinity()};
  glm::vec2 max{-std::numeric_limits<float>::infinity()};

  [[nodiscard]] bool Empty() const { return !(min.x <= max.x && min.y <= max.y); }
  [[nodiscard]] bool Contains(glm::vec2 p) const {
    return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y;
  }
  [[nodiscard]] glm::vec2 Size() const { return Empty() ? glm::vec2(0.0f) : max - min; }
  [[nodiscard]] glm::vec2 Centre() const { return (min + max) * 0.5f; }
  void Add(glm::vec2 p);
  void Add(const CourseBox& other);
  /// The box grown by `margin` metres on every side (an empty box stays empty).
  [[nodiscard]] CourseBox Grown(float margin) const;
};

/// A box shape seen in the x-y plane: its centre, two in-plane unit axes and
/// the half extents along them. Of the box's three local axes, the one that
/// points most along z is dropped (walls turn about z; a rotator's arms lie
/// in the plane).
struct FlatBox {
  glm::vec2 centre{0.0f};
  glm::vec2 axisX{1.0f, 0.0f};
  glm::vec2 axisY{0.0f, 1.0f};
  glm::vec2 half{0.0f};

  /// `p` in the box's own frame (along axisX, axisY from the centre).
  [[nodiscard]] glm::vec2 ToLocal(glm::vec2 p) const;
  [[nodiscard]] glm::vec2 ToWorld(glm::vec2 local) const;
  /// The point of the box nearest to `p` (`p` itself when inside).
  [[nodiscard]] glm::vec2 Closest(glm::vec2 p) const;
  /// Distance from the box's surface, negative inside.
  [[nodiscard]] float Distance(glm::vec2 p) const;
};

/// The footprint of `box` at its current pose.
[[nodiscard]] FlatBox Flatten(const engine::BoxShape& box);

/// The world box of one collision shape at its current pose (boxes and
/// capsules by their corners, spheres by their radius, meshes by their
/// vertices).
[[nodiscard]] CourseBox ShapeBox(const engine::CollisionShape& shape);

/// The box around every collision shape, solid or trigger, on the active
/// objects of `root` and below it, balls left out: the course as built.
[[nodiscard]] CourseBox MeasureCourse(const engine::SceneObject& root);
