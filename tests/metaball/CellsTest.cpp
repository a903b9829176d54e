// Cells, clusters and trees: spacing rules, rotations, text forms, analyses and the two
// cell entries of the builder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <memory>
#include <string>
#include <vector>

#include "metaball/MetaballBuilder.h"
#include "metaball/MetaballCell.h"

namespace metaball {
namespace {

// UV arguments for the mesh builds in these tests, passed in the order u axis, v axis, offset. No
// test here looks at the resulting UVs, so the values just need to be a usable pair of axes.
constexpr glm::vec3 kUVu{1, 0, 0}, kUVv{0, 1, 0}, kUVo{0, 0, 0};

// Compares component by component with an absolute tolerance. A NaN component fails too, since no
// comparison with NaN holds. The largest coordinate passed here is 16, where neighbouring floats
// lie about 2e-6 apart, so the default 1e-5 still leaves room for a few rounding steps.
void ExpectNear(const glm::vec3& a, const glm::vec3& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// Records the bones an analysis asks for.
struct RecordingFactory final : BoneFactory {
  std::vector<BonePose> poses;
  void CreateBone(int index, const MetaballCell&, const BonePose& pose) override {
    // The index must equal the number of poses recorded so far, so it is checked before the push.
    // A skipped, repeated or reordered bone fails here, and poses[k] can later be read as bone k.
    EXPECT_EQ(index, static_cast<int>(poses.size()));
    poses.push_back(pose);
  }
};

TEST(CellSpacing, AddCellAtAndJustInsideTheLimit) {
  // With both radii 1, the smallest accepted distance equals the coefficient: at 2.0 a cell 1.9
  // away is refused and one exactly 2.0 away is taken. A coefficient of 0 switches the spacing
  // off, so even two cells in the same place are accepted.
  struct Case {
    float distance, coef;
    bool accepted;
  } cases[] = {{0.999f, 1.0f, false},
               {1.0f, 1.0f, true},
               {0.0f, 0.0f, true},
               {1.9f, 2.0f, false},
               {2.0f, 2.0f, true}};
  for (const Case& c : cases) {
    MetaballCellCluster cluster;
    ASSERT_NE(cluster.AddCell({0, 0, 0}, 0.0f, 1.0f), nullptr);
    MetaballCell* added = cluster.AddCell({c.distance, 0, 0}, c.coef, 1.0f);
    EXPECT_EQ(added != nullptr, c.accepted) << c.distance << " coef " << c.coef;
    // A null result must also mean that nothing was stored: after a refusal the cluster still
    // holds its first cell and no other.
    EXPECT_EQ(cluster.CellCount(), c.accepted ? 2 : 1);
  }
}

TEST(CellSpacing, AddChildChecksTheWholeTree) {
  SkinnedMetaballCell root;
  root.radius = 1.0f;
  // The child sits 2 units above a root of radius 1, clear of the limit of 1. The two refusals
  // below are both asked of this cell: one point is 0.5 from it, the other is 1.5 from it but 0.5
  // from the root, so a check against the parent alone would let the second through.
  SkinnedMetaballCell* a = root.AddChild({0, 2, 0}, 1.0f, 1.0f);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->distanceFromRoot, 1);
  EXPECT_EQ(a->parent, &root);
  EXPECT_EQ(a->AddChild({0, 2.5f, 0}, 1.0f, 1.0f), nullptr) << "too close to its own parent";
  EXPECT_EQ(a->AddChild({0, 0.5f, 0}, 1.0f, 1.0f), nullptr) << "too close to the root";
  // The refused children must leave no trace, so the cell still counts as an end of the tree.
  EXPECT_TRUE(a->IsTerminal());
  // Exactly 1 unit from its parent, so this also covers the limit itself being accepted in a tree,
  // as it is in a cluster.
  SkinnedMetaballCell* b = a->AddChild({0, 3, 0}, 1.0f, 1.0f);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->distanceFromRoot, 2);
  EXPECT_EQ(&b->Root(), &root);
  EXPECT_EQ(root.CellCount(), 3);
  // The root and its child hold one child each at this point, yet the answers differ, so the
  // number of children alone does not decide what counts as a branch.
  EXPECT_TRUE(root.IsBranch());
  EXPECT_FALSE(a->IsBranch());
}

TEST(CellRotation, RootAndChildren) {
  SkinnedMetaballCell root;
  // A root has no parent to point away from, so CalcRotation turns its z axis to +y. The children
  // below take their direction from the step between parent and child instead.
  root.CalcRotation();
  ExpectNear(root.modelRotation * glm::vec3(0, 0, 1), {0, 1, 0});
  SkinnedMetaballCell* above = root.AddChild({0, 3, 0}, 1.0f, 0.0f);
  // A quaternion and its negative describe the same rotation, so the absolute value of the dot
  // product is compared with 1. The step from the root to this cell is (0, 3, 0), straight along
  // the root's own facing, so no turn is added.
  EXPECT_NEAR(std::abs(glm::dot(above->modelRotation, root.modelRotation)), 1.0f, 1e-6f);
  // The step from the parent is (2, 3, 0) - (0, 3, 0) = (2, 0, 0), which makes the z axis point to
  // +x. The spacing coefficient of 0 matters below, where a cell is placed exactly on top of this
  // one.
  SkinnedMetaballCell* side = above->AddChild({2, 3, 0}, 1.0f, 0.0f);
  ExpectNear(side->modelRotation * glm::vec3(0, 0, 1), {1, 0, 0});
  // A child on top of its parent keeps the parent's rotation instead of a NaN turn.
  SkinnedMetaballCell* same = side->AddChild({2, 3, 0}, 1.0f, 0.0f);
  EXPECT_NEAR(std::abs(glm::dot(same->modelRotation, side->modelRotation)), 1.0f, 1e-6f);
  // Straight back down from a cell facing up: half a turn, still a unit rotation.
  SkinnedMetaballCell* down = above->AddChild({0, 1, 0}, 1.0f, 0.0f);
  // The step is (0, 1, 0) - (0, 3, 0) = (0, -2, 0), opposite to the parent's facing. The cross
  // product of opposite directions is zero and gives no turning axis, so this case needs its own
  // handling.
  ExpectNear(down->modelRotation * glm::vec3(0, 0, 1), {0, -1, 0});
}

TEST(CellAnalysis, BoundsReachBackToTheRootOriginAndBonesAreNamed) {
  MetaballCellCluster cluster;
  cluster.AddCell({10, 12, 14}, 0.0f, 1.0f, std::nullopt, std::string("Arm"));
  cluster.AddCell({11, 12, 14}, 0.0f, 2.0f, std::nullopt, std::string(""));
  cluster.AddCell({10, 11, 14}, 0.0f, 1.0f);
  RecordingFactory factory;
  Bounds bounds;
  std::vector<MetaballBuilder::MetaballPointInfo> points;
  MetaballBuilder::AnalyzeCellCluster(cluster, &factory, bounds, points);
  // Center minus extents is the lowest corner. The cells alone start at (9, 10, 12), for example
  // 11 - 2 = 9 along x, so the zero comes from the origin being taken into the bounds.
  ExpectNear(bounds.center - bounds.extents, {0, 0, 0});
  // The second cell sets the highest corner on all three axes: (11, 12, 14) plus its radius 2
  // gives (13, 14, 16).
  ExpectNear(bounds.center + bounds.extents, {13, 14, 16});
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[1].radius, 2.0f);
  ASSERT_EQ(factory.poses.size(), 3u);
  EXPECT_EQ(factory.poses[0].name, "Arm_Bone");
  EXPECT_EQ(factory.poses[1].name, "Bone");
  // A cell without a tag gets the bare name, and two bones of this cluster share it. Names
  // therefore cannot serve to identify a bone; the index does.
  EXPECT_EQ(factory.poses[2].name, "Bone");
  // In a plain cluster the bone sits at its own cell. Bones of a tree differ: they start at the
  // parent cell, as the skinned build below checks.
  ExpectNear(factory.poses[1].rootPosition, {11, 12, 14});
}

