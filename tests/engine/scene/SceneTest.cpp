/*
 * Drives a real scene by hand, one Frame call with a chosen delta at a time, and checks hook
 * order, step counts, poses and loading errors. Results are read mostly from the shared journal of
 * hook calls and from the counters in the recorders. The fixture gives each test its own folder,
 * log and scene, and tests that load a file write it into that folder first. The journal outlives
 * the tests, so it is cleared at the start and again wherever just the later hooks matter.
 */
#include <fstream>

#include <glm/gtc/epsilon.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestComponents.h"

namespace {

using ::testing::ElementsAre;
using test::Journal;
using test::Recorder;

namespace fs = std::filesystem;

/// A scene whose asset root is a fresh temporary folder.
class SceneTest : public ::testing::Test {
 protected:
  // The process id and test name keep parallel runs out of each other's folders, and remove_all
  // drops leftovers of an earlier process with the same id. scene_ is initialised before this body
  // runs, so it receives the path before the folder exists.
  SceneTest()
      : dir_(fs::temp_directory_path() / ("gravflow-scene-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Journal().clear();
  }
  // The body runs before the members are destroyed, so the files go while scene_ still exists.
  ~SceneTest() override { fs::remove_all(dir_); }

  // Declaration order matters: scene_ is built from log_ and dir_, so both must come before it,
  // and both are then destroyed after it.
  fs::path dir_;
  engine::Log log_;
  engine::Scene scene_{test::Registry(), log_, dir_};
};

TEST_F(SceneTest, CreationHooksFollowTheExecutionOrderAcrossTypes) {
  // Late comes first in the file; Early's order puts it first anyway, and
  // within one order the hierarchy order holds.
  fs::path file = dir_ / "order.json";
  // The temporary stream is closed at the end of this statement, so the whole text is on disk
  // before Load reads it.
  std::ofstream(file) << R"({"objects": [
    {"name": "a", "components": [{"type": "Late"}, {"type": "Early"}]},
    {"name": "b", "components": [{"type": "Late"}, {"type": "Early"}],
     "children": [{"name": "c", "components": [{"type": "Early"}]},
                  {"name": "off", "active": false, "components": [{"type": "Early"}]}]}]})";
  ASSERT_TRUE(scene_.Load(file));
  // All Early components (order -100) come before any Late one (order 100), across objects and not
  // object by object. "off" is inactive and logs nothing yet.
  EXPECT_THAT(Journal(), ElementsAre("a:early", "b:early", "c:early", "a:late", "b:late"));
  Journal().clear();
  scene_.FindObject("off")->SetActive(true);
  EXPECT_THAT(Journal(), ElementsAre("off:early")) << "an inactive object is created when first activated";
}

TEST_F(SceneTest, StartRunsBeforeTheFirstFrameStepAndFixedStepsFollowGameTime) {
  auto& object = scene_.CreateObject("o");
  auto& r = object.AddComponent<Recorder>();
  // Adding a component to an active object creates and activates it at once; start waits for a
  // frame.
  EXPECT_THAT(Journal(), ElementsAre("r:create", "r:activate"));
  scene_.Frame(1.0f / 60.0f);
  EXPECT_THAT(Journal(), ElementsAre("r:create", "r:activate", "r:start", "r:frame", "r:late"));
  // Counts from 1 because one frame has already run: 60 frames of 1/60 s make one second, and 1 /
  // 0.02 gives the 50 fixed steps.
  for (int i = 1; i < 60; ++i) scene_.Frame(1.0f / 60.0f);
  EXPECT_EQ(r.frameSteps, 60);
  EXPECT_EQ(r.physicsSteps, 50) << "one second of 0.02 s steps";
}

TEST_F(SceneTest, DeactivationStopsStepsAndReactivationResumesThem) {
  auto& parent = scene_.CreateObject("parent");
  auto& child = scene_.CreateObject("child", &parent);
  auto& r = child.AddComponent<Recorder>();
  scene_.Frame(0.02f);
  // Only the parent's own flag changes. The child keeps ActiveSelf but is inactive through its
  // parent, which is enough to stop its recorder.
  parent.SetActive(false);
  EXPECT_FALSE(child.ActiveInHierarchy());
  EXPECT_TRUE(child.ActiveSelf());
  EXPECT_FALSE(r.IsActiveAndEnabled());
  scene_.Frame(0.02f);
  scene_.Frame(0.02f);
  EXPECT_EQ(r.frameSteps, 1);
  parent.SetActive(true);
  scene_.Frame(0.02f);
  EXPECT_EQ(r.frameSteps, 2);
  // Disabling the component alone has the same effect on its steps as an inactive parent, while
  // the object stays active.
  r.SetEnabled(false);
  scene_.Frame(0.02f);
  EXPECT_EQ(r.frameSteps, 2);
  EXPECT_EQ(std::count(Journal().begin(), Journal().end(), "r:start"), 1) << "start runs once";
  // One deactivation came from the parent, the other from SetEnabled(false). Reactivating runs
  // neither create nor start again.
  EXPECT_EQ(std::count(Journal().begin(), Journal().end(), "r:deactivate"), 2);
  EXPECT_EQ(std::count(Journal().begin(), Journal().end(), "r:create"), 1);
}

