// The game itself rendered offscreen, as `gravflow --screenshot` renders it,
// in each screen state of a level: start, playing, pre-finish, won, lost, and
// the settings card (on a 9:16 and a 9:21 phone) and the pause card.
// Pixel probes at the panels' places check what the player would see. The
// pictures are kept in the build folder (tests/ui/screens/) for a look.

#include <gtest/gtest.h>
#include <stb_image.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "GameWorld.h"
#include "engine/app/Drivers.h"
#include "engine/app/GlWindow.h"
#include "engine/ui/Ui.h"
#include "ui/UiManager.h"

namespace {

namespace fs = std::filesystem;

constexpr glm::ivec2 kSize{540, 960};      // 9:16
constexpr glm::ivec2 kTallSize{540, 1260};  // 9:21

/// A rendered picture of the game and the scene it came from.
class Picture {
 public:
  Picture(engine::Scene& scene, const fs::path& png, glm::ivec2 size) : scene_(scene), size_(size) {
    int w = 0, h = 0, n = 0;
    pixels_ = stbi_load(png.string().c_str(), &w, &h, &n, 4);
    ok_ = pixels_ != nullptr && w == size.x && h == size.y;
  }
  ~Picture() { stbi_image_free(pixels_); }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  [[nodiscard]] bool Ok() const { return ok_; }

  /// The colour at a screen point (pixels, origin bottom left).
  [[nodiscard]] glm::ivec3 At(glm::vec2 p) const {
    const int x = std::clamp(static_cast<int>(p.x), 0, size_.x - 1);
    const int y = std::clamp(size_.y - 1 - static_cast<int>(p.y), 0, size_.y - 1);
    const unsigned char* px = pixels_ + 4 * (y * size_.x + x);
    return {px[0], px[1], px[2]};
  }
  /// The colour at `units` canvas units from the centre of element `name`
  /// (`child` of it when given).
  [[nodiscard]] glm::ivec3 At(const std::string& name, glm::vec2 units = {0, 0},
                              const char* child = "") const {
    const engine::UiRect& rect = Rect(name, child);
    const float scale = rect.GetCanvas()->ScaleFor(glm::vec2(size_));
    return At(rect.ScreenBox(glm::vec2(size_)).Center() + units * scale);
  }
  [[nodiscard]] const engine::UiRect& Rect(const std::string& name, const char* child = "") const {
    engine::SceneObject* object = scene_.FindObject(name);
    if (object) object = object->FindByPath(child);
    if (object == nullptr || object->GetComponent<engine::UiRect>() == nullptr)
      throw std::runtime_error("no UI element " + name + "/" + child);
    return *object->GetComponent<engine::UiRect>();
  }
  /// Pixels within element `name` whose colour is near `colour`.
  [[nodiscard]] int Count(const std::string& name, glm::ivec3 colour) const {
    const engine::UiBox box = ScreenBox(name);
    int count = 0;
    for (int y = static_cast<int>(box.min.y); y < static_cast<int>(box.max.y); ++y)
      for (int x = static_cast<int>(box.min.x); x < static_cast<int>(box.max.x); ++x)
        count += Near(At(glm::vec2(x, y)), colour) ? 1 : 0;
    return count;
  }
  /// Where element `name` is on the picture, in pixels.
  [[nodiscard]] engine::UiBox ScreenBox(const std::string& name) const {
    return Rect(name).ScreenBox(glm::vec2(size_));
  }
  [[nodiscard]] glm::ivec2 Size() const { return size_; }
  [[nodiscard]] engine::Scene& Scene() const { return scene_; }

  static bool Near(glm::ivec3 a, glm::ivec3 b, int tolerance = 24) {
    const glm::ivec3 d = glm::abs(a - b);
    return d.x <= tolerance && d.y <= tolerance && d.z <= tolerance;
  }

