// gravflow_soak: one process plays the game's levels one after another, as a player
// would start them, with the bot's finger on the pointer input, and reports memory,
// logged errors and any non-finite position. Run by hand through scripts/soak (the
// sanitizer build); not part of the test suite.
//
//   gravflow_soak [--levels N] [--seed S] [--player bot|random]   (200 levels, seed 1, bot)
//
// Each level gets a fresh player (the bot remembers the parts of the level it watched;
// the random dragger is seeded with the seed and the level's number). A level
// ends when it is won (the soak confirms the win), lost, or still running after
// kMaxLevelSeconds; the soak then moves to the next level, as the Next button does.
// Memory is read at the first level's start, after kWarmLevels (allocator pools and
// caches have filled by then) and at the end: the resident size and, under the address
// sanitizer, the heap in use. The last lines name every check that failed: the end 5 %
// or more above the warm figure (the heap's when there is one), an error logged, a
// position not finite. The exit status is 0 when every check held, 1 otherwise.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of the bytes the program has allocated and not freed
// (declared in <sanitizer/allocator_interface.h>, which gcc does not ship).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#define GRAVFLOW_SOAK_HEAP 1
#endif

#include "engine/core/Log.h"
#include "engine/core/PlayerSettings.h"
#include "engine/core/PreferenceStore.h"
#include "engine/input/InputScript.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/Registry.h"
#include "engine/scene/Scene.h"
#include "game/Bot.h"
#include "game/GameComponents.h"
#include "game/GameManager.h"
#include "game/Players.h"
#include "platform/AnalyticsSdk.h"
#include "ui/UiManager.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr double kMaxLevelSeconds = 90.0;
constexpr int kWarmLevels = 10;
constexpr int kCheckEvery = 30;  // frames between checks of every position
constexpr double kMaxGrowthPercent = 5.0;

struct Options {
  int levels = 200;
  std::uint64_t seed = 1;
  bool bot = true;  // else the random dragger
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    if (arg == "--player") {
      const std::string player = argv[++i];
      if (player != "bot" && player != "random") return false;
      options.bot = player == "bot";
      continue;
    }
    char* end = nullptr;
    const long long value = std::strtoll(argv[++i], &end, 10);
    if (*end != '\0' || value < 1) return false;
    if (arg == "--levels" && value <= 1'000'000) options.levels = static_cast<int>(value);
    else if (arg == "--seed") options.seed = static_cast<std::uint64_t>(value);
    else return false;
  }
  return true;
}

// The program's own heap in use, when the address sanitizer counts it. Under the
// sanitizer the resident size also holds its bookkeeping (the stacks of allocations,
// kept for reports and never freed), which grows with the run however flat the heap is.
double HeapMegabytes() {
#ifdef GRAVFLOW_SOAK_HEAP
  return static_cast<double>(__sanitizer_get_current_allocated_bytes()) / (1024.0 * 1024.0);
#else
  return -1.0;
#endif
}

double ResidentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Counts analytics calls without keeping them (a recording would grow with the run).
class CountingSink final : public platform::AnalyticsSink {
 public:
  void Write(const platform::AnalyticsEvent&) override { ++count; }
  std::size_t count = 0;
};

struct Findings {
  std::size_t errors = 0;
  std::string firstError;
  std::size_t nonFinite = 0;
  std::string firstNonFinite;
  int won = 0, lost = 0, timedOut = 0;
};

std::string Fixed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

void CheckPositions(const engine::Scene& scene, int level, Findings& findings) {
  for (const auto& root : scene.Roots())
    root->ForEachInHierarchy([&](engine::SceneObject& o) {
      const glm::vec3 p = o.GetTransform().Position();
      if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) return;
      if (findings.nonFinite++ == 0)
        findings.firstNonFinite = "\"" + o.Name() + "\" in level " + std::to_string(level);
    });
}

