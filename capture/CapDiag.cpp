/*
 * Turns capture failures into readable log output. HRESULTs are mapped to names through small
 * fixed tables. Separate reports describe the target window, a monitor, the session and the
 * modules loaded into this process. Each report runs its own queries and logs whatever succeeded,
 * so one failing query costs only its own line. The three public failure blocks combine the same
 * four reports between a header and an end line: the two WGC blocks share one helper, and the
 * duplication block puts the monitor report first.
 */
#include "capture/CapDiag.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/HandleText.h"
#include "app/Logger.h"

namespace {

// One row of a name table. The code is stored unsigned so that the comparison in LookUp does not
// depend on HRESULT being a signed type.
struct NamedResult {
  uint32_t hr;
  const char* name;
};

// Desktop Duplication results plus the generic COM failures that the duplication calls also
// return. Some names carry the likely cause in parentheses, so the log line explains itself.
constexpr NamedResult kDxgiNames[] = {
    {0x887A0001, "DXGI_ERROR_INVALID_CALL"},
    {0x887A0002, "DXGI_ERROR_NOT_FOUND"},
    {0x887A0004, "DXGI_ERROR_UNSUPPORTED (output not duplicatable / occupied / protected)"},
    {0x887A0005, "DXGI_ERROR_DEVICE_REMOVED"},
    {0x887A0006, "DXGI_ERROR_DEVICE_HUNG"},
    {0x887A0007, "DXGI_ERROR_DEVICE_RESET"},
    {0x887A0020, "DXGI_ERROR_DRIVER_INTERNAL_ERROR"},
    {0x887A0021, "DXGI_ERROR_NONEXCLUSIVE"},
    {0x887A0022, "DXGI_ERROR_NOT_CURRENTLY_AVAILABLE (DD already in use by another process)"},
    {0x887A0023, "DXGI_ERROR_REMOTE_CLIENT_DISCONNECTED"},
    {0x887A0024, "DXGI_ERROR_REMOTE_OUTOFMEMORY"},
    {0x887A0026, "DXGI_ERROR_ACCESS_LOST"},
    {0x887A0027, "DXGI_ERROR_WAIT_TIMEOUT"},
    {0x887A0028, "DXGI_ERROR_SESSION_DISCONNECTED"},
    {0x887A0029, "DXGI_ERROR_RESTRICT_TO_OUTPUT_STALE"},
    {0x887A002A, "DXGI_ERROR_CANNOT_PROTECT_CONTENT"},
    {0x887A002B, "DXGI_ERROR_ACCESS_DENIED (protected/exclusive)"},
    {0x80004005, "E_FAIL"},
    {0x80070005, "E_ACCESSDENIED"},
    {0x80070057, "E_INVALIDARG"},
};

// Generic COM results that window capture item creation can return. Codes found only in the other
// table read as "unknown" here.
constexpr NamedResult kWgcNames[] = {
    {0x80004001, "E_NOTIMPL"},
    {0x80004003, "E_POINTER"},
    {0x80004005, "E_FAIL"},
    {0x8000FFFF, "E_UNEXPECTED"},
    {0x80070005, "E_ACCESSDENIED"},
    // What makes CreateForWindow refuse a window, so that the log line alone points at the cause.
    {0x80070057, "E_INVALIDARG (cross-IL/session target | child HWND | system class | cloaked | "
                 "WDA_EXCLUDEFROMCAPTURE | hook)"},
};

// A linear search over a fixed array whose length N the template deduces. The HRESULT is cast to
// uint32_t to match the stored values, and any code absent from the given table yields "unknown".
template <size_t N>
const char* LookUp(const NamedResult (&table)[N], HRESULT hr) {
  for (const NamedResult& entry : table) {
    if (entry.hr == uint32_t(hr)) return entry.name;
  }
  return "unknown";
}

// Checked in order, first match wins: more specific keywords come before the ones they contain
// ("qaxbrowser" before "qax", every named anti-cheat before the generic "anticheat").
constexpr CapDiag::CaptureBlocker kCaptureBlockerTable[] = {
    {"csagent", "EDR (CrowdStrike Falcon)"},
    {"csfalcon", "EDR (CrowdStrike Falcon)"},
    {"carbonblack", "EDR (Carbon Black)"},
    {"cb_defense", "EDR (Carbon Black)"},
    {"sentinelone", "EDR (SentinelOne)"},
    {"sentinelagent", "EDR (SentinelOne)"},
    {"sophos", "AV/EDR (Sophos)"},
    {"trendmicro", "AV/EDR (Trend Micro)"},
    {"trendmcrt", "AV/EDR (Trend Micro)"},
    {"mcafee", "AV (McAfee)"},
    {"mfehook", "AV (McAfee)"},
    {"kaspersky", "AV (Kaspersky)"},
    {"klsihk", "AV (Kaspersky)"},
    {"norton", "AV (Norton)"},
    {"symantec", "AV (Symantec)"},
    {"bitdefender", "AV (Bitdefender)"},
    {"esets", "AV (ESET)"},
    {"eshasrv", "AV (ESET)"},
    {"avast", "AV (Avast)"},
    {"avg", "AV (AVG)"},
    {"msmpeng", "AV (Microsoft Defender)"},
    {"mpoav", "AV (Microsoft Defender)"},
    {"sangfor", "DLP/EDR (深信服)"},
    {"qaxbrowser", "EDR (奇安信)"},
    {"qax", "EDR (奇安信)"},
    {"venusense", "DLP (启明星辰)"},
    {"venustech", "DLP (启明星辰)"},
    {"topsec", "DLP (天融信)"},
    {"anchiva", "DLP (安钛克)"},
    {"ledge", "DLP (绿盾)"},
    {"yvfile", "DLP (绿盾 yvfile)"},
    {"ilinkdlp", "DLP"},
    {"skyguard", "DLP (天空卫士)"},
    {"forcepoint", "DLP (Forcepoint)"},
    {"symcdlp", "DLP (Symantec)"},
    {"tdaagent", "DLP"},
    {"tongdao", "DLP (统信终端)"},
    {"uniontech", "DLP (统信)"},
    {"bxsafe", "DLP (北信源)"},
    {"vrvedp", "DLP (北信源 VRV)"},
    {"vgc", "AntiCheat (Vanguard)"},
    {"vgk", "AntiCheat (Vanguard kernel)"},
    {"easyanticheat", "AntiCheat (EAC)"},
    {"eac_launcher", "AntiCheat (EAC)"},
    {"battleye", "AntiCheat (BattlEye)"},
    {"be_service", "AntiCheat (BattlEye)"},
    {"gameguard", "AntiCheat (nProtect GameGuard)"},
    {"faceit", "AntiCheat (FACEIT)"},
    {"anticheat", "AntiCheat (generic)"},
    {"punkbuster", "AntiCheat (PunkBuster)"},
    {"xigncode", "AntiCheat (XignCode)"},
    {"obs-", "OBS hook"},
    {"obs64", "OBS process"},
    {"obs32", "OBS process"},
    {"graphics-hook", "OBS graphics-hook"},
    {"anydesk", "Remote desktop (AnyDesk)"},
    {"teamviewer", "Remote desktop (TeamViewer)"},
    {"sunloginclient", "Remote desktop (向日葵)"},
    {"todesk", "Remote desktop (ToDesk)"},
    {"rustdesk", "Remote desktop (RustDesk)"},
    {"nvcamera", "NVIDIA capture (Instant Replay etc.)"},
    {"nvcuvid", "NVIDIA video (informational)"},
};

// The part of a path after its last separator (the whole path when it has none).
const char* FileNamePart(const char* path) {
  // Returns a pointer into the caller's buffer rather than a copy, so it lives only as long as
  // path. An empty path, or one ending in a separator, gives an empty string.
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '\\' || *p == '/') name = p + 1;
  }
  return name;
}

