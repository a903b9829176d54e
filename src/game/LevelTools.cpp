/*
 * Writes a level's part lists back into its file and checks the levels a game scene names. Baking
 * loads the template, lets Level collect its parts, and copies the resulting lists into the raw
 * JSON before saving and reloading it. Checking first reads the scene for the level files, the
 * mapped trigger layers and the camera's view, then passes each file through one LevelChecker. The
 * checker looks at both the raw JSON and the loaded objects, logs each fault and goes on, so a
 * single run reports as much as it can. The fault count it gathers over all files is the result of
 * the check.
 */
#include "game/LevelTools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <charconv>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

#include "balls/Floater.h"
#include "balls/Flow.h"
#include "balls/MegaFlow.h"
#include "balls/WaveManager.h"
#include "engine/core/DataFolder.h"
#include "engine/core/JsonText.h"
#include "engine/core/Log.h"
#include "engine/physics/CollisionShape.h"
#include "engine/scene/Registry.h"
#include "engine/render/SceneView.h"
#include "engine/scene/Template.h"
#include "game/GameComponents.h"
#include "game/Course.h"
#include "game/Level.h"
#include "game/Reach.h"
#include "gates/ElasticGate.h"
#include "gates/FinalPipe.h"
#include "gates/KillObstacle.h"
#include "gates/MovingObject.h"
#include "gates/ScoreGate.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

engine::Result<Json> ReadJson(const fs::path& file) { return engine::ReadJsonFile(file, file.string()); }

/// The part lists that EditorInit fills (and bake writes).
constexpr const char* kBakedFields[] = {
    "balls",      "megaFlows",  "KillObstacles", "finalPipe",   "elasticGates",
    "decreasers", "increasers", "movingObjects", "multiplyers", "waveManager"};
/// The lists every level file must carry (movingObjects may be absent).
constexpr const char* kRequiredLists[] = {"balls",       "megaFlows",   "KillObstacles",
                                          "stageScores", "starsPoints", "elasticGates",
                                          "decreasers",  "increasers",  "multiplyers"};

// The string under `key`, or `fallback` when it is absent or no string (the loader
// reports the wrong type; the tools must not throw on it first).
std::string StringAt(const Json& object, const char* key, const std::string& fallback) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// The number under `key`, or `fallback` when it is absent or no number.
float NumberAt(const Json& object, const char* key, float fallback) {
  auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<float>() : fallback;
}

// Looks only at the object's own components, not at its children, and the first match wins. The
// pointer leads into `object` itself, so writing through it changes the document that is later
// dumped.
Json* FindComponent(Json& object, std::string_view type) {
  auto components = object.find("components");
  if (components == object.end() || !components->is_array()) return nullptr;
  for (Json& c : *components)
    if (c.is_object() && StringAt(c, "type", "") == type) return &c;
  return nullptr;
}

// Visits a parent before its children. `fn` is handed down as an lvalue, so one callable with its
// captured state serves the whole tree.
template <class Fn>
void ForEachObject(const engine::SceneObject& object, Fn&& fn) {
  fn(object);
  for (const auto& child : object.Children()) ForEachObject(*child, fn);
}

// Only the object's own shapes count; a trigger on a child does not make the parent a volume.
bool HasTriggerVolume(const engine::SceneObject& object) {
  for (const auto& c : object.Components())
    if (auto* shape = dynamic_cast<const engine::CollisionShape*>(c.get());
        shape && shape->isTrigger)
      return true;
  return false;
}

// The casts also accept derived classes, so a gate derived from ScoreGate is a part without being
// listed here. Collision shapes are left out on purpose of the one-per-kind rule: an object may
// carry several.
bool IsLevelPart(const engine::Component& c) {
  return dynamic_cast<const Floater*>(&c) || dynamic_cast<const MegaFlow*>(&c) ||
         dynamic_cast<const WaveManager*>(&c) || dynamic_cast<const ScoreGate*>(&c) ||
         dynamic_cast<const ElasticGate*>(&c) || dynamic_cast<const FinalPipe*>(&c) ||
         dynamic_cast<const KillObstacle*>(&c) || dynamic_cast<const MovingObject*>(&c);
}

