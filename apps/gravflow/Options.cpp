#include "Options.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace gravflow {

const char* Usage() {
  return "usage: gravflow [options]\n"
         "       gravflow levels check\n"
         "       gravflow levels bake FILE\n"
         "\n"
         "  --scene FILE        run a scene file instead of the game\n"
         "  --headless          run without a window at a fixed 60 Hz frame time\n"
         "  --frames N          stop after N frames\n"
         "  --level N           start at level N (one-based); stores nothing by itself\n"
         "  --seed S            seed of the random generator\n"
         "  --input FILE        scripted pointer events (JSON)\n"
         "  --report FILE       write the outcome as JSON\n"
         "  --screenshot FILE   render offscreen and write a PNG\n"
         "  --size WxH          screen size in pixels (default 540x960)\n"
         "  --look liquid|spheres  how the balls are drawn, this run only (preferences in memory)\n"
         "  --dump FILE         write the loaded scene as JSON and stop\n"
         "  --help              this text\n";
}

template <class T>
static bool ParseNumber(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

engine::Result<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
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
      if (!value(target) || target.empty()) return missing();
    } else if (arg == "--frames" || arg == "--level") {
      int n = 0;
      if (!value(text)) return missing();
      if (!ParseNumber(text, n) || n < (arg == "--frames" ? 0 : 1))
        return engine::Error{std::string(arg) + ": expected " + (arg == "--frames" ? "a count >= 0" : "a level >= 1") +
                             ", got \"" + text + "\""};
      (arg == "--frames" ? options.frames : options.level) = n;
    } else if (arg == "--seed") {
      std::uint64_t seed = 0;
      if (!value(text)) return missing();
      if (!ParseNumber(text, seed)) return engine::Error{"--seed: expected a whole number, got \"" + text + "\""};
      options.seed = seed;
    } else if (arg == "--size") {
      if (!value(text)) return missing();
      const std::size_t x = text.find('x');
      int w = 0, h = 0;
      if (x == std::string::npos || !ParseNumber(std::string_view(text).substr(0, x), w) ||
          !ParseNumber(std::string_view(text).substr(x + 1), h) || w < 16 || h < 16 || w > 8192 || h > 8192)
        return engine::Error{"--size: expected WxH between 16 and 8192, got \"" + text + "\""};
      options.width = w;
      options.height = h;
    } else if (arg == "--look") {
      if (!value(text)) return missing();
      if (text != "liquid" && text != "spheres")
        return engine::Error{"--look: expected \"liquid\" or \"spheres\", got \"" + text + "\""};
      options.liquid = text == "liquid";
    } else if (!arg.empty() && arg[0] == '-') {
      return engine::Error{"unknown option \"" + std::string(arg) + "\""};
    } else {
      options.command.emplace_back(arg);
    }
  }
  if (!options.command.empty() && options.command[0] != "levels")
    return engine::Error{"unknown command \"" + options.command[0] + "\""};
  return options;
}

}  // namespace gravflow
