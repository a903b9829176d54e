/*
 * Turns a short level source into the full JSON of a level template and writes it to disk.
 * Builder::Build reads the level's own fields, then sends each entry of "parts" to the method its
 * kind names; that method reads its values through a Part and appends objects to children_. Faults
 * are recorded in the Part, and Build checks it after each entry and returns the first message.
 * Counts gathered on the way, such as the membranes, decide the checks after the loop.
 * BuildLevelFile reads a source, builds it, writes the result and bakes the part lists into it.
 */
#include "game/LevelSource.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <numbers>
#include <set>
#include <vector>

#include "balls/Floater.h"
#include "engine/core/DataFolder.h"
#include "engine/core/JsonText.h"
#include "engine/core/Log.h"
#include "game/LevelTools.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// The look and size of the parts, shared by every level.
constexpr float kDepth = 1.2f;          // walls along z
constexpr float kWallThickness = 0.25f;
constexpr float kBallY = 0.2f;           // level balls start at the surface
constexpr float kBasinTop = 2.2f;        // the water's volume reaches up to the basins' lids
constexpr float kChevronPitch = 1.5f;    // metres of flow strip per chevron
constexpr float kChevronSpeed = -0.6f;   // texture units per second: arrows move the way they point
constexpr const char* kLidColour = "#E0CDB8";

// Most balls in one row, and most balls one gate acts on or makes of one: far above any
// level's, and low enough that a slip of the keyboard cannot ask for a billion objects.
constexpr int kMostCount = 1000;
// Most balls a stage may ask for.
constexpr std::int64_t kMostTarget = 1'000'000;

// A number a float holds: finite, within ±3.4e38 (a larger one would turn infinite).
bool IsFloat(const Json& value) {
  // The bound is checked as a double, before any narrowing: 1e39 is a good double but would become
  // infinite as a float.
  return value.is_number() && std::abs(value.get<double>()) <= std::numeric_limits<float>::max();
}

/// One part of a source being turned into objects. Reading stops at the first
/// fault, whose message names the part and the field.
class Part {
 public:
  Part(const Json& json, std::string where) : json_(json), where_(std::move(where)) {}

  [[nodiscard]] const std::string& Where() const { return where_; }
  [[nodiscard]] bool Failed() const { return !error_.empty(); }
  [[nodiscard]] const std::string& ErrorText() const { return error_; }

  /// The numbers under `key`, exactly `count` of them.
  std::vector<float> Numbers(const char* key, std::size_t count) {
    // Marked as read even when the value turns out missing or wrong, so that CheckKeys does not
    // call it unknown.
    used_.insert(key);
    std::vector<float> out;
    const auto it = json_.find(key);
    // The vector returned on a fault is empty, so callers must test Failed() before they index
    // into it.
    if (it == json_.end()) return Fail(key, "missing"), out;
    if (!it->is_array() || it->size() != count)
      return Fail(key, "expected " + std::to_string(count) + " numbers, got " + it->dump()), out;
    for (const Json& v : *it) {
      if (!IsFloat(v)) return Fail(key, "expected finite numbers within ±3.4e38, got " + it->dump()), std::vector<float>{};
      out.push_back(v.get<float>());
    }
    return out;
  }
  float Number(const char* key, float fallback) {
    used_.insert(key);
    const auto it = json_.find(key);
    if (it == json_.end()) return fallback;
    if (!IsFloat(*it)) return Fail(key, "expected a finite number within ±3.4e38, got " + it->dump()), fallback;
    return it->get<float>();
  }
  std::string Text(const char* key, std::string fallback) {
    used_.insert(key);
    const auto it = json_.find(key);
    if (it == json_.end()) return fallback;
    if (!it->is_string()) return Fail(key, "expected text, got " + it->dump()), fallback;
    return it->get<std::string>();
  }
  [[nodiscard]] bool Has(const char* key) const { return json_.contains(key); }
  /// A whole count from `least` to kMostCount written as a number (`least` when it is not).
  int Count(float value, const char* key, int least) {
    // The range is tested before the cast, so an oversized float never reaches int. 5.0 gives 5,
    // while 2.5, 1001, and 0 with a `least` of 1 all fail.
    if (value == std::floor(value) && value >= static_cast<float>(least) && value <= static_cast<float>(kMostCount))
      return static_cast<int>(value);
    char shown[32];
    std::snprintf(shown, sizeof shown, "%g", static_cast<double>(value));
    Fail(key, "expected a whole number of at least " + std::to_string(least) + " and at most " +
                  std::to_string(kMostCount) + ", got " + shown);
    return least;
  }
  void Fail(const char* key, const std::string& what) {
    // Keeping only the first message lets a method carry on after a fault without hiding its
    // cause; later calls change nothing.
    if (error_.empty()) error_ = where_ + ", \"" + key + "\": " + what;
  }
  /// Every key must have been read.
  void CheckKeys() {
    // Must run after the kind's own method, since the reads made there fill used_. A misspelt
    // "agnle" on a box is never asked for, so it is reported here instead of being silently
    // ignored.
    for (const auto& [key, value] : json_.items())
      if (!used_.count(key) && error_.empty()) error_ = where_ + ": unknown key \"" + key + "\"";
  }

