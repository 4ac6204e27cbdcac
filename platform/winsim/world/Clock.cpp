/*
 * Keeps simulated time in one of two modes. In real mode time is the host's steady clock, measured
 * from construction. In virtual mode it is an atomic counter that moves only when the main thread
 * waits or runs events. Scheduled callbacks sit in a container ordered by (time, id); ids only
 * grow, so events at the same time run in scheduling order. The mutex guards that container, and
 * each callback runs after its entry is removed and the lock released, so a callback may schedule
 * or cancel others.
 */
#include "winsim/sim/Clock.h"

#include <chrono>

namespace winsim {
namespace {

int64_t HostNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Clock::Clock(ClockMode mode)
    : mode_(mode), mainThread_(std::this_thread::get_id()), realStartNs_(HostNowNs()) {}

int64_t Clock::NowNs() const {
  // Real time reads zero at construction.
  if (mode_ == ClockMode::Real) return HostNowNs() - realStartNs_;
  return virtualNowNs_.load();
}

void Clock::WaitUntil(int64_t atNs) {
  // On the main thread virtual time never sleeps: it jumps through due events to `atNs`.
  if (mode_ == ClockMode::Virtual && IsMainThread()) {
    RunEventsUpTo(atNs);
    // Time never runs backwards. For example, at 5 ms, waiting until 3 ms leaves the clock at 5
    // ms.
    if (virtualNowNs_.load() < atNs) virtualNowNs_.store(atNs);
    return;
  }
  if (mode_ == ClockMode::Virtual) {
    // Another thread: it waits in real time for as long as it asked, whatever the virtual clock.
    std::this_thread::sleep_for(std::chrono::nanoseconds(atNs - NowNs() > 0 ? atNs - NowNs() : 0));
    return;
  }
  // In real mode the main thread sleeps in slices ending at the next event, so events due before
  // `atNs` run near their time. Other threads just sleep until `atNs`.
  for (;;) {
    if (IsMainThread()) RunDueEvents();
    const int64_t now = NowNs();
    if (now >= atNs) return;
    int64_t until = atNs;
    if (IsMainThread()) {
      if (auto next = NextEventNs(); next && *next < until) until = *next;
    }
    std::this_thread::sleep_for(std::chrono::nanoseconds(until - now > 0 ? until - now : 0));
  }
}

Clock::EventId Clock::Schedule(int64_t atNs, std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  const EventId id = nextId_++;
  events_.emplace(std::make_pair(atNs, id), std::move(fn));
  return id;
}

// The search is linear. An id that is unknown or has already run is ignored.
void Clock::Cancel(EventId id) {
  std::lock_guard lock(mutex_);
  for (auto it = events_.begin(); it != events_.end(); ++it) {
    if (it->first.second == id) {
      events_.erase(it);
      return;
    }
  }
}

std::optional<int64_t> Clock::NextEventNs() const {
  std::lock_guard lock(mutex_);
  if (events_.empty()) return std::nullopt;
  return events_.begin()->first.first;
}

void Clock::RunDueEvents() { RunEventsUpTo(NowNs()); }

void Clock::RunEventsUpTo(int64_t atNs) {
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      // Events run one at a time. An event scheduled by a callback for a time no later than `atNs`
      // also runs in this same call.
      if (events_.empty() || events_.begin()->first.first > atNs) return;
      auto it = events_.begin();
      // The clock reads the event's time while it runs, so what it does is stamped correctly.
      if (mode_ == ClockMode::Virtual && virtualNowNs_.load() < it->first.first) {
        virtualNowNs_.store(it->first.first);
      }
      fn = std::move(it->second);
      events_.erase(it);
    }
    fn();
  }
}

}  // namespace winsim
