// Seeds, nodes and the UV guide in a scene.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "AllocationCounter.h"
#include "SceneWorld.h"
#include "engine/render/Font.h"
#include "engine/render/SceneView.h"
#include "engine/ui/Ui.h"

namespace metaball {
namespace {

using metaballtest::LiveDescendants;
using metaballtest::World;

// A seed over: A (red, above the root), a plain object holding node B, and a subtractive
// node C. `seedType` is StaticMetaballSeed or SkinnedMetaballSeed.
std::string SeedFixture(const std::string& seedType, const std::string& extra = "") {
  const bool skinned = seedType == "SkinnedMetaballSeed";
  return R"({"name": "Seed", "components": [
      {"type": ")" + seedType + R"(", "boneRoot": "#Bones", "sourceRoot": "#Root/MetaballRootNode",
       "gridSize": 0.1)" + extra + ", " +
         (skinned ? R"("skinnedMesh": "#Seed/SkinnedRenderer"}, {"type": "SkinnedRenderer"}],)"
                  : R"("meshHolder": "#Seed/MeshHolder"}, {"type": "MeshHolder"}],)") +
         R"(
    "children": [
      {"name": "Bones"},
      {"name": "Root", "components": [{"type": "MetaballRootNode"}], "children": [
        {"name": "A", "transform": {"position": [0, 0.8, 0]},
         "components": [{"type": "MetaballNode", "baseColor": "#FF0000"}]},
        {"name": "Plain", "transform": {"position": [1.2, 0, 0]}, "children": [
          {"name": "B", "components": [{"type": "MetaballNode", "baseColor": "#0000FF"}]}]},
        {"name": "C", "transform": {"position": [0, 1.6, 0]},
         "components": [{"type": "MetaballNode", "bSubtract": true, "baseRadius": 0.5}]}]}]})";
}

TEST(Seeds, StaticAndSkinnedSeedsOverNodesBelowAPlainObject) {
  World w;
  engine::SceneObject& staticSeed = w.Spawn(SeedFixture("StaticMetaballSeed"));
  auto& s = w.Get<StaticMetaballSeed>(staticSeed);
  s.CreateMesh();
  ASSERT_TRUE(s.ErrorMessage().empty()) << s.ErrorMessage();
  ASSERT_NE(s.CellCluster(), nullptr);
  ASSERT_EQ(s.CellCluster()->CellCount(), 3) << "A, B below the plain object, C";
  EXPECT_EQ(s.CellCluster()->GetCell(1).tag, "B");
  EXPECT_EQ(s.CellCluster()->GetCell(2).density, -1.0f);
  const engine::Mesh* mesh = s.GetMesh();
  ASSERT_NE(mesh, nullptr);
  ASSERT_GT(mesh->TriangleCount(), 50u);
  ASSERT_EQ(mesh->colors.size(), mesh->VertexCount());
  bool red = false, blue = false;
  for (std::size_t v = 0; v < mesh->VertexCount(); ++v) {
    const glm::vec4& c = mesh->colors[v];
    red |= mesh->positions[v].y > 0.9f && c.r > 0.99f && c.b < 0.01f;
    blue |= mesh->positions[v].x > 1.5f && c.b > 0.99f && c.r < 0.01f;
  }
  EXPECT_TRUE(red && blue) << "the static mesh takes the nodes' colours";
  EXPECT_EQ(LiveDescendants(*staticSeed.FindChild("Bones")), 3);
  EXPECT_NE(staticSeed.FindByPath("Bones/B_Bone"), nullptr);

  engine::SceneObject& skinnedSeed = w.Spawn(SeedFixture("SkinnedMetaballSeed"));
  auto& k = w.Get<SkinnedMetaballSeed>(skinnedSeed);
  k.CreateMesh();
  ASSERT_TRUE(k.ErrorMessage().empty()) << k.ErrorMessage();
  ASSERT_EQ(k.RootCell()->CellCount(), 3) << "root, A and C; B hides below a plain object";
  EXPECT_EQ(k.RootCell()->tag, "Root");
  EXPECT_EQ(k.RootCell()->density, 0.0f);
  const engine::Mesh* skinnedMesh = k.GetMesh();
  ASSERT_NE(skinnedMesh, nullptr);
  ASSERT_GT(skinnedMesh->TriangleCount(), 20u);
  for (const glm::vec4& c : skinnedMesh->colors) ASSERT_EQ(c, glm::vec4(0, 0, 0, 1));
  const auto& renderer = w.Get<engine::SkinnedRenderer>(skinnedSeed);
  ASSERT_EQ(renderer.bones.size(), 3u);
  EXPECT_EQ(renderer.rootBone, &skinnedSeed.FindChild("Bones")->GetTransform());
  EXPECT_EQ(skinnedMesh->bindPoses.size(), 3u);
  for (const engine::BoneWeight& bw : skinnedMesh->boneWeights) {
    ASSERT_LT(bw.boneIndex[0], 3);
    ASSERT_NEAR(bw.weight[0] + bw.weight[1], 1.0f, 1e-5f);
  }
  // The bone of A starts at the root and hangs below the root's bone; C's below A's.
  engine::SceneObject* aBone = skinnedSeed.FindByPath("Bones/Root_Bone/A_Bone");
  ASSERT_NE(aBone, nullptr);
  EXPECT_NE(skinnedSeed.FindByPath("Bones/Root_Bone/C_Bone"), nullptr);
  EXPECT_NEAR(glm::length(aBone->GetTransform().Position() - skinnedSeed.GetTransform().Position()), 0.0f, 1e-5f);
}

TEST(Seeds, RebuildsLeaveOneSetOfBonesAndFailuresKeepTheMesh) {
  World w;
  engine::SceneObject& seed = w.Spawn(SeedFixture("SkinnedMetaballSeed"));
  auto& k = w.Get<SkinnedMetaballSeed>(seed);
  engine::SceneObject& bones = *seed.FindChild("Bones");
  k.CreateMesh();
  k.CreateMesh();
  w.scene.Frame(1.0f / 60.0f);  // destroyed objects go at the end of a frame
  EXPECT_EQ(LiveDescendants(bones), 3);
  EXPECT_EQ(k.BoneNodes().size(), 3u);
  const engine::Mesh* before = k.GetMesh();

  k.gridSize = 0.001f;
  k.CreateMesh();
  EXPECT_EQ(k.ErrorMessage().rfind("Too many grid cells for building mesh (", 0), 0u) << k.ErrorMessage();
  EXPECT_TRUE(w.capture.HasError("MetaballError : Too many grid cells"));
  EXPECT_EQ(k.GetMesh(), before) << "the previous mesh stays";
  engine::SceneObject* label = seed.FindChild("MetaballErrorLabel");
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->ActiveSelf());
  EXPECT_EQ(label->FindByPath("Text")->GetComponent<engine::UiText>()->text.rfind("MetaballError : Too many", 0), 0u);

