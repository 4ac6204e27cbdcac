// The display configuration of the simulated desktop: one active path per monitor, from its
// source (the GDI device the monitor shows, on the GPU that drives it) to its target (the monitor,
// with the friendly name and connector the scene gives it).
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "winsim/displayconfig.h"
#include "winsim/sim/Desktop.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/Text.h"
#include "winsim/sim/World.h"

namespace {

// Target ids are connector ids the driver assigns, unrelated to source ids; keeping them apart
// makes a caller that asks for a target with a source id (or the reverse) fail as on Windows.
constexpr UINT32 kTargetIdBase = 0x1100;

struct DisplayPath {
  LUID adapter{};
  UINT32 sourceId = 0;
  UINT32 targetId = 0;
  size_t monitor = 0;
};

// The GPU's adapter LUID as DXGI reports it: the scene's, or one numbered by the GPU's index.
// The world gives every GPU of a scene a distinct LUID when it starts.
LUID AdapterLuid(const winsim::Scene& scene, size_t gpu) {
  const winsim::SceneGpu& g = scene.gpus[gpu];
  return LUID{DWORD(g.luidLow), LONG(g.luidHigh)};
}

bool SameLuid(const LUID& a, const LUID& b) { return a.LowPart == b.LowPart && a.HighPart == b.HighPart; }

// Each monitor's path. A monitor's source id is its place among the outputs of the GPU that lists
// it; a monitor no GPU lists is shown by the first GPU, after that GPU's own outputs.
std::vector<DisplayPath> ActivePaths() {
  winsim::World& world = winsim::World::Get();
  const winsim::Scene& scene = world.scene();
  const size_t monitors = world.desktop().MonitorCount();
  std::vector<DisplayPath> paths;
  UINT32 nextUnlisted = scene.gpus.empty() ? 0 : UINT32(scene.gpus[0].monitors.size());
  for (size_t m = 0; m < monitors; ++m) {
    DisplayPath path;
    path.monitor = m;
    bool listed = false;
    for (size_t g = 0; g < scene.gpus.size() && !listed; ++g) {
      const auto& outputs = scene.gpus[g].monitors;
      const auto it = std::find(outputs.begin(), outputs.end(), int(m));
      if (it == outputs.end()) continue;
      path.adapter = AdapterLuid(scene, g);
      path.sourceId = UINT32(it - outputs.begin());
      listed = true;
    }
    if (!listed) {
      if (!scene.gpus.empty()) path.adapter = AdapterLuid(scene, 0);
      path.sourceId = nextUnlisted++;
    }
    path.targetId = kTargetIdBase + path.sourceId;
    paths.push_back(path);
  }
  return paths;
}

DISPLAYCONFIG_VIDEO_OUTPUT_TECHNOLOGY OutputTechnology(const std::string& name) {
  if (name == "hdmi") return DISPLAYCONFIG_OUTPUT_TECHNOLOGY_HDMI;
  if (name == "displayport") return DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EXTERNAL;
  if (name == "internal") return DISPLAYCONFIG_OUTPUT_TECHNOLOGY_INTERNAL;
  if (name == "dvi") return DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DVI;
  return DISPLAYCONFIG_OUTPUT_TECHNOLOGY_OTHER;
}

// Copies UTF-8 text into a fixed wide field, cut to fit and always terminated.
template <size_t N>
void CopyWide(const std::string& utf8, WCHAR (&field)[N]) {
  const std::wstring wide = winsim::Utf8ToWide(utf8);
  const size_t n = std::min(wide.size(), N - 1);
  std::wmemcpy(field, wide.data(), n);
  std::wmemset(field + n, L'\0', N - n);
}

// The fault injected into this call, as the error code these functions return. Access denied is
// what Windows answers to a process outside the console session.
bool Injected(const char* call, LONG* result) {
  if (auto fault = winsim::FaultFor(call)) {
    *result = fault->lastError ? LONG(fault->lastError) : ERROR_ACCESS_DENIED;
    return true;
  }
  return false;
}

// Only the active paths are simulated; every monitor of the desktop is active.
LONG CheckQueryFlags(UINT32 flags) {
  if (flags == QDC_ONLY_ACTIVE_PATHS) return ERROR_SUCCESS;
  return flags == QDC_ALL_PATHS || flags == QDC_DATABASE_CURRENT ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER;
}

void FillModes(const DisplayPath& path, const winsim::SceneMonitor& monitor, DISPLAYCONFIG_MODE_INFO* source,
               DISPLAYCONFIG_MODE_INFO* target) {
  *source = DISPLAYCONFIG_MODE_INFO{};
  source->infoType = DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE;
  source->id = path.sourceId;
  source->adapterId = path.adapter;
  source->sourceMode.width = UINT32(monitor.rect.Width());
  source->sourceMode.height = UINT32(monitor.rect.Height());
  source->sourceMode.pixelFormat = DISPLAYCONFIG_PIXELFORMAT_32BPP;
  source->sourceMode.position = POINTL{monitor.rect.left, monitor.rect.top};

  // The signal carries the panel's native orientation: a rotated monitor's desktop is turned.
  const bool quarterTurn = monitor.rotation == 2 || monitor.rotation == 4;
  const UINT32 width = UINT32(quarterTurn ? monitor.rect.Height() : monitor.rect.Width());
  const UINT32 height = UINT32(quarterTurn ? monitor.rect.Width() : monitor.rect.Height());
  *target = DISPLAYCONFIG_MODE_INFO{};
  target->infoType = DISPLAYCONFIG_MODE_INFO_TYPE_TARGET;
  target->id = path.targetId;
  target->adapterId = path.adapter;
  DISPLAYCONFIG_VIDEO_SIGNAL_INFO& signal = target->targetMode.targetVideoSignalInfo;
  signal.activeSize = DISPLAYCONFIG_2DREGION{width, height};
  signal.totalSize = signal.activeSize;
  signal.vSyncFreq = DISPLAYCONFIG_RATIONAL{monitor.refreshHz, 1};
  signal.hSyncFreq = DISPLAYCONFIG_RATIONAL{monitor.refreshHz * height, 1};
  signal.pixelRate = UINT64(monitor.refreshHz) * width * height;
  signal.scanLineOrdering = DISPLAYCONFIG_SCANLINE_ORDERING_PROGRESSIVE;
}

void FillPath(const DisplayPath& path, const winsim::SceneMonitor& monitor, UINT32 sourceMode, UINT32 targetMode,
              DISPLAYCONFIG_PATH_INFO* info) {
  *info = DISPLAYCONFIG_PATH_INFO{};
  info->sourceInfo.adapterId = path.adapter;
  info->sourceInfo.id = path.sourceId;
  info->sourceInfo.modeInfoIdx = sourceMode;
  info->sourceInfo.statusFlags = DISPLAYCONFIG_SOURCE_IN_USE;
  info->targetInfo.adapterId = path.adapter;
  info->targetInfo.id = path.targetId;
  info->targetInfo.modeInfoIdx = targetMode;
  info->targetInfo.outputTechnology = OutputTechnology(monitor.outputTechnology);
  info->targetInfo.rotation = DISPLAYCONFIG_ROTATION(monitor.rotation);
  info->targetInfo.scaling = DISPLAYCONFIG_SCALING_IDENTITY;
  info->targetInfo.refreshRate = DISPLAYCONFIG_RATIONAL{monitor.refreshHz, 1};
  info->targetInfo.scanLineOrdering = DISPLAYCONFIG_SCANLINE_ORDERING_PROGRESSIVE;
  info->targetInfo.targetAvailable = TRUE;
  info->targetInfo.statusFlags = DISPLAYCONFIG_TARGET_IN_USE;
  info->flags = DISPLAYCONFIG_PATH_ACTIVE;
}

// The path whose source (or, for `target`, whose target) a device request names; none when the
// request has the wrong size or names no path.
template <typename Request>
std::optional<DisplayPath> RequestedPath(const Request& request, bool target) {
  if (request.header.size != sizeof request) return std::nullopt;
  for (const DisplayPath& path : ActivePaths()) {
    if (SameLuid(path.adapter, request.header.adapterId) &&
        (target ? path.targetId : path.sourceId) == request.header.id) {
      return path;
    }
  }
  return std::nullopt;
}

LONG GetSourceName(DISPLAYCONFIG_SOURCE_DEVICE_NAME* request) {
  const auto path = RequestedPath(*request, false);
  if (!path) return ERROR_INVALID_PARAMETER;
  CopyWide(winsim::World::Get().desktop().Monitor(path->monitor).gdiName, request->viewGdiDeviceName);
  return ERROR_SUCCESS;
}

LONG GetTargetName(DISPLAYCONFIG_TARGET_DEVICE_NAME* request) {
  const auto path = RequestedPath(*request, true);
  if (!path) return ERROR_INVALID_PARAMETER;
  const winsim::SceneMonitor& monitor = winsim::World::Get().desktop().Monitor(path->monitor);
  const DISPLAYCONFIG_DEVICE_INFO_HEADER header = request->header;
  *request = DISPLAYCONFIG_TARGET_DEVICE_NAME{};
  request->header = header;
  // A monitor without a name is one whose EDID gave none (an internal panel, an adapter box).
  const bool named = !monitor.friendlyName.empty();
  request->flags.friendlyNameFromEdid = named ? 1 : 0;
  request->flags.edidIdsValid = named ? 1 : 0;
  request->outputTechnology = OutputTechnology(monitor.outputTechnology);
  request->connectorInstance = path->sourceId;
  CopyWide(monitor.friendlyName, request->monitorFriendlyDeviceName);
  CopyWide("\\\\?\\DISPLAY#SIM" + std::to_string(1000 + path->monitor) + "#" + std::to_string(path->targetId) +
               "#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}",
           request->monitorDevicePath);
  return ERROR_SUCCESS;
}

}  // namespace

