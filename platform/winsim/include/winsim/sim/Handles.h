// Kernel handles: one table for every kernel object winsim hands out (events, processes, files,
// pipes, find handles, ...). Each live handle is counted as a live object.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "winsim/types.h"

namespace winsim {

// Base of every object a kernel HANDLE can refer to.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

class Handles {
 public:
  HANDLE Add(std::shared_ptr<KernelObject> object);
  // The object behind `h` when it is of type T, else null.
  template <typename T>
  std::shared_ptr<T> Get(HANDLE h) const {
    return std::dynamic_pointer_cast<T>(Find(h));
  }
  std::shared_ptr<KernelObject> Find(HANDLE h) const;
  // Closes `h`; false when it is not a live handle.
  bool Close(HANDLE h);
  size_t Size() const;

 private:
  mutable std::mutex mutex_;
  uintptr_t next_ = 0x100;
  std::map<uintptr_t, std::shared_ptr<KernelObject>> table_;
};

}  // namespace winsim
