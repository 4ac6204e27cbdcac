/*
 * Builds the session's GPU setup from DXGI. Every adapter is listed with the output that shows the
 * target's monitor. The generation GPU is picked by high-performance preference or by largest
 * dedicated memory, and the first adapter owning that monitor becomes the output adapter. When
 * these two differ, the session runs dual-device with a second D3D11 device for capture;
 * FindCaptureAdapter can set this up later on demand. CreateStagingBridge then gives such a
 * capture a CPU-readable texture on the capture device and a shader-readable one on the generation
 * device.
 */
#include "app/GpuSelection.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "app/Logger.h"
#include "app/SessionRecord.h"
#include "diag/GpuInfo.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr UINT kSoftwareAdapterFlag = 2;  // DXGI_ADAPTER_FLAG_SOFTWARE
constexpr int kSessionCodeGpu = 11;
constexpr int kSessionCodeBridge = 15;

// GPUs too slow for adaptive multipliers and the standard shader profile, by PCI device id alone.
constexpr uint16_t kLowEndDeviceIds[] = {
    0x1F95, 0x2192, 0x2187, 0x1FD9, 0x1FDD, 0x1F91, 0x1F96, 0x1F99, 0x1F9D, 0x1F92, 0x1F94, 0x1F0A, 0x1F82,
    0x2188, 0x1C23, 0x1C60, 0x1C20, 0x1C06, 0x1B83, 0x1C03, 0x1C04, 0x1B84, 0x1C02, 0x1C82, 0x743F, 0x13C0};

// Keeps software adapters out of the generation-GPU choice and out of the capture-adapter search.
bool IsSoftware(const DXGI_ADAPTER_DESC1& desc) { return (desc.Flags & kSoftwareAdapterFlag) != 0; }

// Adapters are matched by LUID, because the high-performance enumeration does not use
// EnumAdapters1's indices.
bool SameLuid(const LUID& a, const LUID& b) { return a.LowPart == b.LowPart && a.HighPart == b.HighPart; }

// Enumerations end at DXGI_ERROR_NOT_FOUND; any other failure ends them too, so that an adapter
// that keeps failing cannot hold the session in an endless loop.

// The index of the adapter's output that shows `monitor` (the first, or the last when
// `lastWins`), or -1.
int32_t OutputShowing(IDXGIAdapter1* adapter, HMONITOR monitor, bool lastWins) {
  // With lastWins the scan covers every output and keeps the highest matching index. Without it,
  // the scan stops at the first match. Outputs whose description cannot be read are skipped.
  int32_t found = -1;
  ComPtr<IDXGIOutput> output;
  // &output releases the previous output before EnumOutputs fills it again, so each pass holds
  // only one reference.
  for (UINT j = 0; SUCCEEDED(adapter->EnumOutputs(j, &output)); ++j) {
    DXGI_OUTPUT_DESC desc{};
    if (!output || FAILED(output->GetDesc(&desc)) || desc.Monitor != monitor) continue;
    found = int32_t(j);
    if (!lastWins) break;
  }
  return found;
}

// Shifting by 20 divides by 1,048,576. Example: 8,589,934,592 bytes gives 8192 MB.
unsigned long long Megabytes(SIZE_T bytes) { return static_cast<unsigned long long>(bytes) >> 20; }

}  // namespace

bool GpuSelection::IsLowEndDevice(uint32_t deviceId) {
  // Only the low 16 bits of the id are compared against the table.
  return std::find(std::begin(kLowEndDeviceIds), std::end(kLowEndDeviceIds), uint16_t(deviceId & 0xFFFF)) !=
         std::end(kLowEndDeviceIds);
}

// The order matters. Choosing the output adapter needs the preferred index to decide on
// dual-device, the primary device needs that decision, and the capture device is made only in
// dual-device mode. A capture device failure is not fatal and falls back to one device.
int GpuSelection::Init(HWND targetWindow) {
  if (!CreateAdapterList(targetWindow)) return kSessionCodeGpu;
  ChoosePreferredGpu();
  if (!ChooseOutputAdapter() || !CreatePrimaryDevice()) return kSessionCodeGpu;
  if (dualDevice_) CreateCaptureDevice();
  return ReadTargetMonitor() ? 0 : kSessionCodeGpu;
}