TEST_F(SceneTest, APauseHoldsPhysicsTweensAndDelayedCallsUntilResumed) {
  auto& r = scene_.CreateObject("o").AddComponent<Recorder>();
  int calls = 0;
  scene_.Tweens().DelayedCall(0.5f, [&] { ++calls; });
  // 15 frames of 1/60 s are 0.25 s, half of the call's delay.
  for (int i = 0; i < 15; ++i) scene_.Frame(1.0f / 60.0f);
  const double now = scene_.GetTime().Now(), realNow = scene_.GetTime().RealNow();
  const int physicsSteps = r.physicsSteps;

  scene_.GetTime().SetPaused(true);
  // Two paused seconds, four times the whole delay, so a clock that leaked through the pause would
  // fire the call here.
  for (int i = 0; i < 120; ++i) scene_.Frame(1.0f / 60.0f);
  EXPECT_EQ(r.frameSteps, 135) << "frames still run while paused";
  EXPECT_EQ(r.physicsSteps, physicsSteps);
  EXPECT_EQ(calls, 0) << "a delayed call waits in real time, which a pause holds too";
  // Exact comparison is intended: a paused clock must add nothing at all, not merely very little.
  EXPECT_EQ(scene_.GetTime().Now(), now);
  EXPECT_EQ(scene_.GetTime().RealNow(), realNow);

  scene_.GetTime().SetPaused(false);
  // Another 0.25 s brings the unpaused total to 0.5 s, when the call is due.
  for (int i = 0; i < 15; ++i) scene_.Frame(1.0f / 60.0f);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(r.physicsSteps, 25) << "half a second of 0.02 s steps, as without the pause";
}

/// Destroys its own object in its first frame step.
class SelfDestroyer : public engine::Component {
 public:
  template <class V>
  void Fields(V&) {}
  // Runs in the middle of the frame pass. The object's other components still have steps to come,
  // so it must stay alive until the pass is over.
  void OnFrameStep() override { GetScene().Destroy(Object()); }
};

TEST_F(SceneTest, DestroyIsDeferredToTheEndOfTheFrame) {
  auto& doomed = scene_.CreateObject("doomed");
  doomed.AddComponent<SelfDestroyer>();
  auto& r = doomed.AddComponent<Recorder>();
  // Create and activate were already logged under the default label "r"; clearing the journal
  // below drops them, and start then uses the new label.
  r.label = "d";
  scene_.CreateObject("other").AddComponent<Recorder>().label = "o";
  Journal().clear();
  // Each kind of step goes through both objects before the next kind begins, and the destruction
  // hooks follow the last late step.
  scene_.Frame(0.02f);
  // The doomed recorder still ran its steps in that frame, then went away.
  EXPECT_THAT(Journal(), ElementsAre("d:start", "o:start", "d:frame", "o:frame", "d:late", "o:late",
                                     "d:deactivate", "d:destroyed"));
  EXPECT_EQ(scene_.Roots().size(), 1u);
  EXPECT_EQ(scene_.FindObject("doomed"), nullptr);
  Journal().clear();
  scene_.Frame(0.02f);
  EXPECT_THAT(Journal(), ElementsAre("o:frame", "o:late"));
}

