#include "game/Reach.h"

#include <algorithm>

#include "gates/ScoreGate.h"

namespace {

// Uses a gate with budget `score` still has (a budget of 0 or less still acts
// on the one ball that spends it, as long as the gate is not used up).
int Uses(int score) {
  return std::max(1, score);
}

template <class Budget>
int Gain(const std::vector<Increaser*>& increasers, const std::vector<Multiplyer*>& multiplyers,
         Budget budget) {
  int gain = 0;
  for (const Increaser* gate : increasers)
    if (gate != nullptr && !gate->isDestroyed) gain += Uses(budget(*gate));
  for (const Multiplyer* gate : multiplyers)
    if (gate != nullptr && !gate->isDestroyed && gate->multiplyer > 1)
      gain += Uses(budget(*gate)) * (gate->multiplyer - 1);
  return gain;
}

}  // namespace

int MaxGain(const std::vector<Increaser*>& increasers, const std::vector<Multiplyer*>& multiplyers) {
  return Gain(increasers, multiplyers, [](const ScoreGate& gate) { return gate.score; });
}

int MaxGainAtStart(const std::vector<Increaser*>& increasers,
                   const std::vector<Multiplyer*>& multiplyers) {
  // A template's gates are not used up yet, whatever their run-time flag says.
  int gain = 0;
  for (const Increaser* gate : increasers)
    if (gate != nullptr) gain += Uses(gate->defaultScore);
  for (const Multiplyer* gate : multiplyers)
    if (gate != nullptr && gate->multiplyer > 1)
      gain += Uses(gate->defaultScore) * (gate->multiplyer - 1);
  return gain;
}
