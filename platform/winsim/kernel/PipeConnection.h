// One end of a named pipe (the server's instance or a client's handle) and the I/O in flight on it.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include "winsim/io.h"
#include "winsim/sim/Waitable.h"

namespace winsim {

// A connected Unix-domain stream socket behind a pipe handle. On an overlapped handle, an
// operation that cannot finish at once runs on a thread of its own until it can, until it is
// cancelled, or until the handle is closed. Whichever thread finishes an operation fills its
// OVERLAPPED and then signals the OVERLAPPED's event (or, when it has none, this handle).
// Closing the handle ends its operations without touching their OVERLAPPED again.
class PipeConnection : public Waitable {
 public:
  // `socket` is the connected socket this end owns, or -1 for a server instance with no client.
  PipeConnection(int socket, bool overlapped);
  ~PipeConnection() override;
  PipeConnection(const PipeConnection&) = delete;
  PipeConnection& operator=(const PipeConnection&) = delete;

  // ReadFile and WriteFile. A byte-mode read returns what has arrived, at most `size` bytes.
  BOOL Read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped);
  BOOL Write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped);
  // FlushFileBuffers: returns once the other end has read everything written to it, or has gone.
  BOOL Flush();
  // CancelIoEx: the pending operation started with `overlapped`, or every one when it is null.
  BOOL Cancel(const OVERLAPPED* overlapped);
  // GetOverlappedResult. `self` is this pipe's handle: what to wait on when the operation has no
  // event.
  BOOL Result(HANDLE self, OVERLAPPED* overlapped, DWORD* done, bool wait);

  // The handle is signalled when an operation started without an event has finished.
  bool IsSignaled() const override { return signaled_; }

 protected:
  // How an operation ended: a Windows error (ERROR_SUCCESS) and the bytes it moved.
  struct Outcome {
    DWORD error;
    DWORD bytes;
  };
  // One try at an operation without blocking; empty while the socket is not ready for it.
  using Attempt = std::function<std::optional<Outcome>()>;

  // Runs an operation until it ends: at once, on an operation thread (overlapped handles), or by
  // blocking here. Before each new try, `fd` is polled for `events`.
  BOOL Run(OVERLAPPED* overlapped, int fd, short events, Attempt attempt, DWORD* done);
  // Ends every pending operation with `error` (as their result) and waits for their threads.
  void AbortOperations(DWORD error);
  // Ends every pending operation for good, before the handle's sockets close.
  void CloseOperations();
  // Why there is no socket to read or write.
  virtual DWORD NotConnectedError() const { return ERROR_PIPE_NOT_CONNECTED; }

  // Guards socket_, the operations and every OVERLAPPED while its operation is pending.
  std::mutex mutex_;
  int socket_;

 private:
  struct Operation;

  void OperationThread(Operation* op);
  // Fills the OVERLAPPED and signals whoever waits for it; with mutex_ held.
  void Complete(OVERLAPPED* overlapped, Outcome outcome);
  void EndOperations(bool closing, DWORD error);
  void JoinFinished();

  const bool overlapped_;
  bool closing_ = false;
  bool signaled_ = false;  // guarded by WaitMutex()
  std::list<std::unique_ptr<Operation>> operations_;
};

}  // namespace winsim
