#include "VtkThreads.h"

#include <vtkSMPTools.h>

namespace metaball::bench {

void UseOneVtkThread() {
  vtkSMPTools::SetBackend("Sequential");
  vtkSMPTools::Initialize(1);
}

const char* VtkBackend() {
  return vtkSMPTools::GetBackend();
}

}  // namespace metaball::bench
