// Layout and hit tests against the portrait reference at two screen sizes,
// and buttons pressed by scripted input.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "engine/core/Log.h"
#include "engine/input/InputScript.h"
#include "engine/render/Render.h"
#include "engine/scene/Registry.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Ui.h"

namespace engine {
namespace {

class UiScene : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterRenderComponents(registry);
    RegisterUiComponents(registry);
    scene = std::make_unique<Scene>(registry, log, GRAVFLOW_TEST_DATA_DIR);
    const Status loaded = scene->Load("panel.json");
    ASSERT_TRUE(loaded) << loaded.error().message;
    events = scene->FindComponent<EventSystem>();
  }
  UiRect& Rect(const char* name) { return *scene->FindObject(name)->GetComponent<UiRect>(); }
  [[nodiscard]] std::string HitName(glm::vec2 p) const {
    UiRect* hit = events->Hit(p);
    return hit ? hit->Object().Name() : "";
  }
  /// Feeds `script` and runs frames until it is done and one frame more.
  void Play(const std::string& json) {
    Result<InputScript> loaded = InputScript::FromJson(json, "script");
    ASSERT_TRUE(loaded) << loaded.error().message;
    script = std::move(*loaded);
    scene->SetInputFeed([this](Input& input, double now) { script.Feed(input, now); });
    for (int i = 0; i < 60 && !script.Done(); ++i) scene->Frame(0.05f);
    scene->Frame(0.05f);
  }
  ComponentRegistry registry;
  Log log;
  std::unique_ptr<Scene> scene;
  EventSystem* events = nullptr;
  InputScript script;
};

struct Layout {
  const char* name;
  glm::vec2 screen;
  const char* rect;
  UiBox expected;  // screen pixels
};

class UiLayout : public UiScene, public ::testing::WithParamInterface<Layout> {};

TEST_P(UiLayout, AnchorsAndPivotsPlaceRectanglesOnTheScreen) {
  const Layout& c = GetParam();
  const UiBox box = Rect(c.rect).ScreenBox(c.screen);
  EXPECT_NEAR(box.min.x, c.expected.min.x, 1e-3f) << c.rect;
  EXPECT_NEAR(box.min.y, c.expected.min.y, 1e-3f) << c.rect;
  EXPECT_NEAR(box.max.x, c.expected.max.x, 1e-3f) << c.rect;
  EXPECT_NEAR(box.max.y, c.expected.max.y, 1e-3f) << c.rect;
}

// 540 x 960 is the reference at half scale; 1080 x 2520 (9:21) is taller than
// the reference at full scale, so the canvas grows to 1080 x 2520 units and
// the top bar moves up with the top edge while the corner button stays put.
INSTANTIATE_TEST_SUITE_P(
    TwoScreens, UiLayout,
    ::testing::Values(Layout{"TopBar_540x960", {540, 960}, "TopBar", {{10, 875}, {530, 950}}},
                      Layout{"Fill_540x960", {540, 960}, "Fill", {{20, 885}, {520, 940}}},
                      Layout{"Corner_540x960", {540, 960}, "Corner", {{425, 15}, {525, 65}}},
                      Layout{"Center_540x960", {540, 960}, "Center", {{270, 480}, {320, 530}}},
                      Layout{"Inner_540x960", {540, 960}, "Inner", {{282.5f, 492.5f}, {307.5f, 517.5f}}},
                      Layout{"TopBar_1080x2520", {1080, 2520}, "TopBar", {{20, 2350}, {1060, 2500}}},
                      Layout{"Corner_1080x2520", {1080, 2520}, "Corner", {{850, 30}, {1050, 130}}},
                      Layout{"Center_1080x2520", {1080, 2520}, "Center", {{540, 1260}, {640, 1360}}},
                      Layout{"Inner_1080x2520", {1080, 2520}, "Inner", {{565, 1285}, {615, 1335}}},
                      // A tablet (3:4) is wider: the canvas grows sideways instead.
                      Layout{"Corner_1536x2048", {1536, 2048}, "Corner", {{1536 - 32 - 213.333f, 32}, {1536 - 32, 138.667f}}}),
    [](const auto& param) { return std::string(param.param.name); });

// The safe area: a notch at the top and a home bar at the bottom of a tall
// phone, and side insets on a phone turned to landscape. Buttons stay inside
// the insets; the backdrop marked bleed covers the whole screen.
struct SafeAreaCase {
  const char* name;
  glm::vec2 screen;
  ScreenInsets insets;
  UiBox card, corner;  // screen pixels
};

class UiSafeArea : public ::testing::TestWithParam<SafeAreaCase> {};

