// The message queue of each thread that has windows or posts to itself: posted messages in order,
// messages sent from other threads waiting for the queue's thread, and the quit flag.
#pragma once

#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>

#include "winsim/user.h"

namespace winsim {

class MessageQueues {
 public:
  using Deliver = std::function<LRESULT(const MSG&)>;

  ~MessageQueues();

  void Post(DWORD threadId, const MSG& msg);
  void PostQuit(DWORD threadId, int exitCode);
  // Queues a message sent by another thread and waits until the queue's thread has delivered it;
  // 0 when the window is destroyed first.
  LRESULT SendAndWait(DWORD threadId, const MSG& msg);

  // For the queue's own thread: delivers every message other threads sent (outside the lock, so
  // that the window procedure may use the queues), then looks for the oldest posted message for
  // `hwnd` (null: any, including thread messages) within [filterMin, filterMax] (0, 0: all).
  // WM_QUIT matches only when the queue holds no other posted message and no window is named.
  bool Peek(DWORD threadId, HWND hwnd, UINT filterMin, UINT filterMax, bool remove, MSG* out,
            const Deliver& deliver);

  // Drops what is queued for a destroyed window; its senders get 0.
  void Discard(HWND hwnd);

 private:
  struct Sent {
    MSG msg;
    std::promise<LRESULT> result;
  };
  struct Queue {
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<Sent>> sent;
    bool quit = false;
    int quitCode = 0;
  };

  std::mutex mutex_;
  std::map<DWORD, Queue> queues_;
};

}  // namespace winsim
