// Counting gates: label texts, budgets, hiding and restarts, one table for the
// three kinds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GateWorld.h"
#include "engine/render/SceneView.h"
#include "gates/ScoreGate.h"

namespace {

struct BudgetCase {
  const char* kind;  // component type, also the template's file stem
  int defaultScore;
  int factor;  // multiplyer (multiply gates only)
  /// The main label after Init and after each ball that leaves the gate visible.
  std::vector<std::string> labels;
  /// Balls the gate acts on before it hides.
  int budget;
};

std::string TemplateFor(const BudgetCase& c) {
  std::string file = std::string(c.kind) == "Increaser"    ? "increaser"
                     : std::string(c.kind) == "Multiplyer" ? "multiplyer"
                                                           : "decreaser";
  std::string overrides = R"("defaultScore": )" + std::to_string(c.defaultScore);
  if (std::string(c.kind) == "Multiplyer") overrides += R"(, "multiplyer": )" + std::to_string(c.factor);
  return R"({"template": "templates/gates/)" + file + R"(.json", "name": "Gate", "overrides": {")" + c.kind +
         R"(": {)" + overrides + "}}}";
}

const BudgetCase kCases[] = {
    {"Increaser", 3, 0, {"3", "2", "1"}, 3},
    {"Increaser", 1, 0, {"1"}, 1},  // adds one ball and hides at once; never shows 0
    {"Increaser", 0, 0, {"0"}, 1},
    {"Increaser", -2, 0, {"-2"}, 1},
    {"Multiplyer", 3, 4, {"X4", "X4", "X4"}, 3},  // the factor, whatever the budget left
    {"Multiplyer", 0, 2, {"X2"}, 1},
    {"Decreaser", -3, 0, {"-3", "-2", "-1"}, 3},
    {"Decreaser", 0, 0, {"0"}, 1},
    {"Decreaser", 2, 0, {"2"}, 1},
};

TEST(ScoreGate, LabelsAndBudgetsOfEveryKindAndTheirReset) {
  for (const BudgetCase& c : kCases) {
    SCOPED_TRACE(std::string(c.kind) + " defaultScore " + std::to_string(c.defaultScore));
    gatetest::World w;
    engine::SceneObject& object = w.Spawn(TemplateFor(c));
    auto* gate = object.GetComponent<ScoreGate>();
    ASSERT_NE(gate, nullptr);
    ASSERT_EQ(gate->TypeName(), c.kind);
    auto* plus = std::string(c.kind) == "Increaser" ? static_cast<Increaser*>(gate)->extraText : nullptr;

    gate->Init();
    for (int round = 0; round < 2; ++round) {  // the second round runs after a restart
      SCOPED_TRACE(round == 0 ? "after Init" : "after OnReset");
      EXPECT_TRUE(object.ActiveSelf());
      EXPECT_FALSE(gate->isDestroyed);
      EXPECT_EQ(gate->score, c.defaultScore);
      EXPECT_EQ(gate->tmp->GetText(), c.labels[0]);
      if (plus) {
        EXPECT_EQ(plus->GetText(), "+");
      }

      for (int ball = 1; ball <= c.budget; ++ball) {
        ASSERT_FALSE(gate->isDestroyed) << "hidden before ball " << ball;
        gate->OnBallCollide();
        if (ball < c.budget) {
          EXPECT_TRUE(object.ActiveSelf());
          EXPECT_EQ(gate->tmp->GetText(), c.labels[static_cast<std::size_t>(ball)]);
        }
      }
      // Used up: hidden, the label left as the last ball found it.
      EXPECT_TRUE(gate->isDestroyed);
      EXPECT_FALSE(object.ActiveSelf());
      EXPECT_EQ(gate->tmp->GetText(), c.labels.back());
      gate->OnReset();
    }
    EXPECT_TRUE(w.capture.errors.empty()) << w.capture.errors.front();
  }
}

TEST(ScoreGate, MissingLabelsAreReportedOnceAndNeverFault) {
  gatetest::World w;
  engine::SceneObject& object = w.scene.CreateObject("Bare");
  auto& gate = object.AddComponent<Increaser>();
  gate.defaultScore = 2;
  gate.Init();
  ASSERT_EQ(w.capture.errors.size(), 2u);  // tmp and extraText
  EXPECT_NE(w.capture.errors[0].find("\"Bare\""), std::string::npos) << w.capture.errors[0];
  gate.OnBallCollide();
  gate.OnBallCollide();
  EXPECT_TRUE(gate.isDestroyed);
  gate.OnReset();
  EXPECT_FALSE(gate.isDestroyed);
  EXPECT_EQ(w.capture.errors.size(), 2u);
}

}  // namespace
