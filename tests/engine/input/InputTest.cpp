#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "engine/input/Input.h"

namespace engine {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(Input, TouchGoesThroughItsPhasesAndDisappearsAfterEnding) {
  Input input;
  input.PointerDown(3, {100.0f, 200.0f});
  input.BeginFrame();
  ASSERT_EQ(input.TouchCount(), 1);
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Began);
  EXPECT_EQ(input.GetTouch(0).fingerId, 3);
  EXPECT_EQ(input.GetTouch(0).deltaPosition, glm::vec2(0.0f));

  input.BeginFrame();
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Stationary);

  // Two moves in one frame: one Moved phase with their sum as the delta.
  input.PointerMove(3, {110.0f, 205.0f});
  input.PointerMove(3, {120.0f, 230.0f});
  input.BeginFrame();
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Moved);
  EXPECT_EQ(input.GetTouch(0).position, glm::vec2(120.0f, 230.0f));
  EXPECT_EQ(input.GetTouch(0).deltaPosition, glm::vec2(20.0f, 30.0f));

  input.BeginFrame();
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Stationary);
  EXPECT_EQ(input.GetTouch(0).deltaPosition, glm::vec2(0.0f));

  input.PointerUp(3, {125.0f, 230.0f});
  input.BeginFrame();
  ASSERT_EQ(input.TouchCount(), 1);
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Ended);
  EXPECT_EQ(input.GetTouch(0).deltaPosition, glm::vec2(5.0f, 0.0f));

  input.BeginFrame();
  EXPECT_EQ(input.TouchCount(), 0);
  EXPECT_EQ(input.GetTouch(0).fingerId, -1);  // out of range is harmless
}

TEST(Input, PressAndReleaseWithinOneFrameAreBothReported) {
  Input input;
  input.PointerDown(0, {10.0f, 20.0f});
  input.PointerUp(0, {12.0f, 20.0f});
  input.BeginFrame();
  EXPECT_TRUE(input.PointerPressed());
  EXPECT_TRUE(input.PointerReleased());
  EXPECT_FALSE(input.PointerHeld());
  EXPECT_EQ(input.PointerPosition(), glm::vec2(12.0f, 20.0f));
  // The touch list keeps the start visible for a frame, then the end.
  ASSERT_EQ(input.TouchCount(), 1);
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Began);

  input.BeginFrame();
  EXPECT_FALSE(input.PointerPressed());
  EXPECT_FALSE(input.PointerReleased());
  ASSERT_EQ(input.TouchCount(), 1);
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Ended);
  EXPECT_EQ(input.GetTouch(0).position, glm::vec2(12.0f, 20.0f));
  input.BeginFrame();
  EXPECT_EQ(input.TouchCount(), 0);

  // The same with the mouse.
  input.MouseButton(true, {1.0f, 2.0f});
  input.MouseButton(false, {1.0f, 2.0f});
  input.BeginFrame();
  EXPECT_TRUE(input.PointerPressed());
  EXPECT_TRUE(input.PointerReleased());
  EXPECT_EQ(input.TouchCount(), 0);
}

TEST(Input, PointerPathHoldsEveryPositionOfTheFrame) {
  using Path = std::vector<glm::vec2>;
  Input input;
  input.MouseMove({5.0f, 5.0f});  // hovering draws no path
  input.BeginFrame();
  EXPECT_TRUE(input.PointerPath().empty());

  // A press, two moves and a release within one frame: all four, in order.
  input.PointerDown(0, {10.0f, 20.0f});
  input.PointerMove(0, {30.0f, 20.0f});
  input.PointerMove(1, {99.0f, 99.0f});  // not down: ignored
  input.PointerMove(0, {50.0f, 40.0f});
  input.PointerUp(0, {60.0f, 40.0f});
  input.BeginFrame();
  EXPECT_EQ(input.PointerPath(), (Path{{10, 20}, {30, 20}, {50, 40}, {60, 40}}));
  input.BeginFrame();
  EXPECT_TRUE(input.PointerPath().empty());

  // A second finger does not add to the primary pointer's path; the mouse drags too.
  input.PointerDown(0, {1.0f, 1.0f});
  input.PointerDown(1, {7.0f, 7.0f});
  input.PointerMove(1, {8.0f, 8.0f});
  input.BeginFrame();
  EXPECT_EQ(input.PointerPath(), (Path{{1, 1}}));
  input.PointerUp(0, {2.0f, 1.0f});
  input.PointerUp(1, {8.0f, 8.0f});
  input.MouseButton(true, {3.0f, 3.0f});
  input.MouseMove({4.0f, 3.0f});
  input.BeginFrame();
  EXPECT_EQ(input.PointerPath(), (Path{{2, 1}, {3, 3}, {4, 3}}));
}