constexpr bool IsGateLayer(int layer) {
  return ball_layers::IsGate(layer);
}

}  // namespace

// Edits the raw JSON instead of writing the loaded level out whole, so whatever lies outside the
// baked lists keeps the values it has in the file. On an error before the save the file is
// untouched.
engine::Status BakeLevel(const fs::path& file, const fs::path& assetRoot, engine::Log& log) {
  engine::ComponentRegistry registry;
  RegisterGameSceneComponents(registry);
  engine::TemplateLibrary library(registry, assetRoot);
  const fs::path path = library.Resolve(file);
  auto raw = ReadJson(path);
  if (!raw) return raw.error();
  auto loaded = library.Load(path);
  if (!loaded) return loaded.error();
  const engine::SceneObject& root = (*loaded)->Root();
  Level* level = root.GetComponent<Level>();
  // Points into `raw`, so the assignments below land in the text that is saved. The file must have
  // the component in its JSON as well as in the loaded root.
  Json* stored = raw->is_object() ? FindComponent(*raw, "Level") : nullptr;
  if (level == nullptr || stored == nullptr)
    return engine::Error{path.string() + ": no Level component at the root"};

  // EditorInit has to run before Fields, since Fields writes out the lists as they stand at that
  // moment.
  level->EditorInit();
  engine::WriteContext ctx{&registry};
  Json written = Json::object();
  engine::FieldWriter writer(written, ctx);
  // All of Level's fields go into a scratch object, and only the baked ones are copied from it.
  // Hand-written fields such as the hint or the targets therefore stay as the file has them.
  level->Fields(writer);
  for (const char* name : kBakedFields) (*stored)[name] = written[name];
  // Targets and star points are the designer's: existing values are kept, and only a missing list
  // is added, empty, because a level file must carry both.
  for (const char* name : {"stageScores", "starsPoints"})
    if (!stored->contains(name)) (*stored)[name] = Json::array();

  if (engine::Status saved = engine::WriteFileAtomically(path, raw->dump(2) + '\n'); !saved) return saved;
  // The lists refer to parts by name: a name used twice makes the baked file
  // ambiguous, which the loader says.
  engine::TemplateLibrary fresh(registry, assetRoot);
  // The file has already been replaced when this runs, so an error from here means that the new
  // content is on disk and needs unique names before it loads.
  if (auto reloaded = fresh.Load(path); !reloaded)
    return engine::Error{path.string() +
                         ": baked, but the result does not load (give the parts unique names): " +
                         reloaded.error().message};
  log.Info(path.string() + ": baked " + std::to_string(level->balls.size()) + " balls, " +
           std::to_string(level->elasticGates.size()) + " elastic gates, " +
           std::to_string(level->increasers.size() + level->decreasers.size() +
                          level->multiplyers.size()) +
           " score gates");
  return {};
}

namespace {

/// What the player's screen shows of a level, in world metres at the course's
/// plane (z = 0), on a 9:16 portrait screen: the game scene's camera decides.
struct ScreenFrame {
  // These defaults stand in when the scene gives no usable camera. They agree with a 35 degree
  // view from 24 metres: 24 * tan(17.5°) is about 7.57, and 9/16 of that about 4.26.
  float halfWidth = 4.26f;   // the camera keeps this width on taller screens too
  float halfHeight = 7.57f;
  float clearHalfWidth = 3.45f;  // inside the gravity gauge at the right edge
  float hud = 1.82f;             // the level bar's band at the top (230 of 1920 canvas units)
  // Negative puts the camera under the point it follows; -2 means two metres lower.
  float follow = -2.0f;          // the camera's height over the point it follows (CameraController.offset)
};

// Checks any number of level files one after another against one frame and one set of mapped
// layers. A fault is logged and counted without stopping the rest; only a file that cannot be
// read, loaded or found to hold a Level ends its own check early.
class LevelChecker {
 public:
  LevelChecker(engine::TemplateLibrary& library, const std::set<int>& mapped, const ScreenFrame& frame,
               engine::Log& log)
      : library_(library), mapped_(mapped), frame_(frame), log_(log) {}

