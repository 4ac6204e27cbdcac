#include "winsim/sim/Handles.h"

#include "winsim/sim/World.h"

namespace winsim {

HANDLE Handles::Add(std::shared_ptr<KernelObject> object) {
  std::lock_guard lock(mutex_);
  // Handle values are multiples of 4, as on Windows, and never reused within a world.
  next_ += 4;
  table_.emplace(next_, std::move(object));
  World::Get().live().Add(LiveKind::KernelHandle);
  return reinterpret_cast<HANDLE>(next_);
}

std::shared_ptr<KernelObject> Handles::Find(HANDLE h) const {
  std::lock_guard lock(mutex_);
  auto it = table_.find(reinterpret_cast<uintptr_t>(h));
  return it == table_.end() ? nullptr : it->second;
}

bool Handles::Close(HANDLE h) {
  std::shared_ptr<KernelObject> object;  // destroyed outside the lock
  {
    std::lock_guard lock(mutex_);
    auto it = table_.find(reinterpret_cast<uintptr_t>(h));
    if (it == table_.end()) return false;
    object = std::move(it->second);
    table_.erase(it);
  }
  World::Get().live().Remove(LiveKind::KernelHandle);
  return true;
}

size_t Handles::Size() const {
  std::lock_guard lock(mutex_);
  return table_.size();
}

}  // namespace winsim
