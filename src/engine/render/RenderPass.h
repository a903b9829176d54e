#pragma once
// The passes a frame is drawn in, and what they read and write. Internal to
// the renderer: only this folder's .cpp files include it.
//
// Renderer::Render makes the frame's view, collects the draw list, lets every
// pass collect its own items (no drawing yet), then has the passes draw one
// after another into the frame target. A pass is a small type with its own
// GL objects and buffers; a new kind of drawing is a new pass in the list the
// renderer builds (GlRenderer.cpp), not an edit in another pass.

#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/core/Color.h"
#include "engine/core/Result.h"
#include "engine/render/DrawList.h"
#include "engine/render/Font.h"
#include "engine/render/GpuDevice.h"

namespace engine {

class Camera;
class OverlayPainter;
class Scene;
class WireDraw;
struct FrameStats;

/// The camera, light and clock of one frame, as plain values.
struct FrameView {
  glm::vec2 screen{1.0f};          ///< pixels
  const Camera* camera = nullptr;  ///< the first active camera; null: only screen passes draw
  Color clear{0.85f, 0.92f, 0.97f, 1.0f};
  glm::mat4 viewProj{1.0f};
  glm::vec3 cameraPosition{0.0f}, cameraRight{1.0f, 0.0f, 0.0f}, cameraUp{0.0f, 1.0f, 0.0f};
  glm::vec3 toLight{0.0f, 1.0f, 0.0f};  ///< unit vector towards the light
  glm::vec3 lightColor{1.0f}, ambient{0.0f};
  float time = 0.0f;  ///< scene seconds, for the shaders' u_Time
};

/// The camera's view of `scene` on a screen of `screen` pixels, lit by the
/// first active directional light (a default one when there is none).
[[nodiscard]] FrameView MakeFrameView(Scene& scene, glm::vec2 screen);

/// What a pass may use while one frame is collected and drawn.
struct FrameContext {
  Scene& scene;
  const FrameView& view;
  gpu::Device& gpu;
  const DrawList& meshes;  ///< collected before the passes collect
  FrameStats& stats;       ///< passes add their draw calls and triangles
  Status& health;          ///< the renderer's: ok until something stops it

  /// Makes `program` current with its state, first setting the frame's
  /// uniforms (camera, light, time, screen) when this frame has not yet.
  void Use(gpu::Program& program) const;
  /// Stops the renderer with `message`: the first failure of a frame is kept
  /// in `health` and logged, later ones are dropped.
  void Fail(const std::string& message) const;
};

/// Distance-field units per byte of a font's atlas at its glyph size: the text
/// shaders' u_SdfPerEm, for outlines of the same width at any text size.
[[nodiscard]] inline float SdfPerEm(const Font::Atlas& atlas) {
  return (128.0f / atlas.spreadPixels) * atlas.pixelHeight / 255.0f;
}

/// Where a pass draws: world passes look through the camera and are skipped
/// when the scene has none; screen passes draw in pixels on top.
enum class PassSpace { World, Screen };

class RenderPass {
 public:
  virtual ~RenderPass() = default;
  [[nodiscard]] virtual PassSpace Space() const { return PassSpace::World; }
  /// Makes the pass's GL objects and checks its shader (the context is current).
  [[nodiscard]] virtual Status Create(gpu::Device& gpu) = 0;
  /// Frees them; Create() may follow (a lost context is recovered this way).
  virtual void Release() {}
  /// Gathers what the pass draws this frame from the scene into its own
  /// buffers. Every pass of the frame collects before the first one draws.
  virtual void Collect(FrameContext& frame) = 0;
  /// Draws what Collect gathered into the frame target.
  virtual void Draw(FrameContext& frame) = 0;
};

/// Makes a pass's vertex stream (`layout`: floats per attribute) and checks
/// that the engine shader it draws with builds; fails with the reason.
[[nodiscard]] Status CreateStream(gpu::Device& gpu, gpu::Stream& stream,
                                  std::initializer_list<int> layout, const std::string& shader);

// The passes, in the order the renderer draws them.

/// The camera's vertical background gradient, behind everything.
[[nodiscard]] std::unique_ptr<RenderPass> MakeBackgroundPass();
/// The draw list's batches of one queue: one instanced draw call each.
[[nodiscard]] std::unique_ptr<RenderPass> MakeMeshPass(MeshQueue queue);
/// Every active LiquidSurface's geometry, one draw call per surface.
[[nodiscard]] std::unique_ptr<RenderPass> MakeLiquidPass();
/// Every trail as one ribbon list, in one draw call.
[[nodiscard]] std::unique_ptr<RenderPass> MakeTrailPass();
/// Every particle: the alpha-blended ones, then the glowing (additive) ones.
[[nodiscard]] std::unique_ptr<RenderPass> MakeParticlePass();
/// Text labels in the scene, one draw call per font; `defaultFont` for labels without one.
[[nodiscard]] std::unique_ptr<RenderPass> MakeLabelPass(FontRef defaultFont);
/// The wire overlay's lines (and renderer bounds), over the scene without depth test.
[[nodiscard]] std::unique_ptr<RenderPass> MakeWirePass(WireDraw& wire);
/// The overlay painters' canvas (the UI), in screen pixels on top of everything.
[[nodiscard]] std::unique_ptr<RenderPass> MakeCanvasPass(
    const std::vector<std::unique_ptr<OverlayPainter>>& painters);

}  // namespace engine
