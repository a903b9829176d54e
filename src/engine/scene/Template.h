#pragma once
// Templates: JSON files describing a tree of scene objects, loaded once into a
// prototype tree and copied at every instantiation.
//
// File format (one object at the top):
//   {"name": "gate", "layer": 13, "tag": "Untagged", "active": true,
//    "transform": {"position": [0, 0, 0], "rotation": [0, 0, 0], "scale": [1, 1, 1]},
//    "components": [{"type": "Increaser", "increaseCount": 3, "volume": "#Volume"}],
//    "children": [{"name": "Volume", ...},
//                 {"template": "templates/label.json", "name": "Label",
//                  "overrides": {"TextLabel": {"text": "+3"}, "Inner/TextLabel": {...}}}]}
// "rotation" is Euler degrees [x, y, z] or {"quat": [x, y, z, w]}. References
// are "#name" (an object, or its transform), "#name/Child/..." (a descendant)
// and "#name/Type" (a component of that type); a name must be unique among the
// objects of the file (objects inside nested templates included). References
// inside a nested template resolve within it; those in overrides, in the
// including file.

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/scene/Fields.h"

namespace engine {

class ComponentRegistry;

/// A loaded template: its prototype tree, never active in any scene.
class Template {
 public:
  [[nodiscard]] const std::filesystem::path& File() const { return file_; }
  [[nodiscard]] const SceneObject& Root() const { return *root_; }
  [[nodiscard]] bool Loaded() const { return root_ != nullptr; }

 private:
  friend class TemplateLibrary;
  std::filesystem::path file_;
  std::unique_ptr<SceneObject> root_;
};

/// Loads and caches templates by path, relative to the asset root.
class TemplateLibrary {
 public:
  TemplateLibrary(const ComponentRegistry& registry, std::filesystem::path assetRoot);
  ~TemplateLibrary();

  /// The template in `file` (relative to the asset root, or absolute), loaded
  /// on first use. A template that refers to itself through a template field
  /// gets the same (still loading) handle; nesting a file inside itself is an
  /// error.
  [[nodiscard]] Result<TemplateRef> Load(const std::filesystem::path& file);

  /// Builds object trees from a JSON list of object descriptions (a scene
  /// file's "objects"); references resolve among all of them.
  [[nodiscard]] Result<std::vector<std::unique_ptr<SceneObject>>> BuildForest(
      const Json& objects, const std::filesystem::path& file, std::string_view jsonPath);

  /// Deep copy of `original` and its subtree (fields through the field lists,
  /// references inside the tree mapped to the copies). The copy belongs to no
  /// scene and runs no hooks.
  [[nodiscard]] std::unique_ptr<SceneObject> Clone(const SceneObject& original) const;

  [[nodiscard]] const std::filesystem::path& AssetRoot() const { return assetRoot_; }
  [[nodiscard]] std::filesystem::path Resolve(const std::filesystem::path& file) const;
  [[nodiscard]] const ComponentRegistry& Registry() const { return registry_; }
  void Clear() { cache_.clear(); }

 private:
  struct Build;
  Status BuildObject(const Json& j, Build& build, SceneObject& object);
  Status ResolveReferences(Build& build, const std::vector<SceneObject*>& scope);
  void CloneNode(const SceneObject& from, std::unique_ptr<SceneObject>& slot, CloneMap& map,
                 std::vector<std::pair<Component*, const Component*>>& components) const;

  const ComponentRegistry& registry_;
  std::filesystem::path assetRoot_;
  std::unordered_map<std::string, std::shared_ptr<Template>> cache_;
  std::vector<std::string> loading_;  // files being built, outermost first
};

}  // namespace engine
