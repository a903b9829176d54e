/*
 * Runs the preference store against a real file and checks what survives: stored values, a
 * replaced file, damaged contents, paths that hold no regular file, and writes that fail. The
 * usual pattern is to prepare the path, attach a LogCapture, open a store and then compare both
 * its values and the number of error lines. Where a test must know what reached the disk, it opens
 * another store on the same path. The capture is created before the store because loading can
 * already log.
 */
#include "engine/core/PreferenceStore.h"

#include <fstream>
#include <functional>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine/core/Log.h"

namespace {

namespace fs = std::filesystem;

class PreferenceStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("gravflow-prefs-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    // The "sub" folder is not created here, so the first save has to make the missing parents
    // itself.
    file_ = dir_ / "sub" / "preferences.json";
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_, file_;
  engine::Log log_;
};

TEST_F(PreferenceStoreTest, RoundTripsThroughTheFile) {
  {
    engine::PreferenceStore store(file_, log_);
    EXPECT_FALSE(store.HasKey("lvl"));
    EXPECT_EQ(store.GetInt("lvl"), 0);
    store.SetInt("lvl", 7);
    store.SetFloat("volume", 0.25f);
    store.SetString("name", "ada");
  }
  engine::PreferenceStore again(file_, log_);
  EXPECT_TRUE(again.HasKey("lvl"));
  EXPECT_EQ(again.GetInt("lvl"), 7);
  EXPECT_EQ(again.GetFloat("volume"), 0.25f);
  EXPECT_EQ(again.GetString("name"), "ada");
  EXPECT_EQ(again.GetInt("name", -1), -1) << "a value of another type gives the fallback";
  again.DeleteKey("lvl");
  // The temporary store reads the file afresh while the first one is still open, which shows that
  // DeleteKey saves at once and does not wait for destruction.
  EXPECT_FALSE(engine::PreferenceStore(file_, log_).HasKey("lvl"));
}

TEST_F(PreferenceStoreTest, ReplacesTheFileAtomically) {
  engine::PreferenceStore store(file_, log_);
  store.SetInt("lvl", 1);
  const auto before = fs::status(file_).type();
  store.SetInt("lvl", 2);
  EXPECT_EQ(before, fs::file_type::regular);
  // No temporary file stays behind and the file is whole, valid JSON.
  EXPECT_FALSE(fs::exists(file_.string() + ".tmp"));
  std::ifstream in(file_);
  EXPECT_EQ(nlohmann::json::parse(in)["lvl"], 2);
}

TEST_F(PreferenceStoreTest, MovesADamagedFileAsideAndStartsFromDefaults) {
  fs::create_directories(file_.parent_path());
  // The unnamed stream closes at the end of this statement, so the text is on disk before the
  // store opens it.
  std::ofstream(file_) << "{\"lvl\": 4,";  // cut off mid-write by something else
  engine::LogCapture capture(log_);
  engine::PreferenceStore store(file_, log_);
  EXPECT_EQ(store.GetInt("lvl"), 0);
  ASSERT_EQ(capture.errors.size(), 1u);
  EXPECT_NE(capture.errors[0].find("malformed JSON"), std::string::npos) << capture.errors[0];
  EXPECT_TRUE(fs::exists(file_.string() + ".damaged")) << "the damaged file is kept, not lost";
  // With the damaged file out of the way, saving to the original path works as on a first start.
  store.SetInt("lvl", 3);
  EXPECT_EQ(engine::PreferenceStore(file_, log_).GetInt("lvl"), 3);
}

TEST_F(PreferenceStoreTest, GarbageAfterANulByteIsDamageToo) {
  fs::create_directories(file_.parent_path());
  // Built as a std::string because its length covers the NUL; a plain C string would end there and
  // hide the second object.
  std::ofstream(file_, std::ios::binary) << std::string(R"({"lvl": 4})") + '\0' + R"({"lvl": 9})";
  engine::LogCapture capture(log_);
  engine::PreferenceStore store(file_, log_);
  EXPECT_EQ(store.GetInt("lvl"), 0);
  ASSERT_EQ(capture.errors.size(), 1u);
  // The object {"lvl": 4} takes columns 1 to 10, so the NUL stands in column 11.
  EXPECT_NE(capture.errors[0].find("NUL byte at line 1, column 11"), std::string::npos) << capture.errors[0];
  EXPECT_TRUE(fs::exists(file_.string() + ".damaged"));
}

// A folder or a FIFO where the file should be: one error line, the defaults,
// and nothing moved or waited for (opening a FIFO used to block the start).
TEST_F(PreferenceStoreTest, SomethingThatIsNoFileIsLeftAloneAndTheDefaultsApply) {
  struct Case {
    const char* kind;
    std::function<void(const fs::path&)> make;
    const char* message;
  };
  const Case cases[] = {
      {"folder", [](const fs::path& p) { fs::create_directories(p); }, "is a folder, not a file"},
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "is a FIFO, not a file"},
  };
  for (const Case& c : cases) {
    // SetUp runs once per test, not per case, so the loop clears away the previous folder or FIFO
    // itself.
    fs::remove_all(dir_);
    fs::create_directories(file_.parent_path());
    c.make(file_);
    engine::LogCapture capture(log_);
    engine::PreferenceStore store(file_, log_);
    EXPECT_EQ(store.GetInt("lvl", -1), -1) << c.kind;
    ASSERT_EQ(capture.errors.size(), 1u) << c.kind;
    EXPECT_NE(capture.errors[0].find(c.message), std::string::npos) << capture.errors[0];
    EXPECT_FALSE(fs::exists(file_.string() + ".damaged")) << c.kind;
  }
}

