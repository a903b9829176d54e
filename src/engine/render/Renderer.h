#pragma once
// The GLES 3.0 renderer: a scene system that draws the scene's renderers,
// trails, particles and labels through the first active camera, then the
// overlays (UI canvases, wire drawing), into a multisampled frame.
//
// It needs a current OpenGL ES 3.0 context (made by the window or offscreen
// driver) from Initialize() on; no GL type leaves this module's .cpp files.
// A frame is a list of passes (RenderPass.h; ARCHITECTURE.md, "Drawing a
// frame"): background, opaque meshes, transparent meshes (far to near),
// trails, particles, 3D labels, wire overlay, the overlay painters' canvas.
// Renderers that share mesh and material are one instanced draw call.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "engine/core/Color.h"
#include "engine/core/Result.h"
#include "engine/render/Font.h"
#include "engine/render/Texture.h"
#include "engine/render/WireDraw.h"
#include "engine/scene/Scene.h"

namespace engine {

class DrawList;
class RenderPass;
namespace gpu {
class Device;
}

/// An RGBA8 picture, rows from the top.
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  /// Channels of pixel (x, y), y from the top, as 0..255 values.
  [[nodiscard]] glm::ivec4 Pixel(int x, int y) const;
};
/// Writes `image` as a PNG; the message names the file.
[[nodiscard]] Status WritePng(const Image& image, const std::filesystem::path& file);

/// What the last frame cost.
struct FrameStats {
  int drawCalls = 0;           ///< GL draw calls, overlays included
  int batches = 0;             ///< instanced mesh draws
  int instances = 0;           ///< mesh instances drawn
  std::int64_t triangles = 0;  ///< triangles submitted
  double cpuMs = 0.0;          ///< CPU time of Render(), milliseconds
};

/// Screen-space drawing for overlays, in pixels with the origin at the bottom
/// left and y up (the UI canvas builds its frame with it).
class Canvas2D {
 public:
  /// A rectangle from `min` to `max` with corners rounded by `radius` pixels,
  /// filled with `color` (times `texture`, when given, sampled from uvMin to uvMax),
  /// horizontally cut at `fill` (0..1) of its width from the left.
  struct RectStyle {
    Color color;
    float radius = 0.0f;
    float fill = 1.0f;
    TextureRef texture;
    glm::vec2 uvMin{0.0f, 0.0f}, uvMax{1.0f, 1.0f};
    Color outlineColor{0.0f, 0.0f, 0.0f, 0.0f};
    float outlineWidth = 0.0f;  ///< pixels, drawn inside the edge
  };
  void Rect(glm::vec2 min, glm::vec2 max, const RectStyle& style);
  /// Laid-out text (text units scaled by `size` pixels) placed at `origin`.
  void Text(const FontRef& font, const TextLayout& layout, glm::vec2 origin, float size, const Color& color,
            const Color& outlineColor = {0, 0, 0, 0}, float outlineWidth = 0.0f);
  /// Screen size in pixels.
  [[nodiscard]] glm::vec2 Size() const { return size_; }

  // For the renderer.
  struct Vertex {
    glm::vec2 position, uv;
    glm::vec4 color;
    glm::vec2 local;   // pixels from the rectangle's centre
    glm::vec4 shape;   // half width, half height, radius, mode (0 shape, 1 text)
    glm::vec4 extra;   // outline colour
    glm::vec2 params;  // fill edge (pixels from centre), outline width
  };
  struct Command {
    const void* texture;  // Texture* or Font*; null = white
    bool font;
    std::uint32_t first, count;
  };
  void Reset(glm::vec2 size);
  [[nodiscard]] const std::vector<Vertex>& Vertices() const { return vertices_; }
  [[nodiscard]] const std::vector<Command>& Commands() const { return commands_; }
  [[nodiscard]] const std::vector<TextureRef>& KeptTextures() const { return textures_; }
  [[nodiscard]] const std::vector<FontRef>& KeptFonts() const { return fonts_; }

