// fuzz_dictionary: prints libFuzzer dictionary entries for the scene, template and level
// targets that follow the code: every registered component type and field name, and the
// paths of the shipped assets that data files may name.

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "FuzzSupport.h"
#include "engine/scene/Registry.h"

namespace {

// A dictionary entry: the text as a JSON string, quotes included, escaped for libFuzzer.
void Entry(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  std::printf("\"\\\"%s\\\"\"\n", escaped.c_str());
}

}  // namespace

int main() {
  const engine::ComponentRegistry& registry = fuzz::GameRegistry();
  std::set<std::string> names;
  for (const std::string& type : registry.Names()) {
    names.insert(type);
    for (const std::string& field : registry.Find(type)->fieldNames) names.insert(field);
  }
  std::printf("# Component types and fields (%zu names)\n", names.size());
  for (const std::string& name : names) Entry(name);

  std::printf("# Shipped assets\n");
  const std::filesystem::path root = fuzz::Assets();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_regular_file()) Entry(std::filesystem::relative(entry.path(), root).generic_string());
  return 0;
}
