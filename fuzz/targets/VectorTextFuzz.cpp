// Vector texts: one vector, a cluster's cell positions and a tree expression. Whatever
// reads writes a text that reads back to the same number of cells.

#include <metaball/MetaballCell.h>

#include <cmath>

#include "FuzzSupport.h"
#include "FuzzTarget.h"

namespace {

using metaball::VectorTextError;

void OneVector(std::string_view text) {
  try {
    const glm::vec3 v = metaball::ParseVector3(text);
    for (int i = 0; i < 3; ++i) FUZZ_CHECK(std::isfinite(v[i]));
    const glm::vec3 back = metaball::ParseVector3(metaball::FormatVector3(v));
    // The written text may round, so the allowance is 0.0005 plus a millionth of the value: 2000
    // may come back off by about 0.0025.
    for (int i = 0; i < 3; ++i) FUZZ_CHECK(std::abs(back[i] - v[i]) <= 0.0005f + std::abs(v[i]) * 1e-6f);
  } catch (const VectorTextError&) {
  }
}

void Cluster(std::string_view text) {
  metaball::MetaballCellCluster cluster;
  try {
    cluster.ReadPositionsString(text);
  } catch (const VectorTextError&) {
    return;
  }
  metaball::MetaballCellCluster back;
  // Reading back stands outside the try, so a refusal of the cluster's own text escapes as a
  // failure instead of passing for bad input.
  back.ReadPositionsString(cluster.GetPositionsString());
  FUZZ_CHECK(back.CellCount() == cluster.CellCount());
}

void Tree(std::string_view text) {
  std::unique_ptr<metaball::SkinnedMetaballCell> root;
  try {
    root = metaball::SkinnedMetaballCell::ConstructFromString(text, 0.5f);
  } catch (const VectorTextError&) {
    return;
  }
  // As in Cluster, an error here is a failure; both reads take the same 0.5 so that only the text
  // can differ.
  const auto back = metaball::SkinnedMetaballCell::ConstructFromString(root->GetStringExpression(), 0.5f);
  FUZZ_CHECK(back->CellCount() == root->CellCount());
}

}  // namespace

GRAVFLOW_FUZZ_TARGET(vector_text) {
  const std::string_view text = fuzz::Text(data, size);
  // Each helper catches the refusal of its first read, so the later ones still run.
  OneVector(text);
  Cluster(text);
  Tree(text);
  return 0;
}