void GpuSelection::Shutdown() {
  // Textures and capture objects are released first and the factory last, the reverse of creation.
  bridgeTexture_.Reset();
  stagingTexture_.Reset();
  captureContext_.Reset();
  captureDevice_.Reset();
  context_.Reset();
  device_.Reset();
  adapters_.clear();
  factory_.Reset();
}

bool GpuSelection::CreateAdapterList(HWND targetWindow) {
  const HRESULT hr = CreateDXGIFactory1(IID_PPV_ARGS(&factory_));
  if (FAILED(hr)) {
    LogError("CreateDXGIFactory1: 0x%08X", static_cast<unsigned>(hr));
    return false;
  }
  // MONITOR_DEFAULTTONEAREST yields a monitor even for a minimized or off-screen target.
  targetMonitor_ = MonitorFromWindow(targetWindow, MONITOR_DEFAULTTONEAREST);
  ComPtr<IDXGIAdapter1> adapter;
  for (UINT i = 0; SUCCEEDED(factory_->EnumAdapters1(i, &adapter)); ++i) {
    if (!adapter) continue;
    AdapterEntry entry;
    entry.adapter = adapter;
    entry.index = i;
    adapter->GetDesc1(&entry.desc);
    // Keeps this adapter's highest-numbered output that shows the target monitor.
    entry.targetOutput = OutputShowing(adapter.Get(), targetMonitor_, /*lastWins=*/true);
    LogInfo("Adapter %u: %ls (VRAM=%lluMB, Flags=0x%X)%s", i, entry.desc.Description,
            Megabytes(entry.desc.DedicatedVideoMemory), entry.desc.Flags,
            entry.targetOutput >= 0 ? " [has target output]" : "");
    adapters_.push_back(std::move(entry));
  }
  return true;
}

// IDXGIFactory6 supplies the high-performance choice. If that interface is missing, the call
// fails, the choice is a software adapter, or no listed adapter matches it, the non-software
// adapter with the most dedicated memory wins instead.
void GpuSelection::ChoosePreferredGpu() {
  preferredIndex_ = -1;
  ComPtr<IDXGIFactory6> factory6;
  if (SUCCEEDED(factory_.As(&factory6))) {
    ComPtr<IDXGIAdapter1> best;
    DXGI_ADAPTER_DESC1 desc{};
    if (SUCCEEDED(factory6->EnumAdapterByGpuPreference(0, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE, IID_PPV_ARGS(&best))) &&
        SUCCEEDED(best->GetDesc1(&desc)) && !IsSoftware(desc)) {
      for (const auto& entry : adapters_) {
        if (!SameLuid(entry.desc.AdapterLuid, desc.AdapterLuid)) continue;
        preferredIndex_ = int32_t(entry.index);
        LogInfo("Best discrete GPU via DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE: adapter %d (%ls)", preferredIndex_,
                desc.Description);
        break;
      }
    }
  }
  if (preferredIndex_ >= 0) return;

  SIZE_T bestMemory = 0;
  for (const auto& entry : adapters_) {
    // The test is strictly greater, so ties keep the earlier adapter. Adapters with zero dedicated
    // memory never win, which leaves -1. Example: 512 MB and 8192 MB adapters give the 8192 MB
    // one.
    if (IsSoftware(entry.desc) || entry.desc.DedicatedVideoMemory <= bestMemory) continue;
    bestMemory = entry.desc.DedicatedVideoMemory;
    preferredIndex_ = int32_t(entry.index);
  }
  if (preferredIndex_ >= 0) LogInfo("Best discrete GPU via max-VRAM fallback: adapter %d", preferredIndex_);
}

