// The sculpt file (see SculptFile.h).

#include "metaball/scene/SculptFile.h"

#include <algorithm>
#include <array>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/core/DataFile.h"
#include "engine/core/DataFolder.h"
#include "engine/core/JsonText.h"

namespace metaball {

namespace {

namespace fs = std::filesystem;
using Brush = IncrementalModeling::Brush;

// JSON whose numbers are floats: written as the shortest text that reads back as the same
// float, read with float rounding (and refused beyond float range); keys keep their order.
using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, std::int64_t,
                                  std::uint64_t, float>;

// Every key a stroke may have, alternatives included; which of them go together is checked in
// Stroke. A new stroke field must be added here as well as in StrokeJson and Stroke, or the reader
// refuses files that contain it.
constexpr std::array<std::string_view, 7> kStrokeKeys = {"shape",      "position",   "invTransform", "sphereRadius",
                                                         "boxExtents", "fadeRadius", "powerScale"};

// ---------------------------------------------------------------- writing

// A brush that is only moved: its transform is a translation and nothing else.
bool IsTranslation(const glm::mat4& m) {
  // The comparison is exact on purpose: a matrix that is off by a rounding error is written in
  // full instead of losing that difference. The rows run to 4 so that the bottom row is checked
  // too.
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 4; ++r)
      if (m[c][r] != (c == r ? 1.0f : 0.0f)) return false;
  return m[3][3] == 1.0f;
}

// Reads `count` floats lying one after another from `v`, which is how a vec3 (3) and a mat4 (16,
// column after column) are passed.
Json Numbers(const float* v, int count) {
  Json out = Json::array();
  for (int i = 0; i < count; ++i) out.push_back(v[i]);
  return out;
}

Json StrokeJson(const Brush& b) {
  Json j = Json::object();
  j["shape"] = b.shape == Brush::Shape::box ? "box" : "sphere";
  if (IsTranslation(b.invTransform)) {
    // The matrix leads from surface space to brush space, so the centre is its translation
    // negated: a last column of (-1, 2, 0) is written as position (1, -2, 0). Stroke negates it
    // again when reading.
    const glm::vec3 position = -glm::vec3(b.invTransform[3]);
    j["position"] = Numbers(&position.x, 3);
  } else {
    j["invTransform"] = Numbers(&b.invTransform[0][0], 16);
  }
  // Only the size that belongs to the shape is written; the reader refuses the other one.
  if (b.shape == Brush::Shape::box) j["boxExtents"] = Numbers(&b.boxExtents.x, 3);
  else j["sphereRadius"] = b.sphereRadius;
  j["fadeRadius"] = b.fadeRadius;
  j["powerScale"] = b.powerScale;
  return j;
}

// Strokes one per line, each line opened with `indent`.
std::string StrokeLines(const std::vector<Brush>& strokes, const std::string& indent) {
  std::string text;
  // The separator goes before each stroke except the first, whose indentation the caller has
  // already written. The last line therefore has no trailing comma.
  for (std::size_t i = 0; i < strokes.size(); ++i) text += (i == 0 ? "" : ",\n" + indent) + StrokeJson(strokes[i]).dump();
  return text;
}

// ---------------------------------------------------------------- reading

std::string Describe(const Json& j) {
  // Objects and lists are named rather than printed, which keeps a message short when a large
  // value stands in the wrong place.
  if (j.is_object()) return "an object";
  if (j.is_array()) return "a list";
  if (j.is_string()) return "the text " + j.dump();
  return j.dump();
}

// Turns the parsed JSON into a history, from the root down to single numbers. Each level extends
// the path `at` and passes it on, so an error can name its place, such as steps[2][0].fadeRadius.
// The first error ends the reading, and a partly filled history is not returned.
class Reader {
 public:
  explicit Reader(std::string_view source) : source_(source) {}

  [[nodiscard]] engine::Error Fail(const std::string& at, const std::string& what) const {
    // The root has an empty path, so its messages go without that part.
    return {source_ + ": " + (at.empty() ? "" : at + ": ") + what};
  }

