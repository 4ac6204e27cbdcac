/*
 * Holds injected failures for named calls and counts every call made through Take. FaultFor looks
 * up the world's faults at the clock's current time, and FailedByFault also sets the last error.
 */
#include "winsim/sim/Faults.h"

#include "winsim/kernel.h"
#include "winsim/sim/Clock.h"
#include "winsim/sim/World.h"

namespace winsim {

Faults::Faults(const std::vector<SceneFault>& initial) : faults_(initial) {}

void Faults::Add(const SceneFault& fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(fault);
}

void Faults::Clear() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::optional<SceneFault> Faults::Take(const std::string& call, double nowSeconds) {
  std::lock_guard lock(mutex_);
  ++calls_[call];
  for (auto& f : faults_) {
    // A times of 0 means the fault is used up, while a negative count is never decremented and so
    // fires every time. skip passes over that many eligible calls first: with skip 2 and times 1,
    // only the third eligible call fails.
    if (f.call != call || f.times == 0 || nowSeconds < f.fromSeconds) continue;
    if (f.skip > 0) {
      --f.skip;
      continue;
    }
    if (f.times > 0) --f.times;
    return f;
  }
  return std::nullopt;
}

uint64_t Faults::Calls(const std::string& call) const {
  std::lock_guard lock(mutex_);
  auto it = calls_.find(call);
  return it == calls_.end() ? 0 : it->second;
}

std::optional<SceneFault> FaultFor(const char* call) {
  World& world = World::Get();
  return world.faults().Take(call, world.clock().NowSeconds());
}

bool FailedByFault(const char* call, unsigned long defaultError) {
  auto fault = FaultFor(call);
  if (fault) SetLastError(fault->lastError ? fault->lastError : defaultError);
  return fault.has_value();
}

}  // namespace winsim