bool GpuSelection::ChooseOutputAdapter() {
  // The first adapter with any output on the target monitor drives it. Example: iGPU 0 drives the
  // monitor and dGPU 1 is preferred, so the session is dual-device, with capture on 0 and
  // generation on 1.
  auto owner = std::find_if(adapters_.begin(), adapters_.end(), [](auto& e) { return e.targetOutput >= 0; });
  if (owner == adapters_.end()) {
    LogError("Target monitor not found on any DXGI adapter!");
    return false;
  }
  outputIndex_ = int32_t(owner->index);
  captureOutput_ = owner->targetOutput;
  dualDevice_ = preferredIndex_ >= 0 && preferredIndex_ != outputIndex_;
  LogInfo("Output adapter: %u, Best discrete GPU: %d, Dual-device: %s", unsigned(outputIndex_), preferredIndex_,
          dualDevice_ ? "YES" : "NO");
  return true;
}

uint32_t GpuSelection::PrimaryAdapterIndex() const {
  // Generation runs on the preferred GPU in dual-device mode. Otherwise it runs on the output
  // adapter, including when no preferred GPU was found.
  return uint32_t(dualDevice_ ? preferredIndex_ : outputIndex_);
}

HRESULT GpuSelection::CreateDevice(IDXGIAdapter1* adapter, ComPtr<ID3D11Device>& device,
                                   ComPtr<ID3D11DeviceContext>& context) {
  // Only 11_1 and 11_0 are requested. featureLevel_ keeps the level of the device created last, so
  // a capture device overwrites the primary device's value. The driver type must be UNKNOWN when
  // an adapter is passed.
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
  return D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, levels, 2, D3D11_SDK_VERSION,
                           device.ReleaseAndGetAddressOf(), &featureLevel_, context.ReleaseAndGetAddressOf());
}

bool GpuSelection::CreatePrimaryDevice() {
  // adapters_ is indexed by the EnumAdapters1 index kept in each entry.
  const AdapterEntry& primary = adapters_[PrimaryAdapterIndex()];
  const HRESULT hr = CreateDevice(primary.adapter.Get(), device_, context_);
  if (FAILED(hr)) {
    LogError("D3D11CreateDevice (primary): 0x%08X", static_cast<unsigned>(hr));
    return false;
  }
  LogInfo("Primary GPU: %ls (FL=0x%X)", primary.desc.Description, static_cast<unsigned>(featureLevel_));
  ReportActiveGpu(primary.desc, featureLevel_);
  // The low-end check looks only at the generation GPU.
  lowEndGpu_ = IsLowEndDevice(primary.desc.DeviceId);
  if (lowEndGpu_) {
    LogInfo("Active GPU device id 0x%04X hits low-end list; adaptive multiplier ", primary.desc.DeviceId & 0xFFFF);
  }
  return true;
}

void GpuSelection::CreateCaptureDevice() {
  const AdapterEntry& output = adapters_[size_t(outputIndex_)];
  // On failure the session falls back to one device and Init carries on.
  const HRESULT hr = CreateDevice(output.adapter.Get(), captureDevice_, captureContext_);
  if (FAILED(hr)) {
    LogWarn("D3D11CreateDevice (capture/iGPU): 0x%08X, falling back to single device", static_cast<unsigned>(hr));
    dualDevice_ = false;
    return;
  }
  LogInfo("Capture GPU: %ls (FL=0x%X)", output.desc.Description, static_cast<unsigned>(featureLevel_));
  ReportCaptureGpu(output.desc);
}

bool GpuSelection::ReadTargetMonitor() {
  MONITORINFOEXA info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoA(targetMonitor_, &info)) {
    LogError("GetMonitorInfo failed: %d", static_cast<int>(GetLastError()));
    return false;
  }
  monitorRect_ = info.rcMonitor;
  // szDevice also holds 32 chars. The last byte is forced to 0 so the name is always terminated.
  std::memcpy(monitorDevice_, info.szDevice, sizeof monitorDevice_);
  monitorDevice_[sizeof monitorDevice_ - 1] = 0;
  monitorName_ = MonitorFriendlyName(monitorDevice_);
  LogInfo("Target monitor: %s [%s] %dx%d at (%d,%d)", monitorDevice_, monitorName_.empty() ? "?" : monitorName_.c_str(),
          int(monitorRect_.right - monitorRect_.left), int(monitorRect_.bottom - monitorRect_.top),
          int(monitorRect_.left), int(monitorRect_.top));

  DEVMODEA mode{};
  mode.dmSize = 156;  // the size of DEVMODEA's display part, as Windows expects it
  // 0 and 1 stand for "the hardware's default" (Wine reports 0): no rate to pace by, so 60 as
  // when the mode cannot be read.
  refreshHz_ = EnumDisplaySettingsA(monitorDevice_, ENUM_CURRENT_SETTINGS, &mode) && mode.dmDisplayFrequency > 1
                   ? mode.dmDisplayFrequency
                   : 60;
  // Example: a reported 144 gives 144; 0, 1 or an unreadable mode gives 60.
  LogInfo("Monitor refresh rate: %uHz", refreshHz_);
  return true;
}

