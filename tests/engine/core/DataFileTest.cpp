/*
 * Checks the two steps of loading a data file: reading it into a string under a size limit, and
 * parsing the text as JSON. Both return a result that holds either the value or an error message,
 * and the tests pin those messages because they tell the user which file is wrong and where.
 */
#include "engine/core/JsonText.h"

#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/core/DataFile.h"

namespace {

namespace fs = std::filesystem;

// Nested(2) gives "[[]]".
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonText, RefusesWhatTheParserWouldMisreadOrChokeOn) {
  struct Case {
    std::string text;
    const char* message;  // empty: accepted
  };
  // The NUL bytes are appended as characters because a plain literal would be cut off at the first
  // one. In the nesting error, column 129 is the first bracket beyond the 128 allowed.
  const Case cases[] = {
      {R"({"a": [1, 2]})", ""},
      {Nested(engine::kMaxJsonDepth), ""},
      {Nested(engine::kMaxJsonDepth + 1), "f.json: JSON nested deeper than 128 levels at line 1, column 129"},
      {"[\"" + std::string(200, '[') + "\"]", ""},  // brackets inside a string do not nest
      {"[\"\\\"" + std::string(200, '{') + "\"]", ""},
      {std::string("{}") + '\0' + R"({"x": 1})", "f.json: malformed JSON: a NUL byte at line 1, column 3"},
      {std::string("[1,\n\"a") + '\0' + "b\"]", "f.json: malformed JSON: a NUL byte at line 2, column 3"},
      {"{\"a\": ", "f.json: malformed JSON: parse error at line 1, column 7"},
      {"[1e999]", "f.json: malformed JSON: number overflow parsing '1e999'"},
  };
  for (const Case& c : cases) {
    engine::Result<nlohmann::json> parsed = engine::ParseJson(c.text, "f.json");
    if (*c.message == '\0') {
      EXPECT_TRUE(parsed.ok()) << c.text.substr(0, 40) << ": " << parsed.error().message;
    } else {
      ASSERT_FALSE(parsed.ok()) << c.text.substr(0, 40);
      // Compares only the start of the message, so the parser's own wording may follow.
      EXPECT_EQ(parsed.error().message.rfind(c.message, 0), 0u) << parsed.error().message;
    }
  }
}

class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("gravflow-datafile-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(DataFileTest, ReadsPlainFilesAndRefusesEverythingElseByName) {
  std::ofstream(dir_ / "ok.json", std::ios::binary) << "[1]";
  std::ofstream(dir_ / "big.json", std::ios::binary) << std::string(100, ' ');
  fs::create_directories(dir_ / "folder.json");
  // Opening a FIFO for reading normally blocks until a writer appears, so a reader that did not
  // guard against it would hang here.
  ASSERT_EQ(::mkfifo((dir_ / "fifo.json").c_str(), 0600), 0);
  struct Case {
    fs::path path;
    const char* message;
  };
  const Case cases[] = {
      {dir_ / "missing.json", "x: cannot open the file (No such file or directory)"},
      {dir_ / std::string(300, 'n'), "x: cannot open the file (File name too long)"},
      {dir_ / "folder.json", "x: is a folder, not a file"},
      {dir_ / "fifo.json", "x: is a FIFO, not a file"},
      {"/dev/null", "x: is a device, not a file"},
      {dir_ / "big.json", "x: 100 bytes, more than the limit of 99 bytes"},
  };
  for (const Case& c : cases) {
    // Messages must begin with the label "x", not the path. With a limit of 99, the 100-byte file
    // is one byte too long.
    engine::Result<std::string> text = engine::ReadDataFile(c.path, "x", 99);
    ASSERT_FALSE(text.ok()) << c.path;
    EXPECT_EQ(text.error().message, c.message);
  }
  engine::Result<std::string> ok = engine::ReadDataFile(dir_ / "ok.json", "x", 99);
  ASSERT_TRUE(ok.ok()) << ok.error().message;
  EXPECT_EQ(*ok, "[1]");
}

}  // namespace
