// Failure injection: any platform call can be made to fail with a given HRESULT or error code,
// a number of times or from a time on (SceneFault). winsim functions ask FaultFor(name) at their
// start and, when it answers, fail the way the real call would.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "winsim/sim/Scene.h"

namespace winsim {

class Faults {
 public:
  explicit Faults(const std::vector<SceneFault>& initial);

  void Add(const SceneFault& fault);
  void Clear();
  // The failure due for this call of `call` at `nowSeconds`, consuming one of its `times`.
  std::optional<SceneFault> Take(const std::string& call, double nowSeconds);
  // How many times `call` was made so far (whether or not it failed).
  uint64_t Calls(const std::string& call) const;

 private:
  mutable std::mutex mutex_;
  std::vector<SceneFault> faults_;
  std::map<std::string, uint64_t> calls_;
};

// The failure injected into this call of the named function in the running world, if any.
std::optional<SceneFault> FaultFor(const char* call);

// For functions that report failure through GetLastError: true when the scene fails this call,
// with the last error set to the fault's error, or to `defaultError` when the fault names none.
bool FailedByFault(const char* call, unsigned long defaultError);

}  // namespace winsim
