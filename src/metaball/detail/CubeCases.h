#pragma once
// Internal: the cube pattern table in the compact form the builds read.

#include <cstdint>

namespace metaball::detail {

/// One table entry: `count` edge numbers (0..11, three per triangle) in `edges`, and the set
/// of edges they name (bit e for edge e).
struct CubeCase {
  std::uint8_t count = 0;
  std::uint8_t edges[15] = {};
  std::uint16_t edgeMask = 0;
};

/// The 256 entries by corner mask; derives the table first when it has not been derived.
[[nodiscard]] const CubeCase* CubeCases();

}  // namespace metaball::detail