// Only the three listed values get names; every other value is reported as WDA_OTHER.
const char* AffinityName(DWORD affinity) {
  switch (affinity) {
    case 0x00:
      return "WDA_NONE";
    case 0x01:
      return "WDA_MONITOR";
    case 0x11:
      return "WDA_EXCLUDEFROMCAPTURE";
    default:
      return "WDA_OTHER";
  }
}

using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);
using WtsGetActiveConsoleSessionIdFn = DWORD(WINAPI*)();

// Resolves GetDpiForMonitor at run time, so the report still runs where the library or export is
// missing; in that case, or when the call fails, nothing is logged. The scale is the effective DPI
// over 96: 144 gives 1.50. After a successful load, the library is freed on every path.
void LogMonitorDpi(HMONITOR monitor) {
  // shcore is loaded for this one query only, and the report goes on without it.
  HMODULE shcore = LoadLibraryW(L"Shcore.dll");
  if (!shcore) return;
  auto getDpi = reinterpret_cast<GetDpiForMonitorFn>(reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
  UINT x = 0;
  UINT y = 0;
  if (getDpi && SUCCEEDED(getDpi(monitor, MDT_EFFECTIVE_DPI, &x, &y))) {
    LogInfo("[CapDiag]   dpi=%u/%u (scale=%.2f)", x, y, double(x) / 96.0);
  }
  FreeLibrary(shcore);
}

// The reports of the two WGC blocks, which differ only in their header.
void LogWgcDiagnostics(const char* header, HWND window) {
  LogInfo("%s", header);
  CapDiag::LogWindowReport(window);
  // The monitor comes from the window itself. MONITOR_DEFAULTTONEAREST picks the closest display
  // when the window lies off every screen.
  CapDiag::LogMonitorReport(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
  CapDiag::LogSessionReport();
  CapDiag::ScanCaptureBlockingModules();
  LogInfo("[CapDiag] === end ===");
}

}  // namespace

// Both name functions return pointers to string literals, which stay valid for the whole program.
const char* DxgiErrorName(HRESULT hr) { return LookUp(kDxgiNames, hr); }

const char* WgcErrorName(HRESULT hr) { return LookUp(kWgcNames, hr); }

namespace CapDiag {

// Rows are tried in table order, and the first whose keyword is a substring wins. The caller must
// lower-case the name first, because the keywords are lower case and strstr is case-sensitive. A
// name containing "qaxbrowser" stops at that row before reaching "qax".
const CaptureBlocker* FindCaptureBlocker(const char* lowerCaseFileName) {
  for (const CaptureBlocker& row : kCaptureBlockerTable) {
    if (std::strstr(lowerCaseFileName, row.keyword)) return &row;
  }
  return nullptr;
}

// A null handle, or a failed GetMonitorInfoA, logs one line and stops. Otherwise the device name,
// a primary flag and the desktop rectangle are logged, followed by the current display mode and
// the DPI, each only when its own query succeeds.
void LogMonitorReport(HMONITOR monitor) {
  if (!monitor) {
    LogInfo("[CapDiag] monitor handle is NULL");
    return;
  }
  // cbSize must equal the size of the extended struct, or the call does not fill szDevice, which
  // the mode query below needs.
  MONITORINFOEXA info = {};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoA(monitor, &info)) {
    LogWarn("[CapDiag] GetMonitorInfoA failed err=%lu", GetLastError());
    return;
  }
  const RECT& r = info.rcMonitor;
  LogInfo("[CapDiag] monitor device=%s%s rect=(%ld,%ld %ldx%ld)", info.szDevice,
          (info.dwFlags & MONITORINFOF_PRIMARY) ? " [PRIMARY]" : "", r.left, r.top, r.right - r.left,
          r.bottom - r.top);
  DEVMODEA mode = {};
  mode.dmSize = sizeof mode;
  // The device name from MONITORINFOEX selects which display's current mode is read.
  if (EnumDisplaySettingsA(info.szDevice, ENUM_CURRENT_SETTINGS, &mode)) {
    LogInfo("[CapDiag]   mode=%lux%lu @ %luHz, %lu bpp", mode.dmPelsWidth, mode.dmPelsHeight, mode.dmDisplayFrequency,
            mode.dmBitsPerPel);
  }
  LogMonitorDpi(monitor);
}

// Logs the target window's process, class and title, display affinity, cloaking, styles and
// rectangles. A null or stale handle logs one line and stops before any query.
void LogWindowReport(HWND window) {
  if (!window) {
    LogInfo("[CapDiag] target HWND is NULL");
    return;
  }
  if (!IsWindow(window)) {
    LogWarn("[CapDiag] target HWND=0x%s is no longer a valid window", FormatHandle(window).digits);
    return;
  }
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  char path[MAX_PATH] = {};
  // The placeholders stay when the open or the query fails, so the following log lines always
  // print.
  const char* exePath = "<query failed>";
  const char* exeName = "<unknown>";
  if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
    DWORD size = MAX_PATH;
    if (QueryFullProcessImageNameA(process, 0, path, &size)) {
      exePath = path;
      // exeName points into path, which stays in scope for the log lines below.
      exeName = FileNamePart(path);
    }
    CloseHandle(process);
  }
  LogInfo("[CapDiag] target HWND=0x%s pid=%lu exe=%s", FormatHandle(window).digits, pid, exeName);
  LogInfo("[CapDiag]   exe path: %s", exePath);

  char className[128] = {};
  char title[256] = {};
  GetClassNameA(window, className, int(sizeof className));
  GetWindowTextA(window, title, int(sizeof title));
  LogInfo("[CapDiag]   class=\"%s\" title=\"%s\"", className, title);

  DWORD affinity = 0;
  // Any nonzero affinity means the target itself withholds its image from capture, and the line
  // flags it.
  if (GetWindowDisplayAffinity(window, &affinity)) {
    LogInfo("[CapDiag]   DisplayAffinity=0x%08X (%s)%s", unsigned(affinity), AffinityName(affinity),
            affinity != 0 ? "  <<-- target itself blocks capture!" : "");
  } else {
    LogWarn("[CapDiag]   GetWindowDisplayAffinity FAILED (err=%lu) — typical for elevated/protected processes",
            GetLastError());
  }

  // A second open, separate from the path query, made only so that its failure and GetLastError
  // get their own warning line.
  if (HANDLE probe = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
    CloseHandle(probe);
  } else {
    LogWarn("[CapDiag]   OpenProcess(PID=%lu) FAILED err=%lu (target likely runs at higher integrity / protected)", pid,
            GetLastError());
  }

  DWORD cloakReason = 0;
  const bool cloakQueried = SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloakReason, sizeof cloakReason));
  // A failed query leaves the attribute undefined, so the reason is reset to 0 and the window
  // reads as not cloaked.
  if (!cloakQueried) cloakReason = 0;
  LogInfo("[CapDiag]   visible=%d minimized=%d cloaked=%d (reason=0x%X)", IsWindowVisible(window) ? 1 : 0,
          IsIconic(window) ? 1 : 0, cloakReason != 0 ? 1 : 0, unsigned(cloakReason));

  // Window styles fit in 32 bits, so truncating the LONG_PTR loses nothing that is printed.
  const DWORD style = DWORD(GetWindowLongPtrA(window, GWL_STYLE));
  const DWORD exStyle = DWORD(GetWindowLongPtrA(window, GWL_EXSTYLE));
  LogInfo("[CapDiag]   style=0x%08X exstyle=0x%08X%s", unsigned(style), unsigned(exStyle),
          (exStyle & WS_EX_TOOLWINDOW) ? " [TOOLWINDOW]" : "");

  RECT rect = {};
  GetWindowRect(window, &rect);
  RECT frame = {};
  const bool frameQueried =
      SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame));
  // On failure the frame is zeroed and the line carries a "FAIL " marker, so stale stack values
  // never reach the log.
  if (!frameQueried) frame = RECT{};
  LogInfo("[CapDiag]   rect=(%ld,%ld %ldx%ld) dwm_frame=%s(%ld,%ld %ldx%ld)", rect.left, rect.top,
          rect.right - rect.left, rect.bottom - rect.top, frameQueried ? "" : "FAIL ", frame.left, frame.top,
          frame.right - frame.left, frame.bottom - frame.top);
}