 private:
  // A reference, so the JSON must outlive the Part; in Build both refer to the source being read.
  const Json& json_;
  std::string where_;
  std::string error_;
  std::set<std::string, std::less<>> used_;
};

Json Vec(float x, float y, float z) {
  return Json::array({x, y, z});
}

/// An object named `name` at `position`.
Json Placed(const std::string& name, Json position) {
  return Json{{"name", name}, {"transform", Json{{"position", std::move(position)}}}};
}

Json Trigger(Json size) {
  return Json{{"type", "BoxShape"}, {"isTrigger", true}, {"size", std::move(size)}};
}

Json Renderer(Json material) {
  return Json{{"type", "MeshRenderer"}, {"material", std::move(material)}};
}

/// A looping sweep of `offset` and back over `period` seconds, eased like a
/// pendulum (keys along half a cosine), for an object's AnimationController.
Json Sweep(float dx, float dy, float period) {
  // Makes thirteen keys, from t = 0 to t = 1. With period 4 and dx 2 the x offset is 0 at 0 s, 1
  // at 1 s, 2 at 2 s and 0 again at 4 s; the equal first and last keys let the loop run on without
  // a jump.
  constexpr int kKeys = 12;
  Json keys = Json::array();
  for (int i = 0; i <= kKeys; ++i) {
    const float t = static_cast<float>(i) / kKeys;
    const float s = 0.5f * (1.0f - std::cos(2.0f * std::numbers::pi_v<float> * t));
    keys.push_back({period * t, dx * s, dy * s, 0.0f});
  }
  return {{"type", "AnimationController"},
          {"defaultState", "Sweep"},
          {"states", {{{"name", "Sweep"}, {"loop", true}, {"tracks", {{{"property", "position"}, {"keys", keys}}}}}}}};
}

// Holds the state of one build: the names used, the counts and the objects made. Nothing resets
// it, so each source needs a Builder of its own.
class Builder {
 public:
  explicit Builder(std::string sourceName) : source_(std::move(sourceName)) {}

  engine::Result<Json> Build(const Json& source);

 private:
  using Kind = void (Builder::*)(Part&, const std::string& name);
  static const std::map<std::string, Kind, std::less<>>& Kinds();

  std::string NameOf(Part& part, const std::string& kind) {
    // Named parts are counted too: if the first box is called "Floor", the second, unnamed,
    // becomes "Box2".
    const int n = ++counts_[kind];
    std::string name = part.Text("name", kind + std::to_string(n));
    // References such as "#CamPose" find an object by its name, so two parts may not share one.
    // Build enters CamPose in names_ beforehand, so a part with that name is refused as well.
    if (!names_.insert(name).second) part.Fail("name", "\"" + name + "\" is used twice");
    return name;
  }

