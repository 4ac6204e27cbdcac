// How Windows paths reach the host: C:\ is the simulated system drive (a host folder), Z:\ is the
// host's root, a relative path is relative to the host's working directory. Both separators are
// accepted.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace winsim {

std::filesystem::path HostPath(std::wstring_view windowsPath);
// The Windows name of a host path: under the simulated root as C:\..., elsewhere as Z:\...
std::wstring WindowsPath(const std::filesystem::path& hostPath);
// C:\Users\<user>\AppData\Local
std::wstring LocalAppDataPath();

}  // namespace winsim
