// The water surface, flow strips and the grounded flag.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "GameWorld.h"
#include "balls/Flow.h"
#include "balls/OnLiquidGrounded.h"
#include "balls/WaveManager.h"
#include "engine/physics/Physics.h"
#include "engine/render/Render.h"

namespace {

// Loads a small JSON scene and checks the water, the flow strip and the grounded flag against
// closed formulas. Each test gets its own freshly loaded world, picks components out of it by
// object name, advances it in fixed steps where time matters and compares what the components then
// report or have written. The expected values derive from the numbers in this scene, so changing
// an amplitude, offset or speed here means reworking the tests.
constexpr const char* kScene = R"({"objects": [
  {"name": "Water", "transform": {"position": [0, 0, 0]}, "components": [
    {"type": "MeshHolder", "mesh": "builtin:strip"},
    {"type": "WaveManager", "filter": "#Water/MeshHolder", "amplitude": 0.5, "wavelenght": 2, "offset2": 0.1}]},
  {"name": "FarWater", "transform": {"position": [0, 0, 5]}, "components": [
    {"type": "MeshHolder", "mesh": "builtin:strip"},
    {"type": "WaveManager", "filter": "#FarWater/MeshHolder", "amplitude": 0.5, "wavelenght": 2, "offset2": 0.1}]},
  {"name": "Strip", "components": [
    {"type": "MeshHolder", "mesh": "builtin:quad"},
    {"type": "MeshRenderer", "material": {"shader": "scroll"}},
    {"type": "Flow", "mr": "#Strip/MeshRenderer", "offset": 0.25, "offsetSpeed": 0.5, "ScaleX": 4, "ScaleY": 2}]},
  {"name": "Blob", "components": [
    {"type": "AnimationController", "parameters": [{"name": "IsGrounded"}]},
    {"type": "OnLiquidGrounded"}]},
  {"name": "Floor", "tag": "Ground"},
  {"name": "Crate", "tag": "Crate"}]})";

class WavesTest : public ::testing::Test {
 protected:
  // The assertion is fatal, so a scene that doesn't load skips the test body instead of letting it
  // look up missing objects.
  void SetUp() override { ASSERT_TRUE(w.Load(kScene)); }
  gametest::World w;
};

TEST_F(WavesTest, BothWaveHeightsAtPhaseZeroAndLater) {
  auto& wave = w.Get<WaveManager>("Water");
  EXPECT_FLOAT_EQ(wave.GetWaveHeight(0.0f), 0.0f);
  // At phase 0 the ball's wave already leads by 2 radians, so it starts at 0.5 * sin(2), while the
  // visible wave starts at 0.
  EXPECT_NEAR(wave.GetWaveHeightBall(0.0f), 0.5f * std::sin(2.0f), 1e-6f);
  EXPECT_NEAR(wave.GetWaveHeight(1.0f), 0.5f * std::sin(0.5f), 1e-6f);
  // The ball's wave is 2.2 times longer: 2 * 2.2 = 4.4, so x = 4.4 adds exactly one radian.
  EXPECT_NEAR(wave.GetWaveHeightBall(4.4f), 0.5f * std::sin(4.4f / 4.4f + 2.0f), 1e-6f);

  w.Step(60);  // one second of game time
  EXPECT_NEAR(wave.Phase(), 1.0f, 1e-4f);
  EXPECT_NEAR(wave.GetWaveHeight(0.3f), 0.5f * std::sin(0.15f + wave.Phase()), 1e-6f);
  // Dividing x by 2.2 stretches the wave; the added 4 is divided by the wavelenght of 2 and
  // becomes the lead of 2 radians.
  EXPECT_NEAR(wave.GetWaveHeightBall(0.3f), wave.GetWaveHeight(0.3f / 2.2f + 2.0f * 2.0f), 1e-5f)
      << "the floating wave is the visible one stretched 2.2 times and led by 2 radians";
}

TEST_F(WavesTest, TheSurfaceStripSamplesTheWaveAtTheObjectsDepthPlusLocalX) {
  w.Step(20);
  for (const char* name : {"Water", "FarWater"}) {
    // The two waters differ only in depth, 0 and 5, so a strip that left out the object's z would
    // pass for the first and fail for the second.
    auto& wave = w.Get<WaveManager>(name);
    const float z = wave.GetTransform().Position().z;
    const engine::Mesh& mesh = *wave.filter->GetMesh();
    ASSERT_GE(mesh.VertexCount(), 11u);
    for (std::size_t i = 0; i < 11; ++i)
      EXPECT_NEAR(mesh.positions[i].z, 0.1f + wave.GetWaveHeight(z + mesh.positions[i].x), 1e-5f)
          << name << " vertex " << i;
    // GetMesh() gives the deformed mesh, while the mesh field still holds the undisturbed one to
    // compare with.
    const engine::Mesh& shared = *wave.filter->mesh;
    EXPECT_EQ(mesh.positions[11], shared.positions[11])
        << "vertices past the strip keep their place";
  }
}

TEST_F(WavesTest, BadWaterIsReportedAndStaysStill) {
  gametest::World bad;
  ASSERT_TRUE(bad.Load(R"({"objects": [
    {"name": "Flat", "components": [{"type": "WaveManager", "wavelenght": 0}]},
    {"name": "Tiny", "components": [{"type": "MeshHolder", "mesh": "builtin:quad"},
      {"type": "WaveManager", "filter": "#Tiny/MeshHolder"}]}]})"));
  bad.Step(3);
  // A zero wavelenght must give a flat 0 here, not the NaN or infinity of a division by it.
  EXPECT_FLOAT_EQ(bad.Get<WaveManager>("Flat").GetWaveHeightBall(1.0f), 0.0f);
  EXPECT_TRUE(bad.capture.HasError("\"Flat\": wavelenght is 0"));
  EXPECT_TRUE(bad.capture.HasError("\"Tiny\": the surface mesh has 4 vertices"));
}

TEST_F(WavesTest, AFlowStripScrollsItsTextureSideways) {
  auto& flow = w.Get<Flow>("Strip");
  w.Step(60);
  // Sixty steps make one second, so the offset grows from 0.25 by 0.5 to 0.75.
  EXPECT_NEAR(flow.offset, 0.25f + 0.5f, 1e-4f);
  const engine::Material& mat = *flow.mr->SharedMaterial();
  EXPECT_EQ(mat.GetTextureScale("_MainTex"), glm::vec2(4.0f, 2.0f));
  EXPECT_NEAR(mat.GetTextureOffset("_MainTex").x, flow.offset, 1e-6f);
  EXPECT_FLOAT_EQ(mat.GetTextureOffset("_MainTex").y, 0.0f);
}

TEST_F(WavesTest, OnlyTheGroundSetsTheGroundedFlag) {
  w.Step();
  auto& grounded = w.Get<OnLiquidGrounded>("Blob");
  auto& anim = w.Get<engine::AnimationController>("Blob");
  // The contacts are built by hand and passed straight to the handlers, so no physics step decides
  // the order.
  engine::Contact crate{&w.Object("Crate")};
  engine::Contact floor{&w.Object("Floor")};
  grounded.OnContactBegin(crate);
  EXPECT_FALSE(anim.GetBool("IsGrounded"));
  grounded.OnContactBegin(floor);
  EXPECT_TRUE(anim.GetBool("IsGrounded"));
  // Leaving the crate while still on the floor must not clear the flag.
  grounded.OnContactEnd(crate);
  EXPECT_TRUE(anim.GetBool("IsGrounded"));
  grounded.OnContactEnd(floor);
  EXPECT_FALSE(anim.GetBool("IsGrounded"));
}

}  // namespace