  engine::Result<SculptHistory> File(const Json& root) const {
    if (!root.is_object()) return Fail("", "expected an object with \"sculpt\", \"start\" and \"steps\", got " + Describe(root));
    // Unknown keys are looked for before missing ones, so a misspelt key is reported by the name
    // it has in the file.
    for (const auto& [key, value] : root.items())
      if (key != "sculpt" && key != "start" && key != "steps")
        return Fail(key, "unknown key (expected \"sculpt\", \"start\" or \"steps\")");
    for (const char* key : {"sculpt", "start", "steps"})
      if (!root.contains(key)) return Fail("", std::string("missing required key \"") + key + "\"");
    const Json& version = root["sculpt"];
    // The type test comes first, so that get is reached only with an integer; a version written as
    // 1.0 is refused.
    if (!version.is_number_integer() || version.get<std::int64_t>() != kSculptFileVersion)
      return Fail("sculpt", "expected the format version " + std::to_string(kSculptFileVersion) + ", got " +
                                Describe(version));
    SculptHistory history;
    if (engine::Status s = Strokes(root["start"], "start", history.start); !s) return s.error();
    const Json& steps = root["steps"];
    if (!steps.is_array()) return Fail("steps", "expected a list of steps, got " + Describe(steps));
    // Sized beforehand so that each step is read directly into its place. An empty list is
    // accepted, both for the steps and for the strokes of a step.
    history.steps.resize(steps.size());
    for (std::size_t k = 0; k < steps.size(); ++k)
      if (engine::Status s = Strokes(steps[k], "steps[" + std::to_string(k) + "]", history.steps[k]); !s)
        return s.error();
    return history;
  }

 private:
  engine::Status Strokes(const Json& j, const std::string& at, std::vector<Brush>& out) const {
    if (!j.is_array()) return Fail(at, "expected a list of strokes, got " + Describe(j));
    out.resize(j.size());
    for (std::size_t i = 0; i < j.size(); ++i)
      if (engine::Status s = Stroke(j[i], at + "[" + std::to_string(i) + "]", out[i]); !s) return s;
    return {};
  }

  // The list must have exactly `count` entries, so `out` needs room for that many. When an entry
  // is wrong, the ones before it are already written.
  engine::Status Numbers(const Json& j, const std::string& at, float* out, int count) const {
    if (!j.is_array() || j.size() != static_cast<std::size_t>(count))
      return Fail(at, "expected a list of " + std::to_string(count) + " numbers, got " + Describe(j));
    for (int i = 0; i < count; ++i) {
      if (!j[static_cast<std::size_t>(i)].is_number())
        return Fail(at + "[" + std::to_string(i) + "]", "expected a number, got " + Describe(j[static_cast<std::size_t>(i)]));
      out[i] = j[static_cast<std::size_t>(i)].get<float>();
    }
    return {};
  }

  // The number under `key` of stroke `j`, which must be there.
  engine::Status Number(const Json& j, const std::string& at, const char* key, float& out) const {
    // Must come before j[key]: on a const object, looking up a key that is absent is undefined
    // behaviour.
    if (!j.contains(key)) return Fail(at, std::string("missing required key \"") + key + "\"");
    if (!j[key].is_number()) return Fail(at + "." + key, "expected a number, got " + Describe(j[key]));
    out = j[key].get<float>();
    return {};
  }