 private:
  engine::Scene& scene_;
  glm::ivec2 size_;
  unsigned char* pixels_ = nullptr;
  bool ok_ = false;
};

glm::ivec3 Rgb(unsigned hex) {
  return {(hex >> 16) & 255, (hex >> 8) & 255, hex & 255};
}
int Luma(glm::ivec3 c) {
  return (c.x * 3 + c.y * 6 + c.z) / 10;
}

const glm::ivec3 kWhite = Rgb(0xFFFFFF), kDark = Rgb(0x2B2D42), kGreen = Rgb(0x2DC653),
                 kOrange = Rgb(0xFF9F1C), kRed = Rgb(0xEF233C), kYellow = Rgb(0xFFD23F);

#define EXPECT_COLOUR(actual, expected, what)  \
  EXPECT_TRUE(Picture::Near(actual, expected)) \
      << what << ": got " << (actual).x << "," << (actual).y << "," << (actual).z

struct State {
  const char* name;
  int level;          // one-based, as the stored index sets it
  const char* input;  // under tests/ui/data/input, or empty
  int frames;
  UiScreen screen;
  std::function<void(const Picture&)> check;
  glm::ivec2 size = kSize;
  friend void PrintTo(const State& state, std::ostream* out) { *out << state.name; }
};

class ScreenshotTest : public ::testing::TestWithParam<State> {};

TEST_P(ScreenshotTest, TheScreenShowsWhereThePlayerLooks) {
  const State& state = GetParam();
  if (auto probe = engine::GlWindow::Open({"probe", {8, 8}, true, false}); !probe)
    GTEST_SKIP() << "no OpenGL ES context here: " << probe.error().message;

  // The game as the app sets it up: the stored level, seed 7.
  gametest::World w{gametest::GameAssets(), 7};
  w.prefs.SetInt("lvl", state.level - 1);
  w.scene.SetSceneList({"scenes/game.json"});
  engine::RunOptions run;
  run.sceneFile = "scenes/game.json";
  run.engineAssets = gametest::GameAssets();
  run.size = state.size;
  run.frames = state.frames;
  if (state.input[0] != 0)
    run.inputScript = fs::path(GRAVFLOW_TEST_DATA_DIR) / "input" / state.input;
  fs::create_directories(GRAVFLOW_UI_SCREENS_DIR);
  run.screenshot = fs::path(GRAVFLOW_UI_SCREENS_DIR) / (std::string(state.name) + ".png");
  ASSERT_EQ(engine::RunScreenshot(w.scene, run), 0)
      << (w.capture.errors.empty() ? "" : w.capture.errors.front());
  EXPECT_TRUE(w.capture.errors.empty()) << w.capture.errors.front();
  EXPECT_EQ(w.Find<UiManager>().Screen(), state.screen);

  Picture picture(w.scene, run.screenshot, state.size);
  ASSERT_TRUE(picture.Ok()) << run.screenshot;
  state.check(picture);
}

void Start(const Picture& p) {
  EXPECT_GT(p.Count("StartLevelText", kWhite), 400) << "the level number in white";
  EXPECT_GT(p.Count("StartLevelText", kDark), 200) << "with its dark outline";
  EXPECT_LT(Luma(p.At("HintCard", {-400, 0})), 80) << "the hint card";
  EXPECT_GT(p.Count("Hint", kWhite), 300) << "the hint line";
  EXPECT_COLOUR(p.At("TutorialHand", {0, 0}, "Palm"), kWhite, "the tutorial hand");
  EXPECT_COLOUR(p.At("Gauge", {0, -200}), Rgb(0x3A86FF), "the gauge's lower half");
}

void Playing(const Picture& p) {
  EXPECT_COLOUR(p.At("CurLevel", {0, -52}), kOrange, "the current level's badge");
  EXPECT_COLOUR(p.At("NextLevel", {0, -52}), kWhite, "the next level's badge");
  EXPECT_GT(p.Count("CurLevelText", kWhite), 40) << "its number";
  EXPECT_GT(Luma(p.At("HintCard", {-400, 0})), 120) << "the start panel is gone";
  // Steered down: the finger indicator sits at the bottom of its track.
  EXPECT_COLOUR(p.At("Float", {0, 150}), kYellow, "the top of the track, left by the hand");
  EXPECT_COLOUR(p.At("ArmHand", {0, 0}, "Palm"), kWhite, "the hand at the bottom");
  EXPECT_LT(p.Rect("Arm").anchoredPosition.y, -300.0f);
}

void PreFinish(const Picture& p) {
  EXPECT_COLOUR(p.At("NextSlide", {-270, 0}, "Face"), kGreen, "CONTINUE");
  EXPECT_GT(p.Count("NextSlide", kWhite), 300) << "its label";
  EXPECT_COLOUR(p.At("RestartSlide", {-190, 0}, "Face"), kWhite, "RESTART");
  EXPECT_FALSE(Picture::Near(p.At("CurLevel", {0, -52}), kOrange)) << "the level slider is gone";
}

void Won(const Picture& p) {
  EXPECT_COLOUR(p.At("WinCard", {-380, 0}), kWhite, "the card");
  EXPECT_COLOUR(p.At("WinButton", {-250, 0}, "Face"), kGreen, "NEXT");
  EXPECT_COLOUR(p.At("WinRibbon", {-300, 0}), kGreen, "the ribbon");
  EXPECT_GT(p.Count("WinTitle", kGreen), 300) << "COMPLETE!";
  EXPECT_LT(Luma(p.At(p.ScreenBox("WinCard").min * 0.5f)), 120)
      << "the backdrop dims the level";
  EXPECT_FALSE(Picture::Near(p.At("Float", {0, 150}), kYellow))
      << "... and the finger indicator under it";
}

void Lost(const Picture& p) {
  EXPECT_COLOUR(p.At("LoseCard", {-380, 0}), kWhite, "the card");
  EXPECT_COLOUR(p.At("LoseButton", {-250, 0}, "Face"), kOrange, "RETRY");
  EXPECT_COLOUR(p.At("LoseRibbon", {-300, 0}), kRed, "the ribbon");
  EXPECT_GT(p.Count("LoseTitle", kRed), 300) << "OUT OF BALLS";
  EXPECT_FALSE(Picture::Near(p.At("Float", {0, 150}), kYellow)) << "the finger indicator is gone";
}

const glm::ivec3 kOffGrey = Rgb(0xB0B5C2);

// The settings card, at any height of phone: inside the screen, over a dimmed
// game, its switches legible by the knob's side and their word, not by
// colour alone.
void Card(const Picture& p) {
  const engine::UiBox card = p.ScreenBox("MenuCardBody");
  EXPECT_TRUE(card.min.x >= 0 && card.min.y >= 0 && card.max.x <= p.Size().x && card.max.y <= p.Size().y)
      << "the card fits the screen";
  EXPECT_COLOUR(p.At("MenuCardBody", {-420, 0}), kWhite, "the card");
  EXPECT_LT(Luma(p.At(glm::vec2(4, 4))), 120) << "the backdrop dims the game";
  EXPECT_GT(p.Count("MenuTitle", kDark), 300) << "the heading";
  EXPECT_COLOUR(p.At("MenuClose", {-250, 0}, "Face"), kGreen, "the button that closes it");
  EXPECT_GT(p.Count("MenuClose", kWhite), 300) << "its label";
  for (const char* row : {"SoundRow", "VibrationRow", "MotionRow", "LiquidRow"})
    EXPECT_GT(p.Count(row, kDark), 150) << row << ": its word";
}

void Settings(const Picture& p) {
  Card(p);
  EXPECT_GT(p.Rect("SoundRow").size.y, 150.0f) << "a large target";
  // Sound on: green track, knob to the right; reduced motion off: grey, knob left.
  EXPECT_COLOUR(p.At("SoundRow", {248, -40}), kGreen, "the sound switch's track");
  EXPECT_COLOUR(p.At("SoundRow", {308, 0}), kWhite, "its knob on the right");
  EXPECT_COLOUR(p.At("MotionRow", {248, -40}), kOffGrey, "the reduced-motion switch's track");
  EXPECT_COLOUR(p.At("MotionRow", {188, 0}), kWhite, "its knob on the left");
  EXPECT_GT(p.Count("State", kWhite), 60) << "ON or OFF on the track";
}

void Paused(const Picture& p) {
  Card(p);
  EXPECT_EQ(p.Scene().FindObject("MenuTitle")->GetComponent<engine::UiText>()->GetText(), "PAUSED");
  EXPECT_EQ(p.Scene().FindObject("MenuClose")->FindByPath("Face/Label")->GetComponent<engine::UiText>()->GetText(),
            "RESUME");
  EXPECT_TRUE(p.Scene().GetTime().Paused());
}

// Level 2 is won by sinking; level 3 is lost by sinking at once.
INSTANTIATE_TEST_SUITE_P(
    Game, ScreenshotTest,
    ::testing::Values(State{"start", 2, "", 60, UiScreen::Ready, Start},
                      State{"playing", 2, "steer.json", 150, UiScreen::Playing, Playing},
                      State{"prefinish", 2, "steer.json", 600, UiScreen::PreFinish, PreFinish},
                      State{"won", 2, "win_continue.json", 690, UiScreen::Won, Won},
                      State{"lost", 3, "sink_at_once.json", 240, UiScreen::Lost, Lost},
                      State{"settings_9x16", 2, "gear.json", 40, UiScreen::Ready, Settings},
                      State{"settings_9x21", 2, "gear_tall.json", 40, UiScreen::Ready, Settings, kTallSize},
                      State{"paused", 2, "pause.json", 90, UiScreen::Playing, Paused}),
    [](const ::testing::TestParamInfo<State>& p) { return std::string(p.param.name); });

}  // namespace