TEST(CellText, PositionsRoundTrip) {
  MetaballCellCluster cluster;
  cluster.AddCell({1, 2, 3}, 0.0f, 5.0f);
  cluster.AddCell({0, 0, 0.5f}, 0.0f, 5.0f);
  EXPECT_EQ(cluster.GetPositionsString(), "(1.000, 2.000, 3.000);(0.000, 0.000, 0.500)");
  MetaballCellCluster back;
  // The text holds positions and nothing else, so radius and colour of the cells read come from
  // the cluster's base values, which have to be set before reading. The cells written had radius
  // 5, the ones read back get 0.7.
  back.SetBaseRadius(0.7f);
  back.SetBaseColor({0.1f, 0.2f, 0.3f});
  back.ReadPositionsString(cluster.GetPositionsString());
  ASSERT_EQ(back.CellCount(), 2);
  EXPECT_EQ(back.GetCell(1).modelPosition, glm::vec3(0, 0, 0.5f));
  EXPECT_EQ(back.GetCell(0).radius, 0.7f);
  EXPECT_EQ(back.GetCell(0).baseColor, glm::vec3(0.1f, 0.2f, 0.3f));
  EXPECT_EQ(MetaballCellCluster().GetPositionsString(), "");
  back.ReadPositionsString("");
  EXPECT_EQ(back.CellCount(), 0);
  // Three decimals, rounded: 1234.5678 becomes 1234.568, while 0.125 fits exactly. Finer detail is
  // lost in the text, so the round trip above uses coordinates that three decimals can hold.
  EXPECT_EQ(FormatVector3({-2.5f, 0.125f, 1234.5678f}), "(-2.500, 0.125, 1234.568)");
  EXPECT_THROW((void)back.GetCell(0), std::out_of_range);
}

