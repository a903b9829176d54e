#pragma once
// A scene with an offscreen OpenGL ES context and the renderer, for pixel
// tests. Skips the test (never fails it) when no context can be made.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "engine/app/GlWindow.h"
#include "engine/core/Log.h"
#include "engine/render/Render.h"
#include "engine/scene/Registry.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Ui.h"

namespace engine::test {

inline std::filesystem::path EngineAssets() { return std::filesystem::path(GRAVFLOW_SOURCE_DIR) / "assets"; }
inline std::filesystem::path DataDir() { return GRAVFLOW_TEST_DATA_DIR; }

class RenderFixture : public ::testing::Test {
 protected:
  static constexpr glm::ivec2 kSize{180, 320};

  void SetUp() override {
    RegisterRenderComponents(registry);
    RegisterUiComponents(registry);
    auto opened = GlWindow::Open({"test", kSize, true, false});
    if (!opened) GTEST_SKIP() << "no OpenGL ES context here: " << opened.error().message;
    window = std::move(*opened);
    scene = std::make_unique<Scene>(registry, log, DataDir());
    auto made = std::make_unique<Renderer>(RendererOptions{EngineAssets(), 4, false});
    const Status started = made->Initialize(kSize);
    ASSERT_TRUE(started) << started.error().message;
    made->AddOverlay(std::make_unique<CanvasPainter>(made->DefaultFont()));
    renderer = &scene->AddSystem(std::move(made));
    scene->GetInput().SetScreenSize(glm::vec2(kSize));
    scene->SetRenderingEnabled(true);
  }

  void TearDown() override {
    if (renderer) renderer->Shutdown();
  }

  /// Loads a scene file of the test data folder and checks its assets.
  void Load(const std::string& file) {
    const Status loaded = scene->Load(file);
    ASSERT_TRUE(loaded) << loaded.error().message;
    const Status prepared = renderer->Prepare(*scene);
    ASSERT_TRUE(prepared) << prepared.error().message;
  }

  Image Frame(int frames = 1) {
    for (int i = 0; i < frames; ++i) scene->Frame(1.0f / 60.0f);
    EXPECT_TRUE(renderer->Health()) << (renderer->Health() ? "" : renderer->Health().error().message);
    Result<Image> image = renderer->ReadPixels();
    EXPECT_TRUE(image.ok());
    return image.ok() ? *image : Image{};
  }

  /// The pixel where a world point lands (y from the top, as in Image).
  glm::ivec2 Probe(const glm::vec3& world) const {
    Camera* camera = scene->FindComponent<Camera>();
    const glm::vec3 s = camera->WorldToScreen(world, glm::vec2(kSize));
    return {static_cast<int>(s.x), kSize.y - 1 - static_cast<int>(s.y)};
  }

  glm::ivec4 At(const Image& image, const glm::vec3& world) const {
    const glm::ivec2 p = Probe(world);
    return image.Pixel(p.x, p.y);
  }

  ComponentRegistry registry;
  Log log;
  std::unique_ptr<GlWindow> window;
  std::unique_ptr<Scene> scene;
  Renderer* renderer = nullptr;
};

/// Colour channels within `tolerance` of the expectation.
inline ::testing::AssertionResult Near(glm::ivec4 got, glm::ivec3 want, int tolerance = 12) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > tolerance)
      return ::testing::AssertionFailure() << "pixel (" << got.r << ", " << got.g << ", " << got.b << ") is not near ("
                                           << want.r << ", " << want.g << ", " << want.b << ")";
  return ::testing::AssertionSuccess();
}

}  // namespace engine::test
