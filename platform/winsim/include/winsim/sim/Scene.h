// The simulated desktop as plain data. A scene is what winsim's world is started from: tests build
// one in C++, the program loads one from a JSON file (SceneFile.h). Every field has the default a
// typical single-monitor Windows 10 desktop would have, so a scene states only what matters to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace winsim {

struct SceneRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool operator==(const SceneRect&) const = default;
};

struct SceneOs {
  uint32_t major = 10;
  uint32_t minor = 0;
  uint32_t build = 19045;
  uint32_t ansiCodePage = 1252;  // 1252 or 65001
  // Exports the system lacks, as "module.dll!Function" (e.g. an older Windows 10 without
  // "user32.dll!SetProcessDpiAwarenessContext"). GetProcAddress fails for them.
  std::vector<std::string> missingExports;
};

struct SceneMonitor {
  std::string gdiName;       // "\\.\DISPLAY1" when empty (numbered in scene order)
  std::string friendlyName;  // what the display configuration reports; may be empty
  SceneRect rect{0, 0, 1920, 1080};
  uint32_t refreshHz = 60;
  uint32_t rotation = 1;      // DXGI_MODE_ROTATION: 1 identity, 2 = 90, 3 = 180, 4 = 270 degrees
  uint32_t colorSpace = 0;    // DXGI_COLOR_SPACE_TYPE: 0 sRGB, 12 HDR10 (ST2084 / BT.2020)
  uint32_t bitsPerColor = 8;
  float minLuminance = 0.5f;
  float maxLuminance = 270.0f;
  float maxFullFrameLuminance = 270.0f;
  uint32_t dpi = 96;
  std::string outputTechnology = "hdmi";  // "hdmi", "displayport", "internal", "dvi", "other"
  bool primary = false;                   // the first monitor is primary when none says so
};

struct SceneGpu {
  std::string description = "Simulated GPU";
  uint32_t vendorId = 0x10DE;
  uint32_t deviceId = 0x2484;
  uint32_t subSysId = 0;
  uint32_t revision = 0;
  uint64_t dedicatedVideoMemory = 8ull << 30;
  uint64_t dedicatedSystemMemory = 0;
  uint64_t sharedSystemMemory = 16ull << 30;
  uint32_t luidLow = 0;  // assigned uniquely in scene order when 0
  int32_t luidHigh = 0;
  uint32_t flags = 0;  // DXGI_ADAPTER_FLAG: 2 = software
  std::vector<int> monitors;  // indices into Scene::monitors, in output order
  bool preferredForPerformance = false;
  uint64_t driverVersion = 0x001F000F000D1234ull;  // 31.15.13.4660 as four 16-bit parts
  uint32_t maxFeatureLevel = 0xB100;                // D3D_FEATURE_LEVEL_11_1
  // COM interfaces the driver/OS does not offer, e.g. "IDXGIFactory6", "IDXGIOutput5".
  std::vector<std::string> unsupported;
  bool tearingSupported = true;
};

struct SceneProcess {
  uint32_t pid = 0;
  std::string imagePath;      // Windows path, e.g. "C:\Program Files\Emu\HD-Player.exe"
  bool accessDenied = false;  // OpenProcess fails with ERROR_ACCESS_DENIED
};

// A time during which a content source shows its last frame (the program behind it stalls).
struct SceneStall {
  double at = 0.0;
  double duration = 0.0;
};

// What a window shows, frame by frame at its own rate:
// - "solid": one colour;
// - "procedural": textured shapes moving over a textured background, with known motion (the
//   background moves by (panX, panY) pixels per second, each shape at its own fixed velocity
//   derived from `seed`);
// - "image": a still image file (PNG, JPEG, PPM) scaled to the window;
// - "pan": a window-sized view of an image file moving by (panX, panY) pixels per second,
//   wrapping around;
// - "video": a Y4M file (other formats through the ffmpeg command when installed), looping.
struct SceneContent {
  std::string kind = "solid";
  double fps = 60.0;
  uint32_t color = 0xFF202020;  // ARGB for "solid"
  std::string path;             // image or video file, host path (relative: to the scene file)
  double panX = 0.0;
  double panY = 0.0;
  uint32_t seed = 1;
  std::vector<SceneStall> stalls;
  uint32_t repeatEvery = 0;  // every Nth frame is the previous one again, unchanged (0: never)
};

