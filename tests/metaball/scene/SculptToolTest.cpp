// The sculpting tool as a player uses it: the shipped sculpt scene, driven by pointer events.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <unistd.h>
#include <vector>

#include "SceneWorld.h"
#include "metaball/scene/MetaballDemos.h"
#include "metaball/scene/SculptFile.h"

namespace metaball {
namespace {

namespace fs = std::filesystem;

// Compares the raw bytes, so even a changed sign of zero counts as a difference. Empty vectors are
// handled before memcmp, since their data() may be null. T must have no padding bytes, whose
// content could differ between equal values.
template <class T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// assets/scenes/sculpt.json on a screen of `screen` pixels, headless, after its first frame
// (the start shape is in place). The user's data folder is a scratch folder of the test.
class SculptScene : public metaballtest::World {
 public:
  // Sets the screen size before loading, so the first frame already runs with it. Problems are
  // thrown, because the fatal gtest assertions return from the function and cannot be used in a
  // constructor; gtest reports the exception as a failure of the test.
  explicit SculptScene(glm::vec2 screen = {1080.0f, 1920.0f}) {
    scene.SetRenderingEnabled(false);
    scene.GetInput().SetScreenSize(screen);
    if (engine::Status loaded = scene.Load("scenes/sculpt.json"); !loaded) throw std::runtime_error(loaded.error().message);
    Frame();
    std::vector<SculptTool*> tools;
    scene.FindComponents(tools);
    if (tools.size() != 1 || tools[0]->surface == nullptr) throw std::runtime_error("no sculpting tool");
    tool = tools[0];
    surface = tool->surface;
  }

  void Frame() { Step(); }
  engine::Input& Input() { return scene.GetInput(); }
  // as_const makes this a read through a const surface, whichever overloads PowerMap has. The
  // result is a reference, so a test that compares before and after must copy it into a vector of
  // its own.
  [[nodiscard]] const std::vector<float>& Powers() const { return std::as_const(*surface).PowerMap(); }
  [[nodiscard]] const engine::Mesh& Mesh() const { return *surface->GetMesh(); }

  /// A drag from `from` to `to` over `frames` frames of movement, then the release.
  void Drag(glm::vec2 from, glm::vec2 to, int frames = 12) {
    // The press gets a frame of its own, so the tool sees it before any movement.
    Input().PointerDown(0, from);
    Frame();
    for (int k = 1; k <= frames; ++k) {
      // k runs from 1 to `frames`, so the first move already leaves `from` and the last one lands
      // on `to`. From {250, 700} to {850, 760} in 12 frames, each move is 50 pixels across and 5
      // up.
      Input().PointerMove(0, from + (to - from) * (static_cast<float>(k) / static_cast<float>(frames)));
      Frame();
    }
    Input().PointerUp(0, to);
    Frame();
  }
  /// Where the UI element at `path` (below the UI object) is on the screen.
  [[nodiscard]] engine::UiBox Box(const std::string& path) {
    // Throws on a wrong path or an element without a UiRect, so a renamed element in the scene
    // shows up by its path and not as a null access.
    engine::SceneObject* ui = scene.FindObject("UI");
    engine::SceneObject* object = ui != nullptr ? ui->FindByPath(path) : nullptr;
    if (object == nullptr || object->GetComponent<engine::UiRect>() == nullptr) throw std::runtime_error("no UI element " + path);
    return object->GetComponent<engine::UiRect>()->ScreenBox(Input().ScreenSize());
  }
  void Tap(const std::string& button) {
    // Presses the centre of the button's "Face" child, so Tap("Undo") aims at "Undo/Face". Press
    // and release happen at the same point in successive frames, which makes a click.
    const glm::vec2 at = Box(button + "/Face").Center();
    Input().PointerDown(0, at);
    Frame();
    Input().PointerUp(0, at);
    Frame();
  }