// WTSGetActiveConsoleSessionId is looked up in kernel32 at run time, and the comparison is skipped
// when it is absent. A console session that differs from this process's session is flagged:
// console 1 against own session 2 marks a remote or service session. GetModuleHandleW takes no
// module reference, so nothing needs freeing.
void LogSessionReport() {
  LogInfo("[CapDiag] session: remote=%d (SM_REMOTESESSION)", GetSystemMetrics(SM_REMOTESESSION) != 0 ? 1 : 0);
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  auto consoleSession = kernel32 ? reinterpret_cast<WtsGetActiveConsoleSessionIdFn>(reinterpret_cast<void*>(
                                       GetProcAddress(kernel32, "WTSGetActiveConsoleSessionId")))
                                 : nullptr;
  if (consoleSession) {
    const DWORD console = consoleSession();
    DWORD mine = 0;
    // If this call fails, mine stays 0, and the comparison then reflects that 0.
    ProcessIdToSessionId(GetCurrentProcessId(), &mine);
    LogInfo("[CapDiag] session: active_console=%lu my_session=%lu%s", console, mine,
            console != mine ? "  <<-- mismatch (probably RDP / service session)" : "");
  }
  BOOL composition = FALSE;
  if (SUCCEEDED(DwmIsCompositionEnabled(&composition))) {
    LogInfo("[CapDiag] DWM composition enabled = %d", composition ? 1 : 0);
  }
}

