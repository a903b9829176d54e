/*
 * Advances both clocks by one frame, capping before scaling: 1 s at scale 2 adds 0.666 s of game
 * time.
 */
#include "engine/core/Time.h"

#include <algorithm>

namespace engine {

void Time::BeginFrame(float realSeconds) {
  realDelta_ = paused_ ? 0.0f : std::max(realSeconds, 0.0f);
  delta_ = std::min(realDelta_, kMaxFrameDelta) * timeScale_;
  realTime_ += realDelta_;
  time_ += delta_;
}

}  // namespace engine