  void Box(Part& part, const std::string& name) {
    const std::vector<float> b = part.Numbers("box", 4);
    if (part.Failed()) return;
    Solid(part, name, b[0], b[1], b[2], b[3], part.Number("angle", 0.0f));
  }
  void Wall(Part& part, const std::string& name) {
    const std::vector<float> w = part.Numbers("wall", 4);
    if (part.Failed()) return;
    const float thick = part.Number("thick", kWallThickness);
    const float dx = w[2] - w[0], dy = w[3] - w[1];
    // Each end reaches half a thickness past its point, so walls meeting at
    // a point close the corner.
    const float length = std::hypot(dx, dy) + thick;
    // From (0, 0) to (3, 4) with the default thickness: length 5 + 0.25 = 5.25, angle about 53.13
    // degrees, centre (1.5, 2).
    const float angle = std::atan2(dy, dx) * 180.0f / std::numbers::pi_v<float>;
    Solid(part, name, (w[0] + w[2]) * 0.5f, (w[1] + w[3]) * 0.5f, length, thick, angle);
  }
  void Solid(Part& part, const std::string& name, float x, float y, float w, float h, float angle) {
    if (!(w > 0.0f && h > 0.0f)) return part.Fail("box", "expected a size above 0");
    Json object = {{"name", name},
                   {"template", "templates/wall.json"},
                   {"transform", {{"position", Vec(x, y, 0)}, {"rotation", Vec(0, 0, angle)}, {"scale", Vec(w, h, kDepth)}}}};
    const std::string tone = part.Text("tone", "wall");
    if (tone == "lid")
      object["overrides"] = {{"MeshRenderer", {{"material", {{"shader", "toon"}, {"_Color", kLidColour}}}}}};
    else if (tone != "wall")
      part.Fail("tone", "expected \"wall\" or \"lid\", got \"" + tone + "\"");
    children_.push_back(std::move(object));
  }

  void Water(Part& part, const std::string& name) {
    // The numbers are centre x, width and depth. The surface itself lies at y = 0, which is why
    // `top` must be above 0 and `bottom` below it.
    const std::vector<float> w = part.Numbers("water", 3);
    if (part.Failed()) return;
    const float x = w[0], width = w[1], depth = w[2];
    if (!(width > 0.0f && depth > 0.0f)) return part.Fail("water", "expected a width and a depth above 0");
    if (water_) return part.Fail("water", "a level has one water surface");
    water_ = true;
    const std::vector<float> waves = part.Has("waves") ? part.Numbers("waves", 2) : std::vector<float>{0.12f, 0.12f};
    const float top = part.Number("top", kBasinTop);
    // For water [0, 6, 3] with no other keys, top 2.2 and bottom -3 give a volume 5.2 high,
    // centred at y = -0.4.
    const float bottom = part.Number("bottom", -depth);
    if (part.Failed()) return;
    if (!(top > 0.0f)) return part.Fail("top", "expected a height above the surface (0)");
    if (!(bottom < 0.0f)) return part.Fail("bottom", "expected a height below the surface (0)");
    // The volume reaches up to the basin's lid, so that a ball thrown above
    // the surface falls back instead of rising to the lid, and down to the
    // basin's lowest point, so that no ball in the basin counts as in the air.
    Json volume = Placed(name, Vec(x, (top + bottom) * 0.5f, 0));
    volume["layer"] = ball_layers::kWater;
    volume["components"] = Json::array({Trigger(Vec(width, top - bottom, 2))});
    children_.push_back(std::move(volume));

    Json body = Placed(name + "Body", Vec(x, -depth * 0.5f, 0.3f));
    body["transform"]["scale"] = Vec(width, depth, 0.2f);
    body["components"] = Json::array({Json{{"type", "MeshHolder"}, {"mesh", "builtin:box"}},
                                      Renderer(Json{{"shader", "water"}, {"_Color", "#4CC9F099"}})});
    children_.push_back(std::move(body));

    // The fixed name is what the filter reference below looks up; since a level has one water
    // part, this method makes it only once.
    Json surface = Placed("Surface", Vec(x, 0, -0.05f));
    surface["transform"]["rotation"] = Vec(-90, 0, 0);
    surface["transform"]["scale"] = Vec(width, 1, 1);
    surface["components"] = Json::array({Json{{"type", "MeshHolder"}, {"mesh", "builtin:strip"}},
                                         Renderer(Json{{"shader", "water"}, {"_Color", "#9BE7FF"}}),
                                         Json{{"type", "WaveManager"},
                                              {"filter", "#Surface/MeshHolder"},
                                              {"amplitude", waves[0]},
                                              {"wavelenght", waves[1]},
                                              {"offset2", 0}}});
    children_.push_back(std::move(surface));
  }

