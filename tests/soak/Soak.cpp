// gravflow_soak: one process plays the game's levels one after another, as a player
// would start them, with a seeded random dragger on the scripted pointer input, and
// reports memory, logged errors and any non-finite position. Run by hand through
// scripts/soak (the sanitizer build); not part of the test suite.
//
//   gravflow_soak [--levels N] [--seed S]      (200 levels, seed 1)
//
// A level ends when it is won (the soak confirms the win), lost, or still running after
// kMaxLevelSeconds; the soak then moves to the next level, as the Next button does.
// Memory is read at the first level's start, after kWarmLevels (allocator pools and
// caches have filled by then) and at the end: the resident size and, under the address
// sanitizer, the heap in use. The run fails when the end is 5 % or more above the warm
// figure (the heap's when there is one), when an error was logged or when a position was
// not finite.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of the bytes the program has allocated and not freed
// (declared in <sanitizer/allocator_interface.h>, which gcc does not ship).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#define GRAVFLOW_SOAK_HEAP 1
#endif

#include "engine/core/Log.h"
#include "engine/core/PreferenceStore.h"
#include "engine/input/InputScript.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/Registry.h"
#include "engine/scene/Scene.h"
#include "game/GameComponents.h"
#include "game/GameManager.h"
#include "platform/AnalyticsSdk.h"
#include "ui/UiManager.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr double kMaxLevelSeconds = 90.0;
constexpr int kWarmLevels = 10;
constexpr int kCheckEvery = 30;  // frames between checks of every position

struct Options {
  int levels = 200;
  std::uint64_t seed = 1;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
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

// A script for one level from game time `now`: a tap that starts play, then drags up and
// down to random heights, pauses between them, until the level cannot last any longer.
engine::InputScript RandomDragger(double now, std::mt19937& random) {
  std::uniform_real_distribution<double> height(100.0, 860.0), pause(0.2, 1.0), hold(0.5, 3.0);
  nlohmann::json events = nlohmann::json::array();
  const auto add = [&](double t, const char* type, double y) {
    events.push_back({{"t", t}, {"type", type}, {"x", 270.0}, {"y", y}});
  };
  double t = now + 0.1;
  add(t, "press", 480.0);
  add(t + 0.05, "release", 480.0);
  for (t += 0.3; t < now + kMaxLevelSeconds; t += pause(random)) {
    double y = height(random);
    add(t, "press", y);
    for (const double end = t + hold(random); t < end; t += 0.1) {
      y = std::clamp(y + std::normal_distribution<double>(0.0, 60.0)(random), 0.0, 960.0);
      add(t + 0.1, "move", y);
    }
    add(t + 0.1, "release", y);
    t += 0.1;
  }
  engine::Result<engine::InputScript> script = engine::InputScript::FromJson(events.dump(), "dragger");
  if (!script) {
    std::fprintf(stderr, "soak: %s\n", script.error().message.c_str());
    std::exit(2);
  }
  return std::move(*script);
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

void CheckPositions(const engine::Scene& scene, int level, Findings& findings) {
  for (const auto& root : scene.Roots())
    root->ForEachInHierarchy([&](engine::SceneObject& o) {
      const glm::vec3 p = o.GetTransform().Position();
      if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) return;
      if (findings.nonFinite++ == 0)
        findings.firstNonFinite = "\"" + o.Name() + "\" in level " + std::to_string(level);
    });
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: gravflow_soak [--levels N] [--seed S]\n");
    return 2;
  }
  Findings findings;
  engine::Log log;
  log.SetSink([&](engine::LogChannel channel, std::string_view line) {
    if (channel != engine::LogChannel::Error) return;
    if (findings.errors++ == 0) findings.firstError = std::string(line);
  });
  engine::PreferenceStore prefs({}, log);  // in memory: the soak stores nothing
  CountingSink sink;
  platform::AnalyticsSdk analytics(sink);
  engine::ComponentRegistry registry;
  RegisterGameSceneComponents(registry);
  engine::Scene scene(registry, log, GRAVFLOW_SOURCE_DIR "/assets");
  scene.AddSystem(std::make_unique<engine::PhysicsWorld>(scene));
  scene.Provide(&prefs);
  scene.Provide(&analytics);
  scene.GetRandom().Seed(options.seed);
  std::optional<engine::InputScript> script;
  scene.SetInputFeed([&](engine::Input& input, double now) {
    if (script) script->Feed(input, now);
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

  std::mt19937 random(static_cast<std::mt19937::result_type>(options.seed));
  const double rssStart = ResidentMegabytes(), heapStart = HeapMegabytes();
  double rssWarm = rssStart, heapWarm = heapStart;
  std::uint64_t frames = 0;
  for (int level = 1; level <= options.levels; ++level) {
    const double start = scene.GetTime().Now();
    script = RandomDragger(start, random);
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
    game->NextLevel();
    scene.Frame(kFrame);  // the old level goes at the end of this frame
    if (level == kWarmLevels) {
      rssWarm = ResidentMegabytes();
      heapWarm = HeapMegabytes();
    }
    if (level % 10 == 0)
      std::printf("soak: %d levels, %llu frames, rss %.1f MB, heap %.2f MB\n", level,
                  static_cast<unsigned long long>(frames), ResidentMegabytes(), HeapMegabytes());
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
      "soak: %d levels (%d won, %d lost, %d timed out) in %llu frames, seed %llu\n"
      "soak: rss %.1f MB at the start, %.1f MB after %d levels, %.1f MB at the end: %+.1f %%\n"
      "soak: %zu errors logged%s%s\n"
      "soak: %zu non-finite positions%s%s\n"
      "soak: %zu analytics calls\n",
      options.levels, findings.won, findings.lost, findings.timedOut, static_cast<unsigned long long>(frames),
      static_cast<unsigned long long>(options.seed), rssStart, rssWarm, kWarmLevels, rssEnd, rssGrowth, findings.errors,
      findings.errors ? ", the first: " : "", findings.firstError.c_str(), findings.nonFinite,
      findings.nonFinite ? ", the first: " : "", findings.firstNonFinite.c_str(), sink.count);
  const bool flat = growth < 5.0 || options.levels <= kWarmLevels;
  return flat && findings.errors == 0 && findings.nonFinite == 0 ? 0 : 1;
}
