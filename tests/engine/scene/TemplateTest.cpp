/*
 * Writes template files, loads them through a scene's template cache and checks the copies, the
 * dumps or the error messages that come out. A loaded template holds a prototype object;
 * Instantiate copies it into the scene, and references must then point into the copy. Tests write
 * their files before loading, and the scene itself is built on the first call to Scene(). The long
 * error table gives each bad file a new scene, so no cached template carries over.
 */
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestComponents.h"
#include "engine/scene/Dump.h"

namespace {

using test::Linker;
using test::Recorder;
namespace fs = std::filesystem;

/// Writes template files into a fresh folder that is the asset root.
class TemplateTest : public ::testing::Test {
 protected:
  // The scene is not built here: the first call to Scene() does that, when the folder is in place.
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("gravflow-templates-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    test::Journal().clear();
  }
  void TearDown() override { fs::remove_all(root_); }
  // Creates the parent folders as well, so names like "templates/gate.json" work. An existing file
  // is replaced, and the text is written by its full length, embedded NUL bytes included.
  void Write(const std::string& name, const std::string& text) {
    fs::create_directories((root_ / name).parent_path());
    std::ofstream(root_ / name) << text;
  }

  // Kept ahead of scene_, together with log_, so that both outlive the scene that was built from
  // them.
  fs::path root_;
  engine::Log log_;
  std::unique_ptr<engine::Scene> scene_;
  // Builds the scene on first use, and again after scene_.reset(), which invalidates references
  // and objects obtained from the old one.
  engine::Scene& Scene() {
    if (!scene_) scene_ = std::make_unique<engine::Scene>(test::Registry(), log_, root_);
    return *scene_;
  }
};

// Sets every Linker field except blueprint. "recorders" names one component in two ways, by its
// object alone and by a full path from the root. The integer keys of "kinds" are strings because
// JSON allows no other keys.
constexpr const char* kGate = R"({
  "name": "gate", "layer": 13, "tag": "Gate",
  "transform": {"position": [1, 2, 0], "rotation": [0, 0, 90], "scale": [2, 2, 2]},
  "components": [{"type": "Linker", "target": "#volume", "pose": "#volume", "recorder": "#volume/Recorder",
                  "recorders": ["#volume", "#gate/volume/Recorder"], "kinds": {"13": "Increase", "19": "Multiply"},
                  "count": 3, "speed": 2.5, "text": "+3", "offset": [0, -1, 0], "turn": {"quat": [0, 0, 0, 1]},
                  "tint": "#2DC653", "kind": "Multiply",
                  "ramp": {"colorKeys": [{"time": 0, "color": "#FFD23F"}, {"time": 1, "color": "#3A86FF"}],
                           "alphaKeys": [{"time": 0, "alpha": 1}]}}],
  "children": [{"name": "volume", "components": [{"type": "Recorder", "label": "v"}]}]
})";

