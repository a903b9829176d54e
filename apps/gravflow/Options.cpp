/*
 * Turns argv into one Options value in a single pass that stops at the first error. Each branch
 * takes its own value from argv and checks it on the spot, while rules that span several arguments
 * wait until the loop is done, so the order of arguments does not matter. A repeated option
 * overwrites its earlier value. Words that belong to no option are collected as the command, and
 * only its first word is checked for every command.
 */
#include "Options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "engine/core/NumberText.h"

namespace gravflow {

// The text repeats defaults that are set elsewhere: 540x960 and 180 seconds in Options, and the
// five hold values where the bot command makes its players. A change there needs the same change
// here.
const char* Usage() {
  return "usage: gravflow [options]\n"
         "       gravflow levels check\n"
         "       gravflow levels bake FILE\n"
         "       gravflow levels build [SOURCE...]\n"
         "       gravflow levels preview N -o FILE.png\n"
         "       gravflow bot [--level N | --levels A-B | --all | --file LEVEL.json]\n"
         "                    [--seed S] [--repeat N]\n"
         "                    [--player bot|idle|hold|random] [--values A,B,...] [--seconds T]\n"
         "                    [--report FILE] [--record FILE]\n"
         "\n"
         "  --scene FILE        run a scene file instead of the game\n"
         "  --headless          run without a window at a fixed 60 Hz frame time\n"
         "  --frames N          stop after N frames\n"
         "  --level N           start at level N (one-based); stores nothing by itself\n"
         "  --seed S            seed of the random generator\n"
         "  --input FILE        scripted pointer events (JSON)\n"
         "  --report FILE       write the outcome as JSON (without it, headless runs print it\n"
         "                      on stdout, their log lines going to stderr)\n"
         "  --screenshot FILE   render offscreen and write a PNG\n"
         "  --size WxH          screen size in pixels (default 540x960)\n"
         "  --look liquid|spheres  how the balls are drawn, this run only (preferences in memory)\n"
         "  --dump FILE         write the loaded scene as JSON and stop\n"
         "  --help              this text\n"
         "\n"
         "bot: plays levels headless through the pointer and reports each run\n"
         "  --all               every authored level, then each template of the random pool\n"
         "                      (the default)\n"
         "  --levels A-B        levels A to B as the game selects them\n"
         "  --file LEVEL.json   that level template (under the asset root), numbered as in\n"
         "                      --all unless --level gives the number\n"
         "  --repeat N          each level with seeds S, S+1, ... S+N-1\n"
         "  --player P          bot (plays to win), idle (one tap), hold (holds each of\n"
         "                      --values, default -1,-0.5,0,0.5,1), random (seeded drags)\n"
         "  --seconds T         game seconds allowed per run (default 180)\n"
         "  --report FILE       the runs as JSON (- for stdout; the lines go to stderr then)\n"
         "  --record FILE       the pointer events of a single run, as an --input script\n";
}

// Succeeds only when the number takes up the whole text, so "12x", an empty text and a leading
// space or plus sign all fail. With trailing characters `out` may already be overwritten, so
// callers must not use it after a failure.
template <class T>
static bool ParseNumber(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}


engine::Result<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Takes the next argument and moves `i` past it, so the loop does not read it again as an
    // option. It is taken even when it starts with a dash, which is what lets "--report -" and
    // "--values -1,0" work. Returns false at the end of argv.
    auto value = [&](std::string& out) -> bool {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    auto missing = [&]() { return engine::Error{std::string(arg) + ": expected a value after it"}; };
    std::string text;
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--scene" || arg == "--input" || arg == "--report" || arg == "--screenshot" || arg == "--dump") {
      std::string& target = arg == "--scene"    ? options.scene
                            : arg == "--input"  ? options.input
                            : arg == "--report" ? options.report
                            : arg == "--dump"   ? options.dump
                                                : options.screenshot;
      // An empty value is refused too, because an empty string in these fields stands for an
      // option that was not given.
      if (!value(target) || target.empty()) return missing();
    } else if (arg == "--all") {
      options.all = true;
    } else if (arg == "--player" || arg == "--record" || arg == "--file" || arg == "-o") {
      std::string& target = arg == "--player"   ? options.player
                            : arg == "--record" ? options.record
                            : arg == "--file"   ? options.levelFile
                                                : options.output;
      if (!value(target) || target.empty()) return missing();
      // The name must be checked here: the bot command makes no player for a name it does not
      // know, and would play nothing.
      if (arg == "--player" && target != "bot" && target != "idle" && target != "hold" && target != "random")
        return engine::Error{"--player: expected bot, idle, hold or random, got \"" + target + "\""};
    } else if (arg == "--levels") {
      if (!value(text)) return missing();
      // Splits at the first dash: "3-7" gives 3 and 7. "-3" leaves nothing before the dash and
      // fails, and "3--7" reads B as -7, which is below A.
      const std::size_t dash = text.find('-');
      int a = 0, b = 0;
      if (dash == std::string::npos || !ParseNumber(std::string_view(text).substr(0, dash), a) ||
          !ParseNumber(std::string_view(text).substr(dash + 1), b) || a < 1 || b < a)
        return engine::Error{"--levels: expected A-B with 1 <= A <= B, got \"" + text + "\""};
      options.firstLevel = a;
      options.lastLevel = b;
    } else if (arg == "--repeat") {
      if (!value(text)) return missing();
      if (!ParseNumber(text, options.repeat) || options.repeat < 1)
        return engine::Error{"--repeat: expected a count >= 1, got \"" + text + "\""};
    } else if (arg == "--seconds") {
      if (!value(text)) return missing();
      // Written as a negated comparison so that a NaN would be refused as well. The upper limit
      // keeps the later frame count well inside an int: 86400 s at 60 frames a second is 5184000.
      if (!engine::ParseFloat(text, options.seconds) || !(options.seconds > 0.0f) || options.seconds > 86400.0f)
        return engine::Error{"--seconds: expected game seconds above 0 (at most a day), got \"" + text + "\""};
    } else if (arg == "--values") {
      if (!value(text)) return missing();
      // A second --values replaces the first list and does not extend it.
      options.values.clear();
      // For "-1,0.5" the first piece ends at the comma at 2 and the next starts at 3; with no
      // comma left the piece ends at the text's size, 6, and start becomes 7, which ends the loop.
      // The test is <= so that an empty piece after a final comma still reaches ParseFloat.
      for (std::size_t start = 0; start <= text.size();) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        float v = 0.0f;
        if (!engine::ParseFloat(std::string_view(text).substr(start, comma - start), v) || v < -1.0f || v > 1.0f)
          return engine::Error{"--values: expected gravity values in [-1, 1] separated by commas, got \"" + text +
                               "\""};
        options.values.push_back(v);
        start = comma + 1;
      }
    } else if (arg == "--frames" || arg == "--level") {
      int n = 0;
      if (!value(text)) return missing();
      // Zero frames is a valid request, but levels count from 1.
      if (!ParseNumber(text, n) || n < (arg == "--frames" ? 0 : 1))
        return engine::Error{std::string(arg) + ": expected " + (arg == "--frames" ? "a count >= 0" : "a level >= 1") +
                             ", got \"" + text + "\""};
      (arg == "--frames" ? options.frames : options.level) = n;
    } else if (arg == "--seed") {
      std::uint64_t seed = 0;
      if (!value(text)) return missing();
      // The seed is unsigned, so a minus sign makes the parse fail.
      if (!ParseNumber(text, seed)) return engine::Error{"--seed: expected a whole number, got \"" + text + "\""};
      options.seed = seed;
    } else if (arg == "--size") {
      if (!value(text)) return missing();
      const std::size_t x = text.find('x');
      int w = 0, h = 0;
      // Both sides of the first "x" must be whole numbers, so "540x960x2" fails on "960x2".
      if (x == std::string::npos || !ParseNumber(std::string_view(text).substr(0, x), w) ||
          !ParseNumber(std::string_view(text).substr(x + 1), h) || w < 16 || h < 16 || w > 8192 || h > 8192)
        return engine::Error{"--size: expected WxH between 16 and 8192, got \"" + text + "\""};
      options.width = w;
      options.height = h;
    } else if (arg == "--look") {
      if (!value(text)) return missing();
      if (text != "liquid" && text != "spheres")
        return engine::Error{"--look: expected \"liquid\" or \"spheres\", got \"" + text + "\""};
      // Stays unset without --look, which keeps "not given" apart from a choice of spheres.
      options.liquid = text == "liquid";
    } else if (!arg.empty() && arg[0] == '-') {
      return engine::Error{"unknown option \"" + std::string(arg) + "\""};
    } else {
      options.command.emplace_back(arg);
    }
  }
  if (!options.command.empty() && options.command[0] != "levels" && options.command[0] != "bot")
    return engine::Error{"unknown command \"" + options.command[0] + "\""};
  const bool bot = !options.command.empty() && options.command[0] == "bot";
  if (bot && options.command.size() > 1)
    return engine::Error{"bot: unexpected \"" + options.command[1] + "\" (levels are chosen with --level, --levels or --all)"};
  // Counts the ways in which levels were chosen. --level beside --file only supplies the number,
  // so "--level 3 --file a.json" counts as 1, while "--all --levels 1-3" counts as 2 and is
  // refused for the bot. A count of 0 is fine and means all levels. firstLevel can stand for the
  // pair because both ends are set together.
  const int choices = (options.all ? 1 : 0) + (options.level && options.levelFile.empty() ? 1 : 0) +
                      (options.firstLevel ? 1 : 0) + (options.levelFile.empty() ? 0 : 1);
  if (bot && choices > 1)
    return engine::Error{"bot: choose the levels with one of --level, --levels, --all and --file"};
  return options;
}

}  // namespace gravflow
