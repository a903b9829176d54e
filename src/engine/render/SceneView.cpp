/*
 * Turns a camera's settings and its object's transform into left-handed view and projection
 * matrices, and projects world points to pixels through both. The projection takes its angle from
 * the aspect-dependent field of view, so drawing and screen positions agree when given the same
 * aspect.
 */
#include "engine/render/SceneView.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/scene/Scene.h"

namespace engine {

float Camera::VerticalFov(float aspect) const {
  const float fov = std::clamp(fieldOfView, 1.0f, 170.0f);
  if (!keepWidth || aspect <= 0.0f || aspect >= referenceAspect) return fov;
  // Keep the horizontal half-extent tan(h/2) = tan(v/2) * aspect of the reference.
  const float t = std::tan(glm::radians(fov) * 0.5f) * referenceAspect / aspect;
  // With 35 degrees and a 9:16 reference, a 9:19.5 screen gives t = 0.315 * 1.219 = 0.384, or
  // about 42 degrees.
  return std::min(glm::degrees(2.0f * std::atan(t)), 170.0f);
}

glm::mat4 Camera::ViewMatrix() const {
  const Transform& t = GetTransform();
  const glm::vec3 eye = t.Position();
  return glm::lookAtLH(eye, eye + t.Forward(), t.Up());
}

glm::mat4 Camera::ProjectionMatrix(float aspect) const {
  const float nearPlane = std::max(nearClip, 1e-4f);
  const float farPlane = std::max(farClip, nearPlane * 1.001f);
  return glm::perspectiveLH_NO(glm::radians(VerticalFov(aspect)), std::max(aspect, 1e-4f), nearPlane, farPlane);
}

glm::vec3 Camera::WorldToScreen(const glm::vec3& world, glm::vec2 screenSize) const {
  const glm::vec4 view = ViewMatrix() * glm::vec4(world, 1.0f);
  const glm::vec4 clip = ProjectionMatrix(screenSize.x / std::max(screenSize.y, 1.0f)) * view;
  // A point in the camera's own plane has w near 0 and no finite screen position.
  if (std::abs(clip.w) < 1e-12f) return {0.0f, 0.0f, view.z};
  const glm::vec2 ndc = glm::vec2(clip) / clip.w;
  return {(ndc.x * 0.5f + 0.5f) * screenSize.x, (ndc.y * 0.5f + 0.5f) * screenSize.y, view.z};
}

}  // namespace engine