TEST_F(TemplateTest, InstantiationResolvesReferencesToTheNewCopies) {
  Write("gate.json", kGate);
  auto loaded = Scene().Templates().Load("gate.json");
  ASSERT_TRUE(loaded) << loaded.error().message;
  const engine::SceneObject& prototype = (*loaded)->Root();

  engine::SceneObject& a = Scene().Instantiate(**loaded);
  // The second copy goes below the first, so two objects called "volume" now lie under a.
  // References must still resolve within each copy's own part.
  engine::SceneObject& b = Scene().Instantiate(**loaded, &a);
  for (engine::SceneObject* copy : {&a, &b}) {
    auto* linker = copy->GetComponent<Linker>();
    ASSERT_NE(linker, nullptr);
    engine::SceneObject* volume = copy->FindChild("volume");
    EXPECT_EQ(linker->target, volume);
    // The same text "#volume" gives an object, its transform or its recorder, depending on the
    // type of the field.
    EXPECT_EQ(linker->pose, &volume->GetTransform());
    EXPECT_EQ(linker->recorder, volume->GetComponent<Recorder>());
    // Both spellings must lead to the same recorder.
    EXPECT_THAT(linker->recorders, ::testing::ElementsAre(linker->recorder, linker->recorder));
    EXPECT_NE(linker->target, prototype.FindChild("volume")) << "never the template's own object";
    EXPECT_EQ(linker->kinds.at(19), test::Kind::Multiply);
    EXPECT_EQ(linker->count, 3);
    EXPECT_EQ(linker->speed, 2.5f);
    EXPECT_EQ(linker->text, "+3");
    EXPECT_EQ(linker->kind, test::Kind::Multiply);
    EXPECT_EQ(linker->tint, *engine::Color::FromHex("#2DC653"));
    // Halfway between the two keys, red is the mean of 0xFF (1.0) and 0x3A (58 / 255, about
    // 0.227), so about 0.614.
    EXPECT_NEAR(linker->ramp.Evaluate(0.5f).r, (1.0f + 0x3A / 255.0f) / 2, 1e-6);
    EXPECT_EQ(copy->Layer(), 13);
    EXPECT_EQ(copy->Tag(), "Gate");
  }
  EXPECT_EQ(b.Parent(), &a);
  // The prototype never ran a hook; the two copies did.
  EXPECT_EQ(std::count(test::Journal().begin(), test::Journal().end(), "v:create"), 2);
  // b keeps its local position (1, 2, 0) under a: scaled by 2 it is (2, 4, 0), turned 90° about z
  // (-4, 2, 0), and moved by a's own position (-3, 4, 0).
  EXPECT_EQ(b.GetTransform().Position(), a.GetTransform().TransformPoint({1, 2, 0}));
}

TEST_F(TemplateTest, NestedTemplatesTakeOverridesAndReferencesFromTheIncludingFile) {
  // The including file names this path from the asset root. The gate's own "#gate/..." reference
  // must still load although its copy is called inc1 there.
  Write("templates/gate.json", kGate);
  // Override keys are paths within the nested template: "Linker" sits on its root,
  // "volume/Recorder" on its child. "#marker" exists just in this outer file, so an override's
  // references have to be resolved here.
  Write("level.json", R"({"name": "level", "children": [
      {"template": "templates/gate.json", "name": "inc1", "transform": {"position": [0, -5, 0]},
       "overrides": {"Linker": {"count": 7, "target": "#marker"}, "volume/Recorder": {"label": "inner"}}},
      {"name": "marker", "components": [{"type": "Linker", "recorder": "#inc1/volume/Recorder",
                                          "blueprint": "templates/gate.json"}]}]})");
  auto loaded = Scene().Templates().Load("level.json");
  ASSERT_TRUE(loaded) << loaded.error().message;
  engine::SceneObject& level = Scene().Instantiate(**loaded);
  engine::SceneObject* inc1 = level.FindChild("inc1");
  ASSERT_NE(inc1, nullptr);
  auto* linker = inc1->GetComponent<Linker>();
  EXPECT_EQ(linker->count, 7);
  EXPECT_EQ(linker->text, "+3") << "fields without an override keep the nested template's value";
  EXPECT_EQ(linker->target, level.FindChild("marker"));
  EXPECT_EQ(linker->recorder, inc1->FindChild("volume")->GetComponent<Recorder>()) << "the nested file's own reference";
  EXPECT_EQ(linker->recorder->label, "inner");
  EXPECT_EQ(inc1->GetTransform().LocalPosition(), glm::vec3(0, -5, 0));
  auto* marker = level.FindChild("marker")->GetComponent<Linker>();
  // The outer file reaches into the nested copy by path and gets the very object that the copy's
  // own reference points to.
  EXPECT_EQ(marker->recorder, linker->recorder);
  ASSERT_TRUE(marker->blueprint);
  // The blueprint is the template itself, so its root keeps the name from its file and is not
  // called inc1.
  EXPECT_EQ(marker->blueprint->Root().Name(), "gate");
}

