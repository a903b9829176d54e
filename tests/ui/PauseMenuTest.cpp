// The pause and settings card in the shipped game: a pause in the middle of a
// level leaves the game exactly where a run without it would be, nothing
// steers or starts under the card, focus loss pauses play, the switches are
// stored and act at once, and reduced motion stills every decoration without
// changing the rules.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "AudioProbe.h"
#include "GameScreens.h"
#include "balls/BallController.h"
#include "balls/Floater.h"
#include "balls/WaveManager.h"
#include "engine/app/AppFocus.h"
#include "engine/input/InputScript.h"
#include "engine/render/Effects.h"
#include "engine/render/MeshComponents.h"
#include "game/GameFeedback.h"
#include "game/Level.h"
#include "gates/FinalPipe.h"
#include "ui/Panels.h"
#include "ui/PauseMenu.h"
#include "ui/UiMotion.h"

namespace {

using uitest::GameScreens;

/// What a replay compares: where every ball is, the value, the pipe, the
/// screen, the clock and the reports.
struct Snapshot {
  std::vector<glm::vec3> balls;
  float gravity = 0.0f;
  int atPipe = 0;
  UiScreen screen = UiScreen::Ready;
  double now = 0.0;
  std::vector<std::string> events;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(GameScreens& g) {
  Snapshot s;
  const auto& controller = g.w.Find<BallController>();
  for (const Floater* ball : controller.activeBalls)
    s.balls.push_back(ball->GetTransform().Position());
  s.gravity = controller.gravityValue;
  s.atPipe = g.Game().curLevel->finalPipe->ballsCollected;
  s.screen = g.Ui().Screen();
  s.now = g.w.scene.GetTime().Now();
  s.events = g.w.EventNames();
  return s;
}

/// Level 5 played by the bot's recorded steer (its finger lifted from 2.2 s to
/// 3.1 s, when the pause button is tapped), seed 7, up to `seconds` of game time.
class ScriptedLevel : public GameScreens {
 public:
  explicit ScriptedLevel(bool reducedMotion = false) : GameScreens(7) {
    w.settings.SetReducedMotion(reducedMotion);
    Start(4);
    auto loaded = engine::InputScript::Load(std::string(GRAVFLOW_TEST_DATA_DIR) +
                                            "/input/steer_level05.json");
    if (!loaded) throw std::runtime_error(loaded.error().message);
    script = std::move(*loaded);
    w.scene.SetInputFeed([this](engine::Input& input, double now) { script->Feed(input, now); });
  }
  void PlayUntil(double seconds) {
    while (w.scene.GetTime().Now() < seconds - 1e-6) Step();
  }
  std::optional<engine::InputScript> script;
};

TEST(PauseTest, APauseInTheMiddleLeavesTheGameWhereARunWithoutOneIs) {
  ScriptedLevel plain;
  plain.PlayUntil(6.0);
  const Snapshot expected = Take(plain);
  ASSERT_EQ(expected.screen, UiScreen::Playing);
  ASSERT_GT(expected.balls.size(), 6u) << "gates were passed";

  // Pauses at moments a frame apart while the bot's finger is lifted and
  // balls fall, pass a gate and have their spawn drag run out: a pause
  // that lands on any frame leaves no trace.
  for (const double at : {2.3, 2.317, 2.333, 2.35, 2.4}) {
    SCOPED_TRACE(testing::Message() << "paused at " << at << " s");
    ScriptedLevel paused;
    paused.PlayUntil(at);
    paused.Press("PauseButton");
    ASSERT_EQ(paused.w.Find<PauseMenu>().Shown(), PauseMenu::Role::Paused);
    ASSERT_TRUE(paused.Shown("MenuCard"));
    const Snapshot atPause = Take(paused);

    // Two seconds under the card, with a long drag over it.
    engine::Input& input = paused.w.scene.GetInput();
    input.PointerDown(0, {270, 800});
    for (int i = 0; i < 60; ++i) {
      input.PointerMove(0, {270, 800.0f - 10.0f * static_cast<float>(i)});
      paused.Step();
    }
    input.PointerUp(0, {270, 200});
    paused.Step(60);
    EXPECT_EQ(Take(paused), atPause) << "nothing moved, steered or counted while paused";

    paused.Press("MenuClose");
    EXPECT_FALSE(paused.Shown("MenuCard"));
    EXPECT_FALSE(paused.w.scene.GetTime().Paused());
    paused.PlayUntil(6.0);
    EXPECT_EQ(Take(paused), expected);
    EXPECT_TRUE(paused.w.capture.errors.empty()) << paused.w.capture.errors.front();
  }
}

class PauseMenuTest : public ::testing::Test, protected GameScreens {};

TEST_F(PauseMenuTest, TheGearOpensTheSettingsOverAHeldGameAndNothingUnderItStartsPlay) {
  Start(1);
  Press("StartGear");
  PauseMenu& menu = w.Find<PauseMenu>();
  EXPECT_EQ(menu.Shown(), PauseMenu::Role::Settings);
  EXPECT_EQ(Text("MenuTitle"), "SETTINGS");
  EXPECT_EQ(
      w.Object("MenuClose").FindByPath("Face/Label")->GetComponent<engine::UiText>()->GetText(),
      "DONE");
  EXPECT_TRUE(w.scene.GetTime().Paused());

  const double now = w.scene.GetTime().Now();
  Tap(kPlayfield);
  Seconds(1.0f);
  EXPECT_EQ(Ui().Screen(), UiScreen::Ready) << "a tap on the backdrop does not start play";
  EXPECT_EQ(w.scene.GetTime().Now(), now);

  Press("MenuClose");
  EXPECT_FALSE(menu.IsOpen());
  EXPECT_FALSE(w.scene.GetTime().Paused());
  Tap(kPlayfield);
  EXPECT_EQ(Ui().Screen(), UiScreen::Playing);

  // In play the gear holds the game too; the pause button turns the card into the pause card.
  Press("GameGear");
  EXPECT_EQ(menu.Shown(), PauseMenu::Role::Settings);
  EXPECT_TRUE(w.scene.GetTime().Paused());
  menu.Pause();
  EXPECT_EQ(Text("MenuTitle"), "PAUSED");
  Press("MenuClose");
  EXPECT_FALSE(w.scene.GetTime().Paused());
  EXPECT_TRUE(w.capture.errors.empty()) << w.capture.errors.front();
}

TEST_F(PauseMenuTest, LosingFocusPausesPlayAndOnlyPlay) {
  engine::AppFocus focus;
  w.scene.Provide(&focus);
  Start(1);
  PauseMenu& menu = w.Find<PauseMenu>();

  focus.SetFocused(false);
  Step();
  focus.SetFocused(true);
  Step();
  EXPECT_FALSE(menu.IsOpen()) << "the start screen has nothing to miss";

  Tap(kPlayfield);
  ASSERT_EQ(Ui().Screen(), UiScreen::Playing);
  // Hidden and back between two frames (a page between animation frames).
  focus.SetFocused(false);
  focus.SetFocused(true);
  Step();
  EXPECT_EQ(menu.Shown(), PauseMenu::Role::Paused);
  EXPECT_TRUE(w.scene.GetTime().Paused());
  Seconds(1.0f);
  EXPECT_TRUE(menu.IsOpen()) << "the card waits for the player, focus or not";
  w.scene.Provide<engine::AppFocus>(nullptr);
}

TEST_F(PauseMenuTest, APressHeldThroughThePauseSteersNothingUntilItLifts) {
  Start(1);
  Tap(kPlayfield);
  auto& controller = w.Find<BallController>();
  engine::Input& input = w.scene.GetInput();
  input.PointerDown(0, {270, 700});
  Step();
  w.Find<PauseMenu>().Pause();
  input.PointerMove(0, {270, 600});
  Step(5);
  w.Find<PauseMenu>().Close();  // say, by a key; the finger is still down
  for (int i = 1; i <= 20; ++i) {
    input.PointerMove(0, {270, 600.0f - 15.0f * static_cast<float>(i)});
    Step();
  }
  EXPECT_EQ(controller.gravityValue, 1.0f) << "the drag began over the card";

  input.PointerUp(0, {270, 300});
  Step();
  input.PointerDown(0, {270, 700});
  Step();
  for (int i = 1; i <= 20; ++i) {
    input.PointerMove(0, {270, 700.0f - 15.0f * static_cast<float>(i)});
    Step();
  }
  EXPECT_LT(controller.gravityValue, 1.0f) << "a fresh drag steers";
}

TEST_F(PauseMenuTest, TheSwitchesAreStoredAndActAtOnce) {
  gametest::AudioProbe sound(w.scene);
  afterFrame = [&] { sound.audio->Update(); };
  Start(1);
  w.Find<GameFeedback>().Won();  // the loudest sound, still ringing when the switch goes
  Step();
  Press("StartGear");
  const engine::SoundId win = sound.Mixer().Find("screen.win");
  ASSERT_EQ(sound.Mixer().PlayingVoices(win), 1) << "held under the card";

  Press("SoundRow", "");
  EXPECT_FALSE(w.settings.Sound());
  EXPECT_EQ(w.prefs.GetInt("sound", -1), 0) << "written through";
  EXPECT_EQ(sound.Mixer().PlayingVoices(), 0) << "the chord stopped";
  EXPECT_EQ(Text("State"), "OFF");
  const std::uint64_t taps = sound.Starts("ui.tap");
  Press("VibrationRow", "");
  Press("MotionRow", "");
  Press("LiquidRow", "");
  EXPECT_EQ(sound.Starts("ui.tap"), taps) << "no tick with the sound off";
  EXPECT_FALSE(w.settings.Vibration());
  EXPECT_TRUE(w.settings.ReducedMotion());
  EXPECT_FALSE(w.settings.Liquid()) << "the balls are spheres from the next frame";
  const auto* knob = w.Object("SoundRow").FindByPath("Track/Knob")->GetComponent<engine::UiRect>();
  EXPECT_EQ(knob->anchoredPosition.x, w.Get<SettingToggle>("SoundRow").knobOff);

  Press("SoundRow", "");
  EXPECT_EQ(sound.Starts("ui.tap"), taps + 1) << "turned on, it ticks";

  // The game starts again on the same file: the switches are as the player left them.
  engine::PreferenceStore again(w.prefs.file(), w.log);
  const engine::PlayerSettings restored(&again, w.log);
  EXPECT_TRUE(restored.Sound());
  EXPECT_FALSE(restored.Vibration());
  EXPECT_TRUE(restored.ReducedMotion());
  EXPECT_FALSE(restored.Liquid());
  EXPECT_TRUE(w.capture.errors.empty()) << w.capture.errors.front();
}

// ------------------------------------------------------------ reduced motion

TEST_F(PauseMenuTest, ReducedMotionStillsEveryDecoration) {
  w.settings.SetReducedMotion(true);
  Start(1);
  Step(2);

  // No bobbing: the tutorial hand rests.
  const glm::vec2 hand = w.Get<engine::UiRect>("TutorialHand").anchoredPosition;
  Seconds(0.7f);
  EXPECT_EQ(w.Get<engine::UiRect>("TutorialHand").anchoredPosition, hand);

  // Entrances only fade, and sooner: the level bar is at rest from its first frame.
  const glm::vec2 barRest = w.Get<engine::UiRect>("LevelSlider").anchoredPosition;
  Tap(kPlayfield);
  EXPECT_EQ(w.Get<engine::UiRect>("LevelSlider").anchoredPosition, barRest);
  Seconds(0.4f * engine::PlayerSettings::kReducedMotionScale + 0.02f);
  EXPECT_FALSE(w.Get<UiAppear>("LevelSlider").Playing());

  // Calmer water: the strip shows a part of the wave; the balls' wave is the same.
  WaveManager& water = *Game().curLevel->waveManager;
  Step();
  const engine::Mesh& strip = *water.filter->GetMesh();
  const float z = water.GetTransform().Position().z;
  for (std::size_t i = 0; i < 11; ++i) {
    const glm::vec3 p = strip.positions[i];
    EXPECT_NEAR(p.z - water.offset2, WaveManager::kCalmStrip * water.GetWaveHeight(z + p.x), 1e-5f);
  }

  // A calmer puff at the pipe.
  FinalPipe& pipe = *Game().curLevel->finalPipe;
  ASSERT_NE(pipe.onBallComeParticle, nullptr);
  const std::size_t before = pipe.onBallComeParticle->Particles().size();
  pipe.ShowFX();
  EXPECT_EQ(pipe.onBallComeParticle->Particles().size() - before,
            static_cast<std::size_t>(std::max(1, pipe.onBallComeParticle->count / 3)));

  // Shorter slides.
  Game().OnGameComplete(true);
  auto& preFinish = w.Get<PreFinishPanel>("PreFinishPanel");
  Seconds(PreFinishPanel::kSlideTime * engine::PlayerSettings::kReducedMotionScale + 0.05f);
  EXPECT_EQ(preFinish.NextButton->anchoredPosition.x, preFinish.moveNextPose);
}

TEST(ReducedMotionTest, ChangesNoRule) {
  ScriptedLevel moving, calm(/*reducedMotion=*/true);
  moving.PlayUntil(6.0);
  calm.PlayUntil(6.0);
  EXPECT_EQ(Take(calm), Take(moving));
}

}  // namespace
