#pragma once
// VTK's thread settings, kept in their own C++17 file: VTK 9.1's vtkSMPTools.h does not
// compile as C++20.

namespace metaball::bench {

/// Runs VTK's filters on the calling thread only (the sequential backend, one thread).
void UseOneVtkThread();
/// The name of the backend in use.
const char* VtkBackend();

}  // namespace metaball::bench