TEST_P(UiSafeArea, ButtonsStayInsideTheInsetsAndBackdropsBleed) {
  const SafeAreaCase& c = GetParam();
  ComponentRegistry registry;
  RegisterUiComponents(registry);
  Log log;
  Scene scene(registry, log, GRAVFLOW_TEST_DATA_DIR);
  const Status loaded = scene.Load("safe-area.json");
  ASSERT_TRUE(loaded) << loaded.error().message;
  const auto box = [&](const char* name) { return scene.FindObject(name)->GetComponent<UiRect>()->ScreenBox(c.screen, c.insets); };
  const auto expectBox = [](const UiBox& got, const UiBox& want, const char* what) {
    EXPECT_NEAR(got.min.x, want.min.x, 1e-2f) << what;
    EXPECT_NEAR(got.min.y, want.min.y, 1e-2f) << what;
    EXPECT_NEAR(got.max.x, want.max.x, 1e-2f) << what;
    EXPECT_NEAR(got.max.y, want.max.y, 1e-2f) << what;
  };
  expectBox(box("Card"), c.card, "Card");
  expectBox(box("Corner"), c.corner, "Corner");
  expectBox(box("Backdrop"), {{0, 0}, c.screen}, "Backdrop");

  // Hits use the same boxes: the inset strips belong to the backdrop alone.
  Input& input = scene.GetInput();
  input.SetScreenSize(c.screen);
  input.SetSafeArea(c.insets);
  const EventSystem& events = *scene.FindComponent<EventSystem>();
  const auto hit = [&](glm::vec2 p) { const UiRect* r = events.Hit(p); return r ? r->Object().Name() : std::string(); };
  EXPECT_EQ(hit(c.card.Center()), "Card");
  EXPECT_EQ(hit(c.corner.Center()), "Corner");
  EXPECT_EQ(hit({c.screen.x - 1.0f, 1.0f}), "Backdrop");
}

