#include "PipeConnection.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iterator>
#include <system_error>
#include <thread>

namespace winsim {
namespace {

// An OVERLAPPED keeps the operation's status as Windows does: an NTSTATUS, STATUS_PENDING while
// the operation runs. Callers read it through GetOverlappedResult (or HasOverlappedIoCompleted).
constexpr ULONG_PTR kStatusPending = 0x103;
struct StatusOfError {
  DWORD error;
  ULONG_PTR status;
};
constexpr StatusOfError kStatuses[] = {
    {ERROR_SUCCESS, 0},
    {ERROR_OPERATION_ABORTED, 0xC0000120},   // STATUS_CANCELLED
    {ERROR_BROKEN_PIPE, 0xC000014B},         // STATUS_PIPE_BROKEN
    {ERROR_NO_DATA, 0xC00000B1},             // STATUS_PIPE_CLOSING
    {ERROR_PIPE_NOT_CONNECTED, 0xC00000B0},  // STATUS_PIPE_DISCONNECTED
    {ERROR_NOT_ENOUGH_MEMORY, 0xC000009A},   // STATUS_INSUFFICIENT_RESOURCES
};

ULONG_PTR StatusOf(DWORD error) {
  for (const auto& s : kStatuses) {
    if (s.error == error) return s.status;
  }
  // Any other error travels as a customer-defined error status that carries it.
  return 0xE0000000u | error;
}

DWORD ErrorOf(ULONG_PTR status) {
  for (const auto& s : kStatuses) {
    if (s.status == status) return s.error;
  }
  return DWORD(status & 0xFFFF);
}

bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

BOOL Report(DWORD error, DWORD bytes, DWORD* done) {
  if (done) *done = bytes;
  if (error == ERROR_SUCCESS) return TRUE;
  SetLastError(error);
  return FALSE;
}

}  // namespace

struct PipeConnection::Operation {
  OVERLAPPED* overlapped = nullptr;
  int fd = -1;
  short events = 0;
  Attempt attempt;
  int wakeFd = -1;  // an eventfd: written to make the thread look at `abortError`
  DWORD abortError = ERROR_SUCCESS;
  bool finished = false;
  std::thread thread;

  ~Operation() {
    if (wakeFd >= 0) close(wakeFd);
  }
  void Abort(DWORD error) {
    abortError = error;
    const uint64_t one = 1;
    if (write(wakeFd, &one, sizeof one) < 0) {
      // An eventfd write fails only when its counter is full: the thread is awake anyway.
    }
  }
};

PipeConnection::PipeConnection(int socket, bool overlapped) : socket_(socket), overlapped_(overlapped) {}

PipeConnection::~PipeConnection() {
  CloseOperations();
  if (socket_ >= 0) close(socket_);
}

BOOL PipeConnection::Read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) {
  int fd;
  {
    std::lock_guard lock(mutex_);
    fd = socket_;
    if (fd < 0) return Report(NotConnectedError(), 0, done);
  }
  auto attempt = [fd, buffer, size]() -> std::optional<Outcome> {
    if (size == 0) return Outcome{ERROR_SUCCESS, 0};
    const ssize_t n = recv(fd, buffer, size, MSG_DONTWAIT);
    if (n > 0) return Outcome{ERROR_SUCCESS, DWORD(n)};
    if (n < 0 && WouldBlock(errno)) return std::nullopt;
    return Outcome{ERROR_BROKEN_PIPE, 0};  // the other end closed (or reset) the connection
  };
  return Run(overlapped, fd, POLLIN, attempt, done);
}

BOOL PipeConnection::Write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) {
  int fd;
  {
    std::lock_guard lock(mutex_);
    fd = socket_;
    if (fd < 0) return Report(NotConnectedError(), 0, done);
  }
  // A write completes once all of its bytes are in the pipe; until then it keeps its progress.
  auto attempt = [fd, data = static_cast<const char*>(buffer), size, sent = DWORD(0)]() mutable
      -> std::optional<Outcome> {
    while (sent < size) {
      const ssize_t n = send(fd, data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0) {
        if (WouldBlock(errno)) return std::nullopt;
        return Outcome{ERROR_NO_DATA, sent};  // the pipe is being closed by the other end
      }
      sent += DWORD(n);
    }
    return Outcome{ERROR_SUCCESS, size};
  };
  return Run(overlapped, fd, POLLOUT, attempt, done);
}