LONG WINAPI GetDisplayConfigBufferSizes(UINT32 flags, UINT32* numPathArrayElements,
                                        UINT32* numModeInfoArrayElements) {
  LONG result = ERROR_SUCCESS;
  if (Injected("GetDisplayConfigBufferSizes", &result)) return result;
  if (!numPathArrayElements || !numModeInfoArrayElements) return ERROR_INVALID_PARAMETER;
  if ((result = CheckQueryFlags(flags)) != ERROR_SUCCESS) return result;
  const auto count = UINT32(winsim::World::Get().desktop().MonitorCount());
  *numPathArrayElements = count;
  *numModeInfoArrayElements = 2 * count;  // a source mode and a target mode per path
  return ERROR_SUCCESS;
}

LONG WINAPI QueryDisplayConfig(UINT32 flags, UINT32* numPathArrayElements, DISPLAYCONFIG_PATH_INFO* pathArray,
                               UINT32* numModeInfoArrayElements, DISPLAYCONFIG_MODE_INFO* modeInfoArray,
                               DISPLAYCONFIG_TOPOLOGY_ID* currentTopologyId) {
  LONG result = ERROR_SUCCESS;
  if (Injected("QueryDisplayConfig", &result)) return result;
  if (!numPathArrayElements || !pathArray || !numModeInfoArrayElements || !modeInfoArray) {
    return ERROR_INVALID_PARAMETER;
  }
  if ((result = CheckQueryFlags(flags)) != ERROR_SUCCESS) return result;
  // The topology is reported only for the database query, and must not be asked for otherwise.
  if (currentTopologyId) return ERROR_INVALID_PARAMETER;
  const auto paths = ActivePaths();
  const auto pathCount = UINT32(paths.size());
  if (*numPathArrayElements < pathCount || *numModeInfoArrayElements < 2 * pathCount) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  const winsim::Desktop& desktop = winsim::World::Get().desktop();
  for (UINT32 i = 0; i < pathCount; ++i) {
    const winsim::SceneMonitor& monitor = desktop.Monitor(paths[i].monitor);
    FillModes(paths[i], monitor, &modeInfoArray[2 * i], &modeInfoArray[2 * i + 1]);
    FillPath(paths[i], monitor, 2 * i, 2 * i + 1, &pathArray[i]);
  }
  *numPathArrayElements = pathCount;
  *numModeInfoArrayElements = 2 * pathCount;
  return ERROR_SUCCESS;
}

LONG WINAPI DisplayConfigGetDeviceInfo(DISPLAYCONFIG_DEVICE_INFO_HEADER* requestPacket) {
  LONG result = ERROR_SUCCESS;
  if (Injected("DisplayConfigGetDeviceInfo", &result)) return result;
  if (!requestPacket) return ERROR_INVALID_PARAMETER;
  switch (requestPacket->type) {
    case DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME:
      return GetSourceName(reinterpret_cast<DISPLAYCONFIG_SOURCE_DEVICE_NAME*>(requestPacket));
    case DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME:
      return GetTargetName(reinterpret_cast<DISPLAYCONFIG_TARGET_DEVICE_NAME*>(requestPacket));
    default: return ERROR_NOT_SUPPORTED;
  }
}
