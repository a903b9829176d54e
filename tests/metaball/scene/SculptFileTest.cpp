// The sculpt file: exact round trips, strict reading, saving and loading files.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <glm/gtc/matrix_transform.hpp>

#include "metaball/scene/SculptFile.h"

namespace metaball {
namespace {

namespace fs = std::filesystem;
using Brush = IncrementalModeling::Brush;

bool SameBrush(const Brush& a, const Brush& b) {
  return a.shape == b.shape && std::memcmp(&a.invTransform, &b.invTransform, sizeof a.invTransform) == 0 &&
         std::memcmp(&a.fadeRadius, &b.fadeRadius, sizeof(float)) == 0 &&
         std::memcmp(&a.powerScale, &b.powerScale, sizeof(float)) == 0 &&
         (a.shape == Brush::Shape::box ? a.boxExtents == b.boxExtents : a.sphereRadius == b.sphereRadius);
}

// Builds a history that needs both ways of writing a transform: `moved` is a pure translation and
// can be written as a position, while `turned` also rotates and scales and needs its whole matrix.
SculptHistory Sample() {
  glm::mat4 moved(1.0f);
  // A brush stores the inverse transform, so this column is the negated position: (-0.1, 1/3,
  // -0.0) is written as [0.1, -0.33333334, 0.0]. The -0.0 must come back with its sign, or
  // SameBrush fails.
  moved[3] = glm::vec4(-0.1f, 1.0f / 3.0f, -0.0f, 1.0f);
  const glm::mat4 turned = glm::inverse(glm::translate(glm::mat4(1.0f), {0.3f, -0.7f, 0.01f}) *
                                        glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1, 2, 3))) *
                                        glm::scale(glm::mat4(1.0f), {0.5f, 1.5f, 1.0f}));
  SculptHistory h;
  h.start = {Brush(Brush::Shape::sphere, moved, 0.3f, 1.0f, 0.45f, glm::vec3(1)),
             Brush(Brush::Shape::box, turned, 0.0f, -0.25f, 1.0f, {0.2f, 0.7f, 1e-7f})};
  // The steps differ in length, one stroke and then two, so the reader has to keep the grouping of
  // strokes into steps as well as their order.
  h.steps = {{Brush(Brush::Shape::sphere, turned, 0.125f, -1.0f, 2.5f, glm::vec3(1))},
             {Brush(Brush::Shape::sphere, moved, 0.0f, 0.6f, 0.1f, glm::vec3(1)),
              Brush(Brush::Shape::box, moved, 0.05f, 1.0f, 1.0f, {1, 2, 3})}};
  return h;
}