TEST(CellText, TreeExpressionFlattensOnRead) {
  SkinnedMetaballCell root;
  root.CalcRotation();
  SkinnedMetaballCell* a = root.AddChild({0, 1, 0}, 1.0f, 0.0f);
  // The chain hangs below the first child, and the root gets its second child last. The text lists
  // cells in pre-order, so the whole chain comes out before (0, -1, 0).
  a->AddChild({0, 2, 0}, 1.0f, 0.0f)->AddChild({1, 2, 0}, 1.0f, 0.0f);
  root.AddChild({0, -1, 0}, 1.0f, 0.0f);
  const std::string text = root.GetStringExpression();
  EXPECT_EQ(
      text,
      "(0.000, 0.000, 0.000);(0.000, 1.000, 0.000);(0.000, 2.000, 0.000);(1.000, 2.000, 0.000);"
      "(0.000, -1.000, 0.000)");
  std::unique_ptr<SkinnedMetaballCell> back = SkinnedMetaballCell::ConstructFromString(text, 0.5f);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->CellCount(), 5);
  // The text carries no nesting: the first position becomes the root and the other four its direct
  // children, although the tree written was three levels deep below its root.
  EXPECT_EQ(back->children.size(), 4u);
  // The flat tree still gives the same text, because pre-order over a root and its children is the
  // order in which they were read.
  EXPECT_EQ(back->GetStringExpression(), text);
  EXPECT_EQ(back->children[2]->radius, 0.5f);
  EXPECT_EQ(back->baseColor, glm::vec3(0.0f));
  ExpectNear(back->modelRotation * glm::vec3(0, 0, 1), {0, 1, 0});
}

