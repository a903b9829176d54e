/*
 * Runs the game's progression from start-up through each level's end to the next level. OnCreate
 * restores the stored index, wires the gameplay and UI callbacks and then calls SelectLevel, which
 * spawns a level and passes it to StartLevel. Gameplay reports the end through OnGameComplete: a
 * loss completes at once, while a win waits for OnFinishGame. The index curLevelCount drives both
 * the choice of level and the reports, and the gameOver flag lets one end signal through until a
 * reset or a new level clears it.
 */
#include "game/GameManager.h"

#include <algorithm>
#include <string>

#include "engine/app/FramePacing.h"
#include "engine/core/PreferenceStore.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Ui.h"
#include "game/GameFeedback.h"
#include "game/GamePlayManager.h"
#include "game/Level.h"
#include "gates/FinalPipe.h"
#include "ui/UiManager.h"

namespace {
constexpr const char* kLevelKey = "lvl";

bool Contains(const std::vector<engine::TemplateRef>& pool, const engine::TemplateRef& t) {
  return std::find(pool.begin(), pool.end(), t) != pool.end();
}
// Erases only the first match, so a template listed twice keeps its other entry.
void Remove(std::vector<engine::TemplateRef>& pool, const engine::TemplateRef& t) {
  if (auto it = std::find(pool.begin(), pool.end(), t); it != pool.end()) pool.erase(it);
}
}  // namespace

GameManager::GameManager() = default;
GameManager::~GameManager() = default;

void GameManager::OnCreate() {
  AnalitycInit();
  auto* prefs = GetScene().Find<engine::PreferenceStore>();
  curLevelCount = prefs ? prefs->GetInt(kLevelKey, 0) : 0;
  // SelectLevel casts the index to an unsigned type to look up a level, so a negative value must
  // not get past this point.
  if (curLevelCount < 0) {
    GetScene().GetLog().Error("GameManager: stored level index " + std::to_string(curLevelCount) +
                              " is negative; starting from the first level");
    curLevelCount = 0;
  } else if (curLevelCount > kLastLevelIndex) {
    GetScene().GetLog().Error("GameManager: stored level index " + std::to_string(curLevelCount) +
                              " is beyond the last, " + std::to_string(kLastLevelIndex) + "; starting there");
    curLevelCount = kLastLevelIndex;
  }
  if (auto* pacing = GetScene().Find<engine::FramePacing>()) pacing->SetTargetFrameRate(60);
  // The managers are initialised before SelectLevel at the end of this hook, because StartLevel
  // already calls into both of them.
  if (gamePlayManager) gamePlayManager->Init([this](bool val) { OnGameComplete(val); });
  if (uiManager) {
    uiManager->Init([this] { StartListen(); });
    uiManager->SetProgressSource([this] { return LevelProgress(); });
    uiManager->DebugLevelsInit(static_cast<int>(levels.size()), [this](int index) { OpenDebugLevel(index); });
  }
  ProvideUiActions();
  SelectLevel();
}

void GameManager::ProvideUiActions() {
  // The scene's buttons call these by name ({"target": "#Game/GameManager",
  // "action": "NextLevel"}). An app that gives the scene its own table gets
  // them added to it; otherwise the game manager lends its own for its life.
  engine::Scene& scene = GetScene();
  engine::UiActions* actions = scene.Find<engine::UiActions>();
  if (actions == nullptr) {
    if (!ownActions) ownActions = std::make_unique<engine::UiActions>();
    actions = ownActions.get();
    scene.Provide(actions);
  }
  actions->Add<GameManager>("RestartLevel", &GameManager::RestartLevel);
  actions->Add<GameManager>("NextLevel", &GameManager::NextLevel);
  actions->Add<GameManager>("OnFinishGame", &GameManager::OnFinishGame);
  actions->Add<GameManager>("DebugNextLevel", &GameManager::DebugNextLevel);
}

void GameManager::OnDestroyed() {
  engine::Scene& scene = GetScene();
  // The table is withdrawn only while it is still the one provided. Otherwise the scene would keep
  // a pointer to a table that is freed with this component, or lose one that replaced it.
  if (ownActions && scene.Find<engine::UiActions>() == ownActions.get())
    scene.Provide<engine::UiActions>(nullptr);
}

