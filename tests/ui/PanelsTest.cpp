// The panels: the pre-finish slides, the level slider, the finger indicator
// and the entrance of a card.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "UiScene.h"
#include "balls/BallController.h"
#include "engine/ui/Ui.h"
#include "ui/Panels.h"
#include "ui/UiManager.h"
#include "ui/UiMotion.h"

namespace {

// Each test gets a newly loaded scene. The three pointers refer to objects inside `ui`, so they
// are only good for as long as it lives and its scene is not loaded again.
class PanelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const engine::Status loaded = ui.Load("screens.json");
    // A fatal failure here leaves SetUp with the pointers still null; GoogleTest then skips the
    // test body, so no test dereferences them.
    ASSERT_TRUE(loaded) << loaded.error().message;
    panel = &ui.Get<PreFinishPanel>("PreFinish");
    restart = &ui.Get<engine::UiRect>("Restart");
    next = &ui.Get<engine::UiRect>("Continue");
    panel->Init();
  }

  uitest::UiScene ui;
  PreFinishPanel* panel = nullptr;
  engine::UiRect* restart = nullptr;
  engine::UiRect* next = nullptr;
};

// The slides run 0.4 s from rest at x = -1500 and 1500 to 0. In-out sine is at exactly one half at
// half time, so 0.2 s gives -750 and 750; the tolerance of 1 absorbs frame rounding.
TEST_F(PanelsTest, ShowSlidesBothButtonsInAlongXOnly) {
  panel->Show();
  ui.Seconds(0.2f);
  EXPECT_NEAR(restart->anchoredPosition.x, -750.0f, 1.0f) << "half way at half time (in-out sine)";
  EXPECT_NEAR(next->anchoredPosition.x, 750.0f, 1.0f);
  EXPECT_EQ(restart->anchoredPosition.y, -200.0f);
  ui.Seconds(0.2f);
  EXPECT_EQ(restart->anchoredPosition, glm::vec2(0, -200));
  EXPECT_EQ(next->anchoredPosition, glm::vec2(0, 0));
  ui.Seconds(1.0f);
  EXPECT_EQ(next->anchoredPosition, glm::vec2(0, 0)) << "rests at the target until the next reset";
}

TEST_F(PanelsTest, ShowTwiceRestartsTheSlidesFromWhereTheFirstLeftThem) {
  panel->Show();
  ui.Seconds(0.1f);
  const float reached = next->anchoredPosition.x;
  ASSERT_LT(reached, 1500.0f);
  panel->Show();
  ui.Step();
  // Equality is allowed, so a first frame that has not moved yet still passes; a restart from the
  // rest position of 1500 would not.
  EXPECT_LE(next->anchoredPosition.x, reached) << "no jump back to rest";
  ui.Seconds(0.3f);
  // By now about 0.42 s have passed since the first Show, enough to finish its slide, but only
  // about 0.32 s since the second. A position above 0 therefore proves the full duration began
  // again.
  EXPECT_GT(next->anchoredPosition.x, 0.0f) << "a fresh 0.4 s slide, not the rest of the first";
  ui.Seconds(0.1f);
  EXPECT_EQ(next->anchoredPosition.x, 0.0f);
  EXPECT_EQ(restart->anchoredPosition.x, 0.0f);
}

TEST_F(PanelsTest, OnResetDuringASlideStopsItAndPutsTheButtonsBackAtOnce) {
  panel->Show();
  ui.Seconds(0.15f);
  panel->OnReset();
  EXPECT_EQ(restart->anchoredPosition, glm::vec2(-1500, -200));
  EXPECT_EQ(next->anchoredPosition, glm::vec2(1500, 0));
  ui.Seconds(0.5f);
  EXPECT_EQ(next->anchoredPosition, glm::vec2(1500, 0)) << "the stopped slide does not come back";
  // Checks the tween list as well as the positions, so a slide that lingers without moving
  // anything is also caught.
  EXPECT_EQ(ui.scene.Tweens().ActiveCount(), 0u);
}