 private:
  void Push(const void* texture, bool font, const Vertex (&quad)[4]);
  glm::vec2 size_{0.0f};
  std::vector<Vertex> vertices_;
  std::vector<Command> commands_;
  std::vector<TextureRef> textures_;
  std::vector<FontRef> fonts_;
};

/// Draws on top of the 3D scene each frame (the UI canvas, debug views).
/// Paint runs while the frame is collected, before any of it is drawn.
class OverlayPainter {
 public:
  virtual ~OverlayPainter() = default;
  virtual void Paint(Scene& scene, Canvas2D& canvas) = 0;
};

struct RendererOptions {
  /// Folder with the engine's shaders/ and fonts/ (the repository's assets/).
  std::filesystem::path engineAssets;
  /// Multisampling of the frame (0 or 1 = off); clamped to what the GPU has.
  int samples = 4;
  /// Start with the wire overlay on.
  bool wire = false;
};

class Renderer final : public SceneSystem {
 public:
  explicit Renderer(RendererOptions options);
  ~Renderer() override;
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  /// Checks the context (OpenGL ES 3.0 or later), builds the frame buffers
  /// for `size` pixels and compiles the engine's own shaders. Fails with the
  /// reason (no context, old GL, a shader file missing or not compiling).
  [[nodiscard]] Status Initialize(glm::ivec2 size);
  /// Frees every GL object while the context is still current; afterwards the
  /// renderer draws nothing until Initialize() brings it back whole (the
  /// scene's shader folder is kept). Drivers call it before closing the context.
  void Shutdown();
  /// The context was lost (a browser may drop it at any time) and every GL
  /// object with it: forgets them without deleting. Initialize() on the
  /// restored context, then ApplySettings() and Prepare(), draw again.
  void ContextLost();
  /// New frame size in pixels (a resized window).
  void Resize(glm::ivec2 size);
  [[nodiscard]] glm::ivec2 Size() const { return size_; }
  /// Compiles every shader and loads every texture and font that the scene's
  /// renderers use now (also those on inactive objects), so broken assets show
  /// up before the first frame. Shaders met later compile on first use.
  [[nodiscard]] Status Prepare(Scene& scene);

  void Render(Scene& scene) override;
  /// Reads {"render": {"wire": bool, "showBounds": bool}} from the scene settings.
  Status ApplySettings(Scene& scene, const Json& settings) override;

  /// Copies the finished frame to `framebuffer` (0: the window's).
  void Present(std::uint32_t framebuffer = 0);
  /// The finished frame, rows from the top.
  [[nodiscard]] Result<Image> ReadPixels();

  void AddOverlay(std::unique_ptr<OverlayPainter> painter);
  [[nodiscard]] WireDraw& Wire() { return wire_; }
  [[nodiscard]] const FrameStats& LastFrame() const { return stats_; }
  /// Ok, or the first error that stopped drawing (a shader failing to compile,
  /// a lost context). Drivers check it after every frame.
  [[nodiscard]] const Status& Health() const { return health_; }
  /// The font used where none is given (DejaVu Sans Bold); null if it failed to load.
  [[nodiscard]] const FontRef& DefaultFont() const { return defaultFont_; }

 private:
  /// The passes of a frame, in drawing order.
  [[nodiscard]] std::vector<std::unique_ptr<RenderPass>> MakePasses();
  /// Frees the passes' and the device's GL objects, if there are any.
  void Release();
  void CheckGlErrors(Scene& scene);

  RendererOptions options_;
  std::unique_ptr<gpu::Device> gpu_;
  std::unique_ptr<DrawList> meshes_;
  std::vector<std::unique_ptr<RenderPass>> passes_;  ///< in drawing order
  glm::ivec2 size_{0};
  WireDraw wire_;
  FrameStats stats_;
  Status health_;
  FontRef defaultFont_;
  std::vector<std::unique_ptr<OverlayPainter>> overlays_;
};

}  // namespace engine
