// The Windows.Graphics.Capture side of the seam, in the C++/WinRT style: on Windows the SDK's
// C++/WinRT projection with the two interop headers, on Linux winsim's own small projection of the
// same names. MIRVANE_HAS_WGC is 1 where a projection exists; mingw-w64 ships no C++/WinRT, so
// there the capture method is not compiled and IsWgcSupported() answers false.
#pragma once

#include "platform/platform.h"

#ifdef _WIN32
#if __has_include(<winrt/Windows.Graphics.Capture.h>)
#include <windows.graphics.capture.interop.h>
#include <windows.graphics.directx.direct3d11.interop.h>
#include <winrt/Windows.Foundation.Metadata.h>
#include <winrt/Windows.Foundation.h>
#include <winrt/Windows.Graphics.Capture.h>
#include <winrt/Windows.Graphics.DirectX.Direct3D11.h>
#include <winrt/Windows.Graphics.DirectX.h>
#define MIRVANE_HAS_WGC 1
#else
#define MIRVANE_HAS_WGC 0
#endif
#else
#include "winsim/winrt_capture.h"
#define MIRVANE_HAS_WGC 1
#endif
