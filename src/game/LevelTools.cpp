#include "game/LevelTools.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

#include "balls/Floater.h"
#include "balls/MegaFlow.h"
#include "balls/WaveManager.h"
#include "engine/core/JsonText.h"
#include "engine/core/Log.h"
#include "engine/physics/CollisionShape.h"
#include "engine/scene/Registry.h"
#include "engine/scene/Template.h"
#include "game/GameComponents.h"
#include "game/Level.h"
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

Json* FindComponent(Json& object, std::string_view type) {
  auto components = object.find("components");
  if (components == object.end() || !components->is_array()) return nullptr;
  for (Json& c : *components)
    if (c.is_object() && StringAt(c, "type", "") == type) return &c;
  return nullptr;
}

template <class Fn>
void ForEachObject(const engine::SceneObject& object, Fn&& fn) {
  fn(object);
  for (const auto& child : object.Children()) ForEachObject(*child, fn);
}

bool HasTriggerVolume(const engine::SceneObject& object) {
  for (const auto& c : object.Components())
    if (auto* shape = dynamic_cast<const engine::CollisionShape*>(c.get());
        shape && shape->isTrigger)
      return true;
  return false;
}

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
  Json* stored = raw->is_object() ? FindComponent(*raw, "Level") : nullptr;
  if (level == nullptr || stored == nullptr)
    return engine::Error{path.string() + ": no Level component at the root"};

  level->EditorInit();
  engine::WriteContext ctx{&registry};
  Json written = Json::object();
  engine::FieldWriter writer(written, ctx);
  level->Fields(writer);
  for (const char* name : kBakedFields) (*stored)[name] = written[name];
  for (const char* name : {"stageScores", "starsPoints"})
    if (!stored->contains(name)) (*stored)[name] = Json::array();

  const fs::path temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return engine::Error{temp.string() + ": cannot write the file"};
    out << raw->dump(2) << '\n';
    if (!out.flush()) return engine::Error{temp.string() + ": cannot write the file"};
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) return engine::Error{path.string() + ": cannot replace the file: " + ec.message()};
  // The lists refer to parts by name: a name used twice makes the baked file
  // ambiguous, which the loader says.
  engine::TemplateLibrary fresh(registry, assetRoot);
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

class LevelChecker {
 public:
  LevelChecker(engine::TemplateLibrary& library, const std::set<int>& mapped, engine::Log& log)
      : library_(library), mapped_(mapped), log_(log) {}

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
    ForEachObject(root, [&](const engine::SceneObject& object) { CheckObject(object); });
  }

  [[nodiscard]] int Faults() const { return faults_; }

 private:
  void Fault(const std::string& line) {
    log_.Error(line);
    ++faults_;
  }
  void FaultAt(const std::string& object, const std::string& what) {
    Fault(file_ + ": object \"" + object + "\": " + what);
  }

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
    if (level.waveManager) CheckWater(*level.waveManager);
  }

  void CheckWater(const WaveManager& wave) {
    if (wave.wavelenght == 0.0f) FaultAt(wave.Object().Name(), "WaveManager.wavelenght is 0");
    if (wave.filter != nullptr) {
      const engine::Mesh* mesh = wave.filter->GetMesh();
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
    for (const auto& c : object.Components()) {
      const engine::Component& component = *c;
      if (!IsLevelPart(component)) continue;
      if (++kinds[typeid(component)] == 2)
        FaultAt(object.Name(),
                "two " + std::string(component.TypeName()) + " components on one object");
    }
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
    if (volume && IsGateLayer(object.Layer()) && !mapped_.count(object.Layer()))
      FaultAt(object.Name(), "trigger volume on gate layer " + std::to_string(object.Layer()) +
                                 ", which triggerTypesByLayer does not map");
  }

  engine::TemplateLibrary& library_;
  const std::set<int>& mapped_;
  engine::Log& log_;
  std::string file_;
  int faults_ = 0;
};

}  // namespace

int CheckLevels(const fs::path& sceneFile, const fs::path& assetRoot, engine::Log& log) {
  engine::ComponentRegistry registry;
  RegisterGameSceneComponents(registry);
  engine::TemplateLibrary library(registry, assetRoot);
  const fs::path scenePath = library.Resolve(sceneFile);
  auto scene = ReadJson(scenePath);
  if (!scene) {
    log.Error(scene.error().message);
    return 1;
  }
  std::vector<std::string> files;
  std::set<int> mapped;
  bool foundGame = false;
  std::function<void(const Json&)> visit = [&](const Json& object) {
    if (!object.is_object()) return;
    if (auto components = object.find("components");
        components != object.end() && components->is_array())
      for (const Json& c : *components) {
        if (!c.is_object()) continue;
        const std::string type = StringAt(c, "type", "");
        if (type == "GameManager") {
          foundGame = true;
          for (const char* list : {"levels", "randomLevel"})
            if (auto it = c.find(list); it != c.end() && it->is_array())
              for (const Json& f : *it)
                if (f.is_string() &&
                    std::find(files.begin(), files.end(), f.get<std::string>()) == files.end())
                  files.push_back(f.get<std::string>());
        } else if (type == "GamePlayManager") {
          if (auto it = c.find("triggerTypesByLayer"); it != c.end() && it->is_object())
            for (const auto& [key, value] : it->items()) {
              try {
                mapped.insert(std::stoi(key));
              } catch (...) {
              }
            }
        }
      }
    if (auto children = object.find("children"); children != object.end() && children->is_array())
      for (const Json& child : *children) visit(child);
  };
  if (auto objects = scene->find("objects"); objects != scene->end() && objects->is_array())
    for (const Json& o : *objects) visit(o);
  if (!foundGame) {
    log.Error(scenePath.string() + ": no GameManager lists any level");
    return 1;
  }
  LevelChecker checker(library, mapped, log);
  for (const std::string& file : files) checker.Check(file);
  if (checker.Faults() == 0) log.Info(std::to_string(files.size()) + " levels checked, no faults");
  return checker.Faults();
}
