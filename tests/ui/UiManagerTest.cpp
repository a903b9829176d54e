// The screen flow of a level: the start touch, what each step shows, the
// finger indicator's canvas after a loss, the debug level list.

#include <gtest/gtest.h>

#include <vector>

#include "UiScene.h"
#include "engine/ui/Ui.h"
#include "ui/Panels.h"
#include "ui/UiManager.h"

namespace {

// Screen pixels of the fixture on the default 540 x 960 screen.
const glm::vec2 kEmpty{100, 300};
// Y grows upward from the bottom edge, so 920 of 960 lies near the top. Both points rely on the
// layout in screens.json and have to move with it.
const glm::vec2 kSettings{500, 920};  // the start panel's button, top right

// Loads the real screens without a game behind them: tests call the manager's methods themselves,
// and `starts` counts how often it asked for play to begin.
class UiManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no test runs with `manager` still
    // null.
    const engine::Status loaded = ui.Load("screens.json");
    ASSERT_TRUE(loaded) << loaded.error().message;
    manager = &ui.Get<UiManager>("UI");
    manager->Init([this] { ++starts; });
    // The index is zero-based while the texts are one-based: 2 is shown as level 3.
    manager->OnLevelInit(2);
  }

  // Owns the scene that `manager` points into, so the pointer is good for as long as the fixture
  // lives.
  uitest::UiScene ui;
  UiManager* manager = nullptr;
  int starts = 0;
};

TEST_F(UiManagerTest, OnlyAFirstTouchOnTheEmptyScreenStartsPlayAndOnlyOnce) {
  ui.Step(3);
  EXPECT_EQ(starts, 0) << "no touch, no start";
  ui.Tap(kSettings);
  ui.Click(kSettings);
  EXPECT_EQ(starts, 0) << "a touch or click that begins over a start-panel button";
  EXPECT_EQ(manager->Screen(), UiScreen::Ready);

  // A finger held since before, then a second finger on the empty screen:
  // only the first touch of the list counts, and it did not begin now.
  ui.scene.GetInput().PointerDown(0, kSettings);
  // This frame uses up the first finger's beginning. When the second finger lands, the first is
  // still first in the list but is merely held.
  ui.Step();
  ui.scene.GetInput().PointerDown(1, kEmpty);
  ui.Step();
  EXPECT_EQ(starts, 0);
  // Both fingers must be up before the next tap, or the held one would stay first in the list and
  // mask it.
  ui.scene.GetInput().PointerUp(0, kSettings);
  ui.scene.GetInput().PointerUp(1, kEmpty);
  ui.Step(2);

  ui.Tap(kEmpty);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(manager->Screen(), UiScreen::Playing);
  EXPECT_TRUE(ui.Shown("InGame"));
  EXPECT_FALSE(ui.Shown("Start"));
  ui.Tap(kEmpty);
  ui.Tap(kEmpty, 3);
  ui.Click(kEmpty);
  EXPECT_EQ(starts, 1) << "later touches do nothing until the next reset";

  // The reset arms the start again, so the same click that was ignored a moment ago now counts.
  manager->OnReset();
  ui.Click(kEmpty);
  EXPECT_EQ(starts, 2) << "after a restart a mouse click on the playfield starts (desktop)";
}

