#pragma once
// The cube pattern table: for each of the 256 corner masks of a grid cube, the triangles
// to emit, as edge numbers three per triangle.
//
// The table is not stored row by row. Fifteen primitive patterns are stored (a set of
// inside corners and a triangle list each); every mask is matched against them under the
// 24 rotations of the cube, with inside and outside exchanged when more than four corners
// are inside, and the primitive's list is translated into the cube's own edge numbers
// (reversed as a whole for an exchanged match, which keeps the triangles facing away from
// the inside). Primitives 3 and 6 carry a second list used only for exchanged matches, so
// that two inside corners diagonal on a face stay separated on that face.
//
// Corner n of a cube has offsets (x, y, z) with n = x + 2y + 4z; edge 4k + a + 2b runs
// along axis k with offset a along axis (k+1) mod 3 and b along axis (k+2) mod 3.
//
// Most users never need this header: the builds read the table themselves.

#include <metaball/MetaballBuilder.h>

#include <array>
#include <cstdint>
#include <span>

namespace metaball {

/// A small integer vector of the cube frame.
struct MetaballBuilder::MB3DCubeVector {
  std::array<std::int8_t, 3> e{};  ///< components x, y, z
  std::int8_t axisIdx = -1;        ///< index of the only non-zero component, else -1

  /// The zero vector (`axisIdx` -1).
  constexpr MB3DCubeVector() = default;
  /// Sets the components, then `CalcAxis`.
  constexpr MB3DCubeVector(std::int8_t x_, std::int8_t y_, std::int8_t z_) : e{x_, y_, z_} {
    CalcAxis();
  }

  // Component access; writing does not update `axisIdx`.
  [[nodiscard]] constexpr std::int8_t x() const { return e[0]; }
  [[nodiscard]] constexpr std::int8_t y() const { return e[1]; }
  [[nodiscard]] constexpr std::int8_t z() const { return e[2]; }
  constexpr std::int8_t& x() { return e[0]; }
  constexpr std::int8_t& y() { return e[1]; }
  constexpr std::int8_t& z() { return e[2]; }

  /// Records the index of the only non-zero component, or -1 for none or several.
  constexpr void CalcAxis() {
    axisIdx = -1;
    for (std::int8_t i = 0; i < 3; ++i) {
      if (e[i] == 0) continue;
      if (axisIdx != -1) {
        axisIdx = -1;
        return;
      }
      axisIdx = i;
    }
  }

  /// Makes this the vector `value` along axis `axisIdx_` (the zero vector when `value` is 0).
  constexpr void SetAxisVector(std::int8_t axisIdx_, std::int8_t value) {
    e = {0, 0, 0};
    if (value != 0) {
      e[axisIdx_] = value;
      axisIdx = axisIdx_;
    } else {
      axisIdx = -1;
    }
  }

  friend constexpr MB3DCubeVector operator+(const MB3DCubeVector& a, const MB3DCubeVector& b) {
    return {static_cast<std::int8_t>(a.e[0] + b.e[0]), static_cast<std::int8_t>(a.e[1] + b.e[1]),
            static_cast<std::int8_t>(a.e[2] + b.e[2])};
  }
  friend constexpr MB3DCubeVector operator*(const MB3DCubeVector& a, std::int8_t s) {
    return {static_cast<std::int8_t>(a.e[0] * s), static_cast<std::int8_t>(a.e[1] * s),
            static_cast<std::int8_t>(a.e[2] * s)};
  }
};

/// The inside/outside states of the eight corners of one cube.
struct MetaballBuilder::MB3DCubeInOut {
  std::int8_t bFill[2][2][2]{};  ///< [z][y][x]; 1 = inside, 0 = outside
  std::int32_t inCount = 0;      ///< number of inside corners