  k.gridSize = 0.1f;
  k.CreateMesh();
  w.scene.Frame(1.0f / 60.0f);
  EXPECT_TRUE(k.ErrorMessage().empty());
  EXPECT_FALSE(label->ActiveSelf());
  // The failed build's bones were not recorded; the next success records and later
  // removes them with the rest.
  k.CreateMesh();
  w.scene.Frame(1.0f / 60.0f);
  EXPECT_EQ(LiveDescendants(bones), 3);

  seed.GetComponent<SkinnedMetaballSeed>()->sourceRoot = nullptr;
  k.CreateMesh();
  EXPECT_NE(k.ErrorMessage().find("sourceRoot is not set"), std::string::npos) << k.ErrorMessage();
}

// A seed rebuilt every frame as its nodes move (the moves repeat every three frames) keeps
// its mesh, the mesh it shows, its bones, its cells and the walk of its skeleton analysis:
// once they have grown, a frame allocates nothing, on one thread and on several. One node's
// name is longer than a string holds without allocating, as its tag and bone name are.
TEST(Seeds, AFrameAllocatesNothingOnceItsArraysHaveGrown) {
  struct Case {
    const char* seedType;
    int threads;
  };
  const Case cases[] = {{"StaticMetaballSeed", 1}, {"StaticMetaballSeed", 4}, {"SkinnedMetaballSeed", 1},
                        {"SkinnedMetaballSeed", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.seedType) + " on " + std::to_string(c.threads) + " threads");
    MetaballBuilder::Instance().SetThreadCount(c.threads);
    World w;
    engine::SceneObject& seed = w.Spawn(SeedFixture(c.seedType));
    seed.FindByPath("Root/C")->SetName("TheSubtractiveNode");
    auto& creator = *seed.GetComponent<MetaballSeedBase>();
    creator.gridSize = 0.03f;
    engine::Transform& a = seed.FindByPath("Root/A")->GetTransform();
    const glm::vec3 home = a.LocalPosition();
    const auto frame = [&](int f) {
      a.SetLocalPosition(home + glm::vec3(0.05f * static_cast<float>(f % 3), 0.0f, 0.0f));
      creator.CreateMesh();
      w.scene.Frame(1.0f / 60.0f);
    };
    // Two rounds: the shown arrays and the arrays built into take turns.
    for (int f = 0; f < 6; ++f) frame(f);
    const engine::Mesh* shown = creator.GetMesh();
    const std::uint32_t version = shown->Version();
    const std::vector<engine::SceneObject*> bones = creator.BoneNodes();
    const long before = enginetest::Allocations();
    constexpr int kFrames = 9;
    for (int f = 6; f < 6 + kFrames; ++f) frame(f);
    EXPECT_EQ(enginetest::Allocations() - before, 0);
    ASSERT_TRUE(creator.ErrorMessage().empty()) << creator.ErrorMessage();
    EXPECT_EQ(creator.GetMesh(), shown) << "the same mesh, updated in place";
    EXPECT_EQ(shown->Version(), version + kFrames) << "marked changed at every build";
    EXPECT_GT(shown->TriangleCount(), 1000u);
    EXPECT_EQ(creator.BoneNodes(), bones) << "the same bone objects, moved";
    EXPECT_EQ(LiveDescendants(*seed.FindChild("Bones")), 3);
  }
  MetaballBuilder::Instance().SetThreadCount(0);
}

