// Offscreen renders of small scenes checked by pixel probes, instancing
// counts, and broken assets refused with clear messages.

#include <fstream>
#include <functional>

#include "AllocationCounter.h"
#include "RenderFixture.h"
#include "engine/render/MeshIo.h"

namespace engine::test {
namespace {

using RenderProbe = RenderFixture;

TEST_F(RenderProbe, ColouredObjectsLandWhereTheCameraSeesThem) {
  Load("probe.json");
  const Image image = Frame();
  EXPECT_TRUE(Near(At(image, {-1.2f, 1.5f, 0}), {255, 0, 0}));
  EXPECT_TRUE(Near(At(image, {-1.2f, -1.5f, 0}), {0, 255, 0}));
  EXPECT_TRUE(Near(At(image, {1.2f, -1.5f, 0}), {0, 255, 0}));
  EXPECT_TRUE(Near(At(image, {0.0f, 0.0f, 0}), {0, 0, 0}));   // between the objects
  EXPECT_TRUE(Near(At(image, {-1.2f, 2.6f, 0}), {0, 0, 0}));  // above the 1 m box
  // x to the right, y up: the red box is in the upper left quarter of the picture.
  const glm::ivec2 p = Probe({-1.2f, 1.5f, 0});
  EXPECT_LT(p.x, kSize.x / 2);
  EXPECT_LT(p.y, kSize.y / 2);
}

TEST_F(RenderProbe, OverridesAndOwnMaterialsChangeOneRendererOnly) {
  Load("probe.json");
  auto* left = scene->FindObject("Left")->GetComponent<MeshRenderer>();
  auto* right = scene->FindObject("Right")->GetComponent<MeshRenderer>();
  OverrideBlock block;
  block.SetColor("_Color", Color(0, 0, 1));
  left->SetOverrides(block);
  block.SetColor("_Color", Color(1, 1, 0));  // the renderer kept its own copy
  Image image = Frame();
  EXPECT_TRUE(Near(At(image, {-1.2f, -1.5f, 0}), {0, 0, 255}));
  EXPECT_TRUE(Near(At(image, {1.2f, -1.5f, 0}), {0, 255, 0}));

  left->ClearOverrides();
  right->GetMaterial().SetColor("_Color", Color(1, 0, 1));
  image = Frame();
  EXPECT_TRUE(Near(At(image, {-1.2f, -1.5f, 0}), {0, 255, 0}));
  EXPECT_TRUE(Near(At(image, {1.2f, -1.5f, 0}), {255, 0, 255}));
  EXPECT_EQ(left->SharedMaterial()->GetColor("_Color"), Color(0, 1, 0));
}

TEST_F(RenderProbe, TextDrawsPixelsWhereTheLabelIs) {
  Load("probe.json");
  const auto bright = [&](const Image& image) {
    const glm::ivec2 c = Probe({1.2f, 1.5f, 0});
    int count = 0;
    for (int y = c.y - 20; y <= c.y + 20; ++y)
      for (int x = c.x - 40; x <= c.x + 40; ++x) count += image.Pixel(x, y).r > 128 ? 1 : 0;
    return count;
  };
  EXPECT_EQ(bright(Frame()), 0);
  scene->FindObject("Label")->GetComponent<TextLabel>()->SetText("12/40");
  EXPECT_GT(bright(Frame()), 100);
}

TEST_F(RenderProbe, TheMembranesBlendShapeMovesItsPixels) {
  Load("batch.json");
  Result<Mesh> mesh = LoadGltfMesh(EngineAssets() / "meshes/membrane.gltf", "membrane.gltf");
  ASSERT_TRUE(mesh) << mesh.error().message;
  SceneObject& object = scene->CreateObject("Membrane");
  auto& skinned = object.AddComponent<SkinnedRenderer>();
  skinned.SetMesh(std::make_shared<const Mesh>(std::move(*mesh)));
  auto material = std::make_shared<Material>("membrane");
  material->SetColor("_Color", Color(1, 0.5f, 0));
  material->SetColor("_HColor", Color(1, 0.5f, 0));
  material->SetColor("_SColor", Color(1, 0.5f, 0));
  skinned.material = material;
  const glm::vec3 rest(0, 0, 0), sagged(0, -1.2f, 0);  // the stretch shape lowers the middle by 1.2 m
  Image image = Frame();
  EXPECT_GT(At(image, rest).r, 200);
  EXPECT_LT(At(image, sagged).r, 30);
  skinned.SetBlendShapeWeight(1, 1.0f);
  image = Frame();
  EXPECT_LT(At(image, rest).r, 30);
  EXPECT_GT(At(image, sagged).r, 200);
}

TEST_F(RenderProbe, BallsSharingMeshAndMaterialAreOneInstancedDraw) {
  Load("batch.json");
  Result<MeshRef> sphere = BuiltinMesh("builtin:sphere-low");
  ASSERT_TRUE(sphere);
  auto material = std::make_shared<const Material>("ball");
  constexpr int kBalls = 300;
  std::vector<MeshRenderer*> renderers;
  for (int i = 0; i < kBalls; ++i) {
    SceneObject& ball = scene->CreateObject("Ball");
    ball.GetTransform().SetLocalPosition({-1.9f + 0.2f * static_cast<float>(i % 20), -3.0f + 0.35f * static_cast<float>(i / 20), 0});
    ball.GetTransform().SetLocalScale(glm::vec3(0.36f));
    ball.AddComponent<MeshHolder>().SetMesh(*sphere);
    auto& r = ball.AddComponent<MeshRenderer>();
    r.material = material;
    OverrideBlock block;  // every ball its own colour: still per instance
    const float t = static_cast<float>(i) / kBalls;
    block.SetColor("_Color", Color(t, 0.5f, 1 - t));
    block.SetFloat("_Blend", t);
    block.SetColor("_SpecColor", Color(1 - t, 0.5f, t));
    r.SetOverrides(block);
    renderers.push_back(&r);
  }
  (void)Frame();
  EXPECT_EQ(renderer->LastFrame().batches, 1);
  EXPECT_EQ(renderer->LastFrame().instances, kBalls);

  // A ball with its own material instance, and one whose override is not a
  // per-instance property of the shader, draw apart.
  renderers[0]->GetMaterial().SetFloat("_Blend", 0.5f);
  OverrideBlock odd;
  odd.SetFloat("_Glow", 1.0f);
  renderers[1]->SetOverrides(odd);
  (void)Frame();
  EXPECT_EQ(renderer->LastFrame().batches, 3);
  EXPECT_EQ(renderer->LastFrame().instances, kBalls);
}

// A mesh changed in place every frame is drawn as it is now: moved, grown past the storage
// of its buffers and shrunk again. Once they have grown, its uploads allocate nothing: frames
// that upload it allocate as much as frames that do not.
TEST_F(RenderProbe, AMeshChangedInPlaceDrawsItsLatestArrays) {
  Load("batch.json");
  Result<MeshRef> sphere = BuiltinMesh("builtin:sphere-low");
  ASSERT_TRUE(sphere);
  auto mesh = std::make_shared<Mesh>(**sphere);
  mesh->SetSourceKey("");  // built in code: uploaded by its identity
  SceneObject& object = scene->CreateObject("Changing");
  object.AddComponent<MeshHolder>().SetMesh(mesh);
  auto& r = object.AddComponent<MeshRenderer>();
  r.material = std::make_shared<const Material>("ball");
  OverrideBlock white;
  white.SetColor("_Color", Color(1, 1, 1));
  r.SetOverrides(white);
  const Mesh& ball = **sphere;
  // The mesh as one ball at each of `centres`.
  const auto place = [&](std::initializer_list<glm::vec3> centres) {
    mesh->positions.clear();
    mesh->normals.clear();
    mesh->indices.clear();
    for (const glm::vec3& c : centres) {
      const auto first = static_cast<std::uint32_t>(mesh->positions.size());
      for (const glm::vec3& p : ball.positions) mesh->positions.push_back(c + p);
      mesh->normals.insert(mesh->normals.end(), ball.normals.begin(), ball.normals.end());
      for (std::uint32_t i : ball.indices) mesh->indices.push_back(first + i);
    }
    mesh->RecalculateBounds();
  };
  const auto lit = [&](const Image& image, const glm::vec3& at) { return At(image, at).r > 60; };
  const glm::vec3 left{-1.2f, 0, 0}, right{1.2f, 0, 0}, top{0, 2.5f, 0};
  place({left});
  Image image = Frame();
  EXPECT_TRUE(lit(image, left) && !lit(image, right));
  place({right});
  image = Frame();
  EXPECT_TRUE(!lit(image, left) && lit(image, right)) << "moved in place";
  place({left, top, right});
  image = Frame();
  EXPECT_TRUE(lit(image, left) && lit(image, top) && lit(image, right)) << "grown past its storage";
  place({top});
  image = Frame();
  EXPECT_TRUE(!lit(image, left) && lit(image, top) && !lit(image, right)) << "shrunk";

  const auto allocations = [&](bool change) {
    const long before = enginetest::Allocations();
    for (int f = 0; f < 6; ++f) {
      if (change) place({f % 2 ? left : right, top});
      scene->Frame(1.0f / 60.0f);
    }
    return enginetest::Allocations() - before;
  };
  (void)allocations(true);
  EXPECT_EQ(allocations(true), allocations(false));
}

// A liquid of one red sphere and a green square facing the camera.
class TwoDrops final : public LiquidSource {
 public:
  void PrepareLiquid(const LiquidView& view, LiquidGeometry& out) override {
    ++frames;
    EXPECT_TRUE(view.Sees(Bounds{{-1.2f, 0, 0}, {0.5f, 0.5f, 0.5f}}));
    EXPECT_FALSE(view.Sees(Bounds{{40, 0, 0}, {0.5f, 0.5f, 0.5f}}));
    out.spheres.push_back({{-1.2f, 0.0f, 0.0f}, 0.6f, {1.0f, 0.1f, 0.1f, 1.0f}});
    // Seen from the camera at -z, clockwise: the face points back at it.
    for (const glm::vec2 c : {glm::vec2(0.6f, -0.6f), glm::vec2(0.6f, 0.6f), glm::vec2(1.8f, 0.6f), glm::vec2(1.8f, -0.6f)}) {
      out.positions.push_back({c, 0.0f});
      out.normals.push_back({0.0f, 0.0f, -1.0f});
      out.colors.push_back({0.1f, 0.9f, 0.1f, 1.0f});
    }
    out.indices.insert(out.indices.end(), {0, 1, 2, 0, 2, 3});
  }
  int frames = 0;
};

TEST_F(RenderProbe, TheLiquidPassDrawsItsSourcesSurfacesAndSpheres) {
  Load("liquid.json");
  TwoDrops drops;
  scene->FindComponent<LiquidSurface>()->SetSource(&drops);
  const Image image = Frame();
  EXPECT_EQ(drops.frames, 1) << "asked once per drawn frame";
  const glm::ivec4 sphere = At(image, {-1.2f, -0.2f, -0.6f});
  EXPECT_GT(sphere.r, 150);
  EXPECT_LT(sphere.g, 90);
  const glm::ivec4 square = At(image, {1.2f, -0.2f, 0.0f});
  EXPECT_GT(square.g, 150);
  EXPECT_LT(square.r, 90);
  EXPECT_TRUE(Near(At(image, {0.0f, 0.0f, 0.0f}), {0, 0, 0})) << "between them";
  EXPECT_EQ(renderer->LastFrame().drawCalls, 1);  // surface and sphere in one call

  scene->FindComponent<LiquidSurface>()->SetSource(nullptr);
  EXPECT_TRUE(Near(At(Frame(), {1.2f, -0.2f, 0.0f}), {0, 0, 0})) << "no source, no liquid";
}

TEST_F(RenderProbe, AShaderThatDoesNotCompileIsRefusedByName) {
  const Status loaded = scene->Load("broken-shader.json");
  ASSERT_TRUE(loaded) << loaded.error().message;
  const Status prepared = renderer->Prepare(*scene);
  ASSERT_FALSE(prepared);
  EXPECT_NE(prepared.error().message.find("shaders/broken.frag"), std::string::npos) << prepared.error().message;
  EXPECT_NE(prepared.error().message.find("does not compile"), std::string::npos);
  // Drawing anyway reports it through Health and keeps going without a crash.
  LogCapture capture(log);
  scene->Frame(1.0f / 60.0f);
  EXPECT_FALSE(renderer->Health());
  EXPECT_TRUE(capture.HasError("shaders/broken.frag"));
}

// A web page loses its WebGL context at the browser's will: the driver
// forgets the renderer's GL objects and starts it again on the restored
// context. A driver may also shut the renderer down and start it again.
// Either way every pass must draw exactly as before.
TEST_F(RenderProbe, ARestartedRendererDrawsTheSameFrameAgain) {
  Load("every-pass.json");
  (void)Frame(3);  // the sparks fly
  const auto draw = [&] {
    renderer->Render(*scene);  // the scene stands still between pictures
    Result<Image> image = renderer->ReadPixels();
    return image ? image->rgba : std::vector<std::uint8_t>{};
  };
  const std::vector<std::uint8_t> before = draw();
  ASSERT_TRUE(renderer->Health()) << renderer->Health().error().message;
  const FrameStats drawn = renderer->LastFrame();
  EXPECT_GE(drawn.drawCalls, 9);  // background, 3 batches, sparks, label, wire, panel, text

  struct Restart {
    const char* name;
    std::function<void()> stop;
    bool prepareAgain;  // as the page driver does after a lost context
  };
  for (const Restart& restart : {Restart{"shut down", [&] { renderer->Shutdown(); }, false},
                                 Restart{"context lost", [&] { renderer->ContextLost(); }, true}}) {
    SCOPED_TRACE(restart.name);
    restart.stop();
    EXPECT_FALSE(renderer->Health());
    renderer->Render(*scene);
    EXPECT_EQ(renderer->LastFrame().drawCalls, 0);
    EXPECT_FALSE(renderer->ReadPixels());

    const Status restarted = renderer->Initialize(kSize);
    ASSERT_TRUE(restarted) << restarted.error().message;
    if (restart.prepareAgain) {
      ASSERT_TRUE(renderer->ApplySettings(*scene, scene->Settings()));
      ASSERT_TRUE(renderer->Prepare(*scene));
    }
    const std::vector<std::uint8_t> after = draw();
    EXPECT_TRUE(renderer->Health()) << renderer->Health().error().message;
    EXPECT_EQ(renderer->LastFrame().drawCalls, drawn.drawCalls);
    EXPECT_EQ(renderer->LastFrame().triangles, drawn.triangles);
    EXPECT_TRUE(after == before) << "the restarted renderer draws other pixels";
  }
}

struct BadAsset {
  const char* name;
  std::string component;
  const char* expected;  // in the message
};

class MissingAssets : public ::testing::TestWithParam<BadAsset> {};

TEST_P(MissingAssets, AreErrorsNamingTheFileAndThePath) {
  ComponentRegistry registry;
  RegisterRenderComponents(registry);
  RegisterUiComponents(registry);
  Log log;
  Scene scene(registry, log, DataDir());
  const std::string file = ::testing::TempDir() + "/bad-asset-" + GetParam().name + ".json";
  std::ofstream(file) << R"({"objects": [{"name": "A", "components": [)" << GetParam().component << "]}]}";
  const Status loaded = scene.Load(file);
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().message.find(GetParam().expected), std::string::npos) << loaded.error().message;
  EXPECT_NE(loaded.error().message.find("objects[0].components[0]"), std::string::npos) << loaded.error().message;
}

INSTANTIATE_TEST_SUITE_P(
    Files, MissingAssets,
    ::testing::Values(
        BadAsset{"MissingMesh", R"({"type": "MeshHolder", "mesh": "meshes/none.gltf"})", "meshes/none.gltf: cannot open"},
        BadAsset{"NotAMesh", R"({"type": "MeshHolder", "mesh": "probe.json"})", "probe.json: not a readable glTF"},
        BadAsset{"UnknownBuiltin", R"({"type": "MeshHolder", "mesh": "builtin:teapot"})", "unknown builtin mesh"},
        BadAsset{"MissingTexture", R"({"type": "UiImage", "sprite": "textures/none.png"})", "textures/none.png: cannot open"},
        BadAsset{"NotAnImage", R"({"type": "UiImage", "sprite": "probe.json"})", "probe.json: not a readable image"},
        BadAsset{"MissingFont", R"({"type": "TextLabel", "font": "fonts/none.ttf"})", "fonts/none.ttf: cannot open"},
        BadAsset{"NotAFont", R"({"type": "TextLabel", "font": "probe.json"})", "not a TrueType"},
        BadAsset{"UnknownShader", R"({"type": "MeshRenderer", "material": {"shader": "nosuch"}})", "no file shaders/nosuch.vert"},
        BadAsset{"NoShader", R"({"type": "MeshRenderer", "material": {"_Color": "#FF0000"}})", "needs \"shader\""},
        BadAsset{"BadColour", R"({"type": "MeshRenderer", "material": {"shader": "lit", "_Color": "red"}})", "_Color"},
        BadAsset{"MissingMaterial", R"({"type": "MeshRenderer", "material": "materials/none.json"})", "cannot load the material file: materials/none.json: cannot open the file"},
        // A folder named as an asset used to end in an uncaught exception, and as a
        // mesh in a request for 2^63 bytes.
        BadAsset{"FolderAsMesh", R"({"type": "MeshHolder", "mesh": "shaders"})", "shaders: is a folder, not a file"},
        BadAsset{"FolderAsTexture", R"({"type": "UiImage", "sprite": "shaders"})", "shaders: is a folder, not a file"},
        BadAsset{"FolderAsFont", R"({"type": "TextLabel", "font": "shaders"})", "shaders: is a folder, not a file"},
        BadAsset{"FolderAsMaterial", R"({"type": "MeshRenderer", "material": "shaders"})", "shaders: is a folder, not a file"},
        BadAsset{"MeshNameTooLong", R"({"type": "MeshHolder", "mesh": ")" + std::string(300, 'n') + R"(.glb"})",
                 "cannot open the file (File name too long)"},
        BadAsset{"ShaderNameTooLong", R"({"type": "MeshRenderer", "material": {"shader": ")" + std::string(300, 'n') + R"("}})",
                 "no builtin of that name and no file shaders/"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace engine::test