TEST_F(SceneTest, ReparentKeepsTheWorldPoseUnderRotatedAndScaledParents) {
  auto& a = scene_.CreateObject("a");
  // Both parents have uniform scales. A rotated parent with unequal scales could shear the child,
  // which position, rotation and scale cannot express.
  a.GetTransform().SetLocalPose({1, 2, 3}, engine::EulerDegrees({0, 90, 0}), glm::vec3(2.0f));
  auto& b = scene_.CreateObject("b");
  b.GetTransform().SetLocalPose({-4, 0, 1}, engine::EulerDegrees({30, 0, 45}), glm::vec3(0.5f));
  auto& child = scene_.CreateObject("child", &a);
  child.GetTransform().SetLocalPose({1, 0, 0}, engine::EulerDegrees({0, 0, 30}), glm::vec3(1.0f));

  const glm::vec3 position = child.GetTransform().Position();
  const glm::quat rotation = child.GetTransform().Rotation();
  // Local (1, 0, 0) scaled by 2 is (2, 0, 0), turned 90° about y is (0, 0, -2), and moved by (1,
  // 2, 3) is (1, 2, 1).
  EXPECT_TRUE(glm::all(glm::epsilonEqual(position, glm::vec3(1, 2, 1), 1e-5f))) << "x of a rotated 90° about y";
  EXPECT_TRUE(glm::all(glm::epsilonEqual(child.GetTransform().LossyScale(), glm::vec3(2.0f), 1e-6f)));

  child.SetParent(&b);
  EXPECT_EQ(child.Parent(), &b);
  EXPECT_TRUE(glm::all(glm::epsilonEqual(child.GetTransform().Position(), position, 1e-5f)));
  // A quaternion and its negative are the same rotation, so the absolute dot product is compared
  // with 1.
  EXPECT_NEAR(std::abs(glm::dot(child.GetTransform().Rotation(), rotation)), 1.0f, 1e-5f);
  // Under b's scale of 0.5 the child needs a local scale of 4 to stay at 2 in the world.
  EXPECT_TRUE(glm::all(glm::epsilonEqual(child.GetTransform().LossyScale(), glm::vec3(2.0f), 1e-5f)));

  child.SetParent(nullptr);
  // A detached object is put at the end of the roots. With no parent, its local position must
  // equal the old world position.
  EXPECT_EQ(scene_.Roots().back().get(), &child);
  EXPECT_TRUE(glm::all(glm::epsilonEqual(child.GetTransform().LocalPosition(), position, 1e-5f)));

  // Without keeping the world pose the local pose stays.
  const glm::vec3 local = child.GetTransform().LocalPosition();
  child.SetParent(&a, false);
  EXPECT_EQ(child.GetTransform().LocalPosition(), local);
}

TEST_F(SceneTest, MovingAParentMovesTheChildAndBumpsItsVersion) {
  auto& a = scene_.CreateObject("a");
  auto& mid = scene_.CreateObject("mid", &a);
  auto& leaf = scene_.CreateObject("leaf", &mid);
  (void)leaf.GetTransform().Position();
  // The version is taken after a read of the world pose, so a growth seen later comes from the two
  // moves below. Just the growth is checked, not its size.
  const auto version = leaf.GetTransform().Version();
  mid.GetTransform().SetLocalPosition({0, 1, 0});  // mid's world pose is never read in between
  a.GetTransform().SetLocalPosition({5, 0, 0});
  EXPECT_GT(leaf.GetTransform().Version(), version);
  EXPECT_EQ(leaf.GetTransform().Position(), glm::vec3(5, 1, 0));
}

TEST_F(SceneTest, EulerDegreesRoundTrip) {
  for (glm::vec3 e : {glm::vec3(10, 20, 30), glm::vec3(-45, 170, 5), glm::vec3(0, -90, 60)}) {
    // Different angle triples can describe one rotation, so the quaternions are compared and not
    // the angles.
    const glm::vec3 back = engine::ToEulerDegrees(engine::EulerDegrees(e));
    EXPECT_NEAR(std::abs(glm::dot(engine::EulerDegrees(back), engine::EulerDegrees(e))), 1.0f, 1e-5f);
  }
  // z first, then x, then y: a 90° turn about z then about y carries x to -z... check one vector.
  const glm::vec3 v = engine::EulerDegrees({0, 90, 90}) * glm::vec3(1, 0, 0);
  // Turning about z first takes x to y, which the turn about y leaves alone. The reverse order
  // would end at (0, 0, -1).
  EXPECT_TRUE(glm::all(glm::epsilonEqual(v, glm::vec3(0, 1, 0), 1e-5f)));
}

TEST_F(SceneTest, FindsComponentsInHierarchyOrder) {
  auto& root = scene_.CreateObject("root");
  auto& a = scene_.CreateObject("a", &root);
  auto& b = scene_.CreateObject("b", &root);
  auto& ra = a.AddComponent<Recorder>();
  auto& rb = b.AddComponent<Recorder>();
  // The root gets its recorder last, so a result in order of creation would put it last and fail
  // the check.
  auto& rootRecorder = root.AddComponent<Recorder>();
  std::vector<Recorder*> found;
  root.GetComponentsInChildren(found);
  EXPECT_THAT(found, ElementsAre(&rootRecorder, &ra, &rb));
  // Without the extra argument the search skips inactive children; passing true below brings them
  // back.
  a.SetActive(false);
  found.clear();
  root.GetComponentsInChildren(found);
  EXPECT_THAT(found, ElementsAre(&rootRecorder, &rb));
  found.clear();
  root.GetComponentsInChildren(found, true);
  EXPECT_THAT(found, ElementsAre(&rootRecorder, &ra, &rb));
  // The upward search begins at the object itself, so b's own recorder wins over the root's.
  EXPECT_EQ(b.GetComponentInParent<Recorder>(), &rb);
  EXPECT_EQ(scene_.FindComponent<Recorder>(), &rootRecorder);
}

