// The game manager: start-up, the stored level, level selection and the
// random rotation, game end and the analytics calls.

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "GameScenes.h"
#include "GameWorld.h"
#include "game/GameManager.h"
#include "game/GamePlayManager.h"
#include "game/Level.h"
#include "ui/UiManager.h"

namespace {

using gametest::Data;
using gametest::GameScene;
using platform::AdditionalParams;
using platform::AnalyticsEvent;

// Loads a game scene built from three tiny fixture levels and checks which level instance the game
// manager puts in play, what it stores under "lvl" and what it sends to the analytics sink. The
// manager picks its level while the scene loads, so a test sets the stored index first and calls
// Start afterwards. Stored preferences survive a second Start in the same test, which lets a test
// move on to a different level list with the same index. Indices count from 0, while reported
// mission numbers count from 1.
const std::string A = Data("mini_a.json"), B = Data("mini_b.json"), C = Data("mini_c.json");

class GameManagerTest : public ::testing::Test {
 protected:
  // Returns void because ASSERT_TRUE can only be used in a void function. The manager is looked up
  // again after the load, since a second Start builds the scene anew.
  void Start(const std::vector<std::string>& levels, const std::vector<std::string>& random = {}) {
    ASSERT_TRUE(w.Load(GameScene(levels, random)));
    game = &w.Find<GameManager>();
  }
  /// The level file of the instance in play ("a", "b" or "c").
  std::string Playing() const {
    // Relies on the fixture roots being named like "Mini_c": the last of its six characters, at
    // position 5, is "c".
    const std::string name = game->curLevel->Object().Name();
    return name.substr(name.size() - 1);
  }
  // The level number is both key and value, so Params(3) is the one pair "3": 3.
  static AdditionalParams Params(int n) { return {{std::to_string(n), n}}; }