TEST(CellText, ParseVector3) {
  // Blanks around the brackets and numbers and a leading plus are accepted. In the last case 1e-50
  // lies below the smallest float, about 1.4e-45, and reads as zero, while 1e-40 still fits as a
  // subnormal value and must be kept.
  struct Good {
    const char* text;
    glm::vec3 value;
  } good[] = {{"(1, 2, 3)", {1, 2, 3}},
              {"  ( 1.5 ,-2 , +3.25 ) ", {1.5f, -2, 3.25f}},
              {"(1e-50, -1e-50, 1e-40)", {0, 0, 1e-40f}}};  // below float range: zero
  for (const Good& g : good) EXPECT_EQ(ParseVector3(g.text), g.value) << g.text;
  // The messages are fragments to be found in the error text. 1e39 fits a double but not a float,
  // and 1e400 fits neither; both must be reported as out of range instead of turning into
  // infinity.
  struct Bad {
    const char* text;
    const char* message;
  } bad[] = {{"1, 2, 3", "not a vector text"},
             {")1, 2, 3(", "not a vector text"},
             {"(1, 2, 3", "not a vector text"},
             {"(1, x, 3)", "not a number: \"x\" in \"(1, x, 3)\""},
             {"(1,,3)", "not a number: \"\""},
             {"()", "not a number: \"\""},
             {"(nan, 0, 0)", "not a finite number: \"nan\""},
             {"(inf, 0, 0)", "not a finite number: \"inf\""},
             {"(1e39, 0, 0)", "out of range: \"1e39\" (a float holds at most 3.4e38)"},
             {"(1e400, 0, 0)", "out of range: \"1e400\""},
             // These used to read as if they were well formed.
             {"(1)", "expected three numbers, got 1 in \"(1)\""},
             {"(1, 2)", "expected three numbers, got 2"},
             {"(1,2,3,4)", "expected three numbers, got 4"},
             {"junk(1,2,3)junk", "text outside the parentheses in \"junk(1,2,3)junk\""},
             {"(1,2,3)(4,5,6)", "text outside the parentheses"}};
  for (const Bad& b : bad) {
    try {
      (void)ParseVector3(b.text);
      // Without this line a text that is wrongly accepted would pass, since no exception means the
      // catch block with its check is skipped.
      ADD_FAILURE() << b.text << " was read";
    } catch (const VectorTextError& e) {
      EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
    }
  }
  // The equality test above cannot see this, as -0 and 0 compare equal, so the sign bit is read by
  // itself.
  EXPECT_EQ(std::signbit(ParseVector3("(-1e-50, 0, 0)").x), true) << "the sign of an underflow stays";
}

TEST(CellText, MalformedPartsInListsAndTrees) {
  MetaballCellCluster cluster;
  // This cell must be gone after the read: the count of 2 below is made up of the first two
  // positions of the text. The fourth position is well formed but comes after the bad one and is
  // not reached.
  cluster.AddCell({9, 9, 9}, 0.0f);
  EXPECT_THROW(cluster.ReadPositionsString("(1, 0, 0);(2, 0, 0);(3, zero, 0);(4, 0, 0)"),
               VectorTextError);
  ASSERT_EQ(cluster.CellCount(), 2) << "the cells before the bad part stay";
  EXPECT_EQ(cluster.GetCell(1).modelPosition, glm::vec3(2, 0, 0));
  EXPECT_THROW((void)SkinnedMetaballCell::ConstructFromString("(0, 0, 0);oops", 1.0f),
               VectorTextError);
  // Separators and blanks give no cell to use as the root, so the reader throws instead of handing
  // back an empty pointer.
  EXPECT_THROW((void)SkinnedMetaballCell::ConstructFromString(" ; ", 1.0f), VectorTextError);
}

// A chain of cells each below the last used to overflow the stack in every walk over the
// tree (and in its destructor).
TEST(CellTree, AChainOfAnyDepthIsWalkedAndFreedWithoutRecursion) {
  // One call per level would have to fit in the stack: at 200000 levels, even 48 bytes a call make
  // 9.6 MB, more than the 8 MB a Linux main thread usually has.
  constexpr int kDepth = 200000;
  auto root = std::make_unique<SkinnedMetaballCell>();
  SkinnedMetaballCell* last = root.get();
  // Each cell becomes the parent of the next. The z values are whole numbers below 2^24, which a
  // float holds exactly, so the last one prints as 199999.000 further down.
  for (int i = 1; i < kDepth; ++i) last = last->AddChild({0, 0, static_cast<float>(i)}, 1.0f, 0.0f);
  EXPECT_EQ(last->distanceFromRoot, kDepth - 1);
  EXPECT_EQ(&last->Root(), root.get());
  EXPECT_EQ(root->CellCount(), kDepth);
  const std::string expression = root->GetStringExpression();
  EXPECT_EQ(std::count(expression.begin(), expression.end(), ';'), kDepth - 1);
  EXPECT_TRUE(expression.ends_with("(0.000, 0.000, 199999.000)"));
  int visited = 0;
  // The root lies at z = 0, so the start value has to be lower for the strict comparison to hold
  // on the first visit.
  float lastZ = -1.0f;
  bool inOrder = true;
  root->DoForeachCell([&](const MetaballCell& cell) {
    inOrder = inOrder && cell.modelPosition.z > lastZ;
    lastZ = cell.modelPosition.z;
    ++visited;
  });
  EXPECT_EQ(visited, kDepth);
  EXPECT_TRUE(inOrder) << "pre-order runs down the chain";
  root.reset();
}