float GameManager::LevelProgress() const {
  const FinalPipe* pipe = curLevel ? curLevel->finalPipe : nullptr;
  // A target of zero or less would make the division meaningless, so progress reads 0, as it does
  // with no level or pipe.
  if (pipe == nullptr || pipe->maxBallScore <= 0) return 0.0f;
  // Capped because more balls than the target can arrive: 30 of 20 still gives 1.
  return std::min(1.0f, static_cast<float>(pipe->ballsCollected) / static_cast<float>(pipe->maxBallScore));
}

void GameManager::AnalitycInit() {
  if (auto* sdk = GetScene().Find<platform::AnalyticsSdk>()) sdk->Setup();
}

platform::AdditionalParams GameManager::LevelParams() const {
  // Reports use the one-based level number: index 4 yields the key "5" with the value 5.
  const int n = curLevelCount + 1;
  return {{std::to_string(n), n}};
}

void GameManager::StoreLevel() {
  if (auto* prefs = GetScene().Find<engine::PreferenceStore>())
    prefs->SetInt(kLevelKey, curLevelCount);
}

engine::TemplateRef GameManager::Draw(const std::vector<engine::TemplateRef>& pool) {
  if (pool.empty()) return nullptr;
  return pool[static_cast<std::size_t>(
      GetScene().GetRandom().Range(static_cast<int>(pool.size())))];
}

void GameManager::DropCurrentLevel() {
  if (curLevel == nullptr) return;
  // Hidden at once so that its balls and gates leave play in this very frame;
  // the objects go at the end of the frame.
  engine::SceneObject& old = curLevel->Object();
  old.SetActive(false);
  GetScene().Destroy(old);
  curLevel = nullptr;
}

// Returns null after destroying the new object when its root has no Level, so callers must check
// the result. The template reference itself must not be null.
Level* GameManager::Spawn(const engine::TemplateRef& level) {
  engine::SceneObject& made = GetScene().Instantiate(*level);
  Level* found = made.GetComponent<Level>();
  if (found == nullptr) {
    GetScene().GetLog().Error("GameManager: level template " + level->File().string() +
                              " has no Level component at its root");
    GetScene().Destroy(made);
  }
  return found;
}

void GameManager::SelectLevel() {
  gameOver = false;
  engine::Log& log = GetScene().GetLog();
  const int authored = static_cast<int>(levels.size());
  Level* made = nullptr;
  // With 10 authored levels, indices 0 to 9 take this branch and 10 onwards go to the random pool.
  // With none authored the comparison is against -1, so it is never taken.
  if (curLevelCount <= authored - 1) {
    DropCurrentLevel();
    curLevelTemplate = levels[static_cast<std::size_t>(curLevelCount)];
    if (curLevelTemplate) made = Spawn(curLevelTemplate);
    playedTemplate = curLevelTemplate;
  } else if (randomLevel.size() >= 2) {
    std::vector<engine::TemplateRef>& R = randomLevel;
    // Once the rotation runs, curLevelTemplate and nextLevelTemplate name the same template, the
    // one about to play. Take R as A, B, C with B up next: B leaves R and is spawned, the draw
    // from A and C gives, say, C, B goes back into R, and both fields become C.
    if (curLevel != nullptr && Contains(R, curLevelTemplate)) Remove(R, curLevelTemplate);
    if (nextLevelTemplate && Contains(R, nextLevelTemplate)) Remove(R, nextLevelTemplate);
    if (!nextLevelTemplate) nextLevelTemplate = Draw(R);
    engine::TemplateRef playing = nextLevelTemplate;
    Level* instance = playing ? Spawn(playing) : nullptr;
    // The draw below finds R without the template just played, so the next
    // random level always differs from this one.
    nextLevelTemplate = R.empty() ? playing : Draw(R);
    // This must follow the draw above; put back earlier, the template could be drawn again
    // straight away.
    if (curLevelTemplate) R.push_back(curLevelTemplate);
    // Clears curLevel, which is why the new instance waits in a local until the branches have
    // joined.
    DropCurrentLevel();
    made = instance;
    curLevelTemplate = nextLevelTemplate;
    playedTemplate = playing;
  } else {
    // Not enough templates to rotate: play the one there is, or the last
    // authored level, rather than fail.
    engine::TemplateRef fallback = !randomLevel.empty() ? randomLevel.front()
                                   : authored > 0       ? levels.back()
                                                        : nullptr;
    log.Error("GameManager: the random level pool holds " + std::to_string(randomLevel.size()) +
              " template(s); at least two are needed" +
              (fallback ? "" : ", and there is no level to play"));
    DropCurrentLevel();
    if (fallback) made = Spawn(fallback);
    curLevelTemplate = fallback;
    playedTemplate = fallback;
  }
  curLevel = made;
  // Without an instance StartLevel is skipped, so no start is reported and neither manager is
  // given a level.
  if (curLevel == nullptr) {
    log.Error("GameManager: no level could be started for index " + std::to_string(curLevelCount));
    return;
  }
  StartLevel();
}

