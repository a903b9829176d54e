// The game logic's cost per frame at a level's busiest moment, timed inside
// the process, so the same program can run natively and as WebAssembly under
// node (bench/web/logic.mjs runs both side by side).
//
// The level is replayed from a recorded input script (gravflow bot --record)
// once to find the frame with the most balls in play; then the window of 120
// frames around it is played again and again from a fresh start, and only
// the window's frames are timed: the level's loading is not. Given FIRST, the
// window starts there instead (so two builds time the same frames).
//
//   logic_bench ASSETS LEVEL INPUT.json [REPEATS [FIRST]]
// prints one JSON line: {"level", "balls" (at the peak; 0 given FIRST),
// "first", "last", "msPerFrame": the median over the repeats, "runs": every
// repeat's ms per frame}.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "balls/BallController.h"
#include "engine/core/Log.h"
#include "engine/input/InputScript.h"
#include "engine/scene/Scene.h"
#include "game/HeadlessGame.h"

namespace {

bool ParseCount(std::string_view text, int& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= 1;
}

/// The first frame at which the replay has the most balls in play, and that count.
std::pair<int, std::size_t> Peak(const HeadlessGameOptions& options, engine::Log& log) {
  auto game = HeadlessGame::Start(options, log);
  if (!game) return {0, 0};
  const auto* balls = (*game)->Scene().FindComponent<BallController>();
  std::pair<int, std::size_t> peak{0, 0};
  while (!(*game)->Decided() && (*game)->Frames() < options.frames) {
    (*game)->Frame();
    if (balls != nullptr && balls->activeBalls.size() > peak.second) peak = {(*game)->Frames(), balls->activeBalls.size()};
  }
  return peak;
}

/// Milliseconds per frame of the frames after `first` up to `last`, from a fresh start.
double TimeWindow(const HeadlessGameOptions& options, int first, int last, engine::Log& log) {
  auto game = HeadlessGame::Start(options, log);
  if (!game) return -1.0;
  while ((*game)->Frames() < first) (*game)->Frame();
  const auto start = std::chrono::steady_clock::now();
  while ((*game)->Frames() < last) (*game)->Frame();
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  return took.count() / (last - first);
}

}  // namespace

int main(int argc, char** argv) {
  int level = 0, repeats = 7, given = 0;
  if (argc < 4 || argc > 6 || !ParseCount(argv[2], level) || (argc >= 5 && !ParseCount(argv[4], repeats)) ||
      (argc == 6 && !ParseCount(argv[5], given))) {
    std::fprintf(stderr, "usage: logic_bench ASSETS LEVEL INPUT.json [REPEATS [FIRST]]\n");
    return 2;
  }
  engine::Log log;
  log.SetSink([](engine::LogChannel channel, std::string_view line) {
    if (channel == engine::LogChannel::Error) std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  });
  auto input = engine::InputScript::Load(argv[3]);
  if (!input) {
    std::fprintf(stderr, "logic_bench: %s\n", input.error().message.c_str());
    return 2;
  }
  HeadlessGameOptions options;
  options.assetRoot = argv[1];
  options.level = level;
  options.input = std::move(*input);
  options.frames = 60 * 180;
  options.writeAnalytics = false;
  const auto [peak, balls] = given > 0 ? std::pair<int, std::size_t>{given + 60, 0} : Peak(options, log);
  if (peak == 0) {
    std::fprintf(stderr, "logic_bench: level %d did not play (see the errors above)\n", level);
    return 1;
  }
  // Half a second in at least: the first touch loads the level, and loading is not timed.
  const int first = std::max(30, peak - 60), last = first + 120;
  std::vector<double> runs;
  for (int r = 0; r < repeats; ++r) runs.push_back(TimeWindow(options, first, last, log));
  std::vector<double> sorted = runs;
  std::sort(sorted.begin(), sorted.end());
  const nlohmann::json line = {{"level", level}, {"balls", balls}, {"first", first}, {"last", last},
                               {"msPerFrame", sorted[sorted.size() / 2]}, {"runs", runs}};
  std::printf("%s\n", line.dump().c_str());
  return 0;
}
