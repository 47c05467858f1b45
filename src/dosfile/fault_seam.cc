#include "dosfile/fault_seam.h"

#include <mutex>

namespace dosfile {
namespace {

FaultHook fault_hook = nullptr;
// Writes may be made by a second thread: a hook is asked by one at a time.
std::mutex hook_mutex;

}  // namespace

void SetFaultHook(FaultHook hook) { fault_hook = hook; }

int InjectedFault(FaultPoint point) {
  if (fault_hook == nullptr) return 0;
  const std::lock_guard lock(hook_mutex);
  return fault_hook(point);
}

}  // namespace dosfile
