// preference_writer FILE: the store in FILE, written again and again with "lvl" counting
// up from its stored value, until the process is killed. Prints "writing" once the first
// value is stored; exits 1 if a save fails. The crash-safety test kills it at random
// moments.

#include <cstdio>

#include "engine/core/Log.h"
#include "engine/core/PreferenceStore.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: preference_writer FILE\n");
    return 2;
  }
  engine::Log log;
  engine::PreferenceStore store(argv[1], log);
  bool announced = false;
  for (int value = store.GetInt("lvl", 0) + 1;; ++value) {
    store.SetInt("lvl", value);
    if (log.ErrorCount() > 0) return 1;
    if (!announced) {
      std::puts("writing");
      std::fflush(stdout);
      announced = true;
    }
  }
}
