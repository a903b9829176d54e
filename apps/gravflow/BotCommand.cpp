#include "BotCommand.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "Headless.h"
#include "engine/core/Log.h"
#include "game/Bot.h"
#include "game/HeadlessGame.h"
#include "game/LevelTools.h"
#include "game/Players.h"

namespace gravflow {

namespace {

constexpr const char* kGameScene = "scenes/game.json";

/// One level to play: its number, and the template when it is not the one
/// the game would choose for that number (the random pool's templates).
struct LevelChoice {
  int number = 1;
  std::string file;
};

// Every authored level, then each template of the random pool under the
// numbers after them.
engine::Result<std::vector<LevelChoice>> AllLevels() {
  auto lists = ReadGameLevels(kGameScene, AssetRoot());
  if (!lists) return lists.error();
  std::vector<LevelChoice> all;
  const int authored = static_cast<int>(lists->authored.size());
  for (int i = 0; i < authored; ++i) all.push_back({i + 1, {}});
  for (std::size_t i = 0; i < lists->random.size(); ++i)
    all.push_back({authored + 1 + static_cast<int>(i), lists->random[i]});
  return all;
}

// --file: the template under --level's number, else under the number --all
// gives it (1 for a template the game does not list).
engine::Result<LevelChoice> ChooseFile(const Options& options) {
  if (options.level) return LevelChoice{*options.level, options.levelFile};
  auto lists = ReadGameLevels(kGameScene, AssetRoot());
  if (!lists) return lists.error();
  const std::vector<std::string> files = lists->Files();
  const auto at = std::find(files.begin(), files.end(), options.levelFile);
  return LevelChoice{at == files.end() ? 1 : static_cast<int>(at - files.begin()) + 1, options.levelFile};
}

engine::Result<std::vector<LevelChoice>> ChooseLevels(const Options& options) {
  if (!options.levelFile.empty()) {
    auto file = ChooseFile(options);
    if (!file) return file.error();
    return std::vector<LevelChoice>{*file};
  }
  if (options.level) return std::vector<LevelChoice>{{*options.level, {}}};
  if (!options.firstLevel) return AllLevels();
  std::vector<LevelChoice> chosen;
  for (int n = *options.firstLevel; n <= *options.lastLevel; ++n) chosen.push_back({n, {}});
  return chosen;
}

/// The players of one level and seed: one, or a holder for each value.
std::vector<std::unique_ptr<Player>> MakePlayers(const Options& options, std::uint64_t seed) {
  std::vector<std::unique_ptr<Player>> players;
  if (options.player == "bot") players.push_back(std::make_unique<Bot>());
  if (options.player == "idle") players.push_back(std::make_unique<IdlePlayer>());
  if (options.player == "random") players.push_back(std::make_unique<RandomPlayer>(seed));
  if (options.player == "hold") {
    const std::vector<float> values =
        options.values.empty() ? std::vector<float>{-1.0f, -0.5f, 0.0f, 0.5f, 1.0f} : options.values;
    for (float v : values) players.push_back(std::make_unique<HoldPlayer>(v));
  }
  return players;
}

// The pipe's target reached counts as won: confirming it is one more tap.
const char* Outcome(const std::string& screen) {
  if (screen == "won" || screen == "prefinish") return "won";
  if (screen == "lost") return "lost";
  return "unfinished";
}

std::string Line(const nlohmann::json& run) {
  char text[512];
  std::snprintf(text, sizeof text, "level %3d  %-28s %-10s seed %-4llu %-10s %3d/%-3d balls %6.1f s %6d frames",
                run["level"].get<int>(), run["file"].get<std::string>().c_str(),
                run["player"].get<std::string>().c_str(), run["seed"].get<unsigned long long>(),
                run["outcome"].get<std::string>().c_str(), run["ballsAtPipe"].get<int>(), run["target"].get<int>(),
                run["seconds"].get<double>(), run["frames"].get<int>());
  return text;
}

// Writes `text` to `file`, or to stdout for "-".
bool WriteFile(const std::string& file, const std::string& text, engine::Log& log) {
  if (file == "-") {
    std::cout << text << std::endl;
    return true;
  }
  std::ofstream out(file, std::ios::binary);
  out << text << '\n';
  if (out.flush()) return true;
  log.Error("gravflow bot: cannot write " + file);
  return false;
}

}  // namespace

int RunBots(const Options& options, engine::Log& log) {
  auto levels = ChooseLevels(options);
  if (!levels) {
    log.Error(levels.error().message);
    return 1;
  }
  const std::uint64_t firstSeed = options.seed.value_or(1);
  const std::size_t holders = options.player != "hold" ? 1 : options.values.empty() ? 5 : options.values.size();
  if (!options.record.empty() && levels->size() * static_cast<std::size_t>(options.repeat) * holders != 1) {
    std::fprintf(stderr, "gravflow bot: --record needs a single run (one level, one seed, one player)\n");
    return 2;
  }

  // Run lines go to stdout (stderr when the report takes stdout); the game's
  // own log lines would only clutter them.
  std::ostream& lines = options.report == "-" ? std::cerr : std::cout;
  engine::Log quiet;
  quiet.SetSink([&log](engine::LogChannel channel, std::string_view line) {
    if (channel == engine::LogChannel::Error) log.Error(std::string(line));
  });

  nlohmann::json runs = nlohmann::json::array();
  std::vector<engine::ScriptedEvent> recording;
  int won = 0;
  for (const LevelChoice& level : *levels)
    for (int r = 0; r < options.repeat; ++r) {
      const std::uint64_t seed = firstSeed + static_cast<std::uint64_t>(r);
      for (const auto& player : MakePlayers(options, seed)) {
        HeadlessGameOptions game;
        game.assetRoot = AssetRoot();
        game.level = level.number;
        game.levelFile = level.file;
        game.seed = seed;
        game.frames = static_cast<int>(options.seconds * 60.0f);
        game.player = player.get();
        game.stopWhenDecided = true;
        game.writeAnalytics = false;  // the player's analytics file is no place for test runs
        game.recording = options.record.empty() ? nullptr : &recording;
        auto report = RunHeadlessGame(game, quiet);
        if (!report) {
          log.Error(report.error().message);
          return 1;
        }
        nlohmann::json run = {{"level", level.number},
                              {"file", (*report)["file"]},
                              {"player", player->Name()},
                              {"seed", seed},
                              {"outcome", Outcome((*report)["outcome"].get<std::string>())},
                              {"ballsAtPipe", (*report)["ballsAtPipe"]},
                              {"target", (*report)["target"]},
                              {"seconds", (*report)["seconds"]},
                              {"frames", (*report)["frames"]}};
        won += run["outcome"] == "won" ? 1 : 0;
        lines << Line(run) << std::endl;
        runs.push_back(std::move(run));
      }
    }
  lines << options.player << ": " << won << " of " << runs.size() << " runs won" << std::endl;
  if (!options.report.empty() && !WriteFile(options.report, nlohmann::json{{"runs", runs}}.dump(2), log)) return 1;
  if (!options.record.empty() && !WriteFile(options.record, InputScriptJson(recording).dump(1), log)) return 1;
  return 0;
}

}  // namespace gravflow
