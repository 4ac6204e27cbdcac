// Kernel objects that can be waited on (events, later pipes' completions). Their state is read
// and changed only under WaitMutex(); whoever signals one calls NotifyWaiters() (or notifies
// WaitSignal() after releasing the lock) so that waiting threads look again.
#pragma once

#include <condition_variable>
#include <mutex>

#include "winsim/sim/Handles.h"

namespace winsim {

class Waitable : public KernelObject {
 public:
  virtual bool IsSignaled() const = 0;
  // Called when a wait is satisfied by this object (auto-reset objects reset here).
  virtual void Consume() {}
};

std::mutex& WaitMutex();
std::condition_variable& WaitSignal();
void NotifyWaiters();

}  // namespace winsim
