// Every fuzz target run over its kept inputs (fuzz/corpus/<target>/): the seeds from the
// shipped assets and test data, what fuzzing added, and the reproducer of each fault it
// found, so that a fixed fault stays fixed. Built by the normal compiler, no fuzzing
// engine.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzTarget.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Inputs(const std::string& target) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(fs::path(GRAVFLOW_FUZZ_CORPUS_DIR) / target))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

class Replay : public ::testing::TestWithParam<fuzz::Target> {};

TEST_P(Replay, EveryKeptInputRunsCleanly) {
  const fuzz::Target& target = GetParam();
  const std::vector<fs::path> files = Inputs(target.name);
  EXPECT_GE(files.size(), 3u) << "a corpus of seeds for " << target.name;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(target.run(bytes.data(), bytes.size()), 0);
  }
}

std::string Name(const ::testing::TestParamInfo<fuzz::Target>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Corpus, Replay, ::testing::ValuesIn(fuzz::Targets()), Name);

}  // namespace