  engine::Status Stroke(const Json& j, const std::string& at, Brush& out) const {
    if (!j.is_object()) return Fail(at, "expected a stroke object, got " + Describe(j));
    for (const auto& [key, value] : j.items())
      if (std::find(kStrokeKeys.begin(), kStrokeKeys.end(), key) == kStrokeKeys.end())
        return Fail(at + "." + key, "unknown key (expected shape, position or invTransform, sphereRadius or "
                                    "boxExtents, fadeRadius, powerScale)");
    if (!j.contains("shape")) return Fail(at, "missing required key \"shape\"");
    const Json& shape = j["shape"];
    // A value that is not a string compares unequal to both names, so it is refused here without a
    // type test of its own.
    if (shape != "sphere" && shape != "box")
      return Fail(at + ".shape", "expected \"sphere\" or \"box\", got " + Describe(shape));
    // Starts from a new brush, so that fields the stroke does not give have their default values.
    out = Brush();
    out.shape = shape == "box" ? Brush::Shape::box : Brush::Shape::sphere;

    // Equal results mean that both keys are there or neither is; exactly one is required.
    if (j.contains("position") == j.contains("invTransform"))
      return Fail(at, "expected either \"position\" or \"invTransform\"");
    if (j.contains("position")) {
      glm::vec3 position;
      if (engine::Status s = Numbers(j["position"], at + ".position", &position.x, 3); !s) return s;
      // Sets the translation column alone and leaves the other three as a new Brush has them. A
      // position of (1, -2, 0) gives the column (-1, 2, 0, 1).
      out.invTransform[3] = glm::vec4(-position, 1.0f);
    } else if (engine::Status s = Numbers(j["invTransform"], at + ".invTransform", &out.invTransform[0][0], 16); !s) {
      return s;
    }

    const bool box = out.shape == Brush::Shape::box;
    // The shape decides which size key is required and which one is refused.
    const char* size = box ? "boxExtents" : "sphereRadius";
    const char* other = box ? "sphereRadius" : "boxExtents";
    if (j.contains(other)) return Fail(at + "." + other, std::string("belongs to ") + (box ? "sphere" : "box") + " strokes");
    if (!j.contains(size)) return Fail(at, std::string("missing required key \"") + size + "\"");
    if (engine::Status s = box ? Numbers(j[size], at + "." + size, &out.boxExtents.x, 3)
                               : Number(j, at, size, out.sphereRadius);
        !s)
      return s;
    if (engine::Status s = Number(j, at, "fadeRadius", out.fadeRadius); !s) return s;
    if (engine::Status s = Number(j, at, "powerScale", out.powerScale); !s) return s;
    // Checked last, when every field has its value; the brush's own message is prefixed with the
    // stroke's path.
    if (engine::Status checked = out.Check(); !checked) return Fail(at, checked.error().message);
    return {};
  }

  std::string source_;
};

}  // namespace

// The outer layout is put together by hand so that each stroke gets one line, which neither the
// compact nor the indented form of dump gives. An empty start or an empty step becomes [].
std::string SculptFileText(const SculptHistory& history) {
  std::string text = "{\n \"sculpt\": " + std::to_string(kSculptFileVersion) + ",\n \"start\": [";
  if (!history.start.empty()) text += "\n  " + StrokeLines(history.start, "  ") + "\n ";
  text += "],\n \"steps\": [";
  // A step's first stroke follows its bracket after two spaces, so the later ones are indented by
  // three to line up with it.
  for (std::size_t k = 0; k < history.steps.size(); ++k)
    text += (k == 0 ? "\n  [" : ",\n  [") + StrokeLines(history.steps[k], "   ") + "]";
  text += history.steps.empty() ? "]\n}\n" : "\n ]\n}\n";
  return text;
}

engine::Result<SculptHistory> ReadSculptFile(std::string_view text, std::string_view source) {
  if (engine::Status shape = engine::CheckJsonText(text, source); !shape) return shape.error();  // NUL bytes, depth
  Json root;
  try {
    // Parsing reports errors by throwing; they are turned into an Error here, so callers deal with
    // a Result alone.
    root = Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {  // syntax errors and numbers beyond float range
    return engine::Error{std::string(source) + ": malformed JSON: " + std::string(engine::JsonErrorText(e.what()))};
  }
  return Reader(source).File(root);
}

engine::Result<SculptHistory> LoadSculptFile(const fs::path& path) {
  // The path also serves as the source name, so errors from reading the file and from its content
  // name the same file.
  engine::Result<std::string> text = engine::ReadDataFile(path, path.string(), kMaxSculptFileBytes);
  if (!text) return text.error();
  return ReadSculptFile(*text, path.string());
}

engine::Status SaveSculptFile(const SculptHistory& history, const fs::path& path) {
  // The whole text is built in memory before the file is written.
  return engine::WriteFileAtomically(path, SculptFileText(history));
}

}  // namespace metaball
