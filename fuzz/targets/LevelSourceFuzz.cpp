// A level source through `gravflow levels build`: read, built into a level file, and that
// file baked and loaded by the level tools.

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "game/LevelSource.h"

GRAVFLOW_FUZZ_TARGET(level_source) {
  static const fuzz::ScratchFile source("source.json");
  static const fuzz::ScratchFile level("level.json");
  source.Write(fuzz::Text(data, size));
  (void)BuildLevelFile(source.Path(), level.Path(), fuzz::Assets(), fuzz::QuietLog());
  return 0;
}
