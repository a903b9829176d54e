#pragma once
// How many balls a level can still bring to its goals: an upper bound from
// the balls there are and the gates' unused budgets, geometry left aside.
// The gameplay manager ends a level as lost once a goal is out of reach, and
// `gravflow levels check` reports the bound of every shipped level.

#include <vector>

class Increaser;
class Multiplyer;

/// The most balls the gates can still add: every increase gate that is not
/// used up adds one ball per remaining use, every multiply gate
/// (`multiplyer` − 1) per remaining use. Each use needs a ball to enter,
/// which one ball in play can always do in principle (it may pass again).
[[nodiscard]] int MaxGain(const std::vector<Increaser*>& increasers,
                          const std::vector<Multiplyer*>& multiplyers);

/// The same for gates as a level template sets them up (`defaultScore`
/// budgets), for the level check.
[[nodiscard]] int MaxGainAtStart(const std::vector<Increaser*>& increasers,
                                 const std::vector<Multiplyer*>& multiplyers);

/// Balls that can still arrive somewhere: `balls` that could move on, plus
/// the gates' gain, which needs at least one of them.
[[nodiscard]] constexpr int Reachable(int balls, int gain) {
  return balls > 0 ? balls + gain : 0;
}