TEST(SculptFile, RoundTripIsExact) {
  const SculptHistory h = Sample();
  const std::string text = SculptFileText(h);
  EXPECT_NE(text.find(R"({"shape":"sphere","position":[0.1,-0.33333334,0.0],"sphereRadius":0.45,)"), std::string::npos)
      << "a moved brush is written by its position, in the shortest exact form:\n" << text;
  EXPECT_NE(text.find(R"("invTransform":[)"), std::string::npos);
  const engine::Result<SculptHistory> read = ReadSculptFile(text, "sample");
  ASSERT_TRUE(read) << read.error().message;
  // The sizes are asserted first, since the comparisons below index into these lists.
  ASSERT_EQ(read->start.size(), 2u);
  ASSERT_EQ(read->steps.size(), 2u);
  ASSERT_EQ(read->steps[1].size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE(SameBrush(read->start[i], h.start[i])) << i;
  EXPECT_TRUE(SameBrush(read->steps[0][0], h.steps[0][0]));
  EXPECT_TRUE(SameBrush(read->steps[1][1], h.steps[1][1]));
  // Writing the read history again must give the same text. This also covers steps[1][0], which is
  // not compared by SameBrush above.
  EXPECT_EQ(SculptFileText(read.value()), text);

  // A history without strokes is a valid file and reads back as two empty lists, not as an error.
  const engine::Result<SculptHistory> empty = ReadSculptFile(SculptFileText({}), "empty");
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_TRUE(empty->start.empty() && empty->steps.empty());
}

TEST(SculptFile, BadFilesAreRefusedWithTheirPlace) {
  // The valid stroke from which the bad ones are made. Each change below should break one rule, so
  // that the expected message is the first problem the reader meets.
  const std::string stroke = R"({"shape": "sphere", "position": [0, 0, 0], "sphereRadius": 1, "fadeRadius": 0, "powerScale": 1})";
  const auto file = [](const std::string& start, const std::string& steps = "[]") {
    return R"({"sculpt": 1, "start": )" + start + R"(, "steps": )" + steps + "}";
  };
  // Puts the stroke into a file after replacing the first match of `from` with `to`. `from` must
  // occur in `stroke` exactly as spelled, spaces included: otherwise find gives npos and replace
  // throws std::out_of_range.
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string s = stroke;
    s.replace(s.find(from), from.size(), to);
    return file("[" + s + "]");
  };
  // `says` is matched as a part of the message, so it may leave out the parser's details. Places
  // count from 0: in [[stroke], 5] the bad entry is steps[1]. In the NUL case the valid file
  // before it is 39 characters long, which puts the NUL at column 40.
  struct Case {
    std::string text;
    std::string says;
  } cases[] = {
      {"", "bad: malformed JSON"},
      {file("[" + stroke + "]").substr(0, 40), "bad: malformed JSON"},
      {"[]", "bad: expected an object with \"sculpt\", \"start\" and \"steps\", got a list"},
      {R"({"sculpt": 1, "start": []})", "bad: missing required key \"steps\""},
      {R"({"sculpt": 2, "start": [], "steps": []})", "bad: sculpt: expected the format version 1, got 2"},
      {R"({"sculpt": 1, "start": [], "steps": [], "extra": 0})", "bad: extra: unknown key"},
      {file("{}"), "bad: start: expected a list of strokes, got an object"},
      {file("[]", "[[" + stroke + "], 5]"), "bad: steps[1]: expected a list of strokes, got 5"},
      {file("[" + stroke + ", 3]"), "bad: start[1]: expected a stroke object, got 3"},
      {with(R"("sphere")", R"("cone")"), "bad: start[0].shape: expected \"sphere\" or \"box\", got the text \"cone\""},
      {with(R"("shape": "sphere", )", ""), "bad: start[0]: missing required key \"shape\""},
      {with(R"("position": [0, 0, 0])", R"("position": [0, 0])"), "bad: start[0].position: expected a list of 3 numbers"},
      {with(R"("position": [0, 0, 0])", R"("position": [0, "a", 0])"), "bad: start[0].position[1]: expected a number"},
      {with(R"("position": [0, 0, 0], )", ""), "bad: start[0]: expected either \"position\" or \"invTransform\""},
      {with(R"([0, 0, 0])", R"([0, 0, 0], "invTransform": [])"), "expected either \"position\" or \"invTransform\""},
      {with(R"("position": [0, 0, 0])", R"("invTransform": [1,0,0,0, 0,0,0,0, 0,0,1,0, 0,0,0,1])"),
       "bad: start[0]: the brush transform has no finite inverse"},
      {with(R"("sphereRadius": 1)", R"("sphereRadius": 1e39)"), "bad: malformed JSON: number overflow parsing '1e39'"},
      {with(R"("sphereRadius": 1, )", ""), "bad: start[0]: missing required key \"sphereRadius\""},
      {with(R"("sphereRadius": 1)", R"("sphereRadius": 1, "boxExtents": [1, 1, 1])"),
       "bad: start[0].boxExtents: belongs to box strokes"},
      {with(R"("fadeRadius": 0)", R"("fadeRadius": null)"), "bad: start[0].fadeRadius: expected a number, got null"},
      {with(R"("powerScale": 1)", R"("power": 1)"), "bad: start[0].power: unknown key"},
      {file("[]") + "junk", "bad: malformed JSON"},
      {file("[]") + std::string(1, '\0') + "junk", "bad: malformed JSON: a NUL byte at line 1, column 40"},
      {file("[" + std::string(200, '[') + std::string(200, ']') + "]"), "bad: JSON nested deeper than 128 levels"},
  };
  for (const Case& c : cases) {
    const engine::Result<SculptHistory> read = ReadSculptFile(c.text, "bad");
    // An assertion and not an expectation, because error() below is meant for a failed result.
    ASSERT_FALSE(read) << c.text;
    EXPECT_NE(read.error().message.find(c.says), std::string::npos) << c.text << "\n" << read.error().message;
  }
}

TEST(SculptFile, SavesAtomicallyAndLoadsOnlyRegularFiles) {
  // The process id keeps test runs that go on at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("gravflow-sculpt-file-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // Neither `dir` nor `sub` exists at this point, so saving has to create the parent folders too.
  const fs::path file = dir / "sub" / "sculpt.json";
  ASSERT_TRUE(SaveSculptFile(Sample(), file));
  // No temporary file may stay beside the saved one after a successful save.
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
  const engine::Result<SculptHistory> loaded = LoadSculptFile(file);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(SculptFileText(loaded.value()), SculptFileText(Sample()));

  {
    // Seeking to the limit and writing one byte gives a file of 33554432 + 1 bytes, the smallest
    // size over the limit, without writing out the rest. The enclosing block closes the stream, so
    // the byte is on disk before the file is loaded.
    std::ofstream big(dir / "big.json", std::ios::binary);
    big.seekp(static_cast<std::streamoff>(kMaxSculptFileBytes));
    big.put(' ');
  }
  struct Case {
    fs::path path;
    const char* says;
  } cases[] = {{dir / "missing.json", ": cannot open the file (No such file or directory)"},
               {dir / "sub", ": is a folder, not a file"},
               {dir / "big.json", " bytes, more than the limit of 33554432 bytes"}};
  for (const Case& c : cases) {
    const engine::Result<SculptHistory> refused = LoadSculptFile(c.path);
    ASSERT_FALSE(refused) << c.path;
    // rfind with start position 0 can match only at the beginning, so this checks that the message
    // starts with the path.
    EXPECT_EQ(refused.error().message.rfind(c.path.string(), 0), 0u) << "names the file";
    EXPECT_NE(refused.error().message.find(c.says), std::string::npos) << refused.error().message;
  }
  // Saving over a folder fails and leaves it be.
  EXPECT_FALSE(SaveSculptFile(Sample(), dir / "sub"));
  // The failed save targeted the folder that holds the first sculpt, so that file must still be
  // there.
  EXPECT_TRUE(fs::is_regular_file(file));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace metaball