TEST_F(PreferenceStoreTest, ANameTooLongForTheFileSystemIsReportedNotThrown) {
  // Common file systems limit one name to 255 bytes; 300 goes past that while the whole path stays
  // short.
  const fs::path tooLong = dir_ / std::string(300, 'p');
  engine::LogCapture capture(log_);
  engine::PreferenceStore store(tooLong, log_);
  store.SetInt("lvl", 2);
  EXPECT_EQ(store.GetInt("lvl"), 2) << "the value stays in memory";
  // The count is left open and the last line examined, since loading may report the name before
  // the save does.
  ASSERT_FALSE(capture.errors.empty());
  EXPECT_NE(capture.errors.back().find("File name too long"), std::string::npos) << capture.errors.back();
}

TEST_F(PreferenceStoreTest, AFailingWriteLogsOnceAndTheGameKeepsItsValues) {
  // The folder cannot be made: a file stands where it would go (a full or
  // read-only disk fails the same way).
  fs::create_directories(dir_);
  // A regular file named "sub" blocks the parent folder of file_. Unlike removed permissions, this
  // also stops a process running as root.
  std::ofstream(dir_ / "sub") << "not a folder";
  engine::LogCapture capture(log_);
  engine::PreferenceStore store(file_, log_);
  store.SetInt("lvl", 1);
  store.SetInt("lvl", 2);
  EXPECT_EQ(store.GetInt("lvl"), 2) << "the values stay in memory";
  ASSERT_EQ(capture.errors.size(), 1u) << "one line for a run of failures";
  EXPECT_NE(capture.errors[0].find("preferences: cannot write"), std::string::npos) << capture.errors[0];

  // Once writing works again the value lands, and a later failure is reported anew.
  fs::remove(dir_ / "sub");
  // A successful save ends the run of failures: 1 and 2 share one error line, 3 is written, and 4
  // then logs the second line.
  store.SetInt("lvl", 3);
  EXPECT_EQ(engine::PreferenceStore(file_, log_).GetInt("lvl"), 3);
  // By now "sub" is a folder with the saved file in it, so a plain remove would fail.
  fs::remove_all(dir_ / "sub");
  std::ofstream(dir_ / "sub") << "not a folder";
  store.SetInt("lvl", 4);
  EXPECT_EQ(capture.errors.size(), 2u);
}

}  // namespace