// A bone object destroyed (and freed) between two builds is made again; the others are
// kept. The seed must not follow its record of the freed one.
TEST(Seeds, ABoneDestroyedBetweenBuildsIsMadeAgain) {
  for (const char* seedType : {"StaticMetaballSeed", "SkinnedMetaballSeed"}) {
    SCOPED_TRACE(seedType);
    World w;
    engine::SceneObject& seed = w.Spawn(SeedFixture(seedType));
    auto& creator = *seed.GetComponent<MetaballSeedBase>();
    creator.CreateMesh();
    w.scene.Frame(1.0f / 60.0f);
    engine::SceneObject& bones = *seed.FindChild("Bones");
    ASSERT_EQ(LiveDescendants(bones), 3);
    engine::SceneObject* first = bones.Children().front().get();
    engine::SceneObject* last = creator.BoneNodes().back();
    const std::string name = last->Name();
    w.scene.Destroy(*last);
    w.scene.Frame(1.0f / 60.0f);  // freed here
    creator.CreateMesh();
    w.scene.Frame(1.0f / 60.0f);
    ASSERT_TRUE(creator.ErrorMessage().empty()) << creator.ErrorMessage();
    EXPECT_EQ(LiveDescendants(bones), 3);
    EXPECT_EQ(bones.Children().front().get(), first) << "the bones left are kept";
    EXPECT_EQ(creator.BoneNodes().back()->Name(), name) << "the destroyed one is made again";
  }
}

// A refused rebuild leaves the last good mesh on the skinned renderer; the bones that mesh
// is posed by must still exist, and it must still bake as it did.
TEST(Seeds, RefusedSkinnedRebuildKeepsTheBonesOfTheShownMesh) {
  World w;
  engine::SceneObject& seed = w.Spawn(SeedFixture("SkinnedMetaballSeed"));
  auto& k = w.Get<SkinnedMetaballSeed>(seed);
  auto& renderer = w.Get<engine::SkinnedRenderer>(seed);
  k.CreateMesh();
  w.scene.Frame(1.0f / 60.0f);
  engine::Mesh before;
  renderer.BakeMesh(before);
  ASSERT_GT(before.TriangleCount(), 20u);

  k.gridSize = 0.001f;
  k.CreateMesh();
  ASSERT_FALSE(k.ErrorMessage().empty());
  w.scene.Frame(1.0f / 60.0f);  // objects destroyed by the rebuild are freed here
  std::set<const engine::Transform*> live;
  seed.FindChild("Bones")->ForEachInHierarchy([&](engine::SceneObject& o) {
    if (!o.IsDestroyed()) live.insert(&o.GetTransform());
  });
  ASSERT_EQ(renderer.bones.size(), 3u);
  for (const engine::Transform* bone : renderer.bones) ASSERT_EQ(live.count(bone), 1u) << "a bone of the shown mesh is gone";
  engine::Mesh after;
  renderer.BakeMesh(after);
  EXPECT_EQ(after.positions, before.positions);

  // The next good build replaces mesh and bones; the refused build's bones go with the old ones.
  k.gridSize = 0.1f;
  k.CreateMesh();
  k.CreateMesh();
  w.scene.Frame(1.0f / 60.0f);
  EXPECT_EQ(LiveDescendants(*seed.FindChild("Bones")), 3);
}

