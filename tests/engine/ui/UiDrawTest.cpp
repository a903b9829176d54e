// The canvas drawn over the scene: shapes, fill bars and text make pixels.

#include "../render/RenderFixture.h"

namespace engine::test {
namespace {

using UiDraw = RenderFixture;

TEST_F(UiDraw, ImagesFillBarsAndTextDrawOverTheScene) {
  const Status loaded = scene->Load(std::filesystem::path(GRAVFLOW_SOURCE_DIR) / "tests/engine/ui/data/panel.json");
  ASSERT_TRUE(loaded) << loaded.error().message;
  const Image image = Frame();  // 180 x 320: a third of the reference
  const auto at = [&](float x, float y) { return image.Pixel(static_cast<int>(x), kSize.y - 1 - static_cast<int>(y)); };
  // The top bar spans x 6.7..176.7, y 291.7..316.7; its fill is the left half of 13.3..170.
  EXPECT_TRUE(Near(at(40, 304), {45, 198, 83}));    // filled part
  EXPECT_TRUE(Near(at(150, 304), {255, 255, 255}));  // beyond the fill: the bar itself
  EXPECT_TRUE(Near(at(95, 167), {0, 0, 255}));       // Inner over Center
  EXPECT_TRUE(Near(at(92, 162), {255, 0, 0}));       // Center around it
  // The button's label "GO" puts light pixels on the green button.
  const auto light = [&](const Image& picture) {
    int count = 0;
    for (int y = 6; y < 21; ++y)
      for (int x = 142; x < 175; ++x) count += picture.Pixel(x, kSize.y - 1 - y).r > 150 ? 1 : 0;
    return count;
  };
  const int withText = light(image);
  scene->FindObject("Label")->GetComponent<UiText>()->SetText("");
  EXPECT_GT(withText, light(Frame()) + 15);
}

}  // namespace
}  // namespace engine::test