// Skips the primary adapter, software adapters and adapters with no output on the target monitor.
// The first remaining adapter on which a device can be created becomes the capture adapter, using
// its first matching output. The counters only feed the final log line.
bool GpuSelection::FindCaptureAdapter() {
  const uint32_t primaryIndex = PrimaryAdapterIndex();
  int primary = 0, software = 0, noOutput = 0, tried = 0;
  for (const AdapterEntry& entry : adapters_) {
    if (entry.index == primaryIndex) {
      ++primary;
      continue;
    }
    if (IsSoftware(entry.desc)) {
      ++software;
      LogInfo("  Adapter %u: %ls \xE2\x80\x94 software, skip", entry.index, entry.desc.Description);
      continue;
    }
    const int32_t output = OutputShowing(entry.adapter.Get(), targetMonitor_, /*lastWins=*/false);
    if (output < 0) {
      ++noOutput;
      LogInfo("  Adapter %u: %ls \xE2\x80\x94 does not own target monitor, skip", entry.index, entry.desc.Description);
      continue;
    }
    ++tried;
    LogInfo("Trying capture on Adapter %u: %ls (output %d)", entry.index, entry.desc.Description, output);
    // Any earlier device is released before each attempt, so a failed attempt leaves no stale
    // capture device behind.
    captureContext_.Reset();
    captureDevice_.Reset();
    const HRESULT hr = CreateDevice(entry.adapter.Get(), captureDevice_, captureContext_);
    if (FAILED(hr)) {
      LogWarn("  Adapter %u D3D11CreateDevice failed: 0x%08X", entry.index, static_cast<unsigned>(hr));
      continue;
    }
    dualDevice_ = true;
    captureOutput_ = output;
    LogInfo("Capture GPU: %ls", entry.desc.Description);
    ReportCaptureGpu(entry.desc);
    return true;
  }
  LogWarn("DXGI DD fallback exhausted: %zu adapters total, tried=%d, skipped(primary=%d, software=%d, no-output=%d)",
          adapters_.size(), tried, primary, software, noOutput);
  return false;
}

// Zero sizes fall back to 1920x1080. HDR captures use 16-bit float RGBA, and all others use BGRA8.
// Example: 0x0 with hdr gives two 1920x1080 R16G16B16A16_FLOAT textures. A failure of either
// texture returns 15.
int GpuSelection::CreateStagingBridge(uint32_t width, uint32_t height, bool hdr) {
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = width ? width : 1920;
  desc.Height = height ? height : 1080;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = hdr ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_B8G8R8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_STAGING;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  HRESULT hr = captureDevice_->CreateTexture2D(&desc, nullptr, stagingTexture_.ReleaseAndGetAddressOf());
  if (FAILED(hr)) {
    LogError("CreateTexture2D staging (iGPU): 0x%08X", static_cast<unsigned>(hr));
    return kSessionCodeBridge;
  }
  // Only usage, bind and CPU flags change, so the generation-side texture keeps the staging
  // texture's size and format exactly.
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  desc.CPUAccessFlags = 0;
  hr = device_->CreateTexture2D(&desc, nullptr, bridgeTexture_.ReleaseAndGetAddressOf());
  if (FAILED(hr)) {
    LogError("CreateTexture2D target (dGPU): 0x%08X", static_cast<unsigned>(hr));
    return kSessionCodeBridge;
  }
  LogInfo("Cross-adapter CPU staging bridge created (%ux%u)", desc.Width, desc.Height);
  return 0;
}
