/*
 * Prepares a level's parts for play and indexes them, so that a transform leads straight to the
 * part on the same object. The constructor does it in one pass: score gates, camera limiters,
 * starting balls, then flow zones and obstacles. It keeps the addresses of the stars and elastic
 * gate lists, not copies, so those vectors must outlive the record.
 */
#include "game/LevelInfo.h"

#include "balls/Floater.h"
#include "balls/MegaFlow.h"
#include "gates/ElasticGate.h"
#include "gates/FinalPipe.h"
#include "gates/KillObstacle.h"
#include "gates/ScoreGate.h"

LevelInfo::LevelInfo(const LevelInitialization& levelInit, FinalPipe* pipe,
                     const std::vector<Floater*>& floaters, const std::vector<MegaFlow*>& Mflows,
                     const std::vector<KillObstacle*>& KillObstacles, const std::vector<int>& stars,
                     const std::vector<ElasticGate*>& gates,
                     const std::vector<Decreaser*>& decreasers,
                     const std::vector<Increaser*>& increasers,
                     const std::vector<Multiplyer*>& multiplyers, WaveManager* wave)
    : finalPipe(pipe), starsPoints(&stars), elasticGates(&gates), waveManager(wave) {
  // Null entries (a dangling list slot in the data) are skipped here; the
  // level check names them.
  for (Decreaser* gate : decreasers)
    if (gate) {
      gate->Init();
      decreaserCollection[&gate->GetTransform()] = gate;
    }
  for (Increaser* gate : increasers)
    if (gate) {
      gate->Init();
      increaseCollection[&gate->GetTransform()] = gate;
    }
  for (Multiplyer* gate : multiplyers)
    if (gate) {
      gate->Init();
      multiplyCollection[&gate->GetTransform()] = gate;
    }
  for (ElasticGate* gate : gates)
    if (gate) {
      gatesCollection[&gate->GetTransform()] = gate;
      camLimiters.push_back(gate->cameraLimiter);
    }
  // Comes after the gates' limiters so that it lands at the last stage's index: with two gates,
  // entry 2.
  if (finalPipe) camLimiters.push_back(finalPipe->cameraLimiter);
  for (Floater* ball : floaters)
    if (ball) {
      // Balls enter this list in the level's order, which the unordered map below does not keep.
      activeBalls.push_back(ball);
      ball->Init(levelInit.floaterInit, waveManager, false);
      ball->OnLevelInit();
      ballCollection[&ball->GetTransform()] = ball;
    }
  for (MegaFlow* zone : Mflows)
    if (zone) megaFlowsCollection[&zone->GetTransform()] = zone;
  for (KillObstacle* obstacle : KillObstacles)
    if (obstacle) killObstacleCollection[&obstacle->GetTransform()] = obstacle;
}