// Scans the modules of this process, not the target's, into a fixed 16 KiB array: 2048 handles in
// a 64-bit build, 4096 in a 32-bit one. Each file name is lower-cased and checked against the
// blocker table. Every hit is logged with its full path, and a summary line follows.
void ScanCaptureBlockingModules() {
  constexpr DWORD kModuleBytes = 16384;
  constexpr DWORD kMaxModules = kModuleBytes / sizeof(HMODULE);
  std::vector<HMODULE> modules(kMaxModules);
  DWORD needed = 0;
  if (!EnumProcessModulesEx(GetCurrentProcess(), modules.data(), kModuleBytes, &needed, LIST_MODULES_ALL)) {
    LogWarn("[CapDiag] EnumProcessModulesEx failed err=%lu", GetLastError());
    return;
  }
  // needed reports the bytes for all modules even when they exceed the buffer, so count is clamped
  // to the filled slots. For example, 3000 modules in a 64-bit build give needed = 24000 and count
  // = 2048.
  const DWORD count = needed / sizeof(HMODULE) < kMaxModules ? DWORD(needed / sizeof(HMODULE)) : kMaxModules;
  int hits = 0;
  for (DWORD i = 0; i < count; ++i) {
    char path[MAX_PATH] = {};
    // A module whose name cannot be read, for example one unloaded since the enumeration, is
    // skipped without a line.
    if (!GetModuleFileNameExA(GetCurrentProcess(), modules[i], path, MAX_PATH)) continue;
    std::string name = FileNamePart(path);
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (const CaptureBlocker* blocker = FindCaptureBlocker(name.c_str())) {
      LogWarn("[CapDiag][SUSPICIOUS] loaded module \"%s\" -> %s", path, blocker->label);
      ++hits;
    }
  }
  if (hits == 0) {
    LogInfo("[CapDiag] module scan: no known capture-blocking module in process (%lu modules)", count);
  } else {
    LogWarn("[CapDiag] module scan: %d suspicious module(s) loaded — user-mode hook is the most likely cause of "
            "dual-API failure",
            hits);
  }
}

// Monitor first, then window, session and modules: the same reports as the WGC block in a
// different order, with the output index in the header.
void LogDuplicationFailureDiagnostics(UINT outputIndex, HMONITOR monitor, HWND targetWindow) {
  LogInfo("[CapDiag] === DXGI DD failure diagnostics for output %u ===", outputIndex);
  LogMonitorReport(monitor);
  LogWindowReport(targetWindow);
  LogSessionReport();
  ScanCaptureBlockingModules();
  LogInfo("[CapDiag] === end ===");
}

// Identical to the exception variant apart from the header, which tells which way item creation
// failed.
void LogWgcFailureDiagnostics(HWND window) {
  LogWgcDiagnostics("[CapDiag] === WGC CreateForWindow failure diagnostics ===", window);
}

void LogWgcExceptionDiagnostics(HWND window) {
  LogWgcDiagnostics("[CapDiag] === WGC CreateForWindow exception diagnostics ===", window);
}

}  // namespace CapDiag