  /// All corners outside.
  constexpr MB3DCubeInOut() = default;
  /// Corner n is inside when bit n of the low eight bits of `patternIndex` is set.
  constexpr explicit MB3DCubeInOut(std::int8_t patternIndex) {
    const auto bits = static_cast<std::uint8_t>(patternIndex);
    Init(bits & 1, (bits >> 1) & 1, (bits >> 2) & 1, (bits >> 3) & 1, (bits >> 4) & 1,
         (bits >> 5) & 1, (bits >> 6) & 1, (bits >> 7) & 1);
  }
  constexpr MB3DCubeInOut(std::int8_t a0, std::int8_t a1, std::int8_t a2, std::int8_t a3,
                          std::int8_t a4, std::int8_t a5, std::int8_t a6, std::int8_t a7) {
    Init(a0, a1, a2, a3, a4, a5, a6, a7);
  }

  /// Sets corner n to `an` and `inCount` to the sum of the eight values.
  constexpr void Init(std::int8_t a0, std::int8_t a1, std::int8_t a2, std::int8_t a3,
                      std::int8_t a4, std::int8_t a5, std::int8_t a6, std::int8_t a7) {
    const std::int8_t a[8] = {a0, a1, a2, a3, a4, a5, a6, a7};
    inCount = 0;
    for (int n = 0; n < 8; ++n) {
      bFill[n >> 2][(n >> 1) & 1][n & 1] = a[n];
      inCount += a[n];
    }
  }

  /// The state of the corner at `point` (each component 0 or 1).
  [[nodiscard]] constexpr std::int8_t At(const MB3DCubeVector& point) const {
    return bFill[point.z()][point.y()][point.x()];
  }
};

/// One stored primitive pattern.
struct MetaballBuilder::MB3DCubePrimitivePattern {
  MB3DCubeInOut InOut;                          ///< the primitive's inside corners
  std::span<const std::int32_t> IndexBuf;       ///< edge numbers, three per triangle
  std::span<const std::int32_t> IndexBufAlter;  ///< list for exchanged matches; empty if absent

  [[nodiscard]] constexpr int IndexCount() const { return static_cast<int>(IndexBuf.size()); }
  [[nodiscard]] constexpr int IndexCountAlter() const {
    return static_cast<int>(IndexBufAlter.size());
  }
};

/// The primitive and the rotation of the cube that carry a primitive onto one mask.
struct MetaballBuilder::MB3DPatternMatchingInfo {
  std::int32_t PrimaryPatternIndex = -1;  ///< matched primitive; -1 before a match
  bool bFlipInOut = false;                ///< the mask is the complement of the rotated primitive
  MB3DCubeVector Origin;                  ///< cube corner of the primitive's corner 0
  std::array<MB3DCubeVector, 3> Axis{};   ///< cube directions of the primitive's x, y, z axes

  /// Finds the first primitive and frame, in the fixed search order, that match `src`.
  void Match(const MB3DCubeInOut& src);

  /// The cube corner of primitive corner `primaryPos`: Origin + p.x*Axis[0] + ... .
  [[nodiscard]] MB3DCubeVector SampleVertex(const MB3DCubeVector& primaryPos) const;

  /// The primitive list to translate: the alternative list for an exchanged match of a
  /// primitive that has one, otherwise the primary list (empty before a match).
  [[nodiscard]] std::span<const std::int32_t> GetTargetPrimitiveIndexBuffer() const;

  /// Maps primitive edge `primarySegmentID` onto the cube: the cube axis it runs along and
  /// its offsets along the two following axes (edge number = a_1 + 2*a_2 + 4*axis).
  void SampleSegment(std::int8_t primarySegmentID, std::int8_t& out_axis, std::int8_t& out_a_1,
                     std::int8_t& out_a_2) const;
};

/// One entry of the cube pattern table.
struct MetaballBuilder::MB3DCubePattern {
  std::int32_t PatternIdx = 0;  ///< the corner mask as a signed byte (128..255 -> -128..-1)
  MB3DPatternMatchingInfo MatchingInfo;
  /// The entry's edge numbers, three per triangle, in its first `IndexCount()` slots;
  /// the remaining slots stay 0.
  std::array<std::int32_t, 15> IndexBuf{};

  /// Builds the entry for corner mask `patternIdx`.
  void Init(int patternIdx);

  /// Length of the entry's list (0..15, a multiple of 3).
  [[nodiscard]] int IndexCount() const {
    return static_cast<int>(MatchingInfo.GetTargetPrimitiveIndexBuffer().size());
  }
};

}  // namespace metaball
