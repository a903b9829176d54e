// Render components that run without a renderer: animation controllers,
// trails, particle bursts, camera framing, and the data forms of the fields.

#include <gtest/gtest.h>

#include <cmath>

#include <glm/geometric.hpp>

#include "engine/core/Log.h"
#include "engine/render/Render.h"
#include "engine/scene/Registry.h"
#include "engine/scene/Scene.h"

namespace engine {
namespace {

constexpr float kDt = 1.0f / 60.0f;

// Gives each test a freshly loaded scene. Members are destroyed in reverse order, so the scene
// goes before the registry and log it was built with.
class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterRenderComponents(registry);
    scene = std::make_unique<Scene>(registry, log, GRAVFLOW_TEST_DATA_DIR);
    const Status loaded = scene->Load("animated.json");
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the scene
    // without checking it again.
    ASSERT_TRUE(loaded) << loaded.error().message;
  }
  void Run(float seconds) {
    // Rounds to whole frames, since 0.1 s divided by a float 1/60 may land just under 6 and a
    // plain cast would then drop a frame.
    for (int i = 0; i < static_cast<int>(std::lround(seconds / kDt)); ++i) scene->Frame(kDt);
  }
  ComponentRegistry registry;
  Log log;
  std::unique_ptr<Scene> scene;
};

TEST_F(Headless, AOneShotStatePlaysItsTracksThenReturnsToRest) {
  SceneObject& pipe = *scene->FindObject("Pipe");
  auto& anim = *pipe.GetComponent<AnimationController>();
  scene->Frame(kDt);
  EXPECT_EQ(anim.CurrentState(), "Idle");
  ASSERT_TRUE(anim.Play("OnBallCome"));
  Run(0.1f);
  EXPECT_NEAR(pipe.GetTransform().LocalScale().x, 1.5f, 0.02f);
  EXPECT_NEAR(pipe.GetComponent<MeshRenderer>()->Overrides().GetFloat("_TintColor"), 0.5f, 0.05f);
  // With the 6 frames before, this makes 15 frames or 0.25 s, by which time the one-shot is over
  // and the scale is back at its rest value.
  Run(0.15f);
  EXPECT_EQ(anim.CurrentState(), "Idle");
  EXPECT_FLOAT_EQ(pipe.GetTransform().LocalScale().x, 1.0f);

  LogCapture capture(log);
  EXPECT_FALSE(anim.Play("NoSuchState"));
  EXPECT_TRUE(capture.HasError("no state \"NoSuchState\""));
}

TEST_F(Headless, BooleanParametersChooseTheLoopingState) {
  auto& anim = *scene->FindObject("Pipe")->GetComponent<AnimationController>();
  Transform& lid = scene->FindObject("Lid")->GetTransform();
  scene->Frame(kDt);
  ASSERT_TRUE(anim.SetBool("IsGrounded", true));
  // No frame runs between SetBool and this check: the state changes within the call. The same
  // holds for the return to Idle below, where the lid's position is restored at once too.
  EXPECT_EQ(anim.CurrentState(), "Wobble");
  Run(0.5f);
  EXPECT_NEAR(lid.LocalPosition().y, 3.0f, 0.05f);  // rest 2 plus the track's 1
  Run(0.5f);
  EXPECT_NEAR(lid.LocalPosition().y, 2.0f, 0.05f);  // it loops
  anim.SetBool("IsGrounded", false);
  EXPECT_EQ(anim.CurrentState(), "Idle");
  EXPECT_FLOAT_EQ(lid.LocalPosition().y, 2.0f);  // back at rest
  // A one-shot during a loop returns to the state the parameters choose.
  anim.SetBool("IsGrounded", true);
  anim.Play("OnBallCome");
  // 18 frames outlast the one-shot, which the test above shows finished after 15.
  Run(0.3f);
  EXPECT_EQ(anim.CurrentState(), "Wobble");
  EXPECT_TRUE(anim.GetBool("IsGrounded"));
}

