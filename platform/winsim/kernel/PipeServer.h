// The server's end of a named pipe: an instance that listens for one client at a time.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>

#include "PipeConnection.h"

namespace winsim {

// A pipe instance is a Unix-domain socket listening at the pipe's path with room for exactly one
// queued client: that client is the instance's, whether it came before ConnectNamedPipe or
// during it, and the next one finds the queue full (ERROR_PIPE_BUSY). Once the client is taken,
// the listening socket closes but its file stays, so that later clients are refused while the
// instance is busy; the file goes when the instance disconnects or closes.
class PipeServer : public PipeConnection {
 public:
  // The instance, listening; null with the Windows error in `error` when it cannot be made
  // (ERROR_PIPE_BUSY when a live instance has the name).
  static std::shared_ptr<PipeServer> Create(const std::filesystem::path& socketPath, bool overlapped,
                                            DWORD* error);
  PipeServer(std::filesystem::path socketPath, bool overlapped);
  ~PipeServer() override;

  // ConnectNamedPipe: FALSE with ERROR_PIPE_CONNECTED when the client is already there.
  BOOL Connect(OVERLAPPED* overlapped);
  // DisconnectNamedPipe: drops the client; pending I/O ends with ERROR_PIPE_NOT_CONNECTED.
  BOOL Disconnect();

 private:
  // Binds and listens at the path; ERROR_SUCCESS or why not. With mutex_ held.
  DWORD Listen();
  // Takes a queued client as the instance's connection; empty when none is queued yet.
  std::optional<Outcome> TakeClient(int listener);
  // Closes the listening socket and, when `removeFile`, the socket file if it is still ours.
  // With mutex_ held.
  void StopListening(bool removeFile);
  DWORD NotConnectedError() const override;

  const std::filesystem::path path_;
  int listener_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace winsim
