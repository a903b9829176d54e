#pragma once
// The entry of the game: start-up, level selection and progression, the
// stored level index and the analytics reports.

#include <memory>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"
#include "game/GamePlayManager.h"
#include "platform/AnalyticsSdk.h"
#include "ui/UiManager.h"

class GameFeedback;
class Level;
namespace engine {
class UiActions;
}

/// The top-level component of the game scene. Its creation hook starts the
/// game: analytics, the stored level ("lvl" in the preference store), the
/// gameplay manager and the UI manager wired to its callbacks, the first level.
///
/// Levels come from `levels` in order, then from a rotation of `randomLevel`
/// in which, after the first two random levels of a run, the same template
/// never plays twice in a row. The reached level advances only through
/// NextLevel and the development jumps.
///
/// Services: the scene's PreferenceStore and platform::AnalyticsSdk (through
/// Scene::Find); without them the index is not stored and nothing is reported.
///
/// The scene's buttons reach RestartLevel, NextLevel, OnFinishGame and
/// DebugNextLevel by name through the scene's engine::UiActions (added to the
/// app's table, or a table of the game manager's own for its life); the UI
/// manager's debug level list opens levels through OpenDebugLevel.
class GameManager final : public engine::Component {
 public:
  GamePlayManager* gamePlayManager = nullptr;
  UiManager* uiManager = nullptr;
  /// The authored levels, played in order.
  std::vector<engine::TemplateRef> levels;
  /// The random pool (reordered in memory during a run, never stored); needs
  /// at least two templates.
  std::vector<engine::TemplateRef> randomLevel;
  /// Plays the pre-finish, win and lose moments (optional).
  GameFeedback* feedback = nullptr;

  template <class V>
  void Fields(V& v) {
    v("gamePlayManager", gamePlayManager, engine::kRequired);
    v("uiManager", uiManager, engine::kRequired);
    v("levels", levels);
    v("randomLevel", randomLevel);
    v("feedback", feedback);
  }

  /// Zero-based index of the reached level; the level number is one more.
  /// 0..kLastLevelIndex: a stored index beyond is taken as the last, and
  /// advancing stops there, so the level numbers never overflow.
  int curLevelCount = 0;
  static constexpr int kLastLevelIndex = 999'999;
  /// The level instance in play (owned: destroyed when the next replaces it).
  Level* curLevel = nullptr;

  void AnalitycInit();
  /// Chooses and instantiates the level for `curLevelCount`, then StartLevel.
  void SelectLevel();
  /// Reports the start and hands the level to gameplay and UI.
  void StartLevel();
  /// Play starts (the UI manager's first-touch callback).
  void StartListen();
  /// Game end (gameplay manager): true, the pipe has its target; false, no
  /// ball is left. Only the first signal of a level counts.
  void OnGameComplete(bool val);
  /// The player confirms the win: reports it, stops input, win panel.
  void OnFinishGame();
  void CompleteGame(bool val);
  void OnReset();
  /// The same level again, from its start.
  void RestartLevel();
  /// Advances and stores the reached level and starts it.
  void NextLevel();
  /// Development: advances and stores the reached level, reloads scene 0.
  void DebugNextLevel();
  /// Development: stores `index` and reloads scene 0 (nothing when it is current).
  void OpenDebugLevel(int index);
  /// Tools: replaces the level in play by a new instance of `level` under the
  /// current level number, without storing anything (the bot plays each
  /// template of the random pool this way). False, with an error line, for a
  /// template without a Level at its root.
  bool PlayTemplate(const engine::TemplateRef& level);
  void OnWin(bool) {}

  [[nodiscard]] bool GameOver() const { return gameOver; }
  [[nodiscard]] const engine::TemplateRef& CurrentTemplate() const { return playedTemplate; }
  [[nodiscard]] const engine::TemplateRef& NextTemplate() const { return nextLevelTemplate; }

  /// Balls at the final pipe over its target, 0 to 1 (what the level slider shows).
  [[nodiscard]] float LevelProgress() const;

  GameManager();
  ~GameManager() override;
  void OnCreate() override;
  void OnDestroyed() override;

 private:
  void ProvideUiActions();
  [[nodiscard]] platform::AdditionalParams LevelParams() const;
  [[nodiscard]] engine::TemplateRef Draw(const std::vector<engine::TemplateRef>& pool);
  void StoreLevel();
  void DropCurrentLevel();
  [[nodiscard]] Level* Spawn(const engine::TemplateRef& level);

  engine::TemplateRef curLevelTemplate;
  engine::TemplateRef nextLevelTemplate;
  // The template of the instance in play (for reports; curLevelTemplate is the
  // rotation's bookkeeping and names the next random level).
  engine::TemplateRef playedTemplate;
  bool gameOver = false;
  // Lent to the scene when the app gives it no action table of its own.
  std::unique_ptr<engine::UiActions> ownActions;
};