// A small tree: a root below an arm of three cells with a side branch.
std::unique_ptr<SkinnedMetaballCell> Arm() {
  // In pre-order the cells are 0 the root, 1 the elbow, 2 the elbow's child and 3 the side branch.
  // The tests below use these numbers as bone indices, so a change of order here changes their
  // expectations.
  auto root = std::make_unique<SkinnedMetaballCell>();
  root->radius = 1.0f;
  root->CalcRotation();
  // Only 0.8 from a root of radius 1, so the spacing coefficient has to be 0 here; a coefficient
  // of 1 would refuse the cell.
  SkinnedMetaballCell* a = root->AddChild({0, 0.8f, 0}, 1.0f, 0.0f);
  a->tag = "Elbow";
  a->AddChild({0, 1.6f, 0.3f}, 0.9f, 0.0f);
  root->AddChild({0.8f, 0, 0}, 0.8f, 0.0f);
  return root;
}

// A kept cell written over is the cell a container would add; a skeleton analysis walking
// in kept memory (grown by a larger tree, then a smaller one) gives a fresh analysis' bones.
TEST(CellReuse, WrittenOverCellsAndKeptWalksGiveWhatNewOnesGive) {
  MetaballCellCluster cluster;
  const MetaballCell& added =
      *cluster.AddCell({1, 2, 3}, 0.0f, 0.5f, glm::vec3(0.2f, 0.3f, 0.4f), std::string("ATagLongerThanInline"));
  MetaballCell kept;
  // Density, rotation and tag start with values a new cell would not have, so that a field Reset
  // forgets to overwrite shows up in the comparisons below.
  kept.density = -1.0f;
  kept.modelRotation = glm::quat(0.0f, 1.0f, 0.0f, 0.0f);
  kept.tag = "Old";
  kept.Reset({1, 2, 3}, 0.5f, glm::vec3(0.2f, 0.3f, 0.4f), "ATagLongerThanInline");
  EXPECT_EQ(kept.baseColor, added.baseColor);
  EXPECT_EQ(kept.tag, added.tag);
  EXPECT_EQ(kept.radius, added.radius);
  EXPECT_EQ(kept.density, added.density);
  EXPECT_EQ(kept.modelPosition, added.modelPosition);
  EXPECT_EQ(kept.modelRotation, added.modelRotation);
  kept.Reset({0, 0, 0}, 1.0f, glm::vec3(1.0f));
  EXPECT_FALSE(kept.tag.has_value()) << "no tag given: none kept";

  std::unique_ptr<SkinnedMetaballCell> tree = Arm();
  SkinnedMetaballCell& elbow = *tree->children[0];
  elbow.density = -1.0f;
  SkinnedMetaballCell& written = tree->ResetChild(0, {0.5f, 0.5f, 0}, 0.7f, "Wrist");
  // A second, untouched tree provides the reference. Its root matches the first one, so a cell
  // appended there at the same place must come out equal to the one written over, field by field
  // and bit for bit.
  const std::unique_ptr<SkinnedMetaballCell> other = Arm();
  const SkinnedMetaballCell& appended = *other->AddChild({0.5f, 0.5f, 0}, 0.7f, 0.0f);
  EXPECT_EQ(&written, &elbow) << "the same object";
  EXPECT_EQ(written.tag, std::optional<std::string>("Wrist"));
  EXPECT_EQ(written.radius, appended.radius);
  EXPECT_EQ(written.density, appended.density);
  EXPECT_EQ(written.baseColor, appended.baseColor);
  EXPECT_EQ(written.modelRotation, appended.modelRotation);
  EXPECT_EQ(written.distanceFromRoot, appended.distanceFromRoot);
  EXPECT_EQ(written.parent, tree.get());
  EXPECT_EQ(written.children.size(), 1u) << "its own children stay";
  // The root has two children, so index 2 is one past the end.
  EXPECT_THROW((void)tree->ResetChild(2, {0, 0, 0}, 1.0f), std::out_of_range);

  struct Analysis {
    Bounds bounds;
    std::vector<BonePose> bones;
    std::vector<glm::mat4> bindPoses;
    std::vector<MetaballBuilder::MetaballPointInfo> points;
  };
  // Compares exactly, because reused memory must not change a single result. The size check
  // returns early from the lambda when the counts differ. Bind poses and points are indexed by
  // bone, so both must be as long as the bone list.
  const auto expectSame = [](const Analysis& a, const Analysis& b) {
    ASSERT_EQ(a.bones.size(), b.bones.size());
    for (std::size_t k = 0; k < a.bones.size(); ++k) {
      EXPECT_EQ(a.bones[k].name, b.bones[k].name) << k;
      EXPECT_EQ(a.bones[k].parent, b.bones[k].parent) << k;
      EXPECT_EQ(a.bones[k].rootPosition, b.bones[k].rootPosition) << k;
      EXPECT_EQ(a.bones[k].localPosition, b.bones[k].localPosition) << k;
      EXPECT_EQ(a.bones[k].localRotation, b.bones[k].localRotation) << k;
      EXPECT_EQ(a.bindPoses[k], b.bindPoses[k]) << k;
      EXPECT_EQ(a.points[k].center, b.points[k].center) << k;
    }
    EXPECT_EQ(a.bounds.center, b.bounds.center);
    EXPECT_EQ(a.bounds.extents, b.bounds.extents);
  };
  SkinnedMetaballCell lone;
  lone.tag = "Lone";
  lone.radius = 2.0f;
  CellTreeScratch scratch;
  Analysis kept2;
  // The cell counts run 4, 1, 5: leftovers of the first tree would show in the lone cell's result,
  // and the last tree has to outgrow the kept memory. After the loop kept2 holds the bones of the
  // last tree, where the appended cell is number 4.
  for (const SkinnedMetaballCell* cell : {tree.get(), &lone, other.get()}) {
    MetaballBuilder::AnalyzeCellClusterWithSkeleton(*cell, nullptr, kept2.bounds, kept2.bones, kept2.bindPoses,
                                                    kept2.points, scratch);
    Analysis fresh;
    MetaballBuilder::AnalyzeCellClusterWithSkeleton(*cell, nullptr, fresh.bounds, fresh.bones, fresh.bindPoses,
                                                    fresh.points);
    expectSame(kept2, fresh);
  }
  EXPECT_EQ(kept2.bones[1].name, "Elbow_Bone");
  EXPECT_EQ(kept2.bones[2].parent, 1) << "the elbow's child hangs below the elbow";
  EXPECT_EQ(kept2.bones[4].parent, 0) << "the appended child hangs below the root";
}