BOOL PipeConnection::Flush() {
  int fd;
  {
    std::lock_guard lock(mutex_);
    fd = socket_;
    if (fd < 0) return Report(NotConnectedError(), 0, nullptr);
  }
  // What this end sent stays charged to its socket until the reader has taken it (the reader
  // closing frees it too). Nothing signals that moment, so it is polled, in host time like all
  // cross-process waits.
  for (;;) {
    int unread = 0;
    if (ioctl(fd, SIOCOUTQ, &unread) != 0) return Report(ERROR_BROKEN_PIPE, 0, nullptr);
    if (unread == 0) return TRUE;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

BOOL PipeConnection::Cancel(const OVERLAPPED* overlapped) {
  std::lock_guard lock(mutex_);
  bool found = false;
  for (auto& op : operations_) {
    if (op->finished || op->abortError != ERROR_SUCCESS) continue;
    if (overlapped && op->overlapped != overlapped) continue;
    op->Abort(ERROR_OPERATION_ABORTED);
    found = true;
  }
  return found ? TRUE : Report(ERROR_NOT_FOUND, 0, nullptr);
}

BOOL PipeConnection::Result(HANDLE self, OVERLAPPED* overlapped, DWORD* done, bool wait) {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (overlapped->Internal != kStatusPending) {
        return Report(ErrorOf(overlapped->Internal), DWORD(overlapped->InternalHigh), done);
      }
    }
    if (!wait) return Report(ERROR_IO_INCOMPLETE, 0, done);
    WaitForSingleObject(overlapped->hEvent ? overlapped->hEvent : self, INFINITE);
  }
}

BOOL PipeConnection::Run(OVERLAPPED* overlapped, int fd, short events, Attempt attempt, DWORD* done) {
  if (!overlapped_) {
    for (;;) {
      if (auto outcome = attempt()) return Report(outcome->error, outcome->bytes, done);
      pollfd ready{fd, events, 0};
      poll(&ready, 1, -1);
    }
  }
  if (!overlapped) return Report(ERROR_INVALID_PARAMETER, 0, done);

  // As on Windows, starting an operation resets its event (and the handle's own signal).
  if (overlapped->hEvent) ResetEvent(overlapped->hEvent);
  {
    std::lock_guard lock(WaitMutex());
    signaled_ = false;
  }
  JoinFinished();
  {
    std::lock_guard lock(mutex_);
    overlapped->Internal = kStatusPending;
    overlapped->InternalHigh = 0;
  }
  if (auto outcome = attempt()) {
    // Finished at once: the OVERLAPPED and its event say so as well. A call that fails at once
    // started nothing that anyone waits for.
    std::lock_guard lock(mutex_);
    if (outcome->error == ERROR_SUCCESS) {
      Complete(overlapped, *outcome);
    } else {
      overlapped->Internal = StatusOf(outcome->error);
    }
    return Report(outcome->error, outcome->bytes, done);
  }

  auto op = std::make_unique<Operation>();
  op->overlapped = overlapped;
  op->fd = fd;
  op->events = events;
  op->attempt = std::move(attempt);
  op->wakeFd = eventfd(0, EFD_CLOEXEC);
  if (op->wakeFd < 0) return Report(ERROR_NOT_ENOUGH_MEMORY, 0, done);
  std::lock_guard lock(mutex_);
  try {
    op->thread = std::thread(&PipeConnection::OperationThread, this, op.get());
  } catch (const std::system_error&) {
    return Report(ERROR_NOT_ENOUGH_MEMORY, 0, done);
  }
  operations_.push_back(std::move(op));
  if (done) *done = 0;
  SetLastError(ERROR_IO_PENDING);
  return FALSE;
}

void PipeConnection::OperationThread(Operation* op) {
  for (;;) {
    pollfd ready[2] = {{op->fd, op->events, 0}, {op->wakeFd, POLLIN, 0}};
    poll(ready, 2, -1);
    {
      std::lock_guard lock(mutex_);
      if (closing_) {
        op->finished = true;
        return;
      }
      if (op->abortError != ERROR_SUCCESS) {
        Complete(op->overlapped, Outcome{op->abortError, 0});
        op->finished = true;
        return;
      }
    }
    // Outside the lock: the attempt may copy into the caller's buffer for a while.
    std::optional<Outcome> outcome = op->attempt();
    if (!outcome) continue;
    std::lock_guard lock(mutex_);
    if (!closing_) Complete(op->overlapped, *outcome);
    op->finished = true;
    return;
  }
}

void PipeConnection::Complete(OVERLAPPED* overlapped, Outcome outcome) {
  overlapped->Internal = StatusOf(outcome.error);
  overlapped->InternalHigh = outcome.bytes;
  if (overlapped->hEvent) {
    SetEvent(overlapped->hEvent);
  } else {
    std::lock_guard lock(WaitMutex());
    signaled_ = true;
    WaitSignal().notify_all();
  }
}

void PipeConnection::AbortOperations(DWORD error) { EndOperations(false, error); }

void PipeConnection::CloseOperations() { EndOperations(true, ERROR_OPERATION_ABORTED); }

void PipeConnection::EndOperations(bool closing, DWORD error) {
  std::list<std::unique_ptr<Operation>> ending;
  {
    std::lock_guard lock(mutex_);
    if (closing) closing_ = true;
    for (auto& op : operations_) {
      if (!op->finished) op->Abort(error);
    }
    ending.swap(operations_);
  }
  // Joined without the lock, which the threads take to finish.
  for (auto& op : ending) op->thread.join();
}

void PipeConnection::JoinFinished() {
  std::list<std::unique_ptr<Operation>> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = operations_.begin(); it != operations_.end();) {
      auto next = std::next(it);
      if ((*it)->finished) finished.splice(finished.end(), operations_, it);
      it = next;
    }
  }
  // A finished thread has at most its return left to do.
  for (auto& op : finished) op->thread.join();
}

}  // namespace winsim
