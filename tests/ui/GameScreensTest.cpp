// The shipped game scene's screens: every button is bound to the game manager
// in the scene data, the slider follows the pipe, the debug list opens a
// level, the layout holds from 9:16 to 9:21 phones and on a desktop window,
// and a scripted player wins and moves on in a window-less run.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "GameScreens.h"
#include "GameWorld.h"
#include "balls/BallController.h"
#include "engine/input/InputScript.h"
#include "engine/ui/Ui.h"
#include "game/GameManager.h"
#include "game/HeadlessGame.h"
#include "game/Level.h"
#include "gates/FinalPipe.h"
#include "ui/Panels.h"
#include "ui/UiManager.h"

namespace {

using platform::AnalyticsEvent;

platform::AdditionalParams Params(int n) {
  return {{std::to_string(n), n}};
}

class GameScreensTest : public ::testing::Test, protected uitest::GameScreens {};

TEST_F(GameScreensTest, EveryButtonCallsTheGameManagerAsTheSceneBindsIt) {
  Start(1);
  EXPECT_EQ(Ui().Screen(), UiScreen::Ready);
  EXPECT_EQ(Text("StartLevelText"), "LEVEL 2");
  EXPECT_EQ(Text("CurLevelText"), "2");
  EXPECT_EQ(Text("NextLevelText"), "3");
  EXPECT_EQ(Text("WinLevelText"), "LEVEL 2");

  Tap(kPlayfield);
  ASSERT_EQ(Ui().Screen(), UiScreen::Playing);
  EXPECT_TRUE(w.Find<BallController>().IsListening());
  EXPECT_TRUE(Shown("LevelSlider"));

  // Pre-finish, restart: the same level from its start, nothing reported.
  Game().OnGameComplete(true);
  Seconds(0.5f);
  Press("RestartSlide");
  EXPECT_EQ(Ui().Screen(), UiScreen::Ready);
  EXPECT_EQ(w.EventNames(), (std::vector<std::string>{"Setup", "MissionStarted"}));

  // Pre-finish, continue: the win is confirmed and reported.
  Tap(kPlayfield);
  Game().OnGameComplete(true);
  Seconds(0.5f);
  Press("NextSlide");
  EXPECT_EQ(Ui().Screen(), UiScreen::Won);
  EXPECT_TRUE(Shown("WinPanel"));
  EXPECT_EQ(w.sink.events.back(), (AnalyticsEvent{"MissionComplete", std::nullopt, Params(2)}));
  EXPECT_FALSE(w.Find<BallController>().IsListening());

  // Next: the advance is stored and the next level starts.
  Seconds(0.6f);
  Press("WinButton");
  EXPECT_EQ(Ui().Screen(), UiScreen::Ready);
  EXPECT_EQ(w.prefs.GetInt("lvl"), 2);
  EXPECT_EQ(w.sink.events.back(), (AnalyticsEvent{"MissionStarted", 3, Params(3)}));
  EXPECT_EQ(Text("StartLevelText"), "LEVEL 3");

  // Lost, retry: the same level again; the finger indicator stays away.
  Tap(kPlayfield);
  Game().OnGameComplete(false);
  EXPECT_EQ(Ui().Screen(), UiScreen::Lost);
  EXPECT_FALSE(Shown("ArmCanvas"));
  const std::size_t reported = w.sink.events.size();
  Seconds(0.6f);
  Press("LoseButton");
  EXPECT_EQ(Ui().Screen(), UiScreen::Ready);
  EXPECT_FALSE(Shown("ArmCanvas"));
  EXPECT_EQ(w.sink.events.size(), reported);
  EXPECT_EQ(w.prefs.GetInt("lvl"), 2);
  EXPECT_TRUE(w.capture.errors.empty()) << w.capture.errors.front();
}

TEST_F(GameScreensTest, TheLevelSliderFillsWithTheBallsAtThePipe) {
  Start(0);
  Tap(kPlayfield);
  FinalPipe& pipe = *Game().curLevel->finalPipe;
  ASSERT_GT(pipe.maxBallScore, 1);
  pipe.ballsCollected = pipe.maxBallScore / 2;
  Seconds(0.5f);
  EXPECT_FLOAT_EQ(
      w.Get<engine::UiImage>("SliderFill").FillAmount(),
      static_cast<float>(pipe.maxBallScore / 2) / static_cast<float>(pipe.maxBallScore));
  Game().RestartLevel();
  EXPECT_EQ(w.Get<engine::UiImage>("SliderFill").FillAmount(), 0.0f);
}

TEST_F(GameScreensTest, TheDebugListOpensTheChosenLevel) {
  Start(0);
  const int authored = static_cast<int>(Game().levels.size());
  ASSERT_EQ(static_cast<int>(Ui().DebugButtons.size()), authored) << "one entry per authored level";
  for (int i = 1; i <= authored; ++i)
    EXPECT_TRUE(w.Object("DebugLevel" + std::to_string(i)).ActiveSelf()) << i;
  EXPECT_EQ(w.Object("DebugLevel3").GetComponentInChildren<engine::UiText>(true)->GetText(),
            "LEVEL 3");
  EXPECT_EQ(Shown("DebugButton"), kDevelopmentUi) << "the corner button is for development builds";
  if (kDevelopmentUi)
    Press("DebugButton", "");
  else
    Ui().OpenLevelsPanel(true);
  ASSERT_TRUE(Shown("DebugLevelPlain"));
  EXPECT_EQ(Ui().Screen(), UiScreen::Ready) << "touching the list does not start play";

  Press("DebugLevel1", "");
  EXPECT_FALSE(Shown("DebugLevelPlain")) << "the current level: the list closes, nothing else";
  EXPECT_EQ(w.prefs.GetInt("lvl"), 0);

  Ui().OpenLevelsPanel(true);
  Press("DebugLevel3", "");
  EXPECT_EQ(w.prefs.GetInt("lvl"), 2);
  EXPECT_EQ(Game().curLevelCount, 2) << "the scene was loaded again at the chosen level";
  EXPECT_EQ(Text("StartLevelText"), "LEVEL 3");
  EXPECT_FALSE(Shown("DebugLevelPlain"));
  EXPECT_TRUE(w.capture.errors.empty()) << w.capture.errors.front();
}

// The elements that must never cover each other.
const std::vector<std::pair<const char*, const char*>> kApart = {
    {"LevelSlider", "Gauge"},       {"StartLevelText", "HintCard"},
    {"StartLevelText", "Tutorial"}, {"Tutorial", "HintCard"},
    {"NextSlide", "RestartSlide"},  {"WinTitle", "WinButton"},
    {"LoseTitle", "LoseButton"},    {"DebugLevel7", "DebugClose"},
    {"DebugTitle", "DebugLevel1"},  {"DebugButton", "StartLevelText"},
    {"DebugButton", "HintCard"},    {"DebugButton", "Gauge"},
    {"GameGear", "LevelSlider"},    {"GameGear", "PauseButton"},
    {"PauseButton", "Gauge"},       {"StartGear", "StartLevelText"},
    {"StartGear", "DebugButton"},   {"StartGear", "Gauge"},
    {"MenuTitle", "SoundRow"},      {"SoundRow", "VibrationRow"},
    {"VibrationRow", "MotionRow"},  {"MotionRow", "LiquidRow"},
    {"LiquidRow", "MenuClose"},
};

bool Overlap(const engine::UiBox& a, const engine::UiBox& b) {
  return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

TEST_F(GameScreensTest, TheLayoutHoldsFromNineBySixteenToNineByTwentyOneAndOnTheDesktop) {
  Start(0);
  // Everything on screen at once, the pre-finish buttons at their targets.
  for (const char* name :
       {"InGamePanel", "WinPanel", "LosePanel", "DebugLevelPlain", "DebugButton", "MenuCard"})
    w.Object(name).SetActive(true);
  for (int i = 4; i <= 8; ++i) w.Object("DebugLevel" + std::to_string(i)).SetActive(true);
  auto& preFinish = w.Get<PreFinishPanel>("PreFinishPanel");
  preFinish.restartButton->anchoredPosition.x = preFinish.moveRestartPose;
  preFinish.NextButton->anchoredPosition.x = preFinish.moveNextPose;
  w.Step(60);  // entrances done

  struct Screen {
    const char* name;
    glm::vec2 pixels;
    bool phone;
  };
  for (const Screen& s :
       {Screen{"9:16", {1080, 1920}, true}, Screen{"9:19.5", {1080, 2340}, true},
        Screen{"9:21", {1080, 2520}, true}, Screen{"desktop window", {540, 960}, false},
        Screen{"landscape window", {1280, 720}, false}}) {
    SCOPED_TRACE(s.name);
    w.scene.GetInput().SetScreenSize(s.pixels);
    const engine::UiBox screen{{0, 0}, s.pixels};
    for (engine::UiRect* rect : engine::UiDrawOrder(w.scene)) {
      const engine::UiBox box = rect->ScreenBox(s.pixels);
      const std::string& name = rect->Object().Name();
      EXPECT_TRUE(screen.Contains(box.min + 0.5f) && screen.Contains(box.max - 0.5f))
          << name << " leaves the screen";
      const float scale = rect->GetCanvas()->ScaleFor(s.pixels);
      // A phone of these aspects is at least 65 mm wide: its 1080 canvas
      // units are at most 16.6 per mm, so 9 mm is at most 150 units.
      if (rect->GetComponent<engine::UiButton>() != nullptr) {
        const glm::vec2 units = box.Size() / scale;
        EXPECT_GE(std::min(units.x, units.y), 149.5f) << name << " is smaller than 9 mm on a phone";
      }
      // Text at least 56 units: 3.4 mm on a phone, 28 px in the smallest window.
      if (const auto* text = rect->GetComponent<engine::UiText>()) {
        EXPECT_GE(text->fontSize, 56.0f) << name;
      }
    }
    for (const auto& [a, b] : kApart)
      EXPECT_FALSE(Overlap(w.Get<engine::UiRect>(a).ScreenBox(s.pixels),
                           w.Get<engine::UiRect>(b).ScreenBox(s.pixels)))
          << a << " covers " << b;
    for (const auto& [card, button] :
         {std::pair{"WinCard", "WinButton"}, std::pair{"LoseCard", "LoseButton"}}) {
      const engine::UiBox outer = w.Get<engine::UiRect>(card).ScreenBox(s.pixels);
      const engine::UiBox inner = w.Get<engine::UiRect>(button).ScreenBox(s.pixels);
      EXPECT_TRUE(outer.Contains(inner.min) && outer.Contains(inner.max))
          << button << " sits on " << card;
    }
  }
}

// A player who taps, steers down, presses CONTINUE once the pipe is full and
// NEXT on the win card, in the headless game as `gravflow --headless` runs it.
TEST(ScriptedPlayer, WinsContinuesAndTheNextLevelSurvivesARestart) {
  gametest::TempFolder temp;
  engine::Log log;
  engine::LogCapture capture(log);
  const auto prefsFile = temp.Path() / "preferences.json";
  {
    engine::PreferenceStore stored(prefsFile, log);
    stored.SetInt("lvl", 1);
  }
  HeadlessGameOptions options;
  options.assetRoot = gametest::GameAssets();
  options.preferencesFile = prefsFile;
  options.analyticsFile = temp.Path() / "analytics.jsonl";
  options.seed = 7;
  options.frames = 750;
  auto script = engine::InputScript::Load(std::string(GRAVFLOW_TEST_DATA_DIR) +
                                          "/input/win_continue_next.json");
  ASSERT_TRUE(script.ok()) << script.error().message;
  options.input = std::move(*script);

  auto report = RunHeadlessGame(options, log);
  ASSERT_TRUE(report.ok()) << report.error().message;
  const nlohmann::json expected = nlohmann::json::parse(R"([
    {"event": "Setup", "params": {}},
    {"event": "MissionStarted", "missionID": 2, "params": {"2": 2}},
    {"event": "MissionComplete", "params": {"2": 2}},
    {"event": "MissionStarted", "missionID": 3, "params": {"3": 3}}])");
  EXPECT_EQ((*report)["events"], expected);
  EXPECT_EQ((*report)["level"], 3);
  EXPECT_EQ((*report)["outcome"], "ready") << "the next level waits for its first touch";
  EXPECT_EQ(engine::PreferenceStore(prefsFile, log).GetInt("lvl"), 2);

  // The program starts again: the stored level is where play resumes.
  options.input.reset();
  options.frames = 10;
  auto again = RunHeadlessGame(options, log);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ((*again)["level"], 3);
  EXPECT_EQ((*again)["events"][1], expected[3]);
  EXPECT_TRUE(capture.errors.empty()) << capture.errors.front();
}

}  // namespace
