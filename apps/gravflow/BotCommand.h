#pragma once
// `gravflow bot`: plays levels headless, one run after another in this
// process, with the bot or one of the contrast players, and reports each run.

#include "Options.h"

namespace engine {
class Log;
}

namespace gravflow {

/// Runs every level and seed the options name and prints one line per run
/// (level, file, player, seed, outcome, balls at the pipe against the target,
/// seconds, frames) and a summary; `--report FILE` writes the runs as JSON
/// {"runs": [{"level", "file", "player", "seed", "outcome": "won"|"lost"|
/// "unfinished", "ballsAtPipe", "target", "seconds", "frames"}, ...]};
/// `--report -` writes it to stdout and the lines to stderr.
/// Returns 0, 1 when a level does not load or a file cannot be written, 2 for
/// arguments that cannot work together.
int RunBots(const Options& options, engine::Log& log);

}  // namespace gravflow