INSTANTIATE_TEST_SUITE_P(
    Phones, UiSafeArea,
    ::testing::Values(SafeAreaCase{"NoInsets", {540, 960}, {}, {{170, 850}, {370, 950}}, {{425, 15}, {525, 65}}},
                      SafeAreaCase{"NotchAndHomeBar", {540, 1200}, {0, 0, 40, 80}, {{170, 1010}, {370, 1110}}, {{425, 55}, {525, 105}}},
                      // The safe height sets the scale: 519 pixels for the 1920-unit reference.
                      SafeAreaCase{"Landscape", {1200, 540}, {44, 44, 21, 0}, {{545.9375f, 480.53125f}, {654.0625f, 534.59375f}},
                                   {{1093.828125f, 29.109375f}, {1147.890625f, 56.140625f}}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(UiSafeAreaInput, InsetsThatAreNegativeOrNotFiniteCountAsZero) {
  Input input;
  input.SetSafeArea({-4.0f, std::nanf(""), 12.0f, INFINITY});
  EXPECT_EQ(input.SafeArea(), (ScreenInsets{0.0f, 0.0f, 12.0f, 0.0f}));
}

TEST_F(UiScene, HitsFindTheTopmostElementThatTakesPointers) {
  struct Case {
    glm::vec2 screen, point;
    const char* expected;
  };
  const Case cases[] = {
      {{540, 960}, {295, 505}, "Inner"},    // the child covers its parent
      {{540, 960}, {272, 482}, "Center"},
      {{540, 960}, {260, 505}, ""},         // left of the pivot corner: nothing
      {{540, 960}, {100, 910}, "TopBar"},   // the fill does not take pointers
      {{540, 960}, {500, 40}, "Corner"},    // the label's text is part of its button
      {{1080, 2520}, {590, 1310}, "Inner"},
      {{1080, 2520}, {590, 1010}, ""},      // where Inner was at 540 x 960 (in canvas units)
      {{1080, 2520}, {500, 2400}, "TopBar"},
      {{1080, 2520}, {1000, 80}, "Corner"},
  };
  for (const Case& c : cases) {
    scene->GetInput().SetScreenSize(c.screen);
    EXPECT_EQ(HitName(c.point), c.expected) << c.point.x << ", " << c.point.y << " on " << c.screen.x << "x" << c.screen.y;
  }
  // Scaling an element scales its children about its pivot.
  scene->GetInput().SetScreenSize({540, 960});
  scene->FindObject("Center")->GetTransform().SetLocalScale({2, 2, 1});
  EXPECT_EQ(HitName({355, 555}), "Center");
  EXPECT_EQ(HitName({320, 530}), "Inner");  // Inner's centre moved from (295, 505) to (320, 530)
}

TEST_F(UiScene, AButtonClicksWhenPressedAndReleasedOnIt) {
  auto& button = *scene->FindObject("Corner")->GetComponent<UiButton>();
  int clicks = 0;
  button.AddListener([&] { ++clicks; });
  // Press and release on the button (540 x 960: the button spans 425..525 x 15..65).
  Play(R"([{"t": 0.1, "type": "press", "x": 470, "y": 40}, {"t": 0.3, "type": "release", "x": 475, "y": 42}])");
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(scene->FindObject("Center")->ActiveSelf());  // its data binding toggled Center
  // Sliding off before the release does not click; neither does a press beside it.
  Play(R"([{"t": 1.0, "type": "press", "x": 470, "y": 40}, {"t": 1.1, "type": "move", "x": 300, "y": 300},
           {"t": 1.2, "type": "release", "x": 300, "y": 300},
           {"t": 1.5, "type": "press", "x": 300, "y": 40}, {"t": 1.6, "type": "release", "x": 470, "y": 40}])");
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(button.IsPressed());
  // Switched off while held, with no touch event in the frames after, it
  // forgets the press: switched on again, the release does not click.
  Result<InputScript> held = InputScript::FromJson(
      R"([{"t": 2.0, "type": "press", "x": 470, "y": 40}, {"t": 2.6, "type": "release", "x": 470, "y": 40}])", "held");
  ASSERT_TRUE(held) << held.error().message;
  script = std::move(*held);  // the feed Play set up reads it
  for (int i = 0; i < 20 && !button.IsPressed(); ++i) scene->Frame(0.05f);
  ASSERT_TRUE(button.IsPressed());
  button.SetEnabled(false);
  for (int i = 0; i < 3; ++i) scene->Frame(0.05f);
  EXPECT_FALSE(button.IsPressed());
  button.SetEnabled(true);
  for (int i = 0; i < 20 && !script.Done(); ++i) scene->Frame(0.05f);
  scene->Frame(0.05f);
  EXPECT_EQ(clicks, 1);
}

TEST_F(UiScene, TellsWhetherAFingerIsOverTheUi) {
  auto& button = *scene->FindObject("Corner")->GetComponent<UiButton>();
  Result<InputScript> loaded = InputScript::FromJson(
      R"([{"t": 0.0, "type": "press", "x": 470, "y": 40, "finger": 0}, {"t": 0.0, "type": "press", "x": 100, "y": 300, "finger": 1}])");
  ASSERT_TRUE(loaded);
  script = std::move(*loaded);
  scene->SetInputFeed([this](Input& input, double now) { script.Feed(input, now); });
  scene->Frame(0.05f);
  EXPECT_TRUE(events->IsPointerOverUi(0));
  EXPECT_FALSE(events->IsPointerOverUi(1));
  EXPECT_FALSE(events->IsPointerOverUi(7));  // no such finger
  EXPECT_TRUE(button.IsPressed());            // held: the pressed look is on
  // An inactive element is over nothing.
  scene->FindObject("Corner")->SetActive(false);
  EXPECT_FALSE(events->IsPointerOverUi(0));
}

struct Counter final : Component {
  int count = 0;
  void Bump() { ++count; }
  template <class V>
  void Fields(V&) {}
};

TEST_F(UiScene, DataBindingsCallRegisteredActionsAndReportUnknownOnes) {
  registry.Register<Counter>("Counter");
  SceneObject& target = scene->CreateObject("Target");
  auto& counter = target.AddComponent<Counter>();
  auto& button = *scene->FindObject("Corner")->GetComponent<UiButton>();
  button.onClick = {{&counter, nullptr, "Bump"}};
  LogCapture capture(log);
  button.Click();
  EXPECT_TRUE(capture.HasError("no action \"Bump\""));
  UiActions actions;
  actions.Add<Counter>("Bump", &Counter::Bump);
  scene->Provide(&actions);
  button.Click();
  button.Click();
  EXPECT_EQ(counter.count, 2);
  scene->Provide<UiActions>(nullptr);
}

TEST_F(UiScene, FillAmountIsClampedAndMissingBindingTargetsAreLoadErrors) {
  auto& fill = *scene->FindObject("Fill")->GetComponent<UiImage>();
  fill.SetFillAmount(1.7f);
  EXPECT_FLOAT_EQ(fill.FillAmount(), 1.0f);
  fill.SetFillAmount(-2.0f);
  EXPECT_FLOAT_EQ(fill.FillAmount(), 0.0f);
  const std::string file = ::testing::TempDir() + "/bad-binding.json";
  std::ofstream(file) << R"({"objects": [{"name": "B", "components": [{"type": "UiButton", "onClick": [{"object": "#Nope", "action": "hide"}]}]}]})";
  const Status loaded = scene->Load(file);
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().message.find("#Nope"), std::string::npos) << loaded.error().message;
}

}  // namespace
}  // namespace engine
