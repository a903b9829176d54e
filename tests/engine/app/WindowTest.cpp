// The window's pointer backend: SDL mouse and touch events become Input
// events in screen pixels with y up, whatever the window's pixel density.

#include <gtest/gtest.h>

#include <SDL.h>

#include "engine/app/GlWindow.h"
#include "engine/input/Input.h"

namespace engine {
namespace {

// Checks how window input reaches the engine, first the plain coordinate mapping, then a real
// window fed with synthetic SDL events. The event tests push events onto SDL's queue, call
// PollEvents to translate them, and then BeginFrame, after which Input shows the new state. Quit,
// focus and key events come back in the WindowEvents result instead. The order push, poll, begin
// frame is needed for the pointer and touch checks.
TEST(WindowToScreenTest, MapsWindowPointsToDrawablePixelsWithYUp) {
  struct Case {
    glm::vec2 point;
    glm::ivec2 window, drawable;
    glm::vec2 expected;
  };
  // In the 2x case the point (100, 200) scales to x = 200, and y is measured from the bottom: (960
  // - 200) * 2 = 1520.
  const Case cases[] = {
      {{0, 0}, {540, 960}, {540, 960}, {0, 960}},            // top left
      {{540, 960}, {540, 960}, {540, 960}, {540, 0}},        // bottom right
      {{100, 200}, {540, 960}, {1080, 1920}, {200, 1520}},   // a 2x (high-DPI) screen
      {{90, 120}, {360, 640}, {1080, 1920}, {270, 1560}},    // 3x
  };
  for (const Case& c : cases) {
    const glm::vec2 got = WindowToScreen(c.point, c.window, c.drawable);
    EXPECT_FLOAT_EQ(got.x, c.expected.x);
    EXPECT_FLOAT_EQ(got.y, c.expected.y);
  }
}

class WindowEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = GlWindow::Open({"test", {200, 400}, true, false});
    // A machine without a display skips these tests instead of failing them.
    if (!opened) GTEST_SKIP() << "no window here: " << opened.error().message;
    window = std::move(*opened);
    // Drops the events that opening the window queued, such as focus changes, so that a poll sees
    // what the test pushed.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  // SDL gives finger positions as fractions of the window, from 0 to 1, unlike the mouse, which
  // uses window points.
  static void PushFinger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    SDL_PushEvent(&e);
  }
  static void PushMouse(Uint32 type, Uint32 which, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.which = which;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  }
  std::unique_ptr<GlWindow> window;
  Input input;
};

TEST_F(WindowEventsTest, TouchesGetSmallStableIdsAndPixelPositions) {
  PushFinger(SDL_FINGERDOWN, 90210, 0.25f, 0.25f);
  PushFinger(SDL_FINGERDOWN, 777, 0.5f, 0.5f);
  window->PollEvents(input);
  input.BeginFrame();
  ASSERT_EQ(input.TouchCount(), 2);
  // SDL's finger ids can be any number; the window hands out the lowest ids in order of touch, so
  // 90210 becomes 0 and 777 becomes 1.
  EXPECT_EQ(input.GetTouch(0).fingerId, 0);
  EXPECT_EQ(input.GetTouch(1).fingerId, 1);
  // A quarter of 200 is 50 across; a quarter down from the top of 400 leaves 300.
  EXPECT_FLOAT_EQ(input.GetTouch(0).position.x, 50.0f);
  EXPECT_FLOAT_EQ(input.GetTouch(0).position.y, 300.0f);  // y grows upward
  EXPECT_TRUE(input.PointerPressed());

  PushFinger(SDL_FINGERMOTION, 90210, 0.25f, 0.5f);
  // The move and the lift arrive in the same poll, and the ended touch must still report the moved
  // position.
  PushFinger(SDL_FINGERUP, 90210, 0.25f, 0.5f);
  window->PollEvents(input);
  input.BeginFrame();
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Ended);
  EXPECT_FLOAT_EQ(input.GetTouch(0).position.y, 200.0f);
  // A new finger takes the freed id 0.
  PushFinger(SDL_FINGERDOWN, 5, 0.1f, 0.1f);
  window->PollEvents(input);
  input.BeginFrame();
  input.BeginFrame();
  bool found = false;
  // The touch that ended may still be listed under id 0, so the search accepts only one that has
  // not ended.
  for (int i = 0; i < input.TouchCount(); ++i) found = found || (input.GetTouch(i).fingerId == 0 && input.GetTouch(i).phase != TouchPhase::Ended);
  EXPECT_TRUE(found);
}

TEST_F(WindowEventsTest, TheMouseDrivesThePointerAndMadeUpTouchMiceAreDropped) {
  // SDL can mirror a touch as a mouse event with this special id; counting it would press the
  // pointer twice for one finger.
  PushMouse(SDL_MOUSEBUTTONDOWN, SDL_TOUCH_MOUSEID, 10, 10);  // SDL's copy of a touch
  window->PollEvents(input);
  input.BeginFrame();
  EXPECT_FALSE(input.PointerPressed());
  PushMouse(SDL_MOUSEBUTTONDOWN, 0, 20, 40);
  window->PollEvents(input);
  input.BeginFrame();
  EXPECT_TRUE(input.PointerPressed());
  EXPECT_FLOAT_EQ(input.PointerPosition().x, 20.0f);
  // 40 points down from the top of 400 is 360 from the bottom.
  EXPECT_FLOAT_EQ(input.PointerPosition().y, 360.0f);
  EXPECT_EQ(input.ScreenSize(), glm::vec2(200, 400));
}

TEST_F(WindowEventsTest, ReportsQuitAndTheWireKey) {
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_F1;
  SDL_PushEvent(&key);
  WindowEvents events = window->PollEvents(input);
  EXPECT_TRUE(events.toggleWire);
  EXPECT_FALSE(events.quit);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_TRUE(window->PollEvents(input).quit);
}

TEST_F(WindowEventsTest, ReportsThePlayerLeavingAndComingBack) {
  auto windowEvent = [](Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    SDL_PushEvent(&e);
  };
  EXPECT_FALSE(window->PollEvents(input).focused.has_value()) << "nothing happened";
  for (Uint8 away : {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_HIDDEN}) {
    windowEvent(away);
    // Comparing the optional with false also fails when it is empty, so this demands a reported
    // loss of focus, not just the absence of a gain.
    EXPECT_EQ(window->PollEvents(input).focused, false) << int(away);
  }
  windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  EXPECT_EQ(window->PollEvents(input).focused, true) << "the last change of the poll counts";
}

}  // namespace
}  // namespace engine