  // Works in two passes. The raw JSON comes first because it can tell a list that is absent from
  // one that is empty, and because those faults then show even when the template fails to load.
  // The loaded tree serves the remaining checks.
  void Check(const std::string& file) {
    file_ = file;
    const fs::path path = library_.Resolve(file);
    auto raw = ReadJson(path);
    if (!raw) return Fault(raw.error().message);
    Json* stored = raw->is_object() ? FindComponent(*raw, "Level") : nullptr;
    if (stored == nullptr) return Fault(file + ": no Level component at the root");
    const std::string rootName = StringAt(*raw, "name", "Object");
    for (const char* list : kRequiredLists)
      if (!stored->contains(list))
        FaultAt(rootName, std::string("Level lacks the list \"") + list + "\"");

    auto loaded = library_.Load(path);
    if (!loaded) return Fault(loaded.error().message);
    const engine::SceneObject& root = (*loaded)->Root();
    const Level* level = root.GetComponent<Level>();
    if (level == nullptr) return Fault(file + ": no Level component at the root");

    CheckLevel(*level, root);
    ForEachObject(root, [&](const engine::SceneObject& object) {
      CheckObject(object);
      CheckFraming(object);
      CheckChevrons(object);
    });
    CheckLabelsBelowTheBar(*level);
    CheckSpawnRows(*level, root);
    CheckHint(*level, root);
    Describe(*level, root);
  }

  // The total over all files checked so far, not just the last one.
  [[nodiscard]] int Faults() const { return faults_; }

 private:
  void Fault(const std::string& line) {
    log_.Error(line);
    ++faults_;
  }
  void FaultAt(const std::string& object, const std::string& what) {
    Fault(file_ + ": object \"" + object + "\": " + what);
  }

