// The world's clock. In virtual mode (tests, demo) it is a discrete-event clock that advances only
// when the main thread waits, running the events that fall due on the way; a run is deterministic
// and as fast as the machine can compute it. In real mode it is the host's monotonic clock.
// Threads other than the main thread always wait in real time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "winsim/sim/Scene.h"

namespace winsim {

class Clock {
 public:
  using EventId = uint64_t;

  explicit Clock(ClockMode mode);

  ClockMode mode() const { return mode_; }
  // Time since the world started, in nanoseconds.
  int64_t NowNs() const;
  double NowSeconds() const { return double(NowNs()) / 1e9; }

  // Waits until the clock reads `atNs` (no-op when already past). On the main thread in virtual
  // mode the clock jumps there, running every event due up to and including that time, in order.
  void WaitUntil(int64_t atNs);
  void WaitFor(int64_t ns) { WaitUntil(NowNs() + ns); }

  // Runs `fn` on the main thread when the clock reaches `atNs` (events at equal times run in the
  // order they were scheduled). In real mode events run when the main thread next waits or polls.
  EventId Schedule(int64_t atNs, std::function<void()> fn);
  void Cancel(EventId id);
  std::optional<int64_t> NextEventNs() const;
  // Runs the events that are already due without waiting (real mode: by the host clock).
  void RunDueEvents();

  bool IsMainThread() const { return std::this_thread::get_id() == mainThread_; }

 private:
  void RunEventsUpTo(int64_t atNs);

  ClockMode mode_;
  std::thread::id mainThread_;
  int64_t realStartNs_ = 0;
  std::atomic<int64_t> virtualNowNs_{0};
  mutable std::mutex mutex_;
  EventId nextId_ = 1;
  // Ordered by (time, id): equal times keep scheduling order.
  std::map<std::pair<int64_t, EventId>, std::function<void()>> events_;
};

}  // namespace winsim
