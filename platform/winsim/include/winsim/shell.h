// Shell services: known folders and the command-line splitter (shell32).
#pragma once

#include "winsim/com.h"
#include "winsim/types.h"

#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_FLAG_CREATE 0x8000
#define SHGFP_TYPE_CURRENT 0
HRESULT WINAPI SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);

#define KF_FLAG_DEFAULT 0x00000000
#define KF_FLAG_CREATE 0x00008000
// {F1B32785-6FBA-4FCF-9D55-7B8E7F157091}
extern const KNOWNFOLDERID FOLDERID_LocalAppData;
HRESULT WINAPI SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE token, PWSTR* path);

LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR commandLine, int* argCount);

// Per-monitor DPI (shcore, reached through GetProcAddress; SystemInfo.cpp). As on Windows the
// answer follows the caller's DPI awareness: 96 when unaware, the system DPI when system-aware,
// the monitor's own when per-monitor aware. Only the effective DPI is simulated.
typedef enum MONITOR_DPI_TYPE {
  MDT_EFFECTIVE_DPI = 0,
  MDT_ANGULAR_DPI = 1,
  MDT_RAW_DPI = 2,
  MDT_DEFAULT = MDT_EFFECTIVE_DPI
} MONITOR_DPI_TYPE;
HRESULT WINAPI GetDpiForMonitor(HMONITOR monitor, MONITOR_DPI_TYPE dpiType, UINT* dpiX, UINT* dpiY);