TEST(CellMeshes, SkinnedBuildHasValidBonesAndWeights) {
  auto root = Arm();
  RecordingFactory factory;
  Mesh mesh;
  std::vector<BonePose> bones;
  // The trailing arguments mean: not reversed, no fixed bounds, automatic sizing off with its
  // quality value, and vertex colours on, which the colour check below relies on. An empty result
  // means success; otherwise it holds the message.
  const auto message = MetaballBuilder::Instance().CreateMeshWithSkeleton(
      *root, &factory, 0.15f, 0.1f, kUVu, kUVv, kUVo, mesh, bones, false, std::nullopt, false, 0.2f,
      true);
  ASSERT_FALSE(message) << *message;
  ASSERT_EQ(bones.size(), 4u);
  ASSERT_EQ(mesh.bindPoses.size(), 4u);
  ASSERT_GT(mesh.TriangleCount(), 100u);
  ASSERT_EQ(mesh.boneWeights.size(), mesh.VertexCount());
  for (const BoneWeight& w : mesh.boneWeights) {
    EXPECT_NEAR(w.weight[0] + w.weight[1] + w.weight[2] + w.weight[3], 1.0f, 1e-5f);
    for (int k = 0; k < 4; ++k) {
      // All four slots are checked, also those with weight 0, so an unused slot must still name an
      // existing bone.
      EXPECT_GE(w.boneIndex[k], 0);
      EXPECT_LT(w.boneIndex[k], 4);
    }
  }
  for (const glm::vec4& c : mesh.colors)
    EXPECT_EQ(c, glm::vec4(0, 0, 0, 1)) << "tree cells are black";
  // Bones: the root at the origin, others start at their parent cell, below its bone.
  EXPECT_EQ(bones[0].parent, -1);
  EXPECT_EQ(bones[1].name, "Elbow_Bone");
  EXPECT_EQ(bones[2].parent, 1);
  EXPECT_EQ(bones[3].parent, 0);
  // Bone 2 belongs to the cell at (0, 1.6, 0.3) but starts at its parent, the elbow at (0, 0.8,
  // 0).
  ExpectNear(bones[2].rootPosition, {0, 0.8f, 0});
  ExpectNear(bones[0].rootPosition, {0, 0, 0});
  // The parent bone starts at the origin, so the offset in root space is (0, 0.8, 0). The
  // conjugate of a unit quaternion is its inverse and turns that offset into the parent bone's own
  // frame.
  ExpectNear(factory.poses[2].localPosition,
             glm::conjugate(bones[1].rootRotation) * glm::vec3(0, 0.8f, 0));
  // Bind pose k maps the bone's own origin (in root space) to zero.
  for (std::size_t k = 0; k < bones.size(); ++k)
    ExpectNear(glm::vec3(mesh.bindPoses[k] * glm::vec4(bones[k].rootPosition, 1.0f)), {0, 0, 0});
  // Vertices near the side branch's end belong to it.
  for (std::size_t v = 0; v < mesh.VertexCount(); ++v)
    if (mesh.positions[v].x > 1.2f) { EXPECT_EQ(mesh.boneWeights[v].boneIndex[0], 3); }
}

