#include "PipeServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "PipePaths.h"

namespace winsim {

std::shared_ptr<PipeServer> PipeServer::Create(const std::filesystem::path& socketPath, bool overlapped,
                                               DWORD* error) {
  auto server = std::make_shared<PipeServer>(socketPath, overlapped);
  std::lock_guard lock(server->mutex_);
  *error = server->Listen();
  return *error == ERROR_SUCCESS ? server : nullptr;
}

PipeServer::PipeServer(std::filesystem::path socketPath, bool overlapped)
    : PipeConnection(-1, overlapped), path_(std::move(socketPath)) {}

PipeServer::~PipeServer() {
  CloseOperations();
  std::lock_guard lock(mutex_);
  StopListening(true);
}

BOOL PipeServer::Connect(OVERLAPPED* overlapped) {
  int listener;
  {
    std::lock_guard lock(mutex_);
    if (socket_ >= 0) {
      SetLastError(ERROR_PIPE_CONNECTED);
      return FALSE;
    }
    // After a disconnect the instance listens again from here on.
    if (listener_ < 0) {
      if (DWORD error = Listen(); error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
      }
    }
    listener = listener_;
  }
  if (auto early = TakeClient(listener)) {
    SetLastError(early->error == ERROR_SUCCESS ? DWORD(ERROR_PIPE_CONNECTED) : early->error);
    return FALSE;
  }
  return Run(overlapped, listener, POLLIN, [this, listener] { return TakeClient(listener); }, nullptr);
}

BOOL PipeServer::Disconnect() {
  AbortOperations(ERROR_PIPE_NOT_CONNECTED);
  std::lock_guard lock(mutex_);
  if (socket_ >= 0) {
    close(socket_);
    socket_ = -1;
  }
  StopListening(true);
  return TRUE;
}

DWORD PipeServer::Listen() {
  std::error_code ec;
  std::filesystem::create_directories(path_.parent_path(), ec);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return ERROR_NOT_ENOUGH_MEMORY;
  auto bound = [&] { return bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0; };
  // A socket file nobody listens at or is connected through was left by a process that ended.
  bool ok = bound();
  if (!ok && errno == EADDRINUSE && !FindPipeSockets(path_).Exists() && unlink(path_.c_str()) == 0) ok = bound();
  if (!ok) {
    const int err = errno;
    close(fd);
    return err == EADDRINUSE ? ERROR_PIPE_BUSY : ERROR_ACCESS_DENIED;
  }
  // Backlog 0 queues exactly one client: the one this instance is for. Non-blocking: waits for a
  // client poll the socket, so that they can also end on a cancel.
  struct stat st {};
  if (listen(fd, 0) != 0 || stat(path_.c_str(), &st) != 0) {
    close(fd);
    unlink(path_.c_str());
    return ERROR_ACCESS_DENIED;
  }
  listener_ = fd;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  return ERROR_SUCCESS;
}

std::optional<PipeConnection::Outcome> PipeServer::TakeClient(int listener) {
  const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    // ECONNABORTED: the queued client left again; the instance waits on.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) return std::nullopt;
    return Outcome{ERROR_NOT_ENOUGH_MEMORY, 0};
  }
  std::lock_guard lock(mutex_);
  socket_ = fd;
  StopListening(false);
  return Outcome{ERROR_SUCCESS, 0};
}

void PipeServer::StopListening(bool removeFile) {
  if (listener_ >= 0) {
    close(listener_);
    listener_ = -1;
  }
  if (!removeFile || inode_ == 0) return;
  // Only the file this instance bound: another instance may have the name by now.
  struct stat st {};
  if (stat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) unlink(path_.c_str());
  inode_ = 0;
}

DWORD PipeServer::NotConnectedError() const {
  return listener_ >= 0 ? ERROR_PIPE_LISTENING : ERROR_PIPE_NOT_CONNECTED;
}

}  // namespace winsim