  void Balls(Part& part, const std::string& name) {
    const std::vector<float> b = part.Numbers("balls", 3);
    if (part.Failed()) return;
    const int count = part.Count(b[2], "balls", 1);
    const float y = part.Number("y", kBallY);
    for (int i = 0; i < count && !part.Failed(); ++i) {
      // Both ends are included: 5 balls from -1 to 1 stand at x = -1, -0.5, 0, 0.5 and 1. A single
      // ball takes the middle, which also avoids dividing by zero.
      const float t = count == 1 ? 0.5f : static_cast<float>(i) / static_cast<float>(count - 1);
      children_.push_back({{"name", name + "_" + std::to_string(i + 1)},
                           {"template", "templates/ball.json"},
                           {"transform", {{"position", Vec(b[0] + (b[1] - b[0]) * t, y, 0)}}}});
    }
  }

  // Shared by the parts that are a template placed at a point. `numbers` is the full length of the
  // array under `key`, of which only the first two, the position, are used here; callers that need
  // the rest read them first, and reading a key twice does no harm.
  void Gate(Part& part, const std::string& name, const char* key, const char* file, Json overrides,
            std::size_t numbers) {
    const std::vector<float> at = part.Numbers(key, numbers);
    if (part.Failed()) return;
    Json object = {{"name", name}, {"template", file}, {"transform", {{"position", Vec(at[0], at[1], 0)}}}};
    if (!overrides.is_null()) object["overrides"] = std::move(overrides);
    // Either key asks for the sweep, and then both are needed: a path without a period fails on
    // the default of 0, a period without a path on the missing numbers.
    if (part.Has("path") || part.Has("period")) {
      const std::vector<float> path = part.Numbers("path", 2);
      const float period = part.Number("period", 0.0f);
      if (!(period > 0.0f)) part.Fail("period", "expected the seconds of one sweep and back, above 0");
      if (part.Failed()) return;
      object["components"] = Json::array({Sweep(path[0], path[1], period)});
    }
    children_.push_back(std::move(object));
  }
  void Plus(Part& part, const std::string& name) {
    const std::vector<float> g = part.Numbers("plus", 3);
    if (part.Failed()) return;
    const int n = part.Count(g[2], "plus", 1);
    Gate(part, name, "plus", "templates/gates/increaser.json", {{"Increaser", {{"defaultScore", n}}}}, 3);
  }
  void Minus(Part& part, const std::string& name) {
    const std::vector<float> g = part.Numbers("minus", 3);
    if (part.Failed()) return;
    const int n = part.Count(g[2], "minus", 1);
    // The source gives a positive number and the gate stores it negated: minus [0, 3, 5] sets
    // defaultScore to -5.
    Gate(part, name, "minus", "templates/gates/decreaser.json", {{"Decreaser", {{"defaultScore", -n}}}}, 3);
  }
  void Times(Part& part, const std::string& name) {
    const std::vector<float> g = part.Numbers("times", 4);
    if (part.Failed()) return;
    // The third number is the factor and the fourth the score: times [0, 3, 2, 10] sets multiplyer
    // to 2 and defaultScore to 10. A factor below 2 is refused.
    const int factor = part.Count(g[2], "times", 2);
    const int n = part.Count(g[3], "times", 1);
    Gate(part, name, "times", "templates/gates/multiplyer.json",
         {{"Multiplyer", {{"defaultScore", n}, {"multiplyer", factor}}}}, 4);
  }
  void Membrane(Part& part, const std::string& name) {
    Gate(part, name, "membrane", "templates/gates/elastic_gate.json", nullptr, 2);
    // Build asks for one target per membrane plus the pipe's. The membranes' order in the source
    // is their order among the children, which baking turns into stage order, so targets and
    // membranes pair up by position.
    ++membranes_;
  }
  void Pipe(Part& part, const std::string& name) {
    if (pipes_++ > 0) return part.Fail("pipe", "a level has one final pipe");
    Gate(part, name, "pipe", "templates/gates/final_pipe.json", nullptr, 2);
  }
  void Rotator(Part& part, const std::string& name) {
    Gate(part, name, "rotator", "templates/gates/rotator.json",
         {{"Rotator", {{"rotateSpeed", part.Number("speed", 60.0f)}}}}, 2);
  }

