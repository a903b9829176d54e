/*
 * Sets and reports VTK's process-wide SMP backend; counts of 1 or less run sequentially.
 */
#include "VtkThreads.h"

#include <vtkSMPTools.h>

namespace metaball::bench {

void UseVtkThreads(int threads) {
  vtkSMPTools::SetBackend(threads <= 1 ? "Sequential" : "TBB");
  vtkSMPTools::Initialize(threads);
}

const char* VtkBackend() {
  return vtkSMPTools::GetBackend();
}

}  // namespace metaball::bench