// Prints every check that failed, or that all held; the exit status to return.
int Verdict(const Findings& findings, double growth, const char* measure, bool judgeGrowth) {
  std::vector<std::string> failed;
  if (judgeGrowth && !(growth < kMaxGrowthPercent))
    failed.push_back("the " + std::string(measure) + " grew " + Fixed(growth) + " % after the first levels (limit " +
                     Fixed(kMaxGrowthPercent) + " %)");
  if (findings.errors > 0) failed.push_back(std::to_string(findings.errors) + " errors logged");
  if (findings.nonFinite > 0) failed.push_back(std::to_string(findings.nonFinite) + " non-finite positions");
  for (const std::string& what : failed) std::printf("soak: FAILED: %s\n", what.c_str());
  if (failed.empty()) std::printf("soak: every check held\n");
  return failed.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: gravflow_soak [--levels N] [--seed S] [--player bot|random]\n");
    return 2;
  }
  Findings findings;
  engine::Log log;
  log.SetSink([&](engine::LogChannel channel, std::string_view line) {
    if (channel != engine::LogChannel::Error) return;
    if (findings.errors++ == 0) findings.firstError = std::string(line);
  });
  engine::PreferenceStore prefs({}, log);  // in memory: the soak stores nothing
  engine::PlayerSettings settings(&prefs, log);
  CountingSink sink;
  platform::AnalyticsSdk analytics(sink);
  engine::ComponentRegistry registry;
  RegisterGameSceneComponents(registry);
  engine::Scene scene(registry, log, GRAVFLOW_SOURCE_DIR "/assets");
  scene.AddSystem(std::make_unique<engine::PhysicsWorld>(scene));
  scene.Provide(&prefs);
  scene.Provide(&settings);
  scene.Provide(&analytics);
  scene.GetRandom().Seed(options.seed);
  std::unique_ptr<Player> player;
  bool lift = false;  // the finger leaves the screen between levels, as a player's does
  const GameView view(scene);
  std::vector<engine::ScriptedEvent> touches;
  scene.SetInputFeed([&](engine::Input& input, double now) {
    touches.clear();
    if (std::exchange(lift, false))
      touches.push_back({.time = now, .type = engine::ScriptedEvent::Type::Release, .position = {Finger::kX, Finger::kLowest}});
    if (player) player->Play(view, now, kFrame, touches);
    for (const engine::ScriptedEvent& touch : touches) engine::FeedEvent(input, touch);
  });
  if (engine::Status loaded = scene.Load("scenes/game.json"); !loaded) {
    std::fprintf(stderr, "soak: %s\n", loaded.error().message.c_str());
    return 2;
  }
  auto* game = scene.FindComponent<GameManager>();
  auto* ui = scene.FindComponent<UiManager>();
  if (game == nullptr || ui == nullptr) {
    std::fprintf(stderr, "soak: the game scene has no GameManager or UiManager\n");
    return 2;
  }

  const double rssStart = ResidentMegabytes(), heapStart = HeapMegabytes();
  double rssWarm = rssStart, heapWarm = heapStart;
  std::uint64_t frames = 0;
  for (int level = 1; level <= options.levels; ++level) {
    const double start = scene.GetTime().Now();
    if (options.bot) player = std::make_unique<Bot>();
    else player = std::make_unique<RandomPlayer>(options.seed * 1'000'003 + static_cast<std::uint64_t>(level));
    while (true) {
      scene.Frame(kFrame);
      if (++frames % kCheckEvery == 0) CheckPositions(scene, level, findings);
      const UiScreen screen = ui->Screen();
      if (screen == UiScreen::PreFinish) game->OnFinishGame();  // the player confirms the win
      if (ui->Screen() == UiScreen::Won) ++findings.won;
      else if (screen == UiScreen::Lost) ++findings.lost;
      else if (scene.GetTime().Now() - start > kMaxLevelSeconds) ++findings.timedOut;
      else continue;
      break;
    }
    player.reset();
    lift = true;
    game->NextLevel();
    scene.Frame(kFrame);  // the old level goes at the end of this frame
    if (level == kWarmLevels) {
      rssWarm = ResidentMegabytes();
      heapWarm = HeapMegabytes();
    }
    if (level % 10 == 0) {
      std::printf("soak: %d levels, %llu frames, rss %.1f MB", level, static_cast<unsigned long long>(frames),
                  ResidentMegabytes());
      if (const double heap = HeapMegabytes(); heap >= 0.0) std::printf(", heap %.2f MB", heap);
      std::printf("\n");
    }
    std::fflush(stdout);
  }
  const double rssEnd = ResidentMegabytes(), heapEnd = HeapMegabytes();
  const double rssGrowth = (rssEnd - rssWarm) / rssWarm * 100.0;
  const double heapGrowth = heapWarm > 0.0 ? (heapEnd - heapWarm) / heapWarm * 100.0 : 0.0;
  const double growth = heapWarm > 0.0 ? heapGrowth : rssGrowth;
  if (heapWarm > 0.0)
    std::printf("soak: heap %.2f MB at the start, %.2f MB after %d levels, %.2f MB at the end: %+.1f %%\n",
                heapStart, heapWarm, kWarmLevels, heapEnd, heapGrowth);
  std::printf(
      "soak: %d levels (%d won, %d lost, %d timed out) in %llu frames, %s, seed %llu\n"
      "soak: rss %.1f MB at the start, %.1f MB after %d levels, %.1f MB at the end: %+.1f %%\n"
      "soak: %zu errors logged%s%s\n"
      "soak: %zu non-finite positions%s%s\n"
      "soak: %zu analytics calls\n",
      options.levels, findings.won, findings.lost, findings.timedOut, static_cast<unsigned long long>(frames),
      options.bot ? "the bot" : "the random dragger", static_cast<unsigned long long>(options.seed), rssStart,
      rssWarm, kWarmLevels, rssEnd, rssGrowth, findings.errors, findings.errors ? ", the first: " : "", findings.firstError.c_str(), findings.nonFinite,
      findings.nonFinite ? ", the first: " : "", findings.firstNonFinite.c_str(), sink.count);
  return Verdict(findings, growth, heapWarm > 0.0 ? "heap" : "resident size", options.levels > kWarmLevels);
}