TEST(CellMeshes, RefusedBuildsHandOutEmptyMeshes) {
  auto root = Arm();
  Mesh mesh;
  // A leftover vertex, so that the refused build has something to clear.
  mesh.positions.push_back({1, 1, 1});
  std::vector<BonePose> bones;
  // At this cell size the tree is at least 2600 cells wide along x, from -1 to 1.6, and far over
  // the limit in all.
  const auto message = MetaballBuilder::Instance().CreateMeshWithSkeleton(
      *root, nullptr, 0.15f, 0.001f, kUVu, kUVv, kUVo, mesh, bones, false, std::nullopt, false,
      0.2f, false);
  ASSERT_TRUE(message);
  // Searching backwards from position 0 can match just at the start, which makes this a test of
  // the prefix. The count that follows is left open.
  EXPECT_EQ(message->rfind("Too many grid cells for building mesh (", 0), 0u) << *message;
  EXPECT_TRUE(mesh.positions.empty());
  EXPECT_EQ(mesh.bindPoses.size(), 4u) << "bind poses are set before the limit is tested";
  EXPECT_EQ(bones.size(), 4u);

  MetaballCellCluster cluster;
  cluster.AddCell({0, 0, 0}, 0.0f, 1.0f);
  // Extents are half sizes: the box is 100 wide, which gives 100 / 0.2 = 500 cells per axis and
  // 500^3 = 1.25E+08 in all.
  const Bounds huge{{0, 0, 0}, {50, 50, 50}};
  EXPECT_EQ(MetaballBuilder::Instance().CreateMesh(cluster, nullptr, 0.15f, 0.2f, kUVu, kUVv, kUVo,
                                                   mesh, false, huge, false, 0.2f, false),
            "Too many grid cells for building mesh (1.25E+08 > 1000000 ).\n"
            "Make the area smaller or set larger (MetaballSeedBase.gridSize)");
  EXPECT_TRUE(mesh.Empty());
}

