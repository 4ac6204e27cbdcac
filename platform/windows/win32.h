// The Windows side of the seam (platform/platform.h includes it when _WIN32 is defined): the real
// SDK headers, as mingw-w64 ships them, covering what winsim's headers declare on Linux. The build
// defines UNICODE, NOMINMAX and _WIN32_WINNT for Windows 10 (cmake/WindowsBuild.cmake), so nothing
// here depends on what was included before.
//
// When the product needs a declaration mingw-w64's headers lack, it goes here, on this side only.
#pragma once

#include <windows.h>

#include <psapi.h>
#include <shellapi.h>
#include <shellscalingapi.h>
#include <shlobj.h>
#include <winver.h>

// The wide-character CRT file calls (_wfopen, _wremove, _wstat64).
#include <sys/stat.h>
#include <wchar.h>

#include <d3d11.h>
#include <d3dcompiler.h>
#include <dwmapi.h>
#include <dxgi1_6.h>
#include <wrl/client.h>