  // Reports empty entries by index. The later checks test each entry for null themselves, so one
  // empty slot does not stop them.
  template <class T>
  void CheckList(const engine::SceneObject& root, const char* name, const std::vector<T*>& list) {
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i] == nullptr)
        FaultAt(root.Name(), std::string("Level.") + name + "[" + std::to_string(i) + "] is empty");
  }

  void CheckLevel(const Level& level, const engine::SceneObject& root) {
    CheckList(root, "balls", level.balls);
    CheckList(root, "megaFlows", level.megaFlows);
    CheckList(root, "KillObstacles", level.KillObstacles);
    CheckList(root, "elasticGates", level.elasticGates);
    CheckList(root, "decreasers", level.decreasers);
    CheckList(root, "increasers", level.increasers);
    CheckList(root, "movingObjects", level.movingObjects);
    CheckList(root, "multiplyers", level.multiplyers);
    if (level.stageScores.empty())
      FaultAt(root.Name(), "stageScores is empty (it needs the final pipe's target at least)");
    else if (level.stageScores.size() < level.elasticGates.size())
      FaultAt(root.Name(), "stageScores has " + std::to_string(level.stageScores.size()) +
                               " entries for " + std::to_string(level.elasticGates.size()) +
                               " elastic gates");
    if (level.balls.empty()) FaultAt(root.Name(), "the level has no starting balls");
    if (level.finalPipe == nullptr) FaultAt(root.Name(), "the level has no final pipe");
    for (const ElasticGate* gate : level.elasticGates)
      if (gate && gate->cameraLimiter == nullptr)
        FaultAt(gate->Object().Name(), "elastic gate without cameraLimiter");
    if (level.finalPipe && level.finalPipe->cameraLimiter == nullptr)
      FaultAt(level.finalPipe->Object().Name(), "final pipe without cameraLimiter");
    for (const Multiplyer* gate : level.multiplyers)
      if (gate && gate->spawnPoint == nullptr)
        FaultAt(gate->Object().Name(), "multiply gate without spawnPoint");
    // Water is optional: a level without a waveManager is no fault.
    if (level.waveManager) CheckWater(*level.waveManager);
  }

  void CheckWater(const WaveManager& wave) {
    if (wave.wavelenght == 0.0f) FaultAt(wave.Object().Name(), "WaveManager.wavelenght is 0");
    if (wave.filter != nullptr) {
      const engine::Mesh* mesh = wave.filter->GetMesh();
      // A filter without a mesh counts as zero vertices and is reported like a mesh that is too
      // small, while a WaveManager with no filter at all skips this test.
      const std::size_t count = mesh ? mesh->VertexCount() : 0;
      if (count < 11)
        FaultAt(wave.Object().Name(), "the water's surface mesh has " + std::to_string(count) +
                                          " vertices; the animated strip needs 11");
    }
  }

  void CheckObject(const engine::SceneObject& object) {
    // The level's maps take each part's transform once, so no object may
    // carry two parts of one kind (compound shapes and the like are fine).
    std::map<std::type_index, int> kinds;
    // The reference makes typeid yield the concrete class, so kinds are told apart by exact type.
    // Comparing with 2 reports a kind once, even if the object carries three of it.
    for (const auto& c : object.Components()) {
      const engine::Component& component = *c;
      if (!IsLevelPart(component)) continue;
      if (++kinds[typeid(component)] == 2)
        FaultAt(object.Name(),
                "two " + std::string(component.TypeName()) + " components on one object");
    }
    // From here the object's role, its trigger volume and its layer must agree: a gate or zone
    // needs the volume on its own object, since a child's trigger does not count.
    const bool gate = object.GetComponent<ElasticGate>() || object.GetComponent<ScoreGate>();
    const bool zone = object.GetComponent<MegaFlow>() != nullptr;
    const bool volume = HasTriggerVolume(object);
    if ((gate || zone) && !volume)
      FaultAt(object.Name(), std::string(gate ? "gate" : "mega-flow zone") +
                                 " without a trigger volume on its own object");
    if (gate && !IsGateLayer(object.Layer()))
      FaultAt(object.Name(), "gate volume on layer " + std::to_string(object.Layer()) +
                                 ", which is no gate layer (13, 14, 17, 18, 19)");
    if (zone && object.Layer() != ball_layers::kMegaFlow)
      FaultAt(object.Name(),
              "mega-flow zone on layer " + std::to_string(object.Layer()) + ", not 12");
    // Applies to any trigger volume on a gate layer, also one whose object has no gate component,
    // because it is the layer that must be mapped.
    if (volume && IsGateLayer(object.Layer()) && !mapped_.count(object.Layer()))
      FaultAt(object.Name(), "trigger volume on gate layer " + std::to_string(object.Layer()) +
                                 ", which triggerTypesByLayer does not map");
  }

  // What the level teaches, and how many balls its gates can bring at most
  // against its targets (geometry left aside: an upper bound).
  void Describe(const Level& level, const engine::SceneObject& root) {
    if (level.about.empty()) FaultAt(root.Name(), "Level.about is empty (what the level teaches)");
    const int balls = static_cast<int>(level.balls.size());
    // One bound serves all the stages. If it is 15 and the targets are 10 and 18, only the second
    // is reported, as stage 1, since stages count from 0.
    const int most = Reachable(balls, MaxGainAtStart(level.increasers, level.multiplyers));
    std::string targets;
    for (int t : level.stageScores) targets += (targets.empty() ? "" : ", ") + std::to_string(t);
    log_.Info(file_ + " (" + root.Name() + "): " + level.about);
    log_.Info(file_ + ": reach: at most " + std::to_string(most) + " balls (" + std::to_string(balls) +
              " to start) for the targets " + targets);
    for (std::size_t i = 0; i < level.stageScores.size(); ++i)
      if (level.stageScores[i] > most)
        FaultAt(root.Name(), "target " + std::to_string(level.stageScores[i]) + " of stage " + std::to_string(i) +
                                 " is out of reach: its balls and gates give at most " + std::to_string(most));
  }

  // Every solid and trigger inside the screen's width, every label clear of
  // the gauge at the right edge.
  void CheckFraming(const engine::SceneObject& object) {
    for (const auto& c : object.Components()) {
      if (const auto* shape = dynamic_cast<const engine::CollisionShape*>(c.get())) {
        // Only the width is tested, as the camera travels in y. With a half width of 4.26, a box
        // from -4.5 to 4.5 is reported and one from -4.2 to 4.2 passes. A shape with an empty box
        // has no extent to compare and is skipped.
        const CourseBox box = ShapeBox(*shape);
        if (!box.Empty() && (box.min.x < -frame_.halfWidth || box.max.x > frame_.halfWidth))
          FaultAt(object.Name(), "reaches past the 9:16 frame (x " + Metres(box.min.x) + " to " + Metres(box.max.x) +
                                     "; the screen shows " + Metres(-frame_.halfWidth) + " to " +
                                     Metres(frame_.halfWidth) + ")");
      }
      if (dynamic_cast<const engine::TextLabel*>(c.get()) != nullptr) {
        // The label's position is tested, not the width of its text. The limit is the same on both
        // sides, although the gauge is only on the right.
        const float x = object.GetTransform().Position().x;
        if (std::abs(x) > frame_.clearHalfWidth)
          FaultAt(object.Name(), "label at x " + Metres(x) + ", under the gravity gauge or off the screen (keep it within " +
                                     Metres(frame_.clearHalfWidth) + " of the middle)");
      }
    }
  }

  // A flow strip's chevrons point, and scroll, the way its zone pushes.
  void CheckChevrons(const engine::SceneObject& object) {
    const auto* flow = object.GetComponent<Flow>();
    if (flow == nullptr) return;
    glm::vec2 push(0.0f);
    // Climbs from the strip towards the root and stops at the first object that gives a direction,
    // so the nearest zone decides. A mega-flow whose force has no x or y part gives none, and the
    // climb goes on.
    for (const engine::SceneObject* at = &object; at != nullptr && push == glm::vec2(0.0f); at = at->Parent()) {
      if (at->Layer() == ball_layers::kForwardFlow) push = {1, 0};
      if (at->Layer() == ball_layers::kReverseFlow) push = {-1, 0};
      if (const auto* mega = at->GetComponent<MegaFlow>(); mega && at->Layer() == ball_layers::kMegaFlow)
        push = glm::length(glm::vec2(mega->flowForce)) > 0.0f ? glm::normalize(glm::vec2(mega->flowForce)) : push;
    }
    if (push == glm::vec2(0.0f)) return;  // a strip for show
    // The strip's own x axis seen in the course plane. If it points straight along z, it has no
    // direction there and nothing can be compared.
    const glm::vec2 u(object.GetTransform().Right());
    if (glm::length(u) == 0.0f) return;
    // A negative ScaleX mirrors the picture, so the arrows then point against the strip's axis.
    const glm::vec2 arrows = glm::normalize(u) * (flow->ScaleX < 0.0f ? -1.0f : 1.0f);
    // 0.5 is the cosine of 60 degrees: arrows further than that from the push are reported,
    // including ones at right angles to it. The scroll test below reuses the product. With arrows
    // and push both to the right it is 1; a negative offsetSpeed keeps it and passes, a positive
    // one turns it to -1 and is reported, and 0 means a still picture.
    if (glm::dot(arrows, push) < 0.5f) FaultAt(object.Name(), "the chevrons point against the way the flow pushes");
    // The texture offset grows with offsetSpeed, which moves the picture toward -u.
    if (flow->offsetSpeed != 0.0f && glm::dot(arrows, push) * (flow->offsetSpeed < 0.0f ? 1.0f : -1.0f) < 0.5f)
      FaultAt(object.Name(), "the chevrons scroll against the way the flow pushes (offsetSpeed " +
                                 Metres(flow->offsetSpeed) + ")");
  }

  // When the camera rests at a stage's limiter, that stage's count stays
  // below the level bar.
  void CheckLabelsBelowTheBar(const Level& level) {
    auto check = [&](const engine::SceneObject& gate, const engine::Transform* limiter, float step, float labelTop) {
      if (limiter == nullptr) return;
      // With the limiter at y 0, no step and a follow of -2, the camera rests at -2 and the bar's
      // lower edge lies at -2 + 7.57 - 1.82 = 3.75. A label at 3.5 with size 1 tops out at 4.0 and
      // is reported as 0.25 under the bar.
      const float camera = limiter->Position().y - step + frame_.follow;
      const float bar = camera + frame_.halfHeight - frame_.hud;
      if (labelTop > bar)
        FaultAt(gate.Name(), "its count reaches " + Metres(labelTop - bar) +
                                 " under the level bar when the camera rests at the stage's limiter");
    };
    // A gate's label is measured at maxTextPose, not where it stands in the file; half its size is
    // added to get from the middle to the top edge.
    for (const ElasticGate* gate : level.elasticGates)
      if (gate && gate->maxTextPose && gate->scoreText)
        check(gate->Object(), gate->cameraLimiter, gate->maxCameraStep,
              gate->maxTextPose->Position().y + gate->scoreText->size * 0.5f);
    // The pipe's label is measured where it stands.
    if (const FinalPipe* pipe = level.finalPipe; pipe && pipe->scoreText)
      check(pipe->Object(), pipe->cameraLimiter, pipe->maxCameraStep,
            pipe->scoreText->GetTransform().Position().y + pipe->scoreText->size * 0.5f);
  }

  // A multiply gate lays its new balls in a row to the right of the ball
  // that passed, one metre apart and a metre under the spawn point. The
  // passing ball's centre keeps a radius from the course's solids; from the
  // farthest right it can pass, the row's far end stays inside the frame and
  // out of the solids.
  void CheckSpawnRows(const Level& level, const engine::SceneObject& root) {
    // Only solid boxes count as obstacles here; triggers and other shapes are ignored.
    std::vector<FlatBox> solids;
    ForEachObject(root, [&](const engine::SceneObject& object) {
      for (const auto& c : object.Components())
        if (const auto* box = dynamic_cast<const engine::BoxShape*>(c.get()); box && !box->isTrigger)
          solids.push_back(Flatten(*box));
    });
    // Distance from a point to the nearest solid, negative inside one. Without solids it is
    // infinite, so both tests below pass.
    auto clearance = [&](glm::vec2 p) {
      float nearest = std::numeric_limits<float>::infinity();
      for (const FlatBox& b : solids) nearest = std::min(nearest, b.Distance(p));
      return nearest;
    };
    const float radius = BallRadius(level);
    for (const Multiplyer* gate : level.multiplyers) {
      // A factor below 2 adds no balls, so there is no row to check.
      if (gate == nullptr || gate->spawnPoint == nullptr || gate->multiplyer < 2) continue;
      CourseBox volume;
      for (const auto& c : gate->Object().Components())
        if (const auto* shape = dynamic_cast<const engine::CollisionShape*>(c.get())) volume.Add(ShapeBox(*shape));
      if (volume.Empty()) continue;
      // Starts at the right edge of the gate's volume and steps left by 5 cm until a ball fits
      // beside the solids. It ends at the left edge at the latest, so the loop finishes even where
      // no ball fits.
      float x = volume.max.x;
      while (x > volume.min.x && clearance({x, volume.Centre().y}) < radius) x -= 0.05f;
      // A factor n adds n - 1 balls, counted from the passing ball's own x, so the last is n - 2
      // metres further right. With x at 3.0, a factor of 3 ends at 4.0 and stays inside 4.26,
      // while a factor of 4 ends at 5.0 and is reported. The tests are on that ball's centre.
      const glm::vec2 end(x + static_cast<float>(gate->multiplyer - 2), gate->spawnPoint->Position().y - 1.0f);
      const bool blocked = clearance(end) < 0.0f;
      if (end.x > frame_.halfWidth || blocked)
        FaultAt(gate->Object().Name(), "its new balls reach x " + Metres(end.x) + " at y " + Metres(end.y) +
                                           (blocked ? ", inside a solid part" : ", past the frame") +
                                           " (a row of " + std::to_string(gate->multiplyer - 1) +
                                           " to the right of the ball that passed)");
    }
  }

  // The first ball with a sphere shape stands for all of them; 0.5 serves when there is none.
  static float BallRadius(const Level& level) {
    for (const Floater* ball : level.balls)
      if (const auto* sphere = ball ? ball->Object().GetComponent<engine::SphereShape>() : nullptr)
        return sphere->radius;
    return 0.5f;
  }

  // The start screen's line fits its panel and the glyphs of the game's font.
  void CheckHint(const Level& level, const engine::SceneObject& root) {
    // Characters, not bytes: UTF-8 continuation bytes do not count.
    const auto length = std::count_if(level.hint.begin(), level.hint.end(),
                                      [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; });
    // The limit is inclusive: "WAIT FOR THE CURRENT" has exactly 20 characters and passes, as does
    // an empty hint.
    if (static_cast<std::size_t>(length) > kHintLength)
      FaultAt(root.Name(), "Level.hint \"" + level.hint + "\" has " + std::to_string(length) +
                               " characters; the start screen holds " + std::to_string(kHintLength));
    // Bytes of a multi-byte character are caught whether char is signed or not: they are either
    // negative, so below the space, or above '~'.
    if (std::any_of(level.hint.begin(), level.hint.end(), [](char ch) { return ch < ' ' || ch > '~'; }))
      FaultAt(root.Name(), "Level.hint \"" + level.hint + "\" has a character the game's font lacks (printable ASCII only)");
  }

  static constexpr std::size_t kHintLength = 20;

  static std::string Metres(float v) {
    // snprintf cuts an overlong number to fit the buffer, so a huge coordinate is shortened in the
    // message rather than written past the end.
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(v));
    return text;
  }

  engine::TemplateLibrary& library_;
  // Held by reference, like the library and the log, so the set must outlive the checker.
  const std::set<int>& mapped_;
  ScreenFrame frame_;
  engine::Log& log_;
  // The level being checked, as the scene names it; FaultAt puts it before its messages, so Check
  // sets it first.
  std::string file_;
  // Not reset between files.
  int faults_ = 0;
};

}  // namespace