// The error label is screen-space text on a canvas of its own: it wraps to the canvas's
// width and stays inside the canvas on portrait screens from 9:16 to 9:21.
TEST(Seeds, ErrorLabelWrapsInsideTheCanvas) {
  World w;
  engine::SceneObject& seed = w.Spawn(SeedFixture("StaticMetaballSeed"));
  auto& s = w.Get<StaticMetaballSeed>(seed);
  s.gridSize = 0.001f;
  s.CreateMesh();
  ASSERT_FALSE(s.ErrorMessage().empty());
  engine::SceneObject* label = seed.FindChild("MetaballErrorLabel");
  ASSERT_NE(label, nullptr);
  const auto* canvas = label->GetComponent<engine::Canvas>();
  ASSERT_NE(canvas, nullptr);
  const auto& rect = w.Get<engine::UiRect>(*label, "Text");
  const auto& text = w.Get<engine::UiText>(*label, "Text");
  EXPECT_TRUE(text.wrap);
  auto font = engine::Font::Load(GRAVFLOW_SOURCE_DIR "/assets/fonts/DejaVuSans-Bold.ttf", "bold");
  ASSERT_TRUE(font) << font.error().message;
  for (const glm::vec2 screen : {glm::vec2(1080, 1920), glm::vec2(1080, 2520), glm::vec2(540, 960)}) {
    const engine::UiBox box = rect.ScreenBox(screen);
    EXPECT_GE(box.min.x, 0.0f);
    EXPECT_LE(box.max.x, screen.x);
    EXPECT_LE(box.max.y, screen.y);
    EXPECT_GE(box.min.y, 0.0f);
    const float size = text.fontSize * canvas->ScaleFor(screen);
    engine::TextStyle style;
    style.wrapWidth = box.Size().x / size;
    const engine::TextLayout layout = font.value()->Layout(text.text, style);
    EXPECT_LE(layout.size.x * size, box.Size().x) << "the lines fit the width";
    EXPECT_GE(layout.lineCount, 3) << "the message wraps";
    EXPECT_LE(layout.size.y * size, box.Size().y) << "and its lines fit the box";
  }
}

TEST(Seeds, UVGuideScaling) {
  struct Case {
    float uScale, vScale;
    glm::vec3 uDir, vDir;
  } cases[] = {{1, 1, {1, 0, 0}, {0, 1, 0}}, {2, 4, {0.5f, 0, 0}, {0, 0.25f, 0}}, {0, -1, {1000, 0, 0}, {0, 1000, 0}}};
  for (const Case& c : cases) {
    World w;
    engine::SceneObject& seed = w.Spawn(SeedFixture("StaticMetaballSeed", R"(, "uvProjectNode": "#Guide/MetaballUVGuide")")
                                            .insert(0, R"({"name": "Holder", "children": [{"name": "Guide",
        "transform": {"position": [3, 0, 0]}, "components": [{"type": "MetaballUVGuide", "uScale": )" +
                                                           std::to_string(c.uScale) + R"(, "vScale": )" +
                                                           std::to_string(c.vScale) + "}]},") +
                                        "]}");
    auto& s = w.Get<StaticMetaballSeed>(seed, "Seed");
    glm::vec3 u, v, o;
    s.GetUVBaseVector(u, v, o);
    EXPECT_NEAR(glm::length(u - c.uDir), 0.0f, 1e-3f) << c.uScale;
    EXPECT_NEAR(glm::length(v - c.vDir), 0.0f, 1e-3f) << c.vScale;
    EXPECT_EQ(o, glm::vec3(-3, 0, 0));
    if (c.uScale == 2) {
      s.CreateMesh();
      const engine::Mesh& m = *s.GetMesh();
      for (std::size_t i = 0; i < m.VertexCount(); ++i)
        ASSERT_NEAR(m.uvs[i].x, (m.positions[i].x - 3.0f) / 2.0f, 1e-5f);
    }
  }
  World w;
  auto& s = w.Get<StaticMetaballSeed>(w.Spawn(SeedFixture("StaticMetaballSeed")));
  glm::vec3 u, v, o;
  s.GetUVBaseVector(u, v, o);
  EXPECT_EQ(u, glm::vec3(1, 0, 0));
  EXPECT_EQ(v, glm::vec3(0, 1, 0));
  EXPECT_EQ(o, glm::vec3(0));
}

TEST(Seeds, RootNodeAsOrdinaryNodeAndEmptyHierarchies) {
  World w;
  engine::SceneObject& seed = w.Spawn(R"({"name": "Seed", "components": [
      {"type": "StaticMetaballSeed", "boneRoot": "#Bones", "sourceRoot": "#Root/MetaballNode",
       "meshHolder": "#Seed/MeshHolder", "gridSize": 0.1}, {"type": "MeshHolder"}],
    "children": [{"name": "Bones"}, {"name": "Root", "components": [{"type": "MetaballNode"}], "children": [
      {"name": "Far", "transform": {"position": [3, 0, 0]}, "components": [{"type": "MetaballRootNode"}]}]}]})");
  auto& s = w.Get<StaticMetaballSeed>(seed);
  s.CreateMesh();
  ASSERT_TRUE(s.ErrorMessage().empty());
  ASSERT_EQ(s.CellCluster()->CellCount(), 1);
  EXPECT_EQ(s.CellCluster()->GetCell(0).density, 0.0f);
  EXPECT_EQ(s.GetMesh()->VertexCount(), 0u) << "a density-0 cell adds no surface";
  EXPECT_EQ(LiveDescendants(*seed.FindChild("Bones")), 1) << "but it gets a bone object";
}

}  // namespace
}  // namespace metaball
