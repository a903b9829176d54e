// The preference file as the game finds it at start; whatever it held, a value set
// afterwards reads back from a fresh store.

#include <filesystem>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "engine/core/Log.h"
#include "engine/core/PreferenceStore.h"

GRAVFLOW_FUZZ_TARGET(preferences) {
  static const fuzz::ScratchFile file("preferences.json");
  static const fuzz::ScratchFile aside("preferences.json.damaged");
  file.Write(fuzz::Text(data, size));
  {
    engine::PreferenceStore store(file.Path(), fuzz::QuietLog());
    (void)store.GetInt("lvl", 0);
    (void)store.GetFloat("volume", 1.0f);
    (void)store.GetString("name");
    store.SetInt("lvl", 7);
  }
  FUZZ_CHECK(engine::PreferenceStore(file.Path(), fuzz::QuietLog()).GetInt("lvl") == 7);
  return 0;
}