namespace {

// The screen's view of the course from the game scene's camera: its angle,
// its distance from the course and the height it keeps over what it follows.
ScreenFrame ReadFrame(const fs::path& scenePath) {
  // Starts from the defaults, so a scene that cannot be read or has no camera still yields a full
  // frame. If several objects carry a usable camera, the last one decides.
  ScreenFrame frame;
  auto scene = ReadJson(scenePath);
  if (!scene) return frame;
  auto objects = scene->find("objects");
  if (objects == scene->end() || !objects->is_array()) return frame;
  for (const Json& object : *objects) {
    float fov = 0.0f;
    if (auto components = object.find("components"); components != object.end() && components->is_array())
      for (const Json& c : *components) {
        const std::string type = StringAt(c, "type", "");
        if (type == "Camera") fov = NumberAt(c, "fieldOfView", 35.0f);
        // Taken from whichever object has the controller, before the camera test below, so the two
        // need not sit on the same object.
        if (type == "CameraController") frame.follow = NumberAt(c, "offset", frame.follow);
      }
    // An object without a camera leaves the angle at 0 and is passed over. The bounds also keep
    // the tangent below finite and positive.
    if (!(fov > 0.0f && fov < 180.0f)) continue;
    float distance = 24.0f;
    if (auto transform = object.find("transform"); transform != object.end())
      if (auto position = transform->find("position");
          position != transform->end() && position->is_array() && position->size() == 3 && (*position)[2].is_number())
        distance = std::abs((*position)[2].get<float>());
    // Half the visible height at the course is the distance times the tangent of half the vertical
    // angle, converted from degrees to radians. The other measures are derived from it, so it must
    // be set first.
    frame.halfHeight = distance * std::tan(fov * 0.5f * 3.14159265f / 180.0f);
    frame.halfWidth = frame.halfHeight * 9.0f / 16.0f;
    frame.hud = 2.0f * frame.halfHeight * 230.0f / 1920.0f;
    // The edge lies 446 of 540 units from the middle: 4.26 * 446 / 540 is about 3.52, and taking
    // off 0.06 leaves about 3.46.
    frame.clearHalfWidth = frame.halfWidth * (986.0f - 540.0f) / 540.0f - 0.06f;  // the gauge's inner edge
  }
  return frame;
}

}  // namespace