TEST_F(UiManagerTest, OnLevelInitPutsEveryPanelBackWhateverWasShown) {
  using Step = void (*)(UiManager&);
  // The lambdas capture nothing, so they convert to plain function pointers, and each case works
  // on the manager it is handed.
  const std::vector<std::pair<const char*, Step>> before = {
      {"playing", [](UiManager& m) { m.OnLevelStart(); }},
      {"pre-finish mid-slide", [](UiManager& m) { m.OnLevelStart(), m.SHowPreFinish(); }},
      {"won", [](UiManager& m) { m.OnLevelStart(), m.SHowPreFinish(), m.ShowComplete(true); }},
      {"lost", [](UiManager& m) { m.OnLevelStart(), m.ShowComplete(false); }},
      {"everything at once",
       [](UiManager& m) {
         // Switches the panels directly in the scene, behind the manager's back. OnLevelInit
         // therefore has to set each panel outright; undoing just the changes it made itself would
         // fail here.
         for (const char* name : {"Win", "Lose", "InGame"})
           m.GetScene().FindObject(name)->SetActive(true);
         m.GetScene().FindObject("Start")->SetActive(false);
       }},
  };
  // Read once before the first case, so a shift left behind by one case cannot become the expected
  // value of the next.
  const glm::vec2 restartRest = ui.Get<engine::UiRect>("Restart").anchoredPosition;
  const glm::vec2 continueRest = ui.Get<engine::UiRect>("Continue").anchoredPosition;
  for (const auto& [name, step] : before) {
    SCOPED_TRACE(name);
    step(*manager);
    ui.Step(10);
    // Index 4 gives LEVEL 5 in the titles, 5 on the current badge and 6 on the next. The checks
    // below run without a frame in between, so the reset must act within the call.
    manager->OnLevelInit(4);
    EXPECT_EQ(manager->Screen(), UiScreen::Ready);
    EXPECT_FALSE(manager->LevelStarted());
    EXPECT_TRUE(ui.Shown("Start"));
    for (const char* hidden : {"Win", "Lose", "InGame"}) EXPECT_FALSE(ui.Shown(hidden)) << hidden;
    EXPECT_TRUE(ui.Shown("PreFinish")) << "the pre-finish panel itself is never hidden";
    EXPECT_EQ(ui.Get<engine::UiRect>("Restart").anchoredPosition, restartRest);
    EXPECT_EQ(ui.Get<engine::UiRect>("Continue").anchoredPosition, continueRest);
    EXPECT_EQ(ui.Get<engine::UiImage>("Fill").FillAmount(), 0.0f);
    for (const char* title : {"StartText", "WinText", "LoseText"})
      EXPECT_EQ(ui.Get<engine::UiText>(title).GetText(), "LEVEL 5") << title;
    EXPECT_EQ(ui.Get<engine::UiText>("Cur").GetText(), "5");
    EXPECT_EQ(ui.Get<engine::UiText>("Next").GetText(), "6");
    // A slide that was merely moved back and not stopped would write its position again in these
    // frames.
    ui.Step(30);
    EXPECT_EQ(ui.Get<engine::UiRect>("Continue").anchoredPosition, continueRest)
        << "no slide left running";
  }
}

TEST_F(UiManagerTest, TheScreensOfALevelInTurn) {
  ui.Tap(kEmpty);
  manager->SHowPreFinish();
  EXPECT_EQ(manager->Screen(), UiScreen::PreFinish);
  EXPECT_FALSE(ui.Shown("InGame"));
  ui.Seconds(0.5f);
  // Compared exactly: the slide has to end on its target, not just close to it.
  EXPECT_EQ(ui.Get<engine::UiRect>("Continue").anchoredPosition, glm::vec2(0, 0)) << "slid in";
  ui.Tap(kEmpty);
  EXPECT_EQ(manager->Screen(), UiScreen::PreFinish) << "a tap beside the buttons confirms nothing";
  EXPECT_EQ(starts, 1);

  manager->ShowComplete(true);
  EXPECT_EQ(manager->Screen(), UiScreen::Won);
  EXPECT_TRUE(ui.Shown("Win"));
  EXPECT_EQ(ui.Get<engine::UiRect>("Continue").anchoredPosition, glm::vec2(1500, 0))
      << "back at rest";
  EXPECT_TRUE(ui.Shown("ArmCanvas")) << "a win keeps the finger indicator";
}

TEST_F(UiManagerTest, AfterALossTheFingerIndicatorStaysHidden) {
  ui.Tap(kEmpty);
  manager->ShowComplete(false);
  EXPECT_EQ(manager->Screen(), UiScreen::Lost);
  EXPECT_TRUE(ui.Shown("Lose"));
  EXPECT_FALSE(ui.Shown("ArmCanvas"));
  // Goes through both ways back to the start screen, a reset and a level init, then a win, which
  // would otherwise leave the indicator showing.
  manager->OnReset();
  ui.Tap(kEmpty);
  manager->OnLevelInit(3);
  ui.Tap(kEmpty);
  manager->ShowComplete(true);
  EXPECT_FALSE(ui.Shown("ArmCanvas")) << "hidden for the rest of the game";
}