  // A zone with chevrons that scroll the way it pushes.
  void Zone(Part& part, const std::string& name, const char* key, int layer, Json component, float angle,
            const char* colour) {
    const std::vector<float> z = part.Numbers(key, 4);
    if (part.Failed()) return;
    if (!(z[2] > 0.0f && z[3] > 0.0f)) return part.Fail(key, "expected a size above 0");
    // Picks the side the chevrons run along: the zone's height when the push is more than 30
    // degrees off the horizontal, otherwise its width. A zone 2 wide and 6 high that pushes
    // straight up gives along 6 and side 2, so the strip, turned by 90 degrees, covers the zone
    // exactly.
    const bool across = std::abs(std::sin(angle * std::numbers::pi_v<float> / 180.0f)) > 0.5f;
    const float along = across ? z[3] : z[2], side = across ? z[2] : z[3];
    Json zone = Placed(name, Vec(z[0], z[1], 0));
    zone["layer"] = layer;
    zone["components"] = Json::array({Trigger(Vec(z[2], z[3], 2))});
    // Plain flows pass null and differ from each other by layer alone; a mega flow also brings the
    // component that holds its force.
    if (!component.is_null()) zone["components"].push_back(std::move(component));

    // This name must match the "#" reference to the strip's renderer further down.
    const std::string strip = name + "Strip";
    Json chevrons = Placed(strip, Vec(0, 0, 0.55f));
    chevrons["transform"]["rotation"] = Vec(0, 0, angle);
    chevrons["transform"]["scale"] = Vec(along, side, 1);
    Json material = {{"shader", "scroll"}, {"_Color", colour}, {"_MainTex", Json{{"texture", "builtin:chevrons"}}}};
    // The scales come to at least 1 each way: along 6 gives 6 / 1.5 = 4, side 2 rounds 1.33 to 1,
    // and side 0.5 rounds to 0 and is raised to 1.
    chevrons["components"] = Json::array({Json{{"type", "MeshHolder"}, {"mesh", "builtin:quad"}}, Renderer(material),
                                          Json{{"type", "Flow"},
                                               {"mr", "#" + strip + "/MeshRenderer"},
                                               {"ScaleX", std::max(1.0f, std::round(along / kChevronPitch))},
                                               {"ScaleY", std::max(1.0f, std::round(side / kChevronPitch))},
                                               {"offsetSpeed", kChevronSpeed}}});
    zone["children"] = Json::array({std::move(chevrons)});
    children_.push_back(std::move(zone));
  }
  void Flow(Part& part, const std::string& name) {
    const std::string push = part.Text("push", "");
    if (push != "right" && push != "left")
      return part.Fail("push", "expected \"right\" or \"left\", got \"" + push + "\"");
    const bool right = push == "right";
    // Pushing left turns the strip by 180 degrees, so one scroll speed serves both directions.
    Zone(part, name, "flow", right ? ball_layers::kForwardFlow : ball_layers::kReverseFlow, nullptr, right ? 0.0f : 180.0f,
         "#FFFFFF66");
  }
  void MegaFlow(Part& part, const std::string& name) {
    const std::vector<float> f = part.Numbers("force", 2);
    if (part.Failed()) return;
    if (f[0] == 0.0f && f[1] == 0.0f) return part.Fail("force", "expected a push, not (0, 0)");
    const float angle = std::atan2(f[1], f[0]) * 180.0f / std::numbers::pi_v<float>;
    Zone(part, name, "megaflow", ball_layers::kMegaFlow, {{"type", "MegaFlow"}, {"flowForce", Vec(f[0], f[1], 0)}},
         angle, "#FFE8A0AA");
  }
  void Mover(Part& part, const std::string& name) {
    // Unlike in Gate, the path and the period are required here. All three values are read before
    // the check, and the first fault is the one reported.
    const std::vector<float> m = part.Numbers("mover", 4);
    const std::vector<float> path = part.Numbers("path", 2);
    const float period = part.Number("period", 0.0f);
    if (part.Failed()) return;
    if (!(period > 0.0f)) return part.Fail("period", "expected the seconds of one sweep and back, above 0");
    children_.push_back({{"name", name},
                         {"template", "templates/gates/moving_object.json"},
                         {"transform", {{"position", Vec(m[0], m[1], 0)}, {"scale", Vec(m[2], m[3], 0.9f)}}},
                         {"overrides", {{"PhysicsBody", {{"isKinematic", true}}}}},
                         {"components", Json::array({Sweep(path[0], path[1], period)})}});
  }