// Reads the scene as plain JSON, without building its objects. Entries of the wrong type are
// passed over; only an unreadable scene or one without a GameManager is an error.
engine::Result<GameLevels> ReadGameLevels(const fs::path& sceneFile, const fs::path& assetRoot) {
  const fs::path scenePath = sceneFile.is_absolute() ? sceneFile : assetRoot / sceneFile;
  auto scene = ReadJson(scenePath);
  if (!scene) return scene.error();
  GameLevels found;
  bool foundGame = false;
  // A std::function because the lambda calls itself for the children, so managers are found at any
  // depth.
  std::function<void(const Json&)> visit = [&](const Json& object) {
    if (!object.is_object()) return;
    if (auto components = object.find("components");
        components != object.end() && components->is_array())
      for (const Json& c : *components) {
        if (!c.is_object()) continue;
        const std::string type = StringAt(c, "type", "");
        if (type == "GameManager") {
          foundGame = true;
          for (auto [list, into] : {std::pair{"levels", &found.authored}, std::pair{"randomLevel", &found.random}})
            if (auto it = c.find(list); it != c.end() && it->is_array())
              for (const Json& f : *it)
                if (f.is_string()) into->push_back(f.get<std::string>());
        } else if (type == "GamePlayManager") {
          if (auto it = c.find("triggerTypesByLayer"); it != c.end() && it->is_object())
            for (const auto& [key, value] : it->items()) {
              int layer = 0;
              // The whole key must be a number: "13" is taken, while "13a", " 13" or a number too
              // large for int is passed over. The value under the key is not looked at.
              const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), layer);
              if (ec == std::errc() && end == key.data() + key.size()) found.mappedLayers.insert(layer);
            }
        }
      }
    if (auto children = object.find("children"); children != object.end() && children->is_array())
      for (const Json& child : *children) visit(child);
  };
  if (auto objects = scene->find("objects"); objects != scene->end() && objects->is_array())
    for (const Json& o : *objects) visit(o);
  if (!foundGame) return engine::Error{scenePath.string() + ": no GameManager lists any level"};
  return found;
}

