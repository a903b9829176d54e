#include "engine/core/PreferenceStore.h"

#include <fstream>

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
  std::ofstream(file_) << "{\"lvl\": 4,";  // cut off mid-write by something else
  engine::LogCapture capture(log_);
  engine::PreferenceStore store(file_, log_);
  EXPECT_EQ(store.GetInt("lvl"), 0);
  ASSERT_EQ(capture.errors.size(), 1u);
  EXPECT_NE(capture.errors[0].find("not valid JSON"), std::string::npos) << capture.errors[0];
  EXPECT_TRUE(fs::exists(file_.string() + ".damaged")) << "the damaged file is kept, not lost";
  store.SetInt("lvl", 3);
  EXPECT_EQ(engine::PreferenceStore(file_, log_).GetInt("lvl"), 3);
}

TEST_F(PreferenceStoreTest, AFailingWriteLogsOnceAndTheGameKeepsItsValues) {
  // The folder cannot be made: a file stands where it would go (a full or
  // read-only disk fails the same way).
  fs::create_directories(dir_);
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
  store.SetInt("lvl", 3);
  EXPECT_EQ(engine::PreferenceStore(file_, log_).GetInt("lvl"), 3);
  fs::remove_all(dir_ / "sub");
  std::ofstream(dir_ / "sub") << "not a folder";
  store.SetInt("lvl", 4);
  EXPECT_EQ(capture.errors.size(), 2u);
}

}  // namespace
