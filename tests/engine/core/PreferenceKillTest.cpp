// The preference store survives being killed at any moment of a save: a helper process
// writes the store in a loop and is killed with SIGKILL at random moments; every time,
// the file reads back whole, as the value before a save or the one after it, never
// damaged and never missing.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/core/Log.h"
#include "engine/core/PreferenceStore.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Memory-backed when the machine has it: the guarantee does not depend on the file
// system, and a thousand rounds of fsync on a disk would be slow.
fs::path ScratchFolder() {
  std::error_code ec;
  const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
  return base / ("gravflow-kill-" + std::to_string(::getpid()));
}

// Starts the writer on `file`, waits until it has stored a first value, lets it run for
// `micros` microseconds and kills it. False when it could not be started.
bool WriteAndKill(const fs::path& file, unsigned micros) {
  int out[2];
  if (::pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string path = file.string();
  char* argv[] = {const_cast<char*>(PREFERENCE_WRITER), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, PREFERENCE_WRITER, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return false;
  }
  char ready[8];
  const bool writing = ::read(out[0], ready, sizeof ready) > 0;
  ::close(out[0]);
  ::usleep(micros);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return writing && WIFSIGNALED(status);
}

TEST(PreferenceStoreKill, EveryKillLeavesTheOldOrTheNewValueWhole) {
  const fs::path folder = ScratchFolder();
  fs::remove_all(folder);
  const fs::path file = folder / "preferences.json";
  // A value of some size, so that a kill often lands inside a write.
  const std::string padding(64 * 1024, 'x');
  engine::Log log;
  {
    engine::PreferenceStore store(file, log);
    store.SetString("padding", padding);
    store.SetInt("lvl", 0);
  }

  std::mt19937 random(20240607);
  std::uniform_int_distribution<unsigned> delay(0, 3000);
  constexpr int kKills = 1000;
  int last = 0;
  for (int round = 0; round < kKills; ++round) {
    ASSERT_TRUE(WriteAndKill(file, delay(random))) << "round " << round;
    engine::LogCapture capture(log);
    engine::PreferenceStore store(file, log);
    ASSERT_TRUE(capture.errors.empty()) << "round " << round << ": " << capture.errors.front();
    ASSERT_TRUE(fs::exists(file)) << "round " << round;
    const int value = store.GetInt("lvl", -1);
    // Each round's writer counts up from the stored value: the file holds the value of
    // the last save that finished, which is at least the last round's.
    ASSERT_GE(value, last) << "round " << round;
    ASSERT_EQ(store.GetString("padding"), padding) << "round " << round;
    last = value;
  }
  EXPECT_GT(last, kKills) << "the writer saved between the kills";
  fs::remove_all(folder);
}

}  // namespace
