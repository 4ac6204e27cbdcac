// Where a pipe \\.\pipe\NAME lives on the host, and what the host knows about the sockets there.
#pragma once

#include <filesystem>
#include <optional>

#include "winsim/types.h"

namespace winsim {

// Whether `name` is in the pipe namespace: "\\.\pipe\" in any case, with either separator.
bool IsPipeName(LPCWSTR name);

// The host path of the pipe's Unix-domain socket: <sim root>/.pipe/<name in lower case>, since
// pipe names are case-insensitive. Null, with the Windows error in `error`, when `name` is no
// valid pipe name or the path is too long for a socket address.
std::optional<std::filesystem::path> PipeSocketPath(LPCWSTR name, DWORD* error);

// What the sockets bound to a pipe's path say about its instance. A listening socket is an
// instance waiting for a client; any other socket with the path is a client connected to, or
// queued at, the instance.
struct PipeSockets {
  bool listening = false;
  bool connected = false;
  bool Exists() const { return listening || connected; }
};
PipeSockets FindPipeSockets(const std::filesystem::path& socketPath);

}  // namespace winsim