TEST_F(TemplateTest, DumpWritesEveryFieldAndReadsBack) {
  Write("gate.json", kGate);
  auto loaded = Scene().Templates().Load("gate.json");
  ASSERT_TRUE(loaded);
  engine::SceneObject& copy = Scene().Instantiate(**loaded);
  const engine::Json dumped = engine::DumpObject(copy, test::Registry());
  const engine::Json& linker = dumped["components"][0];
  EXPECT_EQ(linker["type"], "Linker");
  // References are dumped as text in the form the loader reads, not as pointers.
  EXPECT_EQ(linker["target"], "#volume");
  EXPECT_EQ(linker["recorder"], "#volume/Recorder");
  EXPECT_EQ(linker["kinds"]["19"], "Multiply");
  EXPECT_EQ(linker["kind"], "Multiply");
  Write("dumped.json", dumped.dump());
  auto again = Scene().Templates().Load("dumped.json");
  ASSERT_TRUE(again) << again.error().message;
  // Dump is compared with dump, not with kGate, because a dump also writes fields the source left
  // out. This one is taken from the prototype, so dumping works without instantiation.
  EXPECT_EQ(engine::DumpObject((*again)->Root(), test::Registry()), dumped);
}

// Builds the deeply nested inputs below; zero or fewer times gives an empty string.
std::string Repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST_F(TemplateTest, BadFilesAreRefusedWithFilePathAndWhatWasExpected) {
  struct Case {
    const char* what;
    // A std::string, because one case holds a NUL byte, at which a plain C string would end.
    std::string text;
    const char* message;
  };
  // The columns can be worked out. One {"children": [ is 14 characters and opens 2 levels, so 64
  // of them fill 128 levels in 896 characters and the next brace is at column 897. In the other
  // deep case a prefix of 44 characters opens 3 levels, 125 brackets reach level 128 at column
  // 169, and the next is at 170. The NUL follows 13 characters, hence column 14.
  const Case cases[] = {
      {"malformed JSON", R"({"name": "x",)", "bad.json: malformed JSON"},
      {"unknown component", R"({"components": [{"type": "Nope"}]})",
       "bad.json: components[0]: unknown component type \"Nope\""},
      {"unknown field", R"({"components": [{"type": "Linker", "cuont": 1}]})",
       "bad.json: components[0](Linker): unknown field \"cuont\" for Linker"},
      {"unknown object key", R"({"nmae": "x"})", "bad.json: nmae: unknown key"},
      {"wrong type", R"({"components": [{"type": "Linker", "count": "three"}]})",
       "bad.json: components[0](Linker).count: expected an integer, got \"three\""},
      {"wrong vector size", R"({"components": [{"type": "Linker", "offset": [1, 2]}]})",
       "components[0](Linker).offset: expected a list of 3 numbers"},
      {"non-finite number", R"({"components": [{"type": "Linker", "speed": 1e999}]})",
       "bad.json: malformed JSON: number overflow parsing '1e999'"},
      {"unknown enum name", R"({"components": [{"type": "Linker", "kind": "Divide"}]})",
       "components[0](Linker).kind: expected one of \"Increase\", \"Decrease\", \"Multiply\", got \"Divide\""},
      {"bad map key", R"({"components": [{"type": "Linker", "kinds": {"x": "Increase"}}]})",
       "components[0](Linker).kinds.x: expected an integer key"},
      {"dangling reference", R"({"components": [{"type": "Linker", "target": "#ghost"}]})",
       "components[0](Linker).target: dangling reference \"#ghost\": no object called \"ghost\""},
      {"wrong kind of reference",
       R"({"name": "me", "components": [{"type": "Recorder"}, {"type": "Linker", "recorder": "#me/Linker"}]})",
       "components[1](Linker).recorder: reference \"#me/Linker\" names a Linker, expected Recorder"},
      {"object given a component reference",
       R"({"name": "me", "components": [{"type": "Linker", "target": "#me/Linker"}]})",
       "reference \"#me/Linker\" names a component or a missing child; expected an object"},
      {"missing required value", R"({"components": [{"type": "NeedsTarget", "count": 2}]})",
       "components[0](NeedsTarget): missing required field \"target\""},
      {"required reference null", R"({"components": [{"type": "NeedsTarget", "target": null}]})",
       "components[0](NeedsTarget).target: a value is required"},
      {"ambiguous reference",
       R"({"name": "a", "children": [{"name": "twin"}, {"name": "twin"}], "components": [{"type": "Linker", "target": "#twin"}]})",
       "ambiguous reference \"#twin\": 2 objects are called \"twin\""},
      {"layer out of range", R"({"layer": 40})", "bad.json: layer: a layer is 0..31, got 40"},
      {"missing nested template", R"({"children": [{"template": "nowhere.json"}]})",
       "children[0].template: in nested template: nowhere.json: cannot open the file"},
      {"nesting cycle", R"({"children": [{"template": "bad.json"}]})",
       "children[0].template: template nesting cycle: bad.json -> bad.json"},
      // Each of these used to overflow the stack or read past the end of the data.
      {"children nested 1,000 deep", Repeat(R"({"children": [)", 1000) + "{}" + Repeat("]}", 1000),
       "bad.json: JSON nested deeper than 128 levels at line 1, column 897"},
      {"a value nested 20,000 deep",
       R"({"components": [{"type": "Linker", "count": )" + Repeat("[", 20000) + Repeat("]", 20000) + "}]}",
       "bad.json: JSON nested deeper than 128 levels at line 1, column 170"},
      {"garbage after a NUL byte", std::string(R"({"name": "x"})") + '\0' + R"({"nmae": 1})",
       "bad.json: malformed JSON: a NUL byte at line 1, column 14"},
      {"a folder as nested template", R"({"children": [{"template": "."}]})",
       "children[0].template: in nested template: .: is a folder, not a file"},
      {"a name too long for a file", R"({"children": [{"template": ")" + std::string(300, 'n') + R"("}]})",
       "cannot open the file (File name too long)"},
  };
  for (const Case& c : cases) {
    // The name must stay bad.json: the messages contain it, and the cycle case includes itself by
    // it.
    Write("bad.json", c.text);
    scene_.reset();  // a fresh cache for each file
    auto loaded = Scene().Templates().Load("bad.json");
    // Stops the test if a bad file loads, since there would be no error to read below.
    ASSERT_FALSE(loaded) << c.what;
    EXPECT_THAT(loaded.error().message, ::testing::HasSubstr(c.message)) << c.what;
  }
}