TEST_F(PanelsTest, TheLevelSliderShowsTheNumbersAndTheProgress) {
  auto& slider = ui.Get<LevelSlider>("Slider");
  auto& fill = ui.Get<engine::UiImage>("Fill");
  slider.OnLevelInit(0);
  EXPECT_EQ(ui.Get<engine::UiText>("Cur").GetText(), "1");
  EXPECT_EQ(ui.Get<engine::UiText>("Next").GetText(), "2");
  EXPECT_EQ(fill.FillAmount(), 0.0f) << "an empty bar";
  slider.OnLevelInit(std::numeric_limits<int>::max());  // used to overflow
  // The labels are the index plus 1 and plus 2. For 2147483647 both results lie beyond a 32-bit
  // int, so the sum has to be made in a wider type.
  EXPECT_EQ(ui.Get<engine::UiText>("Cur").GetText(), "2147483648");
  EXPECT_EQ(ui.Get<engine::UiText>("Next").GetText(), "2147483649");
  auto& inGame = ui.Get<InGamePanel>("InGame");
  // Goes through the in-game panel instead of the slider, yet the same fill image must change.
  inGame.OnLevelProgression(0.4f);
  EXPECT_FLOAT_EQ(fill.FillAmount(), 0.4f);
  // Progress above 1 is clamped to a full bar.
  slider.FillSlider(1.5f);
  EXPECT_EQ(fill.FillAmount(), 1.0f);
  inGame.Reset();
  EXPECT_EQ(fill.FillAmount(), 0.0f);
  // Compares the whole list, so any other info line logged since the scene was set up fails the
  // test too.
  EXPECT_EQ(ui.capture.info, std::vector<std::string>{"RESET"});
}

class FingerIndicatorTest : public PanelsTest {
 protected:
  float ArmY() { return ui.Get<engine::UiRect>("Arm").anchoredPosition.y; }
  BallController& balls() { return ui.Get<BallController>("Balls"); }
};

TEST_F(FingerIndicatorTest, SettlesAtTheHeightOfASteadyValue) {
  auto& arm = ui.Get<CreoArm>("Arm");
  // The range -1 to 1 maps linearly onto -300 to 300, so the value 0.5 below has to settle at 150.
  // The exact comparison requires the easing to land on its target, not merely come close.
  EXPECT_EQ(arm.HeightFor(-1.0f), -300.0f);
  EXPECT_EQ(arm.HeightFor(1.0f), 300.0f);
  balls().gravityValue = 0.5f;
  ui.Seconds(0.5f);
  EXPECT_EQ(ArmY(), 150.0f);
  EXPECT_EQ(ui.Get<engine::UiRect>("Arm").anchoredPosition.x, 400.0f) << "x never moves";
}

TEST_F(FingerIndicatorTest, StartsAtZeroAndFollowsASweepWithoutShuddering) {
  // A fresh copy of the scene: the indicator starts at 0 and eases to the
  // value's height (1 at start).
  uitest::UiScene fresh;
  ASSERT_TRUE(fresh.Load("screens.json"));
  // No frame has run in `fresh`, so this reads the starting height before any easing. The rest of
  // the test uses the fixture's own scene.
  EXPECT_EQ(fresh.Get<engine::UiRect>("Arm").anchoredPosition.y, 0.0f);

  balls().gravityValue = 1.0f;
  ui.Seconds(0.5f);
  ASSERT_EQ(ArmY(), 300.0f);
  // The value falls steadily to -1 over half a second, as under a drag: the
  // indicator must only ever move down, then settle at the bottom.
  std::vector<float> path;
  for (int i = 1; i <= 30; ++i) {
    // Falls by 1/15 a frame: 0 at i = 15 and -1 at i = 30.
    balls().gravityValue = 1.0f - 2.0f * static_cast<float>(i) / 30.0f;
    ui.Step();
    path.push_back(ArmY());
  }
  // The indicator trails the value, so it gets another 30 frames with the value held at -1 to
  // reach the bottom.
  for (int i = 0; i < 30; ++i) {
    ui.Step();
    path.push_back(ArmY());
  }
  // Frames without movement pass; a single step upwards fails.
  for (std::size_t i = 1; i < path.size(); ++i) ASSERT_LE(path[i], path[i - 1]) << "frame " << i;
  EXPECT_EQ(path.back(), -300.0f);
}

TEST_F(FingerIndicatorTest, AHiddenIndicatorPicksUpWhereItStopped) {
  balls().gravityValue = -1.0f;
  ui.Seconds(0.1f);
  const float stopped = ArmY();
  ui.Object("ArmCanvas").SetActive(false);
  ui.Seconds(0.5f);
  EXPECT_EQ(ArmY(), stopped);
  ui.Object("ArmCanvas").SetActive(true);
  ui.Seconds(0.5f);
  EXPECT_EQ(ArmY(), -300.0f);
}