// Keeps the order of first appearance, authored levels first: A, B and then B, C give A, B, C. A
// level in both lists is thus checked once and its faults are not counted twice.
std::vector<std::string> GameLevels::Files() const {
  std::vector<std::string> files;
  for (const auto* list : {&authored, &random})
    for (const std::string& file : *list)
      if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
  return files;
}

// Returns the number of faults, so 0 means that all levels passed. A scene whose levels cannot be
// listed counts as one.
int CheckLevels(const fs::path& sceneFile, const fs::path& assetRoot, engine::Log& log) {
  engine::ComponentRegistry registry;
  RegisterGameSceneComponents(registry);
  engine::TemplateLibrary library(registry, assetRoot);
  auto levels = ReadGameLevels(library.Resolve(sceneFile), assetRoot);
  if (!levels) {
    log.Error(levels.error().message);
    return 1;
  }
  const std::vector<std::string> files = levels->Files();
  // `levels` has to stay alive as long as the checker, which refers to its mapped layers. The
  // scene is read a second time here for the camera's frame.
  LevelChecker checker(library, levels->mappedLayers, ReadFrame(library.Resolve(sceneFile)), log);
  for (const std::string& file : files) checker.Check(file);
  if (checker.Faults() == 0) log.Info(std::to_string(files.size()) + " levels checked, no faults");
  return checker.Faults();
}
