#pragma once
// Animation controllers: named states made of short property tracks, played by
// name, with boolean parameters that choose the looping state to rest in.
//
//   {"type": "AnimationController", "defaultState": "Idle",
//    "states": [
//      {"name": "Idle", "loop": true, "tracks": []},
//      {"name": "OnBallCome", "tracks": [
//         {"property": "scale", "keys": [[0, 1], [0.08, 1.15], [0.25, 1]]}]},
//      {"name": "Wobble", "loop": true, "tracks": [
//         {"target": "Body", "property": "rotation", "keys": [[0, 0, 0, -4], [0.5, 0, 0, 4], [1, 0, 0, -4]]}]}],
//    "parameters": [{"name": "IsGrounded", "whenTrue": "Wobble", "whenFalse": "Idle"}]}
//
// A key is [time, values...]. Properties: "scale" (multiplies the rest scale;
// one value scales uniformly), "position" (offset from the rest position),
// "rotation" (Euler degrees on top of the rest rotation), "blendShape:N" (the
// weight of blend shape N of the target's skinned renderer), or a material
// property name such as "_Color", "_TintColor" or "_MainTex_ST" (an override
// on the target's renderer; one value is a float). "target" is a child path, "" for the object itself.
// Values are blended linearly between keys and hold after the last key.

#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec4.hpp>

#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace engine {

struct AnimationKey {
  float time = 0.0f;
  glm::vec4 value{0.0f};
  int size = 1;  ///< how many values the key gave (1..4)
};

template <>
struct FieldCodec<AnimationKey> {
  static Status Read(const Json& j, AnimationKey& out, ReadContext& ctx);
  static Json Write(const AnimationKey& v, WriteContext&);
  static void Copy(AnimationKey& to, const AnimationKey& from, const CloneMap&) { to = from; }
};

struct AnimationTrack {
  std::string target;    ///< child path below the controller's object; "" = itself
  std::string property;  ///< "scale", "position", "rotation" or a material property
  std::vector<AnimationKey> keys;

  template <class V>
  void Fields(V& v) {
    v("target", target);
    v("property", property, kRequired);
    v("keys", keys, kRequired);
  }
};

struct AnimationState {
  std::string name;
  bool loop = false;  ///< looping states are where the controller rests
  float speed = 1.0f;
  std::vector<AnimationTrack> tracks;

  template <class V>
  void Fields(V& v) {
    v("name", name, kRequired);
    v("loop", loop);
    v("speed", speed);
    v("tracks", tracks);
  }
  /// Time of the last key of any track.
  [[nodiscard]] float Length() const;
};

struct AnimationParameter {
  std::string name;
  bool value = false;
  std::string whenTrue;   ///< looping state to rest in while the value is true ("" = no choice)
  std::string whenFalse;  ///< ... while it is false

  template <class V>
  void Fields(V& v) {
    v("name", name, kRequired);
    v("value", value);
    v("whenTrue", whenTrue);
    v("whenFalse", whenFalse);
  }
};

class AnimationController final : public Component {
 public:
  std::vector<AnimationState> states;
  std::vector<AnimationParameter> parameters;
  std::string defaultState;  ///< resting state when no parameter chooses one

  template <class V>
  void Fields(V& v) {
    v("states", states);
    v("parameters", parameters);
    v("defaultState", defaultState);
  }

  void OnStart() override;
  void OnFrameStep() override;

  /// Plays state `name` from its start (again, if it is playing). A one-shot
  /// state returns to the resting state when done. False (and a log line) for
  /// an unknown name.
  bool Play(std::string_view name);
  /// Sets a boolean parameter; a resting controller switches to the state it
  /// now selects. False (and a log line) for an unknown name.
  bool SetBool(std::string_view name, bool value);
  [[nodiscard]] bool GetBool(std::string_view name) const;
  /// The state playing now ("" before the first frame step or with no states).
  [[nodiscard]] std::string_view CurrentState() const;
  /// Seconds into the current state.
  [[nodiscard]] float StateTime() const { return time_; }

 private:
  struct Rest {
    Transform* transform = nullptr;
    glm::vec3 position{0.0f}, scale{1.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  };
  [[nodiscard]] int FindState(std::string_view name) const;
  [[nodiscard]] int RestingState() const;
  void Enter(int state);
  void Apply();
  void CaptureRest();
  void RestoreRest();

  int current_ = -1;
  float time_ = 0.0f;
  bool started_ = false;
  std::vector<Rest> rest_;
};

}  // namespace engine
