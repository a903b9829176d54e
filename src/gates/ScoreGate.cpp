/*
 * Keeps the budgets of the counting gates. Each kind moves score one step toward zero per ball and
 * calls Disactivate on arrival, while OnReset undoes both the hiding and the counting. Init goes
 * through virtual calls, so a derived kind extends the checks and labels by overriding them and
 * calling the base version.
 */
#include "gates/ScoreGate.h"

#include "engine/render/SceneView.h"
#include "gates/GateDetail.h"

using gates_detail::Require;

// ---------------------------------------------------------------- ScoreGate

void ScoreGate::Init() {
  CheckReferences();
  OnReset();
}

void ScoreGate::OnBallCollide() {}

void ScoreGate::OnReset() {
  Object().SetActive(true);
  isDestroyed = false;
  score = defaultScore;
  SetLabel(tmp, std::to_string(score));
}

void ScoreGate::Disactivate() {
  isDestroyed = true;
  Object().SetActive(false);
}

void ScoreGate::SetLabel(engine::TextLabel* label, const std::string& text) {
  if (label != nullptr) label->SetText(text);
}

void ScoreGate::CheckReferences() { Require(*this, tmp, "label (tmp)"); }

// ---------------------------------------------------------------- Increaser

void Increaser::OnBallCollide() {
  // A budget of 3 shows 3, 2, 1 and hides on the third ball.
  score -= 1;
  // The last ball hides the gate, so the label never reads 0.
  if (score <= 0) Disactivate();
  else SetLabel(tmp, std::to_string(score));
}

void Increaser::OnReset() {
  SetLabel(extraText, "+");
  ScoreGate::OnReset();
}

void Increaser::CheckReferences() {
  ScoreGate::CheckReferences();
  Require(*this, extraText, "second label (extraText)");
}

// ---------------------------------------------------------------- Multiplyer

void Multiplyer::OnBallCollide() {
  // The label is left alone, since the factor does not depend on the remaining budget.
  score -= 1;
  if (score <= 0) Disactivate();
}

void Multiplyer::OnReset() {
  // Has to run before the factor is written, because the base puts the count on the same label.
  ScoreGate::OnReset();
  // The factor replaces the count: a multiply gate always reads "X3".
  std::string factor = "X";  // (appending, not "X" + ..., dodges a false g++ 12 warning)
  factor += std::to_string(multiplyer);
  SetLabel(tmp, factor);
}

void Multiplyer::CheckReferences() {
  ScoreGate::CheckReferences();
  Require(*this, spawnPoint, "spawn point (spawnPoint)");
}

// ---------------------------------------------------------------- Decreaser

void Decreaser::OnBallCollide() {
  // From -5 the fifth ball reaches 0 and hides the gate.
  score += 1;
  if (score >= 0) Disactivate();
  else SetLabel(tmp, std::to_string(score));
}
