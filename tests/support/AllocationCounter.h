#pragma once
// Counts every operator new of the test program that links this file, so that a
// test can show a frame allocates nothing once its buffers have grown.

namespace enginetest {

/// Allocations through operator new (any form) since the program started.
[[nodiscard]] long Allocations();

}  // namespace enginetest