TEST(CellMeshes, TheCellLimitHoldsForTheGridLaidOut) {
  // Two cells two billion units apart, with a cell size large next to them: bounds thin
  // along y and z once built a grid of 2e7 x 4 x 4 points (1.4 GB for a speck of a mesh).
  MetaballCellCluster apart;
  apart.AddCell({0, 0, 0}, 0.0f, 1.0f);
  // Along x there are 2e9 / 100 = 2e7 cells, but the 2 units of y and z are 0.02 of a cell each.
  // Multiplied as they stand they give 8000, below the limit; the expected 2E+07 needs a thin axis
  // to count as one whole cell.
  apart.AddCell({2e9f, 0, 0}, 0.0f, 1.0f);
  Mesh mesh;
  EXPECT_EQ(MetaballBuilder::Instance().CreateMesh(apart, nullptr, 0.15f, 100.0f, kUVu, kUVv, kUVo, mesh, false,
                                                   std::nullopt, false, 0.2f, false),
            "Too many grid cells for building mesh (2E+07 > 1000000 ).\n"
            "Make the area smaller or set larger (MetaballSeedBase.gridSize)");
  EXPECT_TRUE(mesh.Empty());
  // Fixed bounds thin along z: the cells of x and y count.
  MetaballCellCluster one;
  one.AddCell({0, 0, 0}, 0.0f, 1.0f);
  // 100 / 0.05 = 2000 cells along x and y give 4000000. The sheet is 0.0001 thick, 0.002 of a
  // cell, which would pull the plain product down to 8000.
  const Bounds sheet{{0, 0, 0}, {50, 50, 0.00005f}};
  EXPECT_EQ(MetaballBuilder::Instance().CreateMesh(one, nullptr, 0.15f, 0.05f, kUVu, kUVv, kUVo, mesh, false,
                                                   sheet, false, 0.2f, false),
            "Too many grid cells for building mesh (4000000 > 1000000 ).\n"
            "Make the area smaller or set larger (MetaballSeedBase.gridSize)");
  EXPECT_TRUE(mesh.Empty());
}

TEST(CellMeshes, StaticBuildColoursAndSubtraction) {
  MetaballCellCluster cluster;
  cluster.AddCell({-0.6f, 0, 0}, 0.0f, 1.0f, glm::vec3(1, 0, 0));
  cluster.AddCell({0.6f, 0, 0}, 0.0f, 1.0f, glm::vec3(0, 0, 1));
  Mesh plain;
  ASSERT_FALSE(MetaballBuilder::Instance().CreateMesh(cluster, nullptr, 0.15f, 0.05f, kUVu, kUVv,
                                                      kUVo, plain, false, std::nullopt, false, 0.2f,
                                                      true));
  ASSERT_EQ(plain.colors.size(), plain.VertexCount());
  EXPECT_TRUE(plain.boneWeights.empty());
  // The red cell reaches from -1.6 to 0.4 and the blue one from -0.4 to 1.6, so beyond 1 on either
  // side a single cell sets the colour. The 0.99 leaves room for rounding.
  for (std::size_t v = 0; v < plain.VertexCount(); ++v) {
    const glm::vec3& p = plain.positions[v];
    if (p.x < -1.0f) { EXPECT_GT(plain.colors[v].r, 0.99f); }
    if (p.x > 1.0f) { EXPECT_GT(plain.colors[v].b, 0.99f); }
  }
  // A subtractive cell in the middle carves the waist.
  cluster.AddCell({0, 0, 0}, 0.0f, 0.6f)->density = -1.0f;
  Mesh carved;
  ASSERT_FALSE(MetaballBuilder::Instance().CreateMesh(cluster, nullptr, 0.15f, 0.05f, kUVu, kUVv,
                                                      kUVo, carved, false, std::nullopt, false,
                                                      0.2f, false));
  // Largest distance from the x axis among the vertices within 0.03 of x = 0. That slab is 0.06
  // wide, a little more than one grid cell of 0.05. Without a vertex in it the result is 0.
  auto waist = [](const Mesh& m) {
    float r = 0.0f;
    for (const glm::vec3& p : m.positions)
      if (std::abs(p.x) < 0.03f) r = std::max(r, std::hypot(p.y, p.z));
    return r;
  };
  // The margin equals one grid cell, so a mere shift of vertices inside their cells is not taken
  // for carving.
  EXPECT_LT(waist(carved), waist(plain) - 0.05f);
}

}  // namespace
}  // namespace metaball