bool GameManager::PlayTemplate(const engine::TemplateRef& level) {
  if (!level) return false;
  // Spawned before anything else changes, so a template that fails leaves the level in play
  // untouched.
  Level* made = Spawn(level);
  if (made == nullptr) return false;
  OnReset();
  DropCurrentLevel();
  gameOver = false;
  curLevel = made;
  curLevelTemplate = level;
  playedTemplate = level;
  StartLevel();
  return true;
}

void GameManager::StartLevel() {
  const int n = curLevelCount + 1;
  if (auto* sdk = GetScene().Find<platform::AnalyticsSdk>()) sdk->MissionStarted(n, LevelParams());
  if (gamePlayManager && curLevel) gamePlayManager->LevelInit(*curLevel);
  if (uiManager) {
    // The UI receives the zero-based index, whereas the analytics call above receives the
    // one-based number.
    uiManager->OnLevelInit(curLevelCount);
    if (curLevel) uiManager->ShowLevelHint(curLevel->hint);
  }
}

void GameManager::StartListen() {
  if (gamePlayManager) gamePlayManager->StartListen(true);
}

void GameManager::OnGameComplete(bool val) {
  // Later signals are dropped, so running out of balls after the pipe has reached its target
  // cannot turn a win into a loss.
  if (gameOver) return;
  gameOver = true;
  if (val) {
    if (uiManager) uiManager->SHowPreFinish();
    if (feedback) feedback->PreFinish();
    // A win stops here: the completion report, the end of listening and the win panel come only
    // when OnFinishGame is called.
    return;
  }
  if (auto* sdk = GetScene().Find<platform::AnalyticsSdk>()) sdk->MissionFailed(LevelParams());
  CompleteGame(false);
}

void GameManager::OnFinishGame() {
  if (auto* sdk = GetScene().Find<platform::AnalyticsSdk>()) sdk->MissionComplete(LevelParams());
  CompleteGame(true);
}

void GameManager::CompleteGame(bool val) {
  // Both outcomes pass through here, so this is where listening stops; StartListen turns it on
  // again.
  if (gamePlayManager) gamePlayManager->StartListen(false);
  if (uiManager) uiManager->ShowComplete(val);
  if (feedback == nullptr) return;
  if (val)
    feedback->Won();
  else
    feedback->Lost();
}

void GameManager::OnReset() {
  gameOver = false;
  if (uiManager) uiManager->OnReset();
  if (gamePlayManager) gamePlayManager->OnReset();
}

void GameManager::RestartLevel() {
  // Keeps the current instance and template: nothing is spawned and no new start is reported.
  OnReset();
}

void GameManager::NextLevel() {
  // The cap also keeps the one-based number from overflowing; at the last index, advancing selects
  // a level for the same index again.
  curLevelCount = std::min(curLevelCount + 1, kLastLevelIndex);
  StoreLevel();
  // The managers are reset while the old level still exists; SelectLevel then replaces it.
  OnReset();
  SelectLevel();
}

void GameManager::DebugNextLevel() {
  curLevelCount = std::min(curLevelCount + 1, kLastLevelIndex);
  // Must be stored before the scene is requested, since the reloaded scene's game manager reads
  // its index from the preference store.
  StoreLevel();
  GetScene().RequestLoadScene(0);
}

void GameManager::OpenDebugLevel(int index) {
  if (index == curLevelCount) return;
  // Clamped before storing, so a negative index opens the first level.
  curLevelCount = std::clamp(index, 0, kLastLevelIndex);
  StoreLevel();
  GetScene().RequestLoadScene(0);
}