TEST_F(TemplateTest, IndirectNestingCycleNamesTheChain) {
  Write("a.json", R"({"children": [{"template": "b.json"}]})");
  Write("b.json", R"({"children": [{"template": "a.json"}]})");
  auto loaded = Scene().Templates().Load("a.json");
  ASSERT_FALSE(loaded);
  // The chain starts at the file that was asked for and ends with the name that closes the circle.
  EXPECT_THAT(loaded.error().message, ::testing::HasSubstr("template nesting cycle: a.json -> b.json -> a.json"));
}

TEST_F(TemplateTest, ABrokenSceneFileLeavesTheRunningSceneAlone) {
  Write("good.json", R"({"objects": [{"name": "kept"}]})");
  // 1.5 for an integer field must be refused, not rounded.
  Write("broken.json", R"({"objects": [{"name": "x", "components": [{"type": "Linker", "count": 1.5}]}]})");
  ASSERT_TRUE(Scene().Load("good.json"));
  engine::Status status = Scene().Load("broken.json");
  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message, ::testing::HasSubstr("broken.json: objects[0].components[0](Linker).count: expected an integer, got 1.5"));
  // The object of the first scene is still there, so the new file has to be checked in full before
  // the old contents are dropped.
  EXPECT_NE(Scene().FindObject("kept"), nullptr);
}

}  // namespace
