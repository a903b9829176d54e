#pragma once
// VTK's thread settings, kept in their own C++17 file: VTK 9.1's vtkSMPTools.h does not
// compile as C++20.

namespace metaball::bench {

/// Runs VTK's filters on `threads` threads: the sequential backend for one, the threaded
/// backend (TBB in Debian's build) with that many threads otherwise.
void UseVtkThreads(int threads);
/// The name of the backend in use.
const char* VtkBackend();

}  // namespace metaball::bench