  std::string source_;
  Json children_ = Json::array();
  std::map<std::string, int> counts_;
  std::set<std::string> names_;
  int membranes_ = 0;
  int pipes_ = 0;
  bool water_ = false;
};

const std::map<std::string, Builder::Kind, std::less<>>& Builder::Kinds() {
  // Each key does double duty: it picks the method and is also the field that method reads its
  // numbers from. Build's error message lists the kinds by hand, so a new entry has to be added
  // there too.
  static const std::map<std::string, Kind, std::less<>> kinds = {
      {"box", &Builder::Box},           {"wall", &Builder::Wall},     {"water", &Builder::Water},
      {"balls", &Builder::Balls},       {"plus", &Builder::Plus},     {"minus", &Builder::Minus},
      {"times", &Builder::Times},       {"membrane", &Builder::Membrane}, {"pipe", &Builder::Pipe},
      {"flow", &Builder::Flow},         {"megaflow", &Builder::MegaFlow}, {"rotator", &Builder::Rotator},
      {"mover", &Builder::Mover}};
  return kinds;
}

// Upper camel case for default names: "megaflow" -> "Megaflow".
std::string Title(std::string kind) {
  if (!kind.empty()) kind[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(kind[0])));
  return kind;
}

engine::Result<Json> Builder::Build(const Json& source) {
  if (!source.is_object()) return engine::Error{source_ + ": expected a level source object"};
  Part level(source, source_);
  const std::string name = level.Text("name", "");
  const std::string about = level.Text("about", "");
  const std::string hint = level.Text("hint", "");
  const float camera = level.Number("camera", -3.0f);
  // Tested before the checks for empty text, so that a name of the wrong type is reported as such
  // and not as missing.
  if (level.Failed()) return engine::Error{level.ErrorText()};
  if (name.empty()) return engine::Error{source_ + ": \"name\": missing (the level object's name)"};
  if (about.empty()) return engine::Error{source_ + ": \"about\": missing (what the level teaches, for designers)"};

  const auto parts = source.find("parts");
  if (parts == source.end() || !parts->is_array())
    return engine::Error{source_ + ": \"parts\": expected a list of parts"};
  // The Level component refers to this object by name, so the name is reserved before any part is
  // read. Without a "camera" value it stands at (0, -3, -24).
  children_.push_back({{"name", "CamPose"}, {"transform", {{"position", Vec(0, camera, -24)}}}});
  names_.insert("CamPose");
  for (std::size_t i = 0; i < parts->size(); ++i) {
    const Json& json = (*parts)[i];
    const std::string where = source_ + ": parts[" + std::to_string(i) + "]";
    const Kind* kind = nullptr;
    std::string kindName;
    if (json.is_object())
      for (const auto& [key, value] : json.items())
        if (auto it = Kinds().find(key); it != Kinds().end()) {
          if (kind != nullptr) return engine::Error{where + ": two kinds in one part (\"" + kindName + "\", \"" + key + "\")"};
          kind = &it->second;
          kindName = key;
        }
    if (kind == nullptr)
      return engine::Error{where + ": expected an object naming its kind (box, wall, water, balls, plus, minus, "
                                   "times, membrane, pipe, flow, megaflow, rotator or mover)"};
    Part part(json, where + " (" + kindName + ")");
    const std::string partName = NameOf(part, Title(kindName));
    (this->*(*kind))(part, partName);
    part.CheckKeys();
    if (part.Failed()) return engine::Error{part.ErrorText()};
  }

  // Read only now, because the number of targets needed is known once the parts loop has counted
  // the membranes.
  const auto targets = source.find("targets");
  Json stageScores = Json::array();
  if (targets != source.end() && targets->is_array())
    for (const Json& t : *targets)
      if (t.is_number_integer() && t.get<std::int64_t>() > 0 && t.get<std::int64_t>() <= kMostTarget)
        stageScores.push_back(t.get<int>());
  // Bad entries were left out above, so a shorter list gives them away: [10, 0, 50] keeps two of
  // its three and fails. With two membranes a good list has three entries.
  if (targets == source.end() || !targets->is_array() || stageScores.size() != targets->size() ||
      stageScores.size() != static_cast<std::size_t>(membranes_ + 1))
    return engine::Error{source_ + ": \"targets\": expected " + std::to_string(membranes_ + 1) +
                         " whole numbers from 1 to " + std::to_string(kMostTarget) +
                         " (each elastic gate's target in order, then the pipe's), got " +
                         (targets == source.end() ? std::string("nothing") : targets->dump())};
  if (pipes_ == 0) return engine::Error{source_ + ": \"parts\": the level has no pipe"};
  if (!water_) return engine::Error{source_ + ": \"parts\": the level has no water (its balls start afloat)"};
  // The level's own Part does not run CheckKeys, as "targets" and "parts" are read straight from
  // the source; a new top-level key has to be added to this list.
  for (const auto& [key, value] : source.items())
    if (key != "name" && key != "about" && key != "hint" && key != "camera" && key != "targets" && key != "parts")
      return engine::Error{source_ + ": unknown key \"" + key + "\""};

  // The part lists are not written here; baking fills them from the children.
  Json component = {{"type", "Level"},    {"about", about},          {"camPose", "#CamPose"},
                    {"stageScores", stageScores}, {"starsPoints", Json::array()}};
  if (!hint.empty()) component["hint"] = hint;
  return Json{{"name", name}, {"components", {component}}, {"children", children_}};
}

}  // namespace

engine::Result<Json> BuildLevelTemplate(const Json& source, std::string_view sourceName) {
  return Builder(std::string(sourceName)).Build(source);
}

fs::path LevelFileOf(const fs::path& source) {
  // Only the file name is kept: "drafts/level07.json" becomes "levels/level07.json".
  return fs::path("levels") / source.filename();
}

engine::Status BuildLevelFile(const fs::path& source, const fs::path& target, const fs::path& assetRoot,
                              engine::Log& log) {
  const fs::path from = source.is_absolute() ? source : assetRoot / source;
  const fs::path to = target.is_absolute() ? target : assetRoot / target;
  auto parsed = engine::ReadJsonFile(from, from.string());
  if (!parsed) return parsed.error();
  auto level = BuildLevelTemplate(*parsed, from.string());
  if (!level) return level.error();
  // Faults in the source have returned by now, so a broken source leaves an existing target file
  // untouched.
  if (engine::Status written = engine::WriteFileAtomically(to, level->dump(2) + '\n'); !written) return written;
  // Baking works on the file just written, so it comes last; if it fails, the newly built file has
  // already replaced the old one.
  return BakeLevel(to, assetRoot, log);
}