TEST_F(Headless, ATrailKeepsRecentPointsAndFadesToItsStartColour) {
  SceneObject& ball = *scene->FindObject("Ball");
  auto& trail = *ball.GetComponent<Trail>();
  for (int i = 0; i < 60; ++i) {
    ball.GetTransform().SetLocalPosition({0.1f * static_cast<float>(i), 0, 0});
    scene->Frame(kDt);
  }
  // Half a second of points at 60 frames per second.
  EXPECT_NEAR(static_cast<double>(trail.Points().size()), 30.0, 2.0);
  // Points are ordered from oldest to newest; the ball moves towards +x, so the back has the
  // larger x.
  EXPECT_GT(trail.Points().back().position.x, trail.Points().front().position.x);
  trail.SetStartColor(Color(1, 0, 0, 1));
  // At the far end only the alpha drops to 0; red, green and blue stay those of the start colour.
  EXPECT_EQ(trail.ColorAt(1.0f), Color(1, 0, 0, 0));
  trail.SetEmitting(false);
  // Longer than the half second a point is kept, so the points laid before emission stopped have
  // all expired.
  Run(0.6f);
  EXPECT_TRUE(trail.Points().empty());
}

TEST_F(Headless, AParticleBurstFliesAndDiesAfterItsLifetime) {
  auto& puff = *scene->FindObject("Puff")->GetComponent<ParticleEffect>();
  puff.Play();
  // The whole burst exists as soon as Play returns, before any frame.
  EXPECT_EQ(puff.AliveCount(), 12);
  Run(0.25f);
  for (const ParticleEffect::Particle& p : puff.Particles())
    EXPECT_NEAR(p.position.y, 5.0f + 2.0f * 0.25f, 0.05f);  // straight up at 2 m/s (no spread, no gravity)
  // 0.55 s after Play, every particle has outlived its lifetime.
  Run(0.3f);
  EXPECT_EQ(puff.AliveCount(), 0);
}

TEST(CameraFraming, KeepsTheWidthOnNarrowerScreens) {
  Camera camera;
  // Half the visible width at distance 1. At 9:16 and 35 degrees it is tan(17.5) * 0.5625, about
  // 0.177; keeping that at 9:21 needs a vertical angle of about 45 degrees.
  const auto halfWidth = [&](float aspect) { return std::tan(glm::radians(camera.VerticalFov(aspect)) * 0.5f) * aspect; };
  EXPECT_FLOAT_EQ(camera.VerticalFov(9.0f / 16.0f), 35.0f);
  EXPECT_GT(camera.VerticalFov(9.0f / 21.0f), 35.0f);
  EXPECT_NEAR(halfWidth(9.0f / 21.0f), halfWidth(9.0f / 16.0f), 1e-5f);
  EXPECT_FLOAT_EQ(camera.VerticalFov(3.0f / 4.0f), 35.0f);  // wider: the height stays
  camera.keepWidth = false;
  EXPECT_FLOAT_EQ(camera.VerticalFov(9.0f / 21.0f), 35.0f);
}

TEST(RenderFields, RoundTripThroughTheDump) {
  ComponentRegistry registry;
  RegisterRenderComponents(registry);
  Log log;
  Scene scene(registry, log, GRAVFLOW_TEST_DATA_DIR);
  ASSERT_TRUE(scene.Load("animated.json"));
  const ComponentType* type = registry.Find("MeshRenderer");
  auto* renderer = scene.FindObject("Pipe")->GetComponent<MeshRenderer>();
  // Changes a value after loading, so the dump has to reflect the component's present state and
  // not just what the file held.
  renderer->overrides.SetColor("_Color", Color(1, 0, 0));
  WriteContext wctx{&registry};
  const Json written = type->write(*renderer, wctx);
  EXPECT_EQ(written["material"]["shader"], "lit");
  EXPECT_EQ(written["overrides"]["_Color"][0], 1.0f);
  MeshRenderer copy;
  ReadContext rctx;
  rctx.file = "dump";
  ASSERT_TRUE(type->read(copy, written, rctx, true));
  // Compares the materials themselves, not the pointers, as the copy got its material from the
  // dump.
  EXPECT_EQ(*copy.material, *renderer->material);
  EXPECT_EQ(copy.overrides, renderer->overrides);
}

}  // namespace
}  // namespace engine
