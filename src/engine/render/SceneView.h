#pragma once
// What the scene is seen through and lit by, and text placed in it.

#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/core/Color.h"
#include "engine/render/Assets.h"
#include "engine/scene/Component.h"

namespace engine {

/// A perspective camera looking along its object's forward axis (+z unrotated).
/// The first active camera in hierarchy order renders the scene.
///
/// Portrait framing: `fieldOfView` is the vertical angle at the reference
/// aspect (9:16). On a narrower screen (9:19.5, 9:21) the vertical angle
/// grows so the width seen stays the same and the sides of the course never
/// leave the screen; on a wider one the vertical angle stays.
class Camera final : public Component {
 public:
  float fieldOfView = 35.0f;  ///< vertical degrees at the reference aspect, 1..170
  float nearClip = 0.1f;      ///< metres
  float farClip = 300.0f;     ///< metres
  float referenceAspect = 9.0f / 16.0f;  ///< width / height the framing is authored for
  bool keepWidth = true;      ///< widen the vertical angle on narrower screens
  /// Background: a vertical gradient from `backgroundTop` to `backgroundBottom`,
  /// or plain `clearColor` when `gradient` is false.
  bool gradient = true;
  Color clearColor{0.85f, 0.92f, 0.97f, 1.0f};
  Color backgroundTop{0.93f, 0.96f, 0.99f, 1.0f};
  Color backgroundBottom{0.58f, 0.74f, 0.90f, 1.0f};

  template <class V>
  void Fields(V& v) {
    v("fieldOfView", fieldOfView);
    v("nearClip", nearClip);
    v("farClip", farClip);
    v("referenceAspect", referenceAspect);
    v("keepWidth", keepWidth);
    v("gradient", gradient);
    v("clearColor", clearColor);
    v("backgroundTop", backgroundTop);
    v("backgroundBottom", backgroundBottom);
  }

  /// Vertical field of view in degrees used for a screen of `aspect` (width / height).
  [[nodiscard]] float VerticalFov(float aspect) const;
  [[nodiscard]] glm::mat4 ViewMatrix() const;
  [[nodiscard]] glm::mat4 ProjectionMatrix(float aspect) const;
  /// A world point in screen pixels (origin bottom left, y up) and its view
  /// depth in z (negative: behind the camera).
  [[nodiscard]] glm::vec3 WorldToScreen(const glm::vec3& world, glm::vec2 screenSize) const;
};

/// The one directional light (the first active one; a default light from the
/// upper left when the scene has none).
class DirectionalLight final : public Component {
 public:
  glm::vec3 direction{0.45f, -0.75f, 0.5f};  ///< where the light travels (world); normalised when used
  Color color{1.0f, 0.98f, 0.94f, 1.0f};
  float intensity = 1.0f;
  Color ambient{0.52f, 0.56f, 0.64f, 1.0f};  ///< light reaching shaded sides

  template <class V>
  void Fields(V& v) {
    v("direction", direction);
    v("color", color);
    v("intensity", intensity);
    v("ambient", ambient);
  }
};

/// Text in the 3D scene at the object's position, facing the camera (or lying
/// in the object's x-y plane). `size` is the height of one line in metres,
/// times the object's world scale in y.
class TextLabel final : public Component {
 public:
  std::string text;
  FontRef font;  ///< null: the renderer's default (a bold sans-serif)
  float size = 0.5f;
  Color color{1.0f, 1.0f, 1.0f, 1.0f};
  Color outlineColor{0.0f, 0.0f, 0.0f, 0.55f};
  float outlineWidth = 0.08f;  ///< in units of the line height, 0..0.2; 0 = none
  TextAlign align = TextAlign::Center;
  TextVAlign valign = TextVAlign::Middle;
  bool faceCamera = true;

  template <class V>
  void Fields(V& v) {
    v("text", text);
    v("font", font);
    v("size", size);
    v("color", color);
    v("outlineColor", outlineColor);
    v("outlineWidth", outlineWidth);
    v("align", align);
    v("valign", valign);
    v("faceCamera", faceCamera);
  }

  void SetText(std::string value) { text = std::move(value); }
  [[nodiscard]] const std::string& GetText() const { return text; }
};

}  // namespace engine
