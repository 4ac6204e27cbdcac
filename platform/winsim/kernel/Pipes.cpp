// Named pipes and the I/O calls on their handles (winsim/io.h).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "PipeConnection.h"
#include "PipePaths.h"
#include "PipeServer.h"
#include "winsim/io.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/Handles.h"
#include "winsim/sim/World.h"

namespace {

// Looks the handle up as a T. When the table yields none, the caller gets null with
// ERROR_INVALID_HANDLE already set, so every caller below just returns FALSE.
template <typename T>
std::shared_ptr<T> PipeOf(HANDLE handle) {
  auto pipe = winsim::World::Get().handles().Get<T>(handle);
  if (!pipe) SetLastError(ERROR_INVALID_HANDLE);
  return pipe;
}

// The modes winsim models (io.h): byte pipes, blocking, one instance.
bool SupportedPipe(DWORD openMode, DWORD pipeMode, DWORD maxInstances) {
  // These are the access bits; zero means neither inbound nor outbound, and such a pipe is
  // refused.
  const DWORD access = openMode & PIPE_ACCESS_DUPLEX;
  // Besides the access bits, only FILE_FLAG_OVERLAPPED may be set in openMode. pipeMode must be
  // exactly byte type, byte read mode and wait, with PIPE_REJECT_REMOTE_CLIENTS optional. A
  // message pipe, PIPE_NOWAIT or maxInstances 2 all give ERROR_INVALID_PARAMETER.
  return access != 0 && (openMode & ~(PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED)) == 0 &&
         (pipeMode & ~PIPE_REJECT_REMOTE_CLIENTS) == (PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT) &&
         maxInstances == 1;
}

}  // namespace