TEST(Input, PrimaryPointerStaysWithTheFirstFinger) {
  Input input;
  input.PointerDown(0, {100.0f, 100.0f});
  input.BeginFrame();
  EXPECT_TRUE(input.PointerPressed());
  EXPECT_TRUE(input.PointerHeld());

  // A second finger and the mouse neither take the pointer nor move it.
  input.PointerDown(1, {400.0f, 800.0f});
  input.MouseButton(true, {5.0f, 5.0f});
  input.MouseMove({6.0f, 6.0f});
  input.PointerMove(0, {100.0f, 150.0f});
  input.BeginFrame();
  EXPECT_FALSE(input.PointerPressed());
  EXPECT_EQ(input.PointerPosition(), glm::vec2(100.0f, 150.0f));
  EXPECT_EQ(input.TouchCount(), 2);
  EXPECT_EQ(input.GetTouch(0).fingerId, 0);  // the first touch is the oldest

  // The first finger lifts: released; the second does not become a new press.
  input.PointerUp(0, {100.0f, 150.0f});
  input.BeginFrame();
  EXPECT_TRUE(input.PointerReleased());
  EXPECT_FALSE(input.PointerHeld());
  input.PointerMove(1, {400.0f, 700.0f});
  input.BeginFrame();
  EXPECT_FALSE(input.PointerPressed());
  EXPECT_FALSE(input.PointerHeld());
  EXPECT_EQ(input.TouchCount(), 1);
  EXPECT_EQ(input.GetTouch(0).fingerId, 1);

  // Moves and ups of fingers that are not down, and non-finite positions, are ignored.
  input.PointerUp(1, {400.0f, 700.0f});
  input.BeginFrame();
  input.PointerMove(7, {1.0f, 1.0f});
  input.PointerUp(7, {1.0f, 1.0f});
  input.PointerDown(8, {kNaN, 1.0f});
  input.BeginFrame();
  input.BeginFrame();
  EXPECT_EQ(input.TouchCount(), 0);
  EXPECT_FALSE(input.PointerReleased());
}

TEST(Input, MouseDrivesThePointerWhenNoFingerIsDown) {
  Input input;
  input.MouseMove({30.0f, 40.0f});
  input.BeginFrame();
  EXPECT_FALSE(input.PointerHeld());
  EXPECT_EQ(input.PointerPosition(), glm::vec2(30.0f, 40.0f));

  input.MouseButton(true, {30.0f, 40.0f});
  input.BeginFrame();
  EXPECT_TRUE(input.PointerPressed());
  input.MouseMove({30.0f, 90.0f});
  input.PointerDown(0, {1.0f, 1.0f});  // a finger while the mouse holds the pointer
  input.BeginFrame();
  EXPECT_TRUE(input.PointerHeld());
  EXPECT_FALSE(input.PointerPressed());
  EXPECT_EQ(input.PointerPosition(), glm::vec2(30.0f, 90.0f));
  input.MouseButton(false, {30.0f, 90.0f});
  input.BeginFrame();
  EXPECT_TRUE(input.PointerReleased());
  EXPECT_EQ(input.TouchCount(), 1);
}

TEST(Input, ScreenSizeAndCoordinateConvention) {
  Input input;
  EXPECT_EQ(input.ScreenSize(), glm::vec2(540.0f, 960.0f));
  EXPECT_EQ(input.FromTopLeft({10.0f, 0.0f}), glm::vec2(10.0f, 960.0f));  // top edge
  input.SetScreenSize({1080.0f, 1920.0f});
  input.SetScreenSize({0.0f, 100.0f});  // ignored
  EXPECT_EQ(input.ScreenSize(), glm::vec2(1080.0f, 1920.0f));
  EXPECT_EQ(input.FromTopLeft({10.0f, 1920.0f}), glm::vec2(10.0f, 0.0f));
}

}  // namespace
}  // namespace engine
