/*
 * Draws a whole level course into one tall PNG by moving the game's camera down it and stacking
 * the screens. It loads the game scene with the wanted level preset in memory, then hides the
 * canvases and stops the camera controller so that nothing covers the course or moves the view.
 * The course's measured height decides how many screens are rendered and how tall the picture is.
 * Any failure goes through Fail, which logs it and gives exit code 1.
 */
#include "Preview.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <glm/trigonometric.hpp>
#include <memory>

#include "Headless.h"
#include "engine/app/GlWindow.h"
#include "engine/core/Log.h"
#include "engine/core/PreferenceStore.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/render/Renderer.h"
#include "engine/render/SceneView.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Ui.h"
#include "game/CameraController.h"
#include "game/Course.h"
#include "game/GameManager.h"
#include "game/Level.h"

namespace gravflow {

namespace {

// The game's portrait frame: the preview is a column of such screens.
constexpr float kAspect = 9.0f / 16.0f;
// Room left above and below the course, metres.
constexpr float kMargin = 0.6f;

int Fail(engine::Log& log, const std::string& message) {
  log.Error("gravflow levels preview: " + message);
  return 1;
}

}  // namespace

int PreviewLevel(int level, const std::filesystem::path& output, int width,
                 const engine::ComponentRegistry& registry, engine::Log& log) {
  // A width of 540 gives a height of 960; rounding matters for widths such as 500, where 888.9
  // becomes 889.
  const glm::ivec2 tile{width, static_cast<int>(std::lround(static_cast<float>(width) / kAspect))};
  engine::Scene scene(registry, log, AssetRoot());
  scene.AddSystem(std::make_unique<engine::PhysicsWorld>(scene));
  engine::PreferenceStore prefs({}, log);  // in memory: the preview stores nothing
  // The stored number counts from 0, so level 1 is stored as 0. It must be in place before the
  // scene loads, because the level is expected to be running right afterwards.
  prefs.SetInt("lvl", level - 1);
  scene.Provide(&prefs);

  auto window = engine::GlWindow::Open({"gravflow preview", tile, true, false});
  if (!window) return Fail(log, window.error().message);
  auto made = std::make_unique<engine::Renderer>(engine::RendererOptions{AssetRoot(), 4, false});
  if (engine::Status s = made->Initialize(tile); !s) return Fail(log, s.error().message);
  engine::Renderer& renderer = scene.AddSystem(std::move(made));
  // Shuts the renderer down on every return from here on. Locals are destroyed in reverse order,
  // so this runs while the window is still open, whereas the scene that owns the renderer is
  // destroyed only after the window.
  struct Close {
    engine::Renderer& r;
    ~Close() { r.Shutdown(); }
  } close{renderer};

  scene.SetSceneList({"scenes/game.json"});
  if (engine::Status s = scene.Load("scenes/game.json"); !s) return Fail(log, s.error().message);
  auto* game = scene.FindComponent<GameManager>();
  auto* camera = scene.FindComponent<engine::Camera>();
  if (game == nullptr || game->curLevel == nullptr || camera == nullptr)
    return Fail(log, "the game scene started no level " + std::to_string(level));
  if (engine::Status s = renderer.Prepare(scene); !s) return Fail(log, s.error().message);

  // The course alone: no screens over it, and a camera that stays where it is put.
  std::vector<engine::Canvas*> canvases;
  scene.FindComponents(canvases);
  for (engine::Canvas* canvas : canvases) canvas->Object().SetActive(false);
  if (auto* follow = scene.FindComponent<CameraController>()) follow->SetEnabled(false);
  // The screen's gradient would restart on every screen of the column.
  camera->gradient = false;
  // One flat colour, halfway between the gradient's two ends, leaves no seam where screens meet.
  camera->clearColor = engine::Lerp(camera->backgroundTop, camera->backgroundBottom, 0.5f);
  scene.SetRenderingEnabled(true);
  scene.Frame(1.0f / 60.0f);  // the level settles into its first frame

  const CourseBox course = MeasureCourse(game->curLevel->Object()).Grown(kMargin);
  engine::Transform& eye = camera->GetTransform();
  const float distance = std::abs(eye.Position().z);
  // The height in metres that the camera sees at z = 0, from its distance and vertical field of
  // view.
  const float span = 2.0f * distance * std::tan(glm::radians(camera->VerticalFov(kAspect)) * 0.5f);
  const int tiles = std::max(1, static_cast<int>(std::ceil(course.Size().y / span)));
  // Cuts off the unused part of the last screen: a 30 m course with a 12 m span and 960 pixel
  // tiles needs 3 tiles but only 2.5 * 960 = 2400 rows.
  const int height = std::min(tiles * tile.y, static_cast<int>(std::ceil(course.Size().y / span * tile.y)));

  engine::Image picture;
  picture.width = tile.x;
  picture.height = height;
  picture.rgba.assign(static_cast<std::size_t>(tile.x) * height * 4, 0);
  for (int i = 0; i < tiles; ++i) {
    // Centres lie half a span below the top and then one span apart, so neighbouring screens meet
    // edge to edge: 6, 18 and 30 m down for a 12 m span.
    eye.SetPosition({0.0f, course.max.y - span * (0.5f + static_cast<float>(i)), eye.Position().z});
    // A frame is needed to draw the new view, but its tiny time step keeps moving parts almost
    // still between screens.
    scene.Frame(1.0e-4f);
    auto image = renderer.ReadPixels();
    if (!image) return Fail(log, image.error().message);
    // The last screen may be partial: with 2400 rows in all, the third tile copies only 480, which
    // keeps the copy inside the picture.
    const int rows = std::min(tile.y, height - i * tile.y);
    const std::size_t rowBytes = static_cast<std::size_t>(tile.x) * 4;
    std::memcpy(picture.rgba.data() + static_cast<std::size_t>(i) * tile.y * rowBytes, image->rgba.data(),
                rowBytes * static_cast<std::size_t>(rows));
  }
  if (engine::Status s = engine::WritePng(picture, output); !s) return Fail(log, s.error().message);
  log.Info("preview: " + output.string() + " " + std::to_string(picture.width) + "x" + std::to_string(height) +
           ", level " + std::to_string(level) + " (" + game->curLevel->Object().Name() + ")");
  return 0;
}

}  // namespace gravflow
