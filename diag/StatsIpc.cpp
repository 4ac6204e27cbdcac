#include "diag/StatsIpc.h"

#include <system_error>

#include "app/Logger.h"

namespace {

// A client that neither sends its request nor takes its reply for this long is dropped.
constexpr DWORD kClientIoTimeoutMs = 5000;
// Pause before the next pipe instance after a failure.
constexpr DWORD kBackOffMs = 500;
// How long a cancelled operation gets to report that it ended.
constexpr DWORD kCancelGraceMs = 100;

HANDLE CreateManualResetEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

// Cancels the pending operation and gives its completion a moment to land before the caller
// lets go of the OVERLAPPED.
void CancelPending(HANDLE pipe, OVERLAPPED* overlapped) {
  CancelIoEx(pipe, overlapped);
  WaitForSingleObject(overlapped->hEvent, kCancelGraceMs);
}

}  // namespace

StatsIpc& StatsIpc::Instance() {
  static StatsIpc instance;
  return instance;
}

StatsIpc::~StatsIpc() { Stop(); }

bool StatsIpc::Start() {
  bool expected = false;
  if (!running.compare_exchange_strong(expected, true)) return true;
  stopRequested = false;
  stopEvent = CreateManualResetEvent();
  if (!stopEvent) {
    LogError("[StatsIpc] CreateEvent for stop_event failed: %lu", GetLastError());
    running = false;
    return false;
  }
  try {
    thread = std::thread(&StatsIpc::ServerThread, this);
  } catch (const std::system_error& e) {
    LogError("[StatsIpc] Server thread failed to start: %s", e.what());
    CloseHandle(stopEvent);
    stopEvent = nullptr;
    running = false;
    return false;
  }
  return true;
}

void StatsIpc::Stop() {
  if (!running) return;
  stopRequested = true;
  SetEvent(stopEvent);
  {
    // FlushFileBuffers waits for no event: a client that took its answer but does not read it
    // would hold the server here. Disconnecting the instance ends that wait; the unread reply is
    // discarded, as the server's own disconnect would discard it.
    std::lock_guard guard(lock);
    if (flushingPipe) DisconnectNamedPipe(flushingPipe);
  }
  thread.join();
  CloseHandle(stopEvent);
  stopEvent = nullptr;
  running = false;
}

void StatsIpc::Publish(const StatsRecord& stats) {
  std::lock_guard guard(lock);
  record = stats;
}

void StatsIpc::ServerThread() {
  wchar_t name[stats_pipe::kNameCapacity];
  stats_pipe::FormatName(name, GetCurrentProcessId());
  LogInfo("[StatsIpc] Server started, pipe=%ls", name);

  while (!stopRequested) {
    HANDLE pipe = CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, stats_pipe::kReplySize,
                                   stats_pipe::kRequestSize, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
      LogError("[StatsIpc] CreateNamedPipe failed: %lu", GetLastError());
      if (BackOff()) break;
      continue;
    }
    HANDLE connectEvent = CreateManualResetEvent();
    if (!connectEvent) {
      CloseHandle(pipe);
      if (BackOff()) break;
      continue;
    }

    OVERLAPPED overlapped{};
    overlapped.hEvent = connectEvent;
    bool connected = ConnectNamedPipe(pipe, &overlapped) != FALSE;
    bool stop = false;
    if (!connected) {
      const DWORD error = GetLastError();
      if (error == ERROR_PIPE_CONNECTED) {
        connected = true;
      } else if (error == ERROR_IO_PENDING) {
        HANDLE waits[2] = {connectEvent, stopEvent};
        const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        connected = woken == WAIT_OBJECT_0;
        stop = woken == WAIT_OBJECT_0 + 1;
        if (!connected) CancelPending(pipe, &overlapped);
      } else {
        LogError("[StatsIpc] ConnectNamedPipe failed: %lu", error);
      }
    }
    CloseHandle(connectEvent);
    if (!connected) {
      CloseHandle(pipe);
      // A connection that failed for another reason than a stop is retried after a pause, so
      // that a lasting failure cannot spin.
      if (stop || BackOff()) break;
      continue;
    }

    HandleClient(pipe, stopEvent);
    DisconnectNamedPipe(pipe);
    CloseHandle(pipe);
  }
  LogInfo("[StatsIpc] Server stopped");
}

bool StatsIpc::BackOff() { return WaitForSingleObject(stopEvent, kBackOffMs) == WAIT_OBJECT_0 || stopRequested; }

void StatsIpc::HandleClient(HANDLE pipe, HANDLE stopEvent) {
  HANDLE ioEvent = CreateManualResetEvent();
  if (!ioEvent) {
    LogWarn("[StatsIpc] CreateEvent for client IO failed: %lu", GetLastError());
    return;
  }

  // Zeroed, so that a short request is logged with what it did hold.
  stats_pipe::Request request{};
  DWORD bytesRead = 0;
  OVERLAPPED readOp{};
  readOp.hEvent = ioEvent;
  if (!ReadFile(pipe, request.data(), DWORD(request.size()), &bytesRead, &readOp) &&
      (GetLastError() != ERROR_IO_PENDING || !FinishIo(pipe, &readOp, stopEvent, &bytesRead))) {
    CloseHandle(ioEvent);
    return;
  }

  const uint32_t magic = stats_pipe::GetU32(&request[0]);
  const uint32_t version = stats_pipe::GetU32(&request[4]);
  if (bytesRead != stats_pipe::kRequestSize || magic != stats_pipe::kRequestMagic || version != stats_pipe::kVersion) {
    LogWarn("[StatsIpc] Bad request: read=%lu magic=0x%08X ver=%u", bytesRead, unsigned(magic), unsigned(version));
    CloseHandle(ioEvent);
    return;
  }

  StatsRecord stats;
  {
    std::lock_guard guard(lock);
    stats = record;
  }
  const stats_pipe::Reply reply = stats_pipe::EncodeReply(stats);
  ResetEvent(ioEvent);
  DWORD bytesWritten = 0;
  OVERLAPPED writeOp{};
  writeOp.hEvent = ioEvent;
  // The client learns of a failed write by its own read failing; nothing is left to do here.
  if (!WriteFile(pipe, reply.data(), DWORD(reply.size()), &bytesWritten, &writeOp) &&
      GetLastError() == ERROR_IO_PENDING) {
    FinishIo(pipe, &writeOp, stopEvent, &bytesWritten);
  }
  // Disconnecting discards what the client has not read yet: wait until it has the reply, unless
  // the server is stopping. Stop disconnects a pipe registered here, so either it sees the pipe
  // or this sees its stop request.
  bool flush = false;
  {
    std::lock_guard guard(lock);
    flush = !stopRequested;
    if (flush) flushingPipe = pipe;
  }
  if (flush) {
    FlushFileBuffers(pipe);
    std::lock_guard guard(lock);
    flushingPipe = nullptr;
  }
  CloseHandle(ioEvent);
}

bool StatsIpc::FinishIo(HANDLE pipe, OVERLAPPED* overlapped, HANDLE stopEvent, DWORD* bytes) {
  HANDLE waits[2] = {overlapped->hEvent, stopEvent};
  if (WaitForMultipleObjects(2, waits, FALSE, kClientIoTimeoutMs) != WAIT_OBJECT_0) {
    CancelPending(pipe, overlapped);
    return false;
  }
  return GetOverlappedResult(pipe, overlapped, bytes, FALSE) != FALSE;
}