struct SceneWindow {
  uint64_t hwnd = 0;  // handle value; assigned when 0
  uint32_t pid = 0;   // 0 = a window of the system with no process
  std::string className = "SimWindow";
  std::string title;  // UTF-8
  // The visible frame (what DWM reports as the extended frame bounds).
  SceneRect rect{100, 100, 740, 580};
  // Windows 10 frames have invisible resize borders left, right and below the visible frame;
  // GetWindowRect includes them.
  int32_t invisibleBorder = 0;
  // The client area, in screen coordinates; all zero: the whole of `rect`.
  SceneRect client;
  bool visible = true;
  bool minimized = false;
  uint64_t owner = 0;
  uint32_t displayAffinity = 0;
  bool cloaked = false;
  SceneContent content;
  std::vector<SceneWindow> children;  // child windows (rects in screen coordinates), top of the z-order first
};

// A platform call made to fail. `call` is the API function's name ("SHGetFolderPathW",
// "D3D11CreateDevice", ...). The call fails with `result` (an HRESULT for COM-style functions) and
// sets `lastError` (for functions reporting through GetLastError). It fails `times` times (-1:
// every time) once the clock has reached `fromSeconds`, after letting `skip` calls succeed.
struct SceneFault {
  std::string call;
  int32_t result = int32_t(0x80004005u);  // E_FAIL
  uint32_t lastError = 0;
  int32_t times = -1;
  int32_t skip = 0;
  double fromSeconds = 0.0;
};

// Something that happens to the desktop at a time of the run (seconds on the world's clock).
struct SceneEvent {
  double at = 0.0;
  // "moveWindow" (to `rect`), "showWindow", "hideWindow", "closeWindow", "setForeground" (the
  // user activates `hwnd`), "postToOverlay" (posts `message` with `wParam` to `hwnd`, or when
  // `hwnd` is 0 to the program's window of class "MirvaneFG", as the host does),
  // "closeOtherPrograms" (every top-level window that is not the program's own goes away),
  // "changeMonitorMode" (monitor `monitor` takes the mode `width` x `height` at `refreshHz`, its
  // top-left corner staying where it is; every duplication of it is lost, as on Windows),
  // "removeDevice" (GPU `gpu` goes away: every Direct3D device on it is lost with
  // DXGI_ERROR_DEVICE_REMOVED).
  std::string kind;
  uint64_t hwnd = 0;
  SceneRect rect;
  uint32_t message = 0;
  uint64_t wParam = 0;
  uint32_t monitor = 0;  // index into Scene::monitors
  int32_t width = 0;
  int32_t height = 0;
  uint32_t refreshHz = 0;
  uint32_t gpu = 0;  // index into Scene::gpus
};

// The mouse pointer: where it starts (desktop coordinates) and how it moves on its own, in pixels
// per second, bouncing off the edges of the monitor it is on.
struct ScenePointer {
  bool visible = true;
  int32_t x = 960;
  int32_t y = 540;
  double speedX = 0.0;
  double speedY = 0.0;
};

// The terminal-services session the program runs in, as the capture diagnostics see it.
struct SceneSession {
  bool remote = false;           // GetSystemMetrics(SM_REMOTESESSION)
  uint32_t id = 1;               // ProcessIdToSessionId of the program
  uint32_t consoleId = 1;        // WTSGetActiveConsoleSessionId
  bool dwmComposition = true;    // DwmIsCompositionEnabled
};

enum class ClockMode { Virtual, Real };

struct SceneLocalTime {
  uint16_t year = 2026, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
};

struct Scene {
  std::string name = "scene";
  SceneOs os;
  std::string userName = "User";  // C:\Users\<userName>; may be any UTF-8 text
  uint32_t systemDpi = 96;
  ClockMode clockMode = ClockMode::Virtual;
  // Local time at the start of the run; the host's local time when absent.
  std::optional<SceneLocalTime> localTimeAtStart;
  std::vector<SceneMonitor> monitors;
  std::vector<SceneGpu> gpus;
  std::vector<SceneProcess> processes;
  std::vector<SceneWindow> windows;  // top-level windows, top of the z-order first
  bool consoleWindow = false;        // the program was started from a console window
  // Modules loaded into the program besides itself, as EnumProcessModulesEx lists them (Windows
  // paths, e.g. "C:\Program Files\obs-studio\data\graphics-hook64.dll").
  std::vector<std::string> modules;
  SceneSession session;
  ScenePointer pointer;
  std::vector<SceneFault> faults;
  std::vector<SceneEvent> timeline;
};

// The built-in desktop: what the demo runs on when no scene file is given.
Scene DemoScene();

}  // namespace winsim
