// A saved sculpt (the sculpting tool's file, `metaball-mesh scene --history`): whatever
// reads writes a text that reads back to the same text.

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "metaball/scene/SculptFile.h"

GRAVFLOW_FUZZ_TARGET(sculpt_file) {
  const engine::Result<metaball::SculptHistory> read = metaball::ReadSculptFile(fuzz::Text(data, size), "sculpt.json");
  if (!read) return 0;
  const std::string text = metaball::SculptFileText(read.value());
  const engine::Result<metaball::SculptHistory> again = metaball::ReadSculptFile(text, "written");
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(metaball::SculptFileText(again.value()) == text);
  return 0;
}
