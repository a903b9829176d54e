// The offscreen driver end to end: scene file in, PNG out, exit codes and
// messages for bad input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <stb_image.h>

#include "engine/app/Drivers.h"
#include "engine/audio/Audio.h"
#include "engine/core/Log.h"
#include "engine/render/Render.h"
#include "engine/scene/Registry.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Ui.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// Runs the offscreen driver in-process on real scene files and checks its exit code, its log lines
// and the files it writes. Every test builds a Driven, fills in its options and calls
// Screenshot(), which returns 0 on success and 1 on failure. Afterwards the scene, the captured
// log and the output files are still there to inspect. Bad input goes through one parameterized
// test that looks for a telling piece of text in the errors.
const fs::path kAssets = fs::path(GRAVFLOW_SOURCE_DIR) / "assets";
const fs::path kData = GRAVFLOW_TEST_DATA_DIR;

/// Notes whether its scene had a sound service when it was made.
class SoundCheck final : public Component {
 public:
  // Empty because the component reads no settings from the scene file.
  template <class V>
  void Fields(V&) {}
  void OnCreate() override { sawAudio = GetScene().Find<Audio>() != nullptr; }
  // Static, so the test can read it without finding the component. It starts as true so that a
  // probe that was never created fails the test too.
  static inline bool sawAudio = true;
};

// Holds all that one run needs. The member order matters: the scene is built from the registry and
// the log, and being declared after them it is destroyed before them.
struct Driven {
  ComponentRegistry registry;
  Log log;
  LogCapture capture{log, false};
  std::unique_ptr<Scene> scene;
  RunOptions options;

  explicit Driven(const fs::path& assetRoot) {
    RegisterRenderComponents(registry);
    RegisterUiComponents(registry);
    registry.Register<SoundCheck>("SoundCheck");
    scene = std::make_unique<Scene>(registry, log, assetRoot);
    // The engine's own assets come from the source tree even when the scene's root is a test data
    // folder.
    options.engineAssets = kAssets;
  }
  int Screenshot() { return RunScreenshot(*scene, options); }
  // Joins the errors with newlines, for substring searches and for failure messages.
  [[nodiscard]] std::string Errors() const {
    std::string all;
    for (const auto& e : capture.errors) all += e + "\n";
    return all;
  }
};

fs::path OutFile(const std::string& name) { return fs::path(::testing::TempDir()) / name; }

TEST(ScreenshotDriver, RendersTheShowcaseToAPng) {
  Driven run(kAssets);
  run.options.sceneFile = "scenes/showcase.json";
  run.options.screenshot = OutFile("showcase.png");
  run.options.report = OutFile("showcase-report.json");
  run.options.frames = 40;
  ASSERT_EQ(run.Screenshot(), 0) << run.Errors();
  int w = 0, h = 0, n = 0;
  // The last argument asks for four channels per pixel whatever the file holds; n receives the
  // file's own count.
  unsigned char* pixels = stbi_load(run.options.screenshot.string().c_str(), &w, &h, &n, 4);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(w, 540);
  EXPECT_EQ(h, 960);
  stbi_image_free(pixels);
  std::ifstream report(run.options.report);
  const Json j = Json::parse(report);
  EXPECT_GT(j["drawCalls"].get<int>(), 0);
  EXPECT_GT(j["cpuMsPerFrame"].get<double>(), 0.0);
  EXPECT_FALSE(run.capture.info.empty());  // the one-line summary
}

TEST(ScreenshotDriver, RunsSilentWithNoSoundDevice) {
  const fs::path scene = OutFile("sound-check.json");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // driver opens it.
  std::ofstream(scene) << R"({"objects": [{"name": "Probe", "components": [{"type": "SoundCheck"}]}]})";
  Driven run(kAssets);
  run.options.sceneFile = scene;
  run.options.screenshot = OutFile("sound-check.png");
  ASSERT_EQ(run.Screenshot(), 0) << run.Errors();
  EXPECT_FALSE(SoundCheck::sawAudio) << "an offscreen run makes no sound service";
  for (const std::string& line : run.capture.info) EXPECT_EQ(line.find("audio"), std::string::npos) << line;
  EXPECT_TRUE(run.capture.errors.empty()) << run.Errors();
}

TEST(ScreenshotDriver, ScriptedInputClicksAButtonInAnOffscreenRun) {
  Driven run(fs::path(GRAVFLOW_SOURCE_DIR) / "tests/engine/ui/data");
  run.options.sceneFile = "panel.json";
  run.options.screenshot = OutFile("panel.png");
  run.options.inputScript = kData / "click.json";
  run.options.frames = 20;
  ASSERT_EQ(run.Screenshot(), 0) << run.Errors();
  // The button's binding toggles "Center" off.
  ASSERT_NE(run.scene->FindObject("Center"), nullptr);
  // Shows that the scripted click reached the button within the 20 frames.
  EXPECT_FALSE(run.scene->FindObject("Center")->ActiveSelf());
}

struct Failing {
  const char* name;
  const char* assetRoot;  // under the source tree
  const char* scene;
  const char* script;
  int frames;
  const char* expected;  // in the error lines
};

class ScreenshotFailures : public ::testing::TestWithParam<Failing> {};

TEST_P(ScreenshotFailures, ExitNonZeroWithAClearMessage) {
  const Failing& c = GetParam();
  Driven run(fs::path(GRAVFLOW_SOURCE_DIR) / c.assetRoot);
  run.options.sceneFile = c.scene;
  // Each name literal has its own address, so no two cases share an output file.
  run.options.screenshot = OutFile(std::string("failing-") + std::to_string(reinterpret_cast<std::uintptr_t>(c.name)) + ".png");
  run.options.frames = c.frames;
  // An empty script name means the case runs without scripted input.
  if (c.script[0] != 0) run.options.inputScript = kData / c.script;
  EXPECT_EQ(run.Screenshot(), 1);
  EXPECT_NE(run.Errors().find(c.expected), std::string::npos) << run.Errors();
}

// The last two cases use panel.json, which loads fine in the click test, so their errors can come
// only from the script or the frame count.
INSTANTIATE_TEST_SUITE_P(
    BadInput, ScreenshotFailures,
    ::testing::Values(Failing{"missing scene", "assets", "scenes/none.json", "", 1, "none.json: cannot open"},
                      Failing{"broken shader", "tests/engine/render/data", "broken-shader.json", "", 1, "shaders/broken.frag: does not compile"},
                      Failing{"missing script", "tests/engine/ui/data", "panel.json", "none.json", 1, "none.json"},
                      Failing{"no frames", "tests/engine/ui/data", "panel.json", "", 0, "frames must be >= 1"}),
    [](const auto& param) {
      std::string name = param.param.name;
      // GoogleTest allows no spaces in test names, so "missing scene" becomes missing_scene.
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

TEST(ScreenshotDriver, NoVideoDriverIsAClearErrorNotACrash) {
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  Driven run(kAssets);
  run.options.sceneFile = "scenes/showcase.json";
  run.options.screenshot = OutFile("none.png");
  const int code = run.Screenshot();
  // Cleared before the checks, so later tests in this process don't inherit the bogus driver.
  unsetenv("SDL_VIDEODRIVER");
  EXPECT_EQ(code, 1);
  EXPECT_NE(run.Errors().find("cannot start the video system"), std::string::npos) << run.Errors();
}

}  // namespace
}  // namespace engine
