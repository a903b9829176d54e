// Derivation of the cube pattern table from the fifteen primitive patterns.

#include "metaball/CubePatterns.h"

#include "metaball/detail/CubeCases.h"

namespace metaball {

using CubeVector = MetaballBuilder::MB3DCubeVector;
using CubeInOut = MetaballBuilder::MB3DCubeInOut;

namespace {

// The primitive patterns' triangle lists, in primitive coordinates, three edges per
// triangle. Every corner mask is one of these under a rotation of the cube, possibly with
// inside and outside exchanged (then only up to four inside corners need listing).
constexpr std::int32_t kList1[] = {0, 4, 8};
constexpr std::int32_t kList2[] = {1, 10, 0, 8, 0, 10};
constexpr std::int32_t kList3[] = {0, 4, 8, 3, 5, 10};
constexpr std::int32_t kList3Alter[] = {0, 3, 8, 5, 8, 3, 0, 4, 3, 10, 3, 4};
constexpr std::int32_t kList4[] = {0, 4, 8, 3, 11, 7};
constexpr std::int32_t kList5[] = {10, 4, 0, 10, 0, 9, 10, 9, 11};
constexpr std::int32_t kList6[] = {1, 10, 0, 8, 0, 10, 3, 11, 7};
constexpr std::int32_t kList6Alter[] = {3, 10, 7, 10, 8, 7, 8, 0, 7, 0, 1, 7, 1, 11, 7};
constexpr std::int32_t kList7[] = {10, 4, 1, 2, 8, 5, 3, 11, 7};
constexpr std::int32_t kList8[] = {10, 8, 11, 9, 11, 8};
constexpr std::int32_t kList9[] = {2, 7, 8, 8, 7, 4, 4, 7, 11, 4, 11, 1};
constexpr std::int32_t kList10[] = {2, 0, 5, 4, 5, 0, 3, 1, 7, 6, 7, 1};
constexpr std::int32_t kList11[] = {8, 9, 4, 4, 9, 3, 7, 3, 9, 1, 4, 3};
constexpr std::int32_t kList12[] = {2, 8, 5, 10, 4, 0, 10, 0, 9, 10, 9, 11};
constexpr std::int32_t kList13[] = {0, 4, 8, 3, 5, 10, 2, 7, 9, 11, 1, 6};
constexpr std::int32_t kList14[] = {2, 4, 0, 2, 11, 4, 7, 11, 2, 10, 4, 11};

// A primitive's inside corners as a corner set.
constexpr CubeInOut Corners(std::initializer_list<int> inside) {
  std::int8_t a[8] = {};
  for (int n : inside) a[n] = 1;
  return CubeInOut(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
}

// The derived entries in the form the builds read: list length and edge numbers.
detail::CubeCase s_cubeCases[256];

}  // namespace

// Constant-initialised, so that a build running during another library's static
// initialisation finds the flag false and derives the table rather than reading garbage.
constinit bool MetaballBuilder::__bCubePatternsInitialized = false;
constinit std::array<MetaballBuilder::MB3DCubePattern, 256> MetaballBuilder::__cubePatterns{};

constinit const std::array<MetaballBuilder::MB3DCubePrimitivePattern,
                           MetaballBuilder::MB3D_PATTERN_COUNT>
    MetaballBuilder::__primitivePatterns = {{
        {Corners({}), {}, {}},
        {Corners({0}), kList1, {}},
        {Corners({0, 2}), kList2, {}},
        {Corners({0, 6}), kList3, kList3Alter},
        {Corners({0, 7}), kList4, {}},
        {Corners({1, 2, 3}), kList5, {}},
        {Corners({0, 2, 7}), kList6, kList6Alter},
        {Corners({2, 4, 7}), kList7, {}},
        {Corners({0, 1, 2, 3}), kList8, {}},
        {Corners({0, 1, 3, 5}), kList9, {}},
        {Corners({0, 3, 4, 7}), kList10, {}},
        {Corners({0, 1, 3, 7}), kList11, {}},
        {Corners({1, 2, 3, 4}), kList12, {}},
        {Corners({0, 3, 5, 6}), kList13, {}},
        {Corners({1, 2, 3, 5}), kList14, {}},
    }};

void MetaballBuilder::MB3DPatternMatchingInfo::Match(const MB3DCubeInOut& src) {
  PrimaryPatternIndex = -1;
  bFlipInOut = src.inCount > 4;
  const int n = bFlipInOut ? 8 - src.inCount : src.inCount;

  for (int i = 0; i < MB3D_PATTERN_COUNT; ++i) {
    const MB3DCubePrimitivePattern& primitive = __primitivePatterns[i];
    if (primitive.InOut.inCount != n) continue;
    // The 24 rotations: each corner as origin, the axes pointing into the cube from it, and
    // the three cyclic orders of the axes. An odd origin reverses an odd number of axis
    // directions, so the cyclic order is reversed too (step 2) to keep the frame a rotation.
    for (Origin.x() = 0; Origin.x() < 2; ++Origin.x()) {
      for (Origin.y() = 0; Origin.y() < 2; ++Origin.y()) {
        for (Origin.z() = 0; Origin.z() < 2; ++Origin.z()) {
          const std::int8_t direction[3] = {static_cast<std::int8_t>(Origin.x() == 0 ? 1 : -1),
                                            static_cast<std::int8_t>(Origin.y() == 0 ? 1 : -1),
                                            static_cast<std::int8_t>(Origin.z() == 0 ? 1 : -1)};
          const int step = (Origin.x() + Origin.y() + Origin.z()) % 2 == 0 ? 1 : 2;
          for (int k0 = 0; k0 < 3; ++k0) {
            const int k1 = (k0 + step) % 3;
            const int k2 = (k1 + step) % 3;
            Axis[0] = {};
            Axis[1] = {};
            Axis[2] = {};
            Axis[0].SetAxisVector(static_cast<std::int8_t>(k0), direction[k0]);
            Axis[1].SetAxisVector(static_cast<std::int8_t>(k1), direction[k1]);
            Axis[2].SetAxisVector(static_cast<std::int8_t>(k2), direction[k2]);

            bool all = true;
            for (std::int8_t px = 0; px < 2; ++px) {
              for (std::int8_t py = 0; py < 2; ++py) {
                for (std::int8_t pz = 0; pz < 2; ++pz) {
                  const MB3DCubeVector p(px, py, pz);
                  const bool same = src.At(SampleVertex(p)) == primitive.InOut.At(p);
                  all = all && (bFlipInOut ? !same : same);
                }
              }
            }
            if (all) {
              PrimaryPatternIndex = i;
              return;
            }
          }
        }
      }
    }
  }
}

MetaballBuilder::MB3DCubeVector MetaballBuilder::MB3DPatternMatchingInfo::SampleVertex(
    const MB3DCubeVector& primaryPos) const {
  return Origin + Axis[0] * primaryPos.x() + Axis[1] * primaryPos.y() + Axis[2] * primaryPos.z();
}

std::span<const std::int32_t>
MetaballBuilder::MB3DPatternMatchingInfo::GetTargetPrimitiveIndexBuffer() const {
  if (PrimaryPatternIndex < 0) return {};
  const MB3DCubePrimitivePattern& primitive = __primitivePatterns[PrimaryPatternIndex];
  if (bFlipInOut && primitive.IndexCountAlter() > 0) return primitive.IndexBufAlter;
  return primitive.IndexBuf;
}

void MetaballBuilder::MB3DPatternMatchingInfo::SampleSegment(std::int8_t primarySegmentID,
                                                             std::int8_t& out_axis,
                                                             std::int8_t& out_a_1,
                                                             std::int8_t& out_a_2) const {
  const int q = primarySegmentID / 4;
  const auto a = static_cast<std::int8_t>(primarySegmentID % 2);
  const auto b = static_cast<std::int8_t>((primarySegmentID / 2) % 2);
  out_axis = Axis[q].axisIdx;
  // The cube corner onto which the primitive edge's starting corner maps; the edge's
  // offsets are unchanged by the direction it runs in along its own axis.
  const MB3DCubeVector start = Origin + Axis[(q + 1) % 3] * a + Axis[(q + 2) % 3] * b;
  out_a_1 = start.e[(out_axis + 1) % 3];
  out_a_2 = start.e[(out_axis + 2) % 3];
}

void MetaballBuilder::MB3DCubePattern::Init(int patternIdx) {
  PatternIdx = patternIdx;
  const MB3DCubeInOut src(static_cast<std::int8_t>(patternIdx));
  MatchingInfo.Match(src);
  const std::span<const std::int32_t> list = MatchingInfo.GetTargetPrimitiveIndexBuffer();
  const int count = static_cast<int>(list.size());
  for (int i = 0; i < count; ++i) {
    std::int8_t axis = 0, a1 = 0, a2 = 0;
    MatchingInfo.SampleSegment(static_cast<std::int8_t>(list[i]), axis, a1, a2);
    // Exchanged inside and outside: reversing the whole list flips every triangle's winding.
    const int j = MatchingInfo.bFlipInOut ? count - 1 - i : i;
    IndexBuf[j] = a1 + 2 * a2 + 4 * axis;
  }
}

void MetaballBuilder::__InitCubePatterns() {
  for (int m = 0; m < 256; ++m) {
    __cubePatterns[m] = MB3DCubePattern{};
    __cubePatterns[m].Init(static_cast<std::int8_t>(m));

    detail::CubeCase& compact = s_cubeCases[m];
    compact = {};
    compact.count = static_cast<std::uint8_t>(__cubePatterns[m].IndexCount());
    for (int i = 0; i < compact.count; ++i) {
      compact.edges[i] = static_cast<std::uint8_t>(__cubePatterns[m].IndexBuf[i]);
      compact.edgeMask = static_cast<std::uint16_t>(compact.edgeMask | (1u << compact.edges[i]));
    }
  }
  __bCubePatternsInitialized = true;
}

const detail::CubeCase* detail::CubeCases() {
  if (!MetaballBuilder::__bCubePatternsInitialized) MetaballBuilder::__InitCubePatterns();
  return s_cubeCases;
}

namespace {
// The table is derived when the library is loaded, so that builds only read it.
[[maybe_unused]] const bool s_cubePatternsDerived = detail::CubeCases() != nullptr;
}  // namespace

}  // namespace metaball
