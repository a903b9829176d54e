#pragma once
// The callbacks every level receives, built once by the gameplay manager.

#include <functional>
#include <utility>

#include "balls/FloaterInitialization.h"

struct LevelInitialization {
  LevelInitialization() = default;
  LevelInitialization(FloaterInitialization floater, std::function<void()> stageComplete)
      : floaterInit(std::move(floater)), onStageComplete(std::move(stageComplete)) {}

  /// Given to every starting ball of the level.
  FloaterInitialization floaterInit;
  /// The gameplay manager's stage advance (the elastic gates get it directly).
  std::function<void()> onStageComplete;
};
