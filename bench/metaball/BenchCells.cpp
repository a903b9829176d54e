// Cell trees: reading a tree expression of n cells (one AddChild per cell after the
// root) and walking the tree, which both stay linear in n.

#include <benchmark/benchmark.h>

#include <string>

#include "metaball/MetaballCell.h"

namespace {

using metaball::SkinnedMetaballCell;

std::string Expression(int cells) {
  std::string text;
  for (int i = 0; i < cells; ++i) {
    if (i > 0) text += ';';
    text += metaball::FormatVector3({static_cast<float>(i % 17), static_cast<float>(i % 5), static_cast<float>(i)});
  }
  return text;
}

void BM_TreeFromExpression(benchmark::State& state) {
  const std::string text = Expression(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto root = SkinnedMetaballCell::ConstructFromString(text, 0.5f);
    benchmark::DoNotOptimize(root->CellCount());
  }
  state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_TreeFromExpression)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();
