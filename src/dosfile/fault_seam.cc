#include "dosfile/fault_seam.h"

namespace dosfile {
namespace {

FaultHook fault_hook = nullptr;

}  // namespace

void SetFaultHook(FaultHook hook) { fault_hook = hook; }

int InjectedFault(FaultPoint point) {
  return fault_hook == nullptr ? 0 : fault_hook(point);
}

}  // namespace dosfile