TEST_F(UiManagerTest, TheDebugLevelListOpensTheLevelOfTheClickedEntry) {
  std::vector<int> opened;
  manager->DebugLevelsInit(3, [&](int index) { opened.push_back(index); });
  manager->OpenLevelsPanel(true);
  EXPECT_TRUE(ui.Shown("Levels"));
  for (int i = 1; i <= 5; ++i) {
    const std::string name = "Level" + std::to_string(i);
    EXPECT_EQ(ui.Shown(name), i <= 3) << name;
    // The `true` includes inactive objects, which is needed because entries 4 and 5 are hidden
    // here.
    const std::string label =
        ui.Object(name).GetComponentInChildren<engine::UiText>(true)->GetText();
    EXPECT_EQ(label, i <= 3 ? "LEVEL " + std::to_string(i) : "?") << name;
  }
  // Buttons are named from 1 but the callback gets a zero-based index, so Level2 reports 1.
  ui.Tap(ui.CentreOf("Level2"));
  EXPECT_EQ(opened, std::vector<int>{1});
  EXPECT_EQ(starts, 0) << "a touch on the list does not start play";

  // Filling the list again adds listeners: each click now calls twice.
  manager->DebugLevelsInit(3, [&](int index) { opened.push_back(10 + index); });
  // The first listener adds 0 and the second 10 + 0, in the order they were added, after the 1
  // from the earlier tap.
  ui.Tap(ui.CentreOf("Level1"));
  EXPECT_EQ(opened, (std::vector<int>{1, 0, 10}));
  manager->OpenLevelsPanel(false);
  EXPECT_FALSE(ui.Shown("Levels"));

  // More levels than buttons: the buttons there are, and one error line.
  manager->DebugLevelsInit(7, [](int) {});
  for (int i = 1; i <= 5; ++i) EXPECT_TRUE(ui.Shown("Level" + std::to_string(i)));
  // The count covers the whole test, so it also shows that the two fills with 3 levels logged no
  // error.
  EXPECT_EQ(ui.capture.errors.size(), 1u);
  EXPECT_TRUE(ui.capture.HasError("5 buttons for 7 levels"));
}

TEST_F(UiManagerTest, TheCornerButtonOfTheDebugListShowsOnlyWithDevelopmentControls) {
  EXPECT_TRUE(ui.Shown("Corner"));
  manager->developmentControls = false;
  // Setting the field does nothing by itself; Init is run again to apply it.
  manager->Init([] {});
  EXPECT_FALSE(ui.Shown("Corner"));
}

// The source captures `progress` by reference, so assigning to the variable is enough to feed the
// slider a new value.
TEST_F(UiManagerTest, TheSliderEasesToTheProgressWhilePlaying) {
  float progress = 0.5f;
  manager->SetProgressSource([&] { return progress; });
  ui.Step(30);
  EXPECT_EQ(manager->ShownProgress(), 0.0f) << "not fed before play starts";
  ui.Tap(kEmpty);
  ui.Step();
  const float early = ui.Get<engine::UiImage>("Fill").FillAmount();
  EXPECT_GT(early, 0.0f);
  EXPECT_LT(early, 0.5f) << "eases, does not jump";
  ui.Seconds(0.3f);
  EXPECT_EQ(ui.Get<engine::UiImage>("Fill").FillAmount(), 0.5f);
  // The source is not limited to 0..1: 7.0 has to end as a full bar of exactly 1.
  progress = 7.0f;  // a pipe counts past its target
  ui.Seconds(0.3f);
  EXPECT_EQ(ui.Get<engine::UiImage>("Fill").FillAmount(), 1.0f);
  // The fill drops to 0 inside the call, with no frame stepped and no easing back.
  manager->OnReset();
  EXPECT_EQ(ui.Get<engine::UiImage>("Fill").FillAmount(), 0.0f);
  EXPECT_TRUE(ui.capture.HasInfo("RESET"));
}

}  // namespace
