#pragma once
// The kinds of gate a ball can report. The gameplay manager maps the layer of
// the trigger volume a ball entered to one of these (its triggerTypesByLayer
// table) and the kind picks the handler. Header only, so the gates can name it
// without linking the game library.

#include <string_view>
#include <utility>

#include "engine/scene/Fields.h"

enum class TriggerType {
  IncreaseGate = 0,  ///< one ball is added
  DecreaseGate = 1,  ///< the ball is removed
  CollectGate = 2,   ///< the ball is held by an elastic gate
  FinishGate = 3,    ///< the ball is counted into the final pipe
  MultiplyGate = 4,  ///< the ball leaves as several balls
};

template <>
struct engine::EnumNames<TriggerType> {
  static constexpr std::pair<TriggerType, std::string_view> values[] = {
      {TriggerType::IncreaseGate, "IncreaseGate"}, {TriggerType::DecreaseGate, "DecreaseGate"},
      {TriggerType::CollectGate, "CollectGate"},   {TriggerType::FinishGate, "FinishGate"},
      {TriggerType::MultiplyGate, "MultiplyGate"},
  };
};