TEST_F(PanelsTest, ACardEntersEasedEachTimeItOpensAndRestsWhenClosed) {
  auto& win = ui.Get<UiWinPanel>("Win");
  auto& card = ui.Get<engine::UiRect>("WinCard");
  auto& backdrop = ui.Get<engine::UiImage>("WinBackdrop");
  // Read before the first opening, so it is the backdrop's resting alpha that each entrance must
  // return to.
  const float alpha = backdrop.color.a;
  // The second round shows that closing in mid-entrance left nothing behind: the card must again
  // start at 40 - 300 = -260 and end at 40.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    win.OpenPanel();
    EXPECT_TRUE(ui.Shown("Win"));
    EXPECT_EQ(card.anchoredPosition, glm::vec2(0, -260)) << "starts 300 below its place";
    EXPECT_EQ(backdrop.color.a, 0.0f);
    ui.Step();
    EXPECT_GT(card.anchoredPosition.y, -260.0f);
    EXPECT_LT(card.anchoredPosition.y, 40.0f);
    ui.Seconds(0.4f);
    EXPECT_EQ(card.anchoredPosition, glm::vec2(0, 40));
    EXPECT_EQ(ui.Object("WinCard").GetTransform().LocalScale(), glm::vec3(1.0f));
    EXPECT_EQ(backdrop.color.a, alpha);
    win.OpenPanel();  // already open: nothing starts again
    EXPECT_EQ(card.anchoredPosition, glm::vec2(0, 40));
    // Closed half way through the next entrance: back at rest, not stuck.
    win.ClosePanel();
    win.OpenPanel();
    ui.Seconds(0.1f);
    win.ClosePanel();
    EXPECT_FALSE(ui.Shown("Win"));
    EXPECT_EQ(card.anchoredPosition, glm::vec2(0, 40));
    EXPECT_EQ(backdrop.color.a, alpha);
  }
}

}  // namespace

namespace {

// One broken scene. `name` becomes part of both the temporary file's name and the test's name, so
// it must be unique and hold only characters valid in both.
struct BadData {
  const char* name;
  const char* objects;   // the scene's object list
  const char* expected;  // in the load error, or else in the one error line
};

class PanelsBadData : public ::testing::TestWithParam<BadData> {};

// A fault may surface in either of two places: Load refuses the scene, or it loads and an error is
// logged. Both paths look for `expected` as a substring.
TEST_P(PanelsBadData, IsOneClearLineNamingTheObject) {
  const BadData& c = GetParam();
  const std::string file = ::testing::TempDir() + "/gravflow-ui-bad-" + std::to_string(::getpid()) +
                           "-" + c.name + ".json";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before Load reads it. The case's objects become children of a canvas.
  std::ofstream(file)
      << R"({"objects": [{"name": "Canvas", "components": [{"type": "Canvas"}], "children": [)"
      << c.objects << "]}]}";
  uitest::UiScene ui;
  const engine::Status loaded = ui.Load(file);
  // Removed before any check, so neither the early return nor a failed assertion leaves the file
  // behind.
  std::filesystem::remove(file);
  if (!loaded) {
    EXPECT_NE(loaded.error().message.find(c.expected), std::string::npos) << loaded.error().message;
    return;
  }
  ui.Step(3);
  // Several frames have run, so an error repeated every frame fails here. Being fatal, the check
  // also guards the index below.
  ASSERT_EQ(ui.capture.errors.size(), 1u);
  EXPECT_NE(ui.capture.errors[0].find(c.expected), std::string::npos) << ui.capture.errors[0];
}

INSTANTIATE_TEST_SUITE_P(
    Panels, PanelsBadData,
    ::testing::Values(
        BadData{
            "arm",
            R"({"name": "Arm", "components": [{"type": "UiRect"}, {"type": "CreoArm", "rt": "#Arm"}]})",
            "bC"},
        BadData{"slider", R"({"name": "Slider", "components": [{"type": "LevelSlider"}]})",
                "sliderImg"},
        BadData{"appear",
                R"({"name": "Banner", "components": [{"type": "UiAppear", "offset": [0, 100]}]})",
                "UiAppear on \"Banner\""},
        BadData{
            "bob",
            R"({"name": "Hint", "components": [{"type": "UiRect"}, {"type": "UiBob", "period": 0}]})",
            "UiBob on \"Hint\": period"}),
    [](const ::testing::TestParamInfo<BadData>& p) { return std::string(p.param.name); });

}  // namespace
