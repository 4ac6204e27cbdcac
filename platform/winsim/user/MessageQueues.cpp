/*
 * Holds, per thread id, the posted messages, the cross-thread sends waiting for an answer, and a
 * pending quit. SendAndWait blocks the sender on a promise until the target thread's Peek delivers
 * the message and stores the result, or until Discard or destruction answers it with 0. Peek first
 * answers the waiting sends, then looks for a posted message that matches the window and range
 * filters, and reports WM_QUIT only once no posted message is left. A thread's queue is created on
 * first use of its id.
 */
#include "winsim/sim/MessageQueues.h"

namespace winsim {
namespace {

bool InRange(UINT message, UINT filterMin, UINT filterMax) {
  // A 0,0 range takes every message; otherwise both bounds are inclusive.
  return (filterMin == 0 && filterMax == 0) || (message >= filterMin && message <= filterMax);
}

// A null filter takes every message of the thread; (HWND)-1 only the thread's own messages.
bool ForWindow(const MSG& msg, HWND hwnd) {
  if (hwnd == nullptr) return true;
  if (hwnd == reinterpret_cast<HWND>(intptr_t(-1))) return msg.hwnd == nullptr;
  return msg.hwnd == hwnd;
}

}  // namespace

MessageQueues::~MessageQueues() {
  // A sender still waiting would otherwise wait for ever (or see a broken promise).
  for (auto& [thread, queue] : queues_) {
    for (auto& sent : queue.sent) sent->result.set_value(0);
  }
}

void MessageQueues::Post(DWORD threadId, const MSG& msg) {
  std::lock_guard lock(mutex_);
  queues_[threadId].posted.push_back(msg);
}

void MessageQueues::PostQuit(DWORD threadId, int exitCode) {
  std::lock_guard lock(mutex_);
  Queue& queue = queues_[threadId];
  queue.quit = true;
  queue.quitCode = exitCode;
}

LRESULT MessageQueues::SendAndWait(DWORD threadId, const MSG& msg) {
  auto sent = std::make_shared<Sent>();
  sent->msg = msg;
  std::future<LRESULT> result = sent->result.get_future();
  {
    std::lock_guard lock(mutex_);
    queues_[threadId].sent.push_back(sent);
  }
  // Waits with the lock released, so the target thread can take the send off the queue.
  return result.get();
}

bool MessageQueues::Peek(DWORD threadId, HWND hwnd, UINT filterMin, UINT filterMax, bool remove, MSG* out,
                         const Deliver& deliver) {
  for (;;) {
    std::shared_ptr<Sent> sent;
    {
      std::lock_guard lock(mutex_);
      Queue& queue = queues_[threadId];
      if (queue.sent.empty()) break;
      sent = queue.sent.front();
      queue.sent.pop_front();
    }
    // The procedure runs outside the lock, so it can post or send without blocking on mutex_.
    sent->result.set_value(deliver(sent->msg));
  }

  std::lock_guard lock(mutex_);
  Queue& queue = queues_[threadId];
  for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
    if (!ForWindow(*it, hwnd) || !InRange(it->message, filterMin, filterMax)) continue;
    *out = *it;
    if (remove) queue.posted.erase(it);
    return true;
  }
  // WM_QUIT is seen only by peeks with no window filter whose range includes it, and with remove
  // it is reported once.
  if (queue.quit && queue.posted.empty() && hwnd == nullptr && InRange(WM_QUIT, filterMin, filterMax)) {
    *out = MSG{};
    out->message = WM_QUIT;
    out->wParam = WPARAM(queue.quitCode);
    if (remove) queue.quit = false;
    return true;
  }
  return false;
}

void MessageQueues::Discard(HWND hwnd) {
  std::lock_guard lock(mutex_);
  for (auto& [thread, queue] : queues_) {
    std::erase_if(queue.posted, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
    std::erase_if(queue.sent, [hwnd](const std::shared_ptr<Sent>& s) {
      if (s->msg.hwnd != hwnd) return false;
      s->result.set_value(0);
      return true;
    });
  }
}

}  // namespace winsim