  // Both are set by the constructor and point to components of the loaded scene; they are not to
  // be deleted here and must not be used after the scene is gone.
  SculptTool* tool = nullptr;
  IncrementalModeling* surface = nullptr;
};

// Each test saves into a data folder of its own.
class SculptSession : public testing::Test {
 protected:
  // Runs before the test body, so the data folder is set before any SculptScene exists. Process id
  // and test name together keep parallel runs and different tests apart, and leftovers of an
  // earlier run are removed.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("gravflow-sculpt-" + std::to_string(::getpid()) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    ::setenv("GRAVFLOW_DATA_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("GRAVFLOW_DATA_DIR");
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(SculptSession, DragThenUndoAndRedoAreExact) {
  SculptScene s;
  const std::vector<float> before = s.Powers();
  const std::size_t startStrokes = s.surface->BrushHistory().size();
  s.Drag({250, 700}, {850, 760});
  const std::vector<float> after = s.Powers();
  ASSERT_FALSE(SameBits(after, before));
  EXPECT_GT(s.surface->BrushHistory().size(), startStrokes + 10) << "a drag lays many dabs";

  s.Tap("Undo");
  EXPECT_TRUE(SameBits(s.Powers(), before)) << "one UNDO takes the whole drag back";
  EXPECT_EQ(s.surface->BrushHistory().size(), startStrokes);
  s.Tap("Redo");
  EXPECT_TRUE(SameBits(s.Powers(), after));
  // The first UNDO takes the redone drag back. The second finds no step left and must change
  // nothing, while REDO stays available.
  s.Tap("Undo");
  s.Tap("Undo");  // the start shape is the floor
  EXPECT_TRUE(SameBits(s.Powers(), before));
  EXPECT_FALSE(s.tool->undoButton->interactable);
  EXPECT_TRUE(s.tool->redoButton->interactable);
}

// A fast flick lays one continuous stroke: every point of its path on the plane is inside
// the surface, and the surface along it is one connected piece.
TEST_F(SculptSession, FastFlickIsOneContinuousStroke) {
  const glm::vec2 from{150, 1450}, to{930, 1150};
  struct Case {
    const char* what;
    bool oneFrame;
  } cases[] = {{"press, then move and release in the next frame", false}, {"press, move and release in one frame", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SculptScene s;
    s.Input().PointerDown(0, from);
    // In the one-frame case press, move and release are all queued before a single frame, so the
    // tool must lay the stroke from the queued events and not from the pointer's state at the
    // frame's end.
    if (!c.oneFrame) s.Frame();
    s.Input().PointerMove(0, to);
    s.Input().PointerUp(0, to);
    s.Frame();
    const glm::vec3 a = *s.tool->PlanePoint(from), b = *s.tool->PlanePoint(to);
    const IncrementalModeling& m = *s.surface;
    // Samples the path at about a hundred points and looks up the grid point nearest to each.
    for (float t = 0.0f; t <= 1.0f; t += 0.01f) {
      const glm::vec3 p = a + (b - a) * t;
      const glm::ivec3 g = glm::ivec3(glm::round((p - m.GridOrigin()) / m.GridCell()));
      // The power map runs along x first, then y, then z. In a grid with CountX 10 and CountY 20,
      // the point (3, 2, 1) is at 3 + 10 * (2 + 20 * 1) = 223.
      const std::size_t i = static_cast<std::size_t>(g.x + m.CountX() * (g.y + m.CountY() * g.z));
      ASSERT_GE(s.Powers()[i], m.powerThreshold) << "a gap at " << t << " of the path";
    }
    // Pieces of the mesh: triangles joined by shared vertices.
    const engine::Mesh& mesh = s.Mesh();
    // A union-find over the vertices: each starts as its own root, and every triangle joins its
    // three corners, so connected vertices end up with the same root.
    std::vector<std::uint32_t> parent(mesh.VertexCount());
    std::iota(parent.begin(), parent.end(), 0u);
    // Follows the parents up to the root and shortens the path on the way by linking each visited
    // vertex to its grandparent.
    const auto find = [&](std::uint32_t v) {
      while (parent[v] != v) v = parent[v] = parent[parent[v]];
      return v;
    };
    for (std::size_t k = 0; k + 2 < mesh.indices.size(); k += 3) {
      parent[find(mesh.indices[k + 1])] = find(mesh.indices[k]);
      parent[find(mesh.indices[k + 2])] = find(mesh.indices[k]);
    }
    std::vector<std::uint32_t> pieces;
    for (std::size_t v = 0; v < mesh.VertexCount(); ++v) {
      const glm::vec3 p = mesh.positions[v];
      // The position along the path of the point nearest to p, clamped so that vertices beyond an
      // end are measured from that end.
      const float t = std::clamp(glm::dot(p - a, b - a) / glm::dot(b - a, b - a), 0.0f, 1.0f);
      // Vertices more than 0.6 away from the path are skipped, so separate pieces elsewhere do not
      // count.
      if (glm::distance(p, a + (b - a) * t) > 0.6f) continue;
      const std::uint32_t piece = find(static_cast<std::uint32_t>(v));
      if (std::find(pieces.begin(), pieces.end(), piece) == pieces.end()) pieces.push_back(piece);
    }
    // Two or more roots mean a broken stroke; none means that there is no surface near the path at
    // all.
    EXPECT_EQ(pieces.size(), 1u);
  }
}

TEST_F(SculptSession, NothingIsStrokedUnderTheUi) {
  struct Case {
    const char* what;
    std::string pressOn;  // a UI element, the drag's start
  } cases[] = {{"press on a button, drag onto the plane", "Subtract/Face"},
               {"press on the top bar, drag onto the plane", "TopBar"},
               {"press on UNDO with nothing to undo", "Undo/Face"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SculptScene s;
    const std::vector<float> before = s.Powers();
    const glm::vec2 start = s.Box(c.pressOn).Center();
    // The drag starts on the UI and ends at the centre of the 1080 x 1920 screen. The press
    // decides: movement over the plane must not start a stroke afterwards.
    s.Drag(start, {540, 960});
    EXPECT_TRUE(SameBits(s.Powers(), before));
    EXPECT_FALSE(s.tool->subtract) << "the press was no click";
  }

  // A drag from the plane down across the bottom bar stops clear of the bar: no dab's disc
  // reaches into it.
  SculptScene s;
  const std::size_t start = s.surface->BrushHistory().size();
  const engine::UiBox bar = s.Box("BottomBar");
  s.Drag({540, 700}, {540, 40}, 30);
  const auto& history = s.surface->BrushHistory();
  // Without enough new dabs the loop below would check little or nothing and still pass.
  ASSERT_GT(history.size(), start + 5);
  const glm::vec2 screen = s.Input().ScreenSize();
  for (std::size_t k = start; k < history.size(); ++k) {
    // The stored transform is the inverse, so the centre of a dab that is only moved is the
    // negated translation column.
    const glm::vec3 centre = -glm::vec3(history[k].invTransform[3]);
    // The lowest point of the dab's disc on the screen. Screen y grows upwards, so it must lie
    // above bar.max.y, the bar's top edge.
    const float low = s.tool->camera->WorldToScreen(centre - glm::vec3(0, history[k].sphereRadius, 0), screen).y;
    EXPECT_GT(low, bar.max.y) << "dab " << k;
  }
}

// The grid covers what the camera shows of the sculpting plane, with a stroke's radius to
// spare, on portrait screens from 9:16 to 9:21.
TEST_F(SculptSession, GridCoversTheViewInPortrait) {
  for (const glm::vec2 screen : {glm::vec2(1080, 1920), glm::vec2(1080, 2340), glm::vec2(1080, 2520), glm::vec2(540, 960)}) {
    SculptScene s(screen);
    const IncrementalModeling& m = *s.surface;
    const glm::vec3 lo = m.GridOrigin() + glm::vec3(m.GridCell());  // inside the border
    // The last grid point has index Count - 1, and one more is left out as the border. With CountX
    // 100 the inner range therefore ends 98 cells from the origin.
    const glm::vec3 hi = m.GridOrigin() + glm::vec3(m.CountX() - 2, m.CountY() - 2, m.CountZ() - 2) * m.GridCell();
    const float r = s.tool->strokeRadius;
    // The view of the plane is bounded by the screen's four corners, so checking these covers
    // everything between them.
    for (const glm::vec2 corner : {glm::vec2(0, 0), glm::vec2(screen.x, 0), glm::vec2(0, screen.y), screen}) {
      const std::optional<glm::vec3> p = s.tool->PlanePoint(corner);
      ASSERT_TRUE(p.has_value());
      // The z axis is checked too: a stroke needs room for its radius in front of the plane and
      // behind it.
      for (int axis = 0; axis < 3; ++axis) {
        EXPECT_GE((*p)[axis] - r, lo[axis]) << screen.x << "x" << screen.y << ", axis " << axis;
        EXPECT_LE((*p)[axis] + r, hi[axis]) << screen.x << "x" << screen.y << ", axis " << axis;
      }
    }
  }
}

TEST_F(SculptSession, SaveThenLoadRebuildsTheSameMesh) {
  SculptScene s;
  s.Drag({250, 700}, {850, 1100});
  s.Tap("Subtract");
  s.Drag({540, 500}, {540, 1300});
  // Powers and mesh are copied here, because the scene changes them with CLEAR and LOAD below.
  const std::vector<float> powers = s.Powers();
  const engine::Mesh saved = s.Mesh();
  s.Tap("Save");
  EXPECT_EQ(s.tool->statusText->text, "Saved");
  ASSERT_TRUE(fs::is_regular_file(SculptTool::SaveFile()));
  EXPECT_EQ(SculptTool::SaveFile(), dir_ / "sculpt.json");

  s.Tap("Clear");
  // Makes sure that CLEAR really changed the surface; otherwise a LOAD that does nothing would
  // pass the comparisons below.
  ASSERT_FALSE(SameBits(s.Powers(), powers));
  s.Tap("Load");
  EXPECT_EQ(s.tool->statusText->text, "Loaded");
  EXPECT_TRUE(SameBits(s.Powers(), powers));
  EXPECT_TRUE(SameBits(s.Mesh().positions, saved.positions));
  EXPECT_TRUE(SameBits(s.Mesh().normals, saved.normals));
  EXPECT_TRUE(SameBits(s.Mesh().indices, saved.indices));

  // Another session loads the same sculpt, and its drags undo one by one.
  SculptScene other;
  other.Tap("Load");
  EXPECT_TRUE(SameBits(other.Mesh().positions, saved.positions));
  EXPECT_TRUE(SameBits(other.Mesh().indices, saved.indices));
  // The two drags were saved as two steps, so two UNDOs in the new session must lead back to the
  // start shape of an untouched scene.
  other.Tap("Undo");
  other.Tap("Undo");
  SculptScene fresh;
  EXPECT_TRUE(SameBits(other.Powers(), fresh.Powers())) << "down to the start shape";
  EXPECT_TRUE(s.capture.errors.empty() && other.capture.errors.empty());
}

TEST_F(SculptSession, DamagedSaveFileGivesOneErrorAndLeavesTheSceneAsItWas) {
  // A valid file with one stroke in the start shape and no steps. Its first half is a JSON object
  // that is never closed.
  const std::string good = SculptFileText({{IncrementalModeling::Brush()}, {}});
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {{"cut short", good.substr(0, good.size() / 2)},
               {"not a sculpt", R"({"objects": []})"},
               {"a stroke without an inverse", R"({"sculpt": 1, "steps": [], "start": [{"shape": "sphere",
                  "invTransform": [0,0,0,0, 0,0,0,0, 0,0,0,0, 0,0,0,1], "sphereRadius": 1, "fadeRadius": 0,
                  "powerScale": 1}]})"},
               {"a folder", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case left. The parent folder must exist before the stream below
    // opens, as ofstream does not create folders.
    fs::remove_all(SculptTool::SaveFile());
    fs::create_directories(SculptTool::SaveFile().parent_path());
    if (std::string(c.what) == "a folder") fs::create_directories(SculptTool::SaveFile());
    else std::ofstream(SculptTool::SaveFile(), std::ios::binary) << c.text;
    SculptScene s;
    // The drag gives the scene a state that differs from the start shape, so a load that resets
    // the scene before failing is noticed.
    s.Drag({250, 700}, {850, 760});
    const std::vector<float> powers = s.Powers();
    const std::size_t strokes = s.surface->BrushHistory().size();
    const std::size_t errors = s.capture.errors.size();
    s.Tap("Load");
    // The count is compared with the one just before LOAD, so exactly one new error is allowed.
    EXPECT_EQ(s.capture.errors.size(), errors + 1);
    EXPECT_TRUE(s.capture.HasError(SculptTool::SaveFile().string())) << "the error names the file";
    EXPECT_EQ(s.tool->statusText->text.rfind("Not loaded: ", 0), 0u) << s.tool->statusText->text;
    EXPECT_TRUE(SameBits(s.Powers(), powers));
    EXPECT_EQ(s.surface->BrushHistory().size(), strokes);
    s.Tap("Undo");
    // The history must change in length, which shows that the failed load kept the undo steps
    // along with the surface.
    EXPECT_NE(s.surface->BrushHistory().size(), strokes) << "the drag still undoes";
  }
}

}  // namespace
}  // namespace metaball
