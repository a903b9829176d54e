#pragma once
// The pool of balls that gates hand out during play.

#include <deque>
#include <utility>
#include <vector>

#include "balls/FloaterInitialization.h"
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

class Floater;
class WaveManager;

/// A first-in first-out queue of parked balls under one container, plus the
/// balls handed out. A ball is in exactly one of the two. The queue is stored
/// with the game scene (see CreatePool) and only grows at run time, ten balls
/// at a time, whenever a request finds one ball or none left.
///
/// The container is meant to be an inactive object: parked balls then take no
/// part in physics, steps or drawing, and a ball handed out becomes active as
/// it is detached to the top of the scene.
class BallPull final : public engine::Component {
 public:
  /// Template of a pooled ball: a Floater at its root with isPoolable set.
  engine::TemplateRef ballTemplate;
  /// Parked balls, front first (stored with the scene).
  std::deque<Floater*> pool;
  /// How many balls CreatePool makes.
  int poolCount = 50;
  /// The container of parked balls.
  engine::Transform* parent = nullptr;

  template <class V>
  void Fields(V& v) {
    v("ballTemplate", ballTemplate);
    v("pool", pool);
    v("poolCount", poolCount);
    v("parent", parent);
  }

  /// Once at game start: every stored ball gets the callback record.
  void Init(const FloaterInitialization& floaterInit);
  /// A level was built: parked balls (and balls made later) use `wave`.
  void InitOnLevel(WaveManager* wave);
  /// Authoring: replaces the stored queue by `poolCount` fresh balls from
  /// `ballTemplate` under `parent` (not initialised; Init does that).
  void CreatePool();
  /// Makes `count` more balls at the back of the queue, initialised.
  void AddToPull(int count);
  /// Hands out the front ball: detached to the top of the scene, reset,
  /// inactive. The caller places it, adds it to the ball controller and
  /// activates it. nullptr only when no ball can be made (an error was logged).
  [[nodiscard]] Floater* GetFromPool();
  /// Parks a ball under the container at its origin, at the back of the queue.
  /// Its state is left as it is (the caller kills it; GetFromPool resets it).
  void SetToPool(Floater& val);
  /// Takes back every ball handed out, the last handed out first.
  void OnReset();

  /// The balls handed out, in the order they were handed out.
  [[nodiscard]] const std::vector<std::pair<engine::Transform*, Floater*>>& HandedOut() const {
    return activeBulletsDic;
  }

 private:
  // Insertion-ordered, so that restarts return balls in a reproducible order.
  std::vector<std::pair<engine::Transform*, Floater*>> activeBulletsDic;
  FloaterInitialization initialization;
  WaveManager* vaweManager = nullptr;
};

/// The stored queue is written as a list.
template <class T>
struct engine::FieldCodec<std::deque<T>> {
  static Status Read(const Json& j, std::deque<T>& out, ReadContext& ctx) {
    if (!j.is_array()) return ctx.Fail("expected a list, got " + ReadContext::Describe(j));
    out.clear();
    out.resize(j.size());  // sized first: pending references point into the elements
    for (std::size_t i = 0; i < j.size(); ++i) {
      PathGuard guard(ctx, i);
      if (Status s = FieldCodec<T>::Read(j[i], out[i], ctx); !s) return s;
    }
    return {};
  }
  static Json Write(const std::deque<T>& v, WriteContext& ctx) {
    Json out = Json::array();
    for (const T& item : v) out.push_back(FieldCodec<T>::Write(item, ctx));
    return out;
  }
  static void Copy(std::deque<T>& to, const std::deque<T>& from, const CloneMap& map) {
    to.resize(from.size());
    for (std::size_t i = 0; i < from.size(); ++i) FieldCodec<T>::Copy(to[i], from[i], map);
  }
};
