/*
 * Implements events and waits on simulated handles. Every Waitable's state is read and changed
 * under one process-wide mutex, and one condition variable wakes waiters after a change.
 * WaitForMultipleObjects resolves handles to Waitables and hands them to Wait, which checks the
 * condition with TrySatisfy. On the virtual clock's main thread, Wait advances virtual time event
 * by event; elsewhere it blocks in host time.
 */
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "winsim/kernel.h"
#include "winsim/sim/Clock.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/Handles.h"
#include "winsim/sim/World.h"
#include "winsim/sim/Waitable.h"

namespace winsim {

// One lock guards the state of every Waitable, so a wait's check and its sleep cannot miss a
// signal that lands between them.
std::mutex& WaitMutex() {
  static std::mutex m;
  return m;
}
std::condition_variable& WaitSignal() {
  static std::condition_variable cv;
  return cv;
}

// Notifying under the lock means a waiter caught between its check and its sleep still gets the
// wake-up.
void NotifyWaiters() {
  std::lock_guard lock(WaitMutex());
  WaitSignal().notify_all();
}

namespace {

class Event : public Waitable {
 public:
  Event(bool manualReset, bool signaled) : manualReset_(manualReset), signaled_(signaled) {}
  bool IsSignaled() const override { return signaled_; }
  // An auto-reset event is cleared by the wait it satisfies; a manual-reset one stays set until
  // ResetEvent.
  void Consume() override {
    if (!manualReset_) signaled_ = false;
  }
  void Set(bool on) { signaled_ = on; }

 private:
  bool manualReset_;
  bool signaled_;
};

// Checks the wait's condition under the wait lock; consumes the objects that satisfied it.
DWORD TrySatisfy(const std::vector<std::shared_ptr<Waitable>>& objects, bool waitAll) {
  // All the objects must be signaled before any is consumed, so a partial set consumes nothing.
  if (waitAll) {
    for (auto& o : objects) {
      if (!o->IsSignaled()) return WAIT_TIMEOUT;
    }
    for (auto& o : objects) o->Consume();
    return WAIT_OBJECT_0;
  }
  // Wait-any takes the lowest signaled index. With objects 1 and 2 set, it returns WAIT_OBJECT_0 +
  // 1 and consumes only object 1.
  for (size_t i = 0; i < objects.size(); ++i) {
    if (objects[i]->IsSignaled()) {
      objects[i]->Consume();
      return WAIT_OBJECT_0 + DWORD(i);
    }
  }
  return WAIT_TIMEOUT;
}

DWORD Wait(const std::vector<std::shared_ptr<Waitable>>& objects, bool waitAll, DWORD milliseconds) {
  Clock& clock = World::Get().clock();
  const bool virtualMain = clock.mode() == ClockMode::Virtual && clock.IsMainThread();
  if (virtualMain) {
    // Virtual time passes only through the events that fall due; the wait ends at the first
    // event after which the condition holds, or at the time-out.
    const int64_t deadline = milliseconds == INFINITE
                                 ? INT64_MAX
                                 : clock.NowNs() + int64_t(milliseconds) * 1'000'000;
    for (;;) {
      {
        // The lock is scoped so that it is not held while the clock advances.
        std::lock_guard lock(WaitMutex());
        if (DWORD r = TrySatisfy(objects, waitAll); r != WAIT_TIMEOUT) return r;
      }
      auto next = clock.NextEventNs();
      if (next && *next <= deadline) {
        clock.WaitUntil(*next);
        continue;
      }
      if (milliseconds != INFINITE) {
        clock.WaitUntil(deadline);
        std::lock_guard lock(WaitMutex());
        return TrySatisfy(objects, waitAll);
      }
      break;  // nothing scheduled can help: only another thread can end this wait
    }
  }
  std::unique_lock lock(WaitMutex());
  const auto realDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (DWORD r = TrySatisfy(objects, waitAll); r != WAIT_TIMEOUT) return r;
    // Virtual-clock waits reach this point only with INFINITE, after no scheduled event could end
    // them, so they sleep with no deadline.
    if (milliseconds == INFINITE || virtualMain) {
      WaitSignal().wait(lock);
    } else if (WaitSignal().wait_until(lock, realDeadline) == std::cv_status::timeout) {
      // One last check at the deadline, so a signal that arrives just as the time runs out still
      // counts.
      return TrySatisfy(objects, waitAll);
    }
  }
}

}  // namespace
}  // namespace winsim

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR) {
  if (winsim::FailedByFault("CreateEventW", ERROR_NOT_ENOUGH_MEMORY)) return nullptr;
  return winsim::World::Get().handles().Add(
      std::make_shared<winsim::Event>(manualReset != FALSE, initialState != FALSE));
}

static BOOL SetEventState(HANDLE event, bool on) {
  auto e = winsim::World::Get().handles().Get<winsim::Event>(event);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard lock(winsim::WaitMutex());
    e->Set(on);
  }
  // A reset needs no wake-up, because it cannot satisfy any wait.
  if (on) winsim::WaitSignal().notify_all();
  return TRUE;
}

BOOL WINAPI SetEvent(HANDLE event) { return SetEventState(event, true); }
BOOL WINAPI ResetEvent(HANDLE event) { return SetEventState(event, false); }

DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<winsim::Waitable>> objects;
  for (DWORD i = 0; i < count; ++i) {
    // Every handle is resolved before the wait starts, and the shared pointers in objects keep the
    // objects alive if a handle is closed meanwhile.
    auto o = winsim::World::Get().handles().Get<winsim::Waitable>(handles[i]);
    if (!o) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(o));
  }
  return winsim::Wait(objects, waitAll != FALSE, milliseconds);
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

// No asynchronous procedure calls are ever queued to a simulated thread, so an alertable wait
// ends exactly as a plain one.
DWORD WINAPI WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL) {
  return WaitForSingleObject(handle, milliseconds);
}

BOOL WINAPI CloseHandle(HANDLE handle) {
  if (!winsim::World::Get().handles().Close(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
