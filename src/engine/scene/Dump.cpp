/*
 * Walks an object tree depth first and builds nested JSON from it. The object's own settings and
 * local transform come first, then its components through the write function of their registered
 * type, then the children by recursion.
 */
#include "engine/scene/Dump.h"

#include "engine/scene/Registry.h"

namespace engine {

Json DumpObject(const SceneObject& object, const ComponentRegistry& registry) {
  WriteContext ctx{&registry};
  const Transform& t = object.GetTransform();
  // Rotation is written as Euler degrees through the vec3 codec, not in the {"quat": ...} form of
  // the quaternion codec.
  Json out = {{"name", object.Name()},
              {"layer", object.Layer()},
              {"tag", object.Tag()},
              {"active", object.ActiveSelf()},
              {"transform",
               {{"position", FieldCodec<glm::vec3>::Write(t.LocalPosition(), ctx)},
                {"rotation", FieldCodec<glm::vec3>::Write(ToEulerDegrees(t.LocalRotation()), ctx)},
                {"scale", FieldCodec<glm::vec3>::Write(t.LocalScale(), ctx)}}}};
  Json components = Json::array();
  for (const auto& c : object.Components()) {
    const ComponentType* type = registry.Find(typeid(*c));
    if (type == nullptr) {
      components.push_back({{"type", std::string("(unregistered) ") + typeid(*c).name()}});
      continue;
    }
    Json entry = type->write(*c, ctx);
    // Set after write has built the entry, so the type name wins over a field called "type".
    entry["type"] = type->name;
    if (!c->Enabled()) entry["enabled"] = false;
    components.push_back(std::move(entry));
  }
  if (!components.empty()) out["components"] = std::move(components);
  Json children = Json::array();
  for (const auto& child : object.Children()) children.push_back(DumpObject(*child, registry));
  if (!children.empty()) out["children"] = std::move(children);
  return out;
}

}  // namespace engine