/// Asks for scene 0 in its first frame step.
class Reloader : public engine::Component {
 public:
  template <class V>
  void Fields(V&) {}
  // The flag keeps later frames of the same component from asking again.
  void OnFrameStep() override {
    if (!asked) GetScene().RequestLoadScene(0);
    asked = true;
  }
  bool asked = false;
};

TEST_F(SceneTest, ReloadRebuildsTheSceneFromItsFileAtTheEndOfTheFrame) {
  fs::path file = dir_ / "reload.json";
  std::ofstream(file) << R"({"objects": [{"name": "a", "components": [{"type": "Recorder", "label": "a"}]}]})";
  // Makes this file scene 0, the index Reloader asks for.
  scene_.SetSceneList({file});
  ASSERT_TRUE(scene_.Load(file));
  scene_.FindObject("a")->AddComponent<Reloader>();
  scene_.CreateObject("added at run time");
  Journal().clear();
  scene_.Frame(0.02f);
  // The old object is torn down after its late step and before the new one is created. The new
  // copy has no start yet, since that waits for its first frame.
  EXPECT_THAT(Journal(), ElementsAre("a:start", "a:frame", "a:late", "a:deactivate", "a:destroyed", "a:create",
                                     "a:activate"));
  EXPECT_EQ(scene_.Roots().size(), 1u) << "run-time objects are gone";
  EXPECT_EQ(scene_.FindObject("a")->GetComponent<Reloader>(), nullptr) << "the file's contents came back";
}

}  // namespace

// A time step of 1e-9 or a time scale of 1e30 used to keep the frame loop
// stepping for ever with nothing printed.
TEST_F(SceneTest, SettingsThatWouldStallTheFrameOrAreUnknownAreRefusedByKeyAndValue) {
  const struct {
    const char* settings;
    const char* message;
  } cases[] = {
      {R"({"fixedStep": 1e-9})", "settings.fixedStep: expected seconds from 0.001 to 1, got 1e-09"},
      {R"({"fixedStep": 0})", "settings.fixedStep: expected seconds from 0.001 to 1, got 0"},
      {R"({"fixedStep": "fast"})", "settings.fixedStep: expected seconds from 0.001 to 1, got \"fast\""},
      {R"({"timeScale": 1e30})", "settings.timeScale: expected a number from 0 to 100, got 1e+30"},
      {R"({"timeScale": -1})", "settings.timeScale: expected a number from 0 to 100, got -1"},
      // Unknown keys used to be accepted silently.
      {R"({"fixedStpe": 0.02})", "settings.fixedStpe: unknown key (expected \"fixedStep\", \"timeScale\")"},
  };
  const fs::path file = dir_ / "time.json";
  for (const auto& c : cases) {
    // Opening the stream truncates the file, so nothing of the previous case is left behind.
    std::ofstream(file) << R"({"objects": [], "settings": )" << c.settings << "}";
    engine::Status loaded = scene_.Load(file);
    ASSERT_FALSE(loaded.ok()) << c.settings;
    // Just the end of the message is compared, which leaves the text before the settings path
    // open.
    EXPECT_THAT(loaded.error().message, ::testing::EndsWith(c.message));
  }
  std::ofstream(file) << R"({"objects": [], "settings": {"fixedStep": 0.001, "timeScale": 100}})";
  EXPECT_TRUE(scene_.Load(file).ok()) << "the limits themselves are fine";
}

// However long the frame and large the time scale, one frame runs at most
// Time::kMaxFrameDelta of fixed steps; the game slows down instead of stalling.
TEST_F(SceneTest, OneFrameRunsAtMostAThirdOfASecondOfFixedSteps) {
  auto& r = scene_.CreateObject("o").AddComponent<Recorder>();
  scene_.GetTime().SetTimeScale(100.0f);
  // One second at scale 100 would be 100 s of game time, or 5,000 fixed steps without the cap.
  scene_.Frame(1.0f);
  EXPECT_EQ(r.physicsSteps, 17) << "ceil(0.333 / 0.02)";
  scene_.GetTime().SetTimeScale(1.0f);
  scene_.Frame(0.02f);
  // Allows one step for the new 0.02 s and one for a remainder. Paying back the dropped time would
  // go far beyond that.
  EXPECT_LE(r.physicsSteps, 17 + 2) << "the dropped time does not come back later";
}
