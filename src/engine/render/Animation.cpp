/*
 * Plays keyed property tracks on an object and its children, and converts the keys to and from
 * JSON arrays. OnStart, or a Play that comes earlier, records the rest pose of the target
 * transforms; Enter then puts them back at rest, zeroes the time and applies the first values.
 * After that OnFrameStep advances the time, and Apply samples the tracks and writes them relative
 * to the recorded pose, so the capture has to precede the first Apply. OnStart, SetBool and the
 * end of a one-shot state ask RestingState where to go next.
 */
#include "engine/render/Animation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/render/MeshComponents.h"
#include "engine/scene/Scene.h"

namespace engine {

Status FieldCodec<AnimationKey>::Read(const Json& j, AnimationKey& out, ReadContext& ctx) {
  if (!j.is_array() || j.size() < 2 || j.size() > 5)
    return ctx.Fail("expected a key [time, value] or [time, x, y(, z(, w))], got " + ReadContext::Describe(j));
  // Starts at zero so that values the key leaves out stay 0: [0.08, 1.15] gives time 0.08, size 1
  // and the value (1.15, 0, 0, 0).
  float values[5] = {};
  if (Status s = detail::ReadFloats(j, values, static_cast<int>(j.size()), ctx); !s) return s;
  if (values[0] < 0.0f) return ctx.Fail("a key time is >= 0, got " + j[0].dump());
  out.time = values[0];
  out.size = static_cast<int>(j.size()) - 1;
  out.value = glm::vec4(values[1], values[2], values[3], values[4]);
  return {};
}

// Writes only the `size` values that were given, so a one-value key reads back as one value and
// still scales uniformly.
Json FieldCodec<AnimationKey>::Write(const AnimationKey& v, WriteContext&) {
  Json out = Json::array({v.time});
  for (int i = 0; i < v.size; ++i) out.push_back(v.value[i]);
  return out;
}

// Looks only at the last key of each track, so keys must be in ascending time. Without any keys
// the length is 0.
float AnimationState::Length() const {
  float length = 0.0f;
  for (const AnimationTrack& t : tracks)
    if (!t.keys.empty()) length = std::max(length, t.keys.back().time);
  return length;
}

namespace {

// Expects keys in ascending time and holds the first value before the first key. With the value 1
// at 0 and 1.15 at 0.08, t = 0.04 gives f = 0.5 and the result 1.075.
glm::vec4 Sample(const std::vector<AnimationKey>& keys, float t) {
  if (keys.empty()) return glm::vec4(0.0f);
  if (t <= keys.front().time) return keys.front().value;
  // The comparison is strict: a time equal to a key's moves on to the next pair. Two later keys
  // that share a time thus make a jump, and the second counts from that moment.
  for (std::size_t i = 1; i < keys.size(); ++i)
    if (t < keys[i].time) {
      const AnimationKey& a = keys[i - 1];
      const AnimationKey& b = keys[i];
      const float span = b.time - a.time;
      const float f = span > 0.0f ? (t - a.time) / span : 1.0f;
      return a.value + (b.value - a.value) * f;
    }
  return keys.back().value;
}

OverrideBlock* OverridesOf(SceneObject& object) {
  if (auto* r = object.GetComponent<MeshRenderer>()) return &r->overrides;
  if (auto* r = object.GetComponent<SkinnedRenderer>()) return &r->overrides;
  return nullptr;
}

}  // namespace

int AnimationController::FindState(std::string_view name) const {
  for (std::size_t i = 0; i < states.size(); ++i)
    if (states[i].name == name) return static_cast<int>(i);
  return -1;
}

// The first parameter whose chosen name is an existing state decides, so their order is their
// priority. An empty or unknown name passes the choice on; -1 means that defaultState was not
// found either.
int AnimationController::RestingState() const {
  for (const AnimationParameter& p : parameters) {
    const std::string& chosen = p.value ? p.whenTrue : p.whenFalse;
    if (!chosen.empty())
      if (int s = FindState(chosen); s >= 0) return s;
  }
  return FindState(defaultState);
}

// Must run while the targets are still unanimated, or an animated pose would become the rest pose.
// It covers the targets of all states, since Enter restores them whichever state played before.
void AnimationController::CaptureRest() {
  rest_.clear();
  for (const AnimationState& state : states)
    for (const AnimationTrack& track : state.tracks) {
      SceneObject* object = track.target.empty() ? &Object() : Object().FindByPath(track.target);
      if (object == nullptr) {
        GetScene().GetLog().Error("AnimationController on \"" + Object().Name() + "\": state \"" + state.name +
                                  "\": no child \"" + track.target + "\"");
        continue;
      }
      Transform* t = &object->GetTransform();
      // One entry per transform, however many tracks and states move it.
      if (std::none_of(rest_.begin(), rest_.end(), [&](const Rest& r) { return r.transform == t; }))
        rest_.push_back({t, t->LocalPosition(), t->LocalScale(), t->LocalRotation()});
    }
}

// Restores transforms only; material overrides and blend shape weights keep what was last written.
void AnimationController::RestoreRest() {
  for (const Rest& r : rest_) r.transform->SetLocalPose(r.position, r.rotation, r.scale);
}

void AnimationController::OnStart() {
  // Play may already have captured the rest pose and entered a state, which must not be replaced
  // by the resting one.
  if (started_) return;
  started_ = true;
  CaptureRest();
  if (current_ < 0) {
    const int resting = RestingState();
    if (resting >= 0) Enter(resting);
  }
}

// `state` must be a valid index and the rest pose captured. Restoring first clears what the
// previous state moved and the new one has no track for.
void AnimationController::Enter(int state) {
  RestoreRest();
  current_ = state;
  time_ = 0.0f;
  Apply();
}

bool AnimationController::Play(std::string_view name) {
  const int state = FindState(name);
  if (state < 0) {
    if (Scene* scene = Object().GetScene())
      scene->GetLog().Error("AnimationController on \"" + Object().Name() + "\": no state \"" + std::string(name) + "\"");
    return false;
  }
  if (!started_) {
    started_ = true;
    CaptureRest();
  }
  Enter(state);
  return true;
}

bool AnimationController::SetBool(std::string_view name, bool value) {
  for (AnimationParameter& p : parameters)
    if (p.name == name) {
      p.value = value;
      // During a one-shot state only the value is stored; OnFrameStep consults it when that state
      // ends. Before the start it is likewise only stored, for OnStart to use.
      const bool resting = current_ < 0 || states[static_cast<std::size_t>(current_)].loop;
      if (started_ && resting) {
        const int next = RestingState();
        // The state already playing is not entered again, so setting the same value twice does not
        // restart its loop.
        if (next != current_ && next >= 0) Enter(next);
      }
      return true;
    }
  if (Scene* scene = Object().GetScene())
    scene->GetLog().Error("AnimationController on \"" + Object().Name() + "\": no parameter \"" + std::string(name) + "\"");
  return false;
}

bool AnimationController::GetBool(std::string_view name) const {
  for (const AnimationParameter& p : parameters)
    if (p.name == name) return p.value;
  return false;
}

std::string_view AnimationController::CurrentState() const {
  return current_ >= 0 ? std::string_view(states[static_cast<std::size_t>(current_)].name) : std::string_view();
}

void AnimationController::OnFrameStep() {
  if (current_ < 0) return;
  const AnimationState& state = states[static_cast<std::size_t>(current_)];
  time_ += GetScene().GetTime().Delta() * state.speed;
  // Looping states never get here; their time keeps growing and Apply wraps it. A one-shot state
  // without keys has length 0 and ends at its first step, unless its speed is negative.
  if (!state.loop && time_ >= state.Length()) {
    time_ = state.Length();
    Apply();  // land exactly on the last keys before leaving
    // If the resting state is this same one-shot state, neither branch below runs and it holds its
    // last keys.
    const int resting = RestingState();
    if (resting >= 0 && resting != current_) Enter(resting);
    else if (resting < 0) {
      RestoreRest();
      current_ = -1;
    }
    return;
  }
  Apply();
}

void AnimationController::Apply() {
  if (current_ < 0) return;
  const AnimationState& state = states[static_cast<std::size_t>(current_)];
  const float length = state.Length();
  // Wraps a loop at its longest track: length 1 and time 2.3 sample at 0.3, while shorter tracks
  // hold their last key until the wrap. The length check avoids fmod by zero, which gives NaN.
  const float t = state.loop && length > 0.0f ? std::fmod(time_, length) : time_;
  for (const AnimationTrack& track : state.tracks) {
    SceneObject* object = track.target.empty() ? &Object() : Object().FindByPath(track.target);
    if (object == nullptr || track.keys.empty()) continue;
    Transform& tr = object->GetTransform();
    // Values combine with the recorded pose, not the current one, so they do not add up from frame
    // to frame.
    const auto rest = std::find_if(rest_.begin(), rest_.end(), [&](const Rest& r) { return r.transform == &tr; });
    const glm::vec4 v = Sample(track.keys, t);
    // The first key's size decides how the whole track is read.
    const int size = track.keys.front().size;
    if (track.property == "scale") {
      const glm::vec3 factor = size == 1 ? glm::vec3(v.x) : glm::vec3(v);
      tr.SetLocalScale((rest != rest_.end() ? rest->scale : tr.LocalScale()) * factor);
    } else if (track.property == "position") {
      tr.SetLocalPosition((rest != rest_.end() ? rest->position : glm::vec3(0.0f)) + glm::vec3(v));
    } else if (track.property == "rotation") {
      tr.SetLocalRotation((rest != rest_.end() ? rest->rotation : glm::quat(1, 0, 0, 0)) * EulerDegrees(glm::vec3(v)));
    } else if (track.property.rfind("blendShape:", 0) == 0) {
      // 11 is the length of "blendShape:", so atoi reads the index that follows it.
      if (auto* skinned = object->GetComponent<SkinnedRenderer>())
        skinned->SetBlendShapeWeight(std::atoi(track.property.c_str() + 11), v.x);
    } else if (OverrideBlock* block = OverridesOf(*object)) {
      block->SetVector(track.property, size == 1 ? glm::vec4(v.x, 0, 0, 0) : v);
    }
  }
}

}  // namespace engine