  gametest::World w{gametest::GameAssets()};
  GameManager* game = nullptr;
};

TEST_F(GameManagerTest, FirstLaunchStartsTheFirstAuthoredLevelAndReportsIt) {
  Start({A, B});
  EXPECT_EQ(game->curLevelCount, 0);
  EXPECT_EQ(Playing(), "a");
  // Exactly two events, in this order: later tests count on this baseline of two when they check
  // that nothing more was reported.
  ASSERT_EQ(w.sink.events.size(), 2u);
  EXPECT_EQ(w.sink.events[0].name, "Setup");
  EXPECT_EQ(w.sink.events[1], (AnalyticsEvent{"MissionStarted", 1, Params(1)}));
  EXPECT_EQ(w.Find<UiManager>().Screen(), UiScreen::Ready);
  EXPECT_TRUE(w.capture.HasInfo("1")) << "the number of starting balls";
}

TEST_F(GameManagerTest, TheStoredIndexPicksTheLevelAndNextLevelStoresTheAdvance) {
  w.prefs.SetInt("lvl", 1);
  Start({A, B});
  EXPECT_EQ(Playing(), "b");
  // Index 1 is reported as mission 2.
  EXPECT_EQ(w.sink.events.back(), (AnalyticsEvent{"MissionStarted", 2, Params(2)}));

  game->RestartLevel();
  EXPECT_EQ(w.sink.events.size(), 2u) << "a restart reports nothing";
  EXPECT_EQ(w.prefs.GetInt("lvl"), 1);

  // The last authored level: the next one comes from the random pool, which
  // the last authored template then belongs to.
  Start({A, B}, {A, C});
  // Index 1 is the last of the two authored levels, so the advance to 2 runs past the list. The
  // pool then holds A, C and the added B, which makes three.
  game->NextLevel();
  EXPECT_EQ(w.prefs.GetInt("lvl"), 2);
  EXPECT_EQ(game->curLevelCount, 2);
  EXPECT_EQ(w.sink.events.back(), (AnalyticsEvent{"MissionStarted", 3, Params(3)}));
  const auto& pool = game->randomLevel;
  EXPECT_EQ(pool.size(), 3u);
  EXPECT_NE(Playing(), "b") << "the template just played is kept out of the first draw";
}

TEST_F(GameManagerTest, TheRandomRotationNeverRepeatsATemplateAfterItsFirstTwoLevels) {
  for (std::uint64_t seed : {1u, 2u, 3u, 7u, 42u}) {
    gametest::World run{gametest::GameAssets(), seed};
    // With no authored levels, even the first level is drawn from the pool.
    ASSERT_TRUE(run.Load(GameScene({}, {A, B, C})));
    auto& gm = run.Find<GameManager>();
    std::vector<std::string> played;
    std::set<std::string> seen;
    for (int i = 0; i < 30; ++i) {
      // The name is read before NextLevel, because that call replaces the instance.
      const std::string name = gm.curLevel->Object().Name();
      played.push_back(name);
      seen.insert(name);
      EXPECT_EQ(gm.randomLevel.size(), 3u) << "the pool keeps its members";
      gm.NextLevel();
      run.Step();  // the replaced instance goes at the end of the frame
    }
    // Starts at 2, so the pair of levels 1 and 2 is left unchecked: a repeat is allowed there and
    // nowhere later.
    for (std::size_t i = 2; i < played.size(); ++i)
      EXPECT_NE(played[i], played[i - 1]) << "seed " << seed << ", level " << i + 1;
    EXPECT_EQ(seen.size(), 3u) << "seed " << seed;
    EXPECT_EQ(run.scene.Roots().size(), 8u)
        << "old instances are destroyed (seven managers and one level)";
  }
}

TEST_F(GameManagerTest, ATooSmallRandomPoolPlaysWhatThereIs) {
  // Index 5 lies past the single authored level, so the choice falls to the pool, whose only
  // template has to be played.
  w.prefs.SetInt("lvl", 5);
  Start({A}, {B});
  EXPECT_EQ(Playing(), "b");
  EXPECT_TRUE(w.capture.HasError("random level pool holds 1 template"));
  Start({A}, {});
  EXPECT_EQ(Playing(), "a") << "no random template: the last authored level";
}

// A stored index near the int limit used to overflow the level number.
TEST_F(GameManagerTest, AStoredIndexBeyondTheLastLevelStartsAtTheLastAndStaysThere) {
  w.prefs.SetInt("lvl", std::numeric_limits<int>::max());
  Start({A}, {B, C});
  EXPECT_EQ(game->curLevelCount, GameManager::kLastLevelIndex);
  EXPECT_TRUE(w.capture.HasError("stored level index 2147483647 is beyond the last, 999999"));
  // The index is held at 999999 and the mission number is one more, 1000000, which still fits an
  // int.
  EXPECT_EQ(w.sink.events.back(), (AnalyticsEvent{"MissionStarted", 1000000, Params(1000000)}));
  game->NextLevel();
  EXPECT_EQ(game->curLevelCount, GameManager::kLastLevelIndex);
  // The stored value was the int maximum until now; advancing writes the held index back in its
  // place.
  EXPECT_EQ(w.prefs.GetInt("lvl"), GameManager::kLastLevelIndex);
}

TEST_F(GameManagerTest, OnlyTheFirstGameEndSignalOfALevelCounts) {
  Start({A, B});
  auto& ui = w.Find<UiManager>();
  game->OnGameComplete(true);
  EXPECT_EQ(ui.Screen(), UiScreen::PreFinish);
  EXPECT_EQ(w.sink.events.size(), 2u) << "no report before the win is confirmed";
  // The level has already ended, so neither a second win nor a late loss may change the screen or
  // add an event.
  game->OnGameComplete(true);
  game->OnGameComplete(false);
  EXPECT_EQ(ui.Screen(), UiScreen::PreFinish);
  EXPECT_EQ(w.EventNames(), (std::vector<std::string>{"Setup", "MissionStarted"}));
  game->OnFinishGame();
  EXPECT_EQ(ui.Screen(), UiScreen::Won);
  EXPECT_EQ(w.sink.events.back(), (AnalyticsEvent{"MissionComplete", std::nullopt, Params(1)}));

  // A restart lets the level end once more; without it the loss below would be ignored like the
  // one above.
  game->RestartLevel();
  EXPECT_EQ(ui.Screen(), UiScreen::Ready);
  game->OnGameComplete(false);
  EXPECT_EQ(ui.Screen(), UiScreen::Lost);
  EXPECT_EQ(w.sink.events.back(), (AnalyticsEvent{"MissionFailed", std::nullopt, Params(1)}));
  EXPECT_FALSE(w.Object("Arm").ActiveSelf()) << "the finger indicator goes after a loss";
}

TEST_F(GameManagerTest, DevelopmentJumpsStoreTheIndexAndReload) {
  Start({A, B, C});
  game->OpenDebugLevel(0);
  w.Step();
  EXPECT_EQ(&w.Find<GameManager>(), game) << "the current index: nothing happens";
  // Start-up and a jump to the current index both leave the key unwritten.
  EXPECT_FALSE(w.prefs.HasKey("lvl"));
  game->OpenDebugLevel(2);
  EXPECT_EQ(w.prefs.GetInt("lvl"), 2);
  // The manager is fetched afresh from here on, because the reload replaces the scene that the old
  // pointer came from.
  EXPECT_EQ(w.Find<GameManager>().curLevel->Object().Name(), "Mini_c")
      << "the scene was loaded again";
  w.Find<GameManager>().DebugNextLevel();
  EXPECT_EQ(w.prefs.GetInt("lvl"), 3);
}

}  // namespace
