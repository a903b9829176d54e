/*
 * Writes a scene as JSON text sized by the ball count, loads it through a temporary file into a
 * scene with a physics world, and then advances it one fixed frame at a time. The constructor does
 * all the set-up, so a caller first checks `error` and then calls Step as often as it needs. The
 * swing of the value follows the count of steps, not the clock.
 */
#pragma once
// The game benchmarks' scene: a tank of water with a flow strip and N level
// balls, the player's value swinging between floating and sinking every two
// seconds, run headless with all of a frame's steps.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "balls/BallController.h"
#include "balls/Floater.h"
#include "balls/WaveManager.h"
#include "engine/core/Log.h"
#include "engine/physics/Physics.h"
#include "engine/scene/Registry.h"
#include "engine/scene/Scene.h"
#include "game/GameComponents.h"

namespace benchscene {

inline std::string Wall(const char* name, float x, float y, float w, float h) {
  return std::string(R"({"template": "templates/wall.json", "name": ")") + name +
         R"(", "transform": {"position": [)" + std::to_string(x) + "," + std::to_string(y) +
         R"(, 0], "scale": [)" + std::to_string(w) + "," + std::to_string(h) + ", 1.2]}}";
}

/// A tank `width` metres wide holding `balls` balls, half water.
inline std::string TankScene(int balls, float width) {
  std::string objects =
      R"({"name": "Balls", "components": [{"type": "BallController", "changeSpeed": 0.375},
          {"type": "LiquidSurface"}, {"type": "LiquidRenderer", "balls": "#Balls/BallController"}]},)";
  objects += Wall("Floor", 0, -6, width + 1, 0.5) + "," + Wall("Lid", 0, 8, width + 1, 0.5) + "," +
             Wall("Left", -width / 2, 1, 0.5, 14) + "," + Wall("Right", width / 2, 1, 0.5, 14) +
             ",";
  // Centre and size put the water between y = -6 and 0 and the drift strip between 3 and 5. The
  // list ends without a comma because each ball brings its own in front, so zero balls still gives
  // valid JSON.
  objects += R"({"name": "Water", "layer": 8, "transform": {"position": [0, -3, 0]},
     "components": [{"type": "BoxShape", "isTrigger": true, "size": [)" +
             std::to_string(width) + R"(, 6, 2]}]},
    {"name": "Drift", "layer": 9, "transform": {"position": [0, 4, 0]},
     "components": [{"type": "BoxShape", "isTrigger": true, "size": [)" +
             std::to_string(width) + R"(, 2, 2]}]},
    {"name": "Surface", "components": [{"type": "WaveManager", "amplitude": 0.12, "wavelenght": 0.3}]})";
  // Balls fill rows from the bottom left, 0.4 apart. For 150 balls the width is 10.5, so 9.5 / 0.4
  // = 23.75 gives 23 a row, and ball 149 lands in row 6, column 11. A width under 1.4 would make
  // this zero and the modulo below divide by it.
  const int perRow = static_cast<int>((width - 1.0f) / 0.4f);
  for (int i = 0; i < balls; ++i) {
    const float x = -width / 2 + 0.7f + 0.4f * static_cast<float>(i % perRow);
    const float y = -5.0f + 0.4f * static_cast<float>(i / perRow);
    objects += R"(,{"template": "templates/ball.json", "name": "B)" + std::to_string(i) +
               R"(", "transform": {"position": [)" + std::to_string(x) + "," + std::to_string(y) +
               ", 0]}}";
  }
  return R"({"settings": {"physics": {"solverIterations": 6}}, "objects": [)" + objects + "]}";
}

/// The tank with `count` balls, loaded and in play; `error` says why not.
class Tank {
 public:
  explicit Tank(int count) {
    RegisterGameSceneComponents(registry_);
    log_.SetSink([](engine::LogChannel, std::string_view) {});
    scene_ = std::make_unique<engine::Scene>(registry_, log_, std::filesystem::path(GRAVFLOW_SOURCE_DIR) / "assets");
    scene_->AddSystem(std::make_unique<engine::PhysicsWorld>(*scene_));
    const float width = 8.0f + static_cast<float>(count) / 60.0f;
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("gravflow-bench-" + std::to_string(count) + ".json");
    // The unnamed stream closes at the end of this statement, so the text is fully written before
    // Load reads it.
    std::ofstream(file) << TankScene(count, width);
    const engine::Status loaded = scene_->Load(file);
    std::filesystem::remove(file);
    if (!loaded) {
      error = loaded.error().message;
      return;
    }
    controller = scene_->FindComponent<BallController>();
    scene_->FindComponents(balls);
    for (Floater* b : balls) {
      b->Init({}, scene_->FindComponent<WaveManager>(), false);
      b->OnLevelInit();
    }
    controller->OnLevelInit(balls);
    controller->StartListen(true);
  }

  /// One frame of 1/60 s; the value is 1 (float) and -0.6 (sink) by turns of two seconds.
  void Step() {
    // Steps 0 to 119 float, 120 to 239 sink, and 240 floats again.
    const bool sinking = (frame_ / 120) % 2 == 1;
    controller->gravityValue = sinking ? -0.6f : 1.0f;
    scene_->Frame(1.0f / 60.0f);
    ++frame_;
  }

  [[nodiscard]] engine::Scene& GetScene() { return *scene_; }

  // Empty after a successful load; otherwise `controller` stays null and `balls` empty.
  std::string error;
  BallController* controller = nullptr;
  std::vector<Floater*> balls;

 private:
  // The scene is built on the registry and the log, so both are declared before it and destroyed
  // after it.
  engine::ComponentRegistry registry_;
  engine::Log log_;
  std::unique_ptr<engine::Scene> scene_;
  int frame_ = 0;
};

}  // namespace benchscene
