// A level file through the level tools a designer runs on it: the checker (with a game
// scene that lists only this level) and the baker, which rewrites it.

#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "engine/core/Log.h"
#include "game/LevelTools.h"

GRAVFLOW_FUZZ_TARGET(level) {
  static const fuzz::ScratchFile level("level.json");
  static const fuzz::ScratchFile game("game.json");
  static const bool written = [] {
    game.Write(R"({"objects": [{"name": "Game", "components": [)"
               R"({"type": "GameManager", "levels": [")" + level.Path().string() + R"("]},)"
               R"({"type": "GamePlayManager", "triggerTypesByLayer": {"13": "Increaser", "14": "Decreaser", )"
               R"("17": "Multiply", "18": "ElasticGate", "19": "FinalPipe"}}]}]})");
    return true;
  }();
  (void)written;
  level.Write(fuzz::Text(data, size));
  (void)CheckLevels(game.Path(), fuzz::Assets(), fuzz::QuietLog());
  (void)BakeLevel(level.Path(), fuzz::Assets(), fuzz::QuietLog());
  return 0;
}
