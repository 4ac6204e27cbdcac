// Counts a COM object in the world's live objects for as long as it exists.
#pragma once

#include "winsim/sim/World.h"

namespace winsim {

class LiveComObject {
 public:
  LiveComObject() { World::Get().live().Add(LiveKind::ComObject); }
  ~LiveComObject() {
    // An object can outlive a stopped world (a leak the world already reported).
    if (World::Running()) World::Get().live().Remove(LiveKind::ComObject);
  }
  LiveComObject(const LiveComObject&) = delete;
  LiveComObject& operator=(const LiveComObject&) = delete;
};

}  // namespace winsim