HANDLE WINAPI CreateNamedPipeW(LPCWSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD, DWORD,
                               DWORD, LPSECURITY_ATTRIBUTES) {
  if (winsim::FailedByFault("CreateNamedPipeW", ERROR_ACCESS_DENIED)) return INVALID_HANDLE_VALUE;
  if (!SupportedPipe(openMode, pipeMode, maxInstances)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  DWORD error = ERROR_SUCCESS;
  auto path = winsim::PipeSocketPath(name, &error);
  // Both PipeSocketPath and Create leave their Windows error in error, so the one SetLastError
  // below covers either failure.
  auto server = path ? winsim::PipeServer::Create(*path, (openMode & FILE_FLAG_OVERLAPPED) != 0, &error) : nullptr;
  if (!server) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  return winsim::World::Get().handles().Add(std::move(server));
}

// ConnectNamedPipe and DisconnectNamedPipe look the handle up as a PipeServer, the type
// CreateNamedPipeW registers.
BOOL WINAPI ConnectNamedPipe(HANDLE pipe, LPOVERLAPPED overlapped) {
  if (winsim::FailedByFault("ConnectNamedPipe", ERROR_NOT_ENOUGH_MEMORY)) return FALSE;
  auto server = PipeOf<winsim::PipeServer>(pipe);
  return server ? server->Connect(overlapped) : FALSE;
}

BOOL WINAPI DisconnectNamedPipe(HANDLE pipe) {
  if (winsim::FailedByFault("DisconnectNamedPipe", ERROR_INVALID_HANDLE)) return FALSE;
  auto server = PipeOf<winsim::PipeServer>(pipe);
  return server ? server->Disconnect() : FALSE;
}

HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD flagsAndAttributes,
                          HANDLE) {
  if (winsim::FailedByFault("CreateFileW", ERROR_ACCESS_DENIED)) return INVALID_HANDLE_VALUE;
  // Only pipe names can be opened; any other path gets ERROR_NOT_SUPPORTED before a socket is
  // made.
  if (!winsim::IsPipeName(name)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  DWORD error = ERROR_SUCCESS;
  auto path = winsim::PipeSocketPath(name, &error);
  if (!path) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  // The socket is non-blocking, so connecting to an instance whose one queue place is taken fails
  // at once with EAGAIN instead of waiting.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path->c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int err = errno;
    close(fd);
    // EAGAIN: the instance's one place is taken. ECONNREFUSED: nobody listens, either because the
    // instance serves a client or because the file outlived its process.
    const bool busy = err == EAGAIN || (err == ECONNREFUSED && winsim::FindPipeSockets(*path).Exists());
    SetLastError(busy ? ERROR_PIPE_BUSY : ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // The connected socket goes to a plain PipeConnection, which serves ReadFile, WriteFile and the
  // other I/O calls below through this handle.
  return winsim::World::Get().handles().Add(
      std::make_shared<winsim::PipeConnection>(fd, (flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0));
}

BOOL WINAPI WaitNamedPipeW(LPCWSTR name, DWORD timeOut) {
  if (winsim::FailedByFault("WaitNamedPipeW", ERROR_SEM_TIMEOUT)) return FALSE;
  DWORD error = ERROR_SUCCESS;
  auto path = winsim::PipeSocketPath(name, &error);
  if (!path) {
    SetLastError(error);
    return FALSE;
  }
  // Whether an instance becomes free is up to another thread or process, so this waits in host
  // time whatever the clock mode. The default time-out is the one of a server that set none.
  const auto wait = timeOut == NMPWAIT_USE_DEFAULT_WAIT ? std::chrono::milliseconds(50)
                                                        : std::chrono::milliseconds(timeOut);
  // The deadline is checked only when timeOut is not NMPWAIT_WAIT_FOREVER; the 50 ms default
  // allows about ten 5 ms polls.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const winsim::PipeSockets sockets = winsim::FindPipeSockets(*path);
    // No socket at the path means there is no instance at all, which fails at once rather than
    // waiting out the time-out.
    if (!sockets.Exists()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
    // Free: listening, with no client queued at it.
    if (sockets.listening && !sockets.connected) return TRUE;
    if (timeOut != NMPWAIT_WAIT_FOREVER && std::chrono::steady_clock::now() >= deadline) {
      SetLastError(ERROR_SEM_TIMEOUT);
      return FALSE;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
  if (winsim::FailedByFault("ReadFile", ERROR_BROKEN_PIPE)) return FALSE;
  auto pipe = PipeOf<winsim::PipeConnection>(file);
  // Any PipeConnection is accepted here, so a server instance (a PipeServer) and a client handle
  // from CreateFileW share one path.
  return pipe ? pipe->Read(buffer, bytesToRead, bytesRead, overlapped) : FALSE;
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                      LPOVERLAPPED overlapped) {
  if (winsim::FailedByFault("WriteFile", ERROR_NO_DATA)) return FALSE;
  auto pipe = PipeOf<winsim::PipeConnection>(file);
  return pipe ? pipe->Write(buffer, bytesToWrite, bytesWritten, overlapped) : FALSE;
}

BOOL WINAPI FlushFileBuffers(HANDLE file) {
  if (winsim::FailedByFault("FlushFileBuffers", ERROR_BROKEN_PIPE)) return FALSE;
  auto pipe = PipeOf<winsim::PipeConnection>(file);
  return pipe ? pipe->Flush() : FALSE;
}

BOOL WINAPI GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytesTransferred, BOOL wait) {
  if (winsim::FailedByFault("GetOverlappedResult", ERROR_INVALID_HANDLE)) return FALSE;
  auto pipe = PipeOf<winsim::PipeConnection>(file);
  if (!pipe) return FALSE;
  // The handle is checked first, so a bad handle passed with a null OVERLAPPED reports
  // ERROR_INVALID_HANDLE.
  if (!overlapped) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return pipe->Result(file, overlapped, bytesTransferred, wait != FALSE);
}

BOOL WINAPI CancelIoEx(HANDLE file, LPOVERLAPPED overlapped) {
  if (winsim::FailedByFault("CancelIoEx", ERROR_NOT_FOUND)) return FALSE;
  auto pipe = PipeOf<winsim::PipeConnection>(file);
  return pipe ? pipe->Cancel(overlapped) : FALSE;
}
