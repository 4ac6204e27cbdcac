/*
 * Collects OS and adapter facts for the log and for crash reports. LogLocal only writes to the
 * log. UploadKeyValue sends a length-capped value to the process crash reporter and logs what it
 * sent. ReportStartupGpuInfo lists every adapter once. ReportActiveGpu uploads the generation
 * adapter's description and driver version, while ReportCaptureGpu only logs the capture adapter.
 * The driver version is found by enumerating adapters again and matching vendor, device and LUID.
 */
#include "diag/GpuInfo.h"

#include <cstdio>
#include <cwchar>

#include "app/Logger.h"
#include "app/WideText.h"
#include "diag/CrashReporter.h"

namespace {

constexpr UINT kSoftwareAdapterFlag = 2;  // DXGI_ADAPTER_FLAG_SOFTWARE
constexpr size_t kMaxUploadBytes = 100;

void LogLocal(const char* key, const std::string& value) { LogInfo("[GpuInfo][local] %s=%s", key, value.c_str()); }

unsigned long long VramMb(const DXGI_ADAPTER_DESC1& desc) {
  // Shifting by 20 divides by 1,048,576 and truncates, so 8,589,934,592 bytes give 8192, and less
  // than 1 MiB gives 0.
  return static_cast<unsigned long long>(desc.DedicatedVideoMemory) >> 20;
}

using RtlGetVersionFn = NTSTATUS(WINAPI*)(PRTL_OSVERSIONINFOW);

// The user-mode driver version of the adapter that matches `desc`, as "a.b.c.d".
bool DriverVersion(const DXGI_ADAPTER_DESC1& desc, std::string* version) {
  Microsoft::WRL::ComPtr<IDXGIFactory1> factory;
  if (FAILED(CreateDXGIFactory1(IID_PPV_ARGS(&factory)))) return false;
  Microsoft::WRL::ComPtr<IDXGIAdapter1> adapter;
  // EnumAdapters1 fails past the last adapter, which ends the loop.
  for (UINT i = 0; SUCCEEDED(factory->EnumAdapters1(i, &adapter)); ++i) {
    DXGI_ADAPTER_DESC1 d{};
    if (!adapter || FAILED(adapter->GetDesc1(&d))) continue;
    // The LUID tells apart two adapters that share the same vendor and device ids.
    if (d.VendorId != desc.VendorId || d.DeviceId != desc.DeviceId || d.AdapterLuid.LowPart != desc.AdapterLuid.LowPart ||
        d.AdapterLuid.HighPart != desc.AdapterLuid.HighPart) {
      continue;
    }
    LARGE_INTEGER umd{};
    // Asking about IDXGIDevice returns the user-mode driver version in umd. If the matched adapter
    // cannot answer, the search ends with false.
    if (FAILED(adapter->CheckInterfaceSupport(__uuidof(IDXGIDevice), &umd))) return false;
    const auto v = static_cast<unsigned long long>(umd.QuadPart);
    char text[64];
    // The four 16-bit fields print from high to low, so 0x001F000F00100A6B gives "31.15.16.2667".
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(v >> 48) & 0xFFFF, unsigned(v >> 32) & 0xFFFF,
                  unsigned(v >> 16) & 0xFFFF, unsigned(v) & 0xFFFF);
    *version = text;
    return true;
  }
  return false;
}

}  // namespace

const char* VendorName(UINT vendorId) {
  switch (vendorId) {
    case 0x10DE: return "NVIDIA";
    case 0x1002:
    case 0x1022: return "AMD";
    case 0x8086: return "Intel";
    case 0x1414: return "Microsoft";
    case 0x15AD: return "VMware";
    case 0x1AE0: return "Google";
    case 0x5333: return "S3";
    default: return "Unknown";
  }
}

const char* FeatureLevelName(D3D_FEATURE_LEVEL level) {
  // Any value not listed gives "unknown".
  switch (static_cast<unsigned>(level)) {
    case 0x9100: return "9_1";
    case 0x9200: return "9_2";
    case 0x9300: return "9_3";
    case 0xA000: return "10_0";
    case 0xA100: return "10_1";
    case 0xB000: return "11_0";
    case 0xB100: return "11_1";
    case 0xC000: return "12_0";
    case 0xC100: return "12_1";
    case 0xC200: return "12_2";
    default: return "unknown";
  }
}

std::string DescribeAdapter(const DXGI_ADAPTER_DESC1& desc) {
  char text[320];
  // The description is a fixed array, terminated unless all 128 characters are used.
  const std::string description = WideToUtf8(std::wstring_view(desc.Description, wcsnlen(desc.Description, 128)));
  // For example, "GPU X" with ids 8086:3E92 and 1 GiB of dedicated memory gives "GPU X [Intel]
  // (8086:3E92, VRAM=1024MB)".
  std::snprintf(text, sizeof text, "%s [%s] (%04X:%04X, VRAM=%lluMB%s)", description.c_str(),
                VendorName(desc.VendorId), desc.VendorId, desc.DeviceId, VramMb(desc),
                (desc.Flags & kSoftwareAdapterFlag) ? ", SOFTWARE" : "");
  return text;
}

void UploadKeyValue(const std::string& key, const std::string& value) {
  // An empty key reaches neither the reporter nor the log.
  if (key.empty()) return;
  // A 150-byte value is cut to its first 97 bytes plus "...", so exactly 100 bytes are sent.
  const std::string sent = value.size() > kMaxUploadBytes ? value.substr(0, kMaxUploadBytes - 3) + "..." : value;
  // The pair is handed over even when crash reporting never started; the reporter then drops it,
  // but it is still logged.
  SetCrashKeyValue(key, sent);
  LogInfo("[GpuInfo][upload] %s=%s", key.c_str(), sent.c_str());
}

bool ReadOsVersion(RTL_OSVERSIONINFOW* os) {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto rtlGetVersion =
      ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
            : nullptr;
  *os = RTL_OSVERSIONINFOW{};
  // *os is zeroed and sized before any call, so a missing function leaves zeros and returns false.
  os->dwOSVersionInfoSize = sizeof *os;
  // An NTSTATUS of zero means success.
  return rtlGetVersion && rtlGetVersion(os) == 0;
}

void ReportStartupGpuInfo() {
  RTL_OSVERSIONINFOW os{};
  if (ReadOsVersion(&os)) {
    char text[64];
    std::snprintf(text, sizeof text, "%lu.%lu.%lu", static_cast<unsigned long>(os.dwMajorVersion),
                  static_cast<unsigned long>(os.dwMinorVersion), static_cast<unsigned long>(os.dwBuildNumber));
    // Includes the build number, so the line reads, for example, "10.0.22631".
    LogLocal("os_version", text);
  }

  Microsoft::WRL::ComPtr<IDXGIFactory1> factory;
  const HRESULT hr = CreateDXGIFactory1(IID_PPV_ARGS(&factory));
  if (FAILED(hr)) {
    LogWarn("[GpuInfo] CreateDXGIFactory1 failed: 0x%08X", static_cast<unsigned>(hr));
    return;
  }
  std::string list;
  unsigned count = 0;
  Microsoft::WRL::ComPtr<IDXGIAdapter1> adapter;
  for (UINT i = 0; SUCCEEDED(factory->EnumAdapters1(i, &adapter)); ++i) {
    DXGI_ADAPTER_DESC1 desc{};
    // Adapters that cannot describe themselves are skipped and not counted.
    if (!adapter || FAILED(adapter->GetDesc1(&desc))) continue;
    // " | " goes only between entries, never before the first.
    list += (count ? " | " : "") + DescribeAdapter(desc);
    ++count;
  }
  LogLocal("gpu_count", std::to_string(count));
  LogLocal("gpu_list", count ? list : "none");
  LogInfo("[GpuInfo] Enumerated %u adapters (local-only, not uploaded)", count);
}

void ReportActiveGpu(const DXGI_ADAPTER_DESC1& desc, D3D_FEATURE_LEVEL featureLevel) {
  // Only the description and the driver version are uploaded; VRAM and feature level stay in the
  // log.
  UploadKeyValue("active_gpu", DescribeAdapter(desc));
  LogLocal("active_gpu_vram_mb", std::to_string(VramMb(desc)));
  LogLocal("d3d_feature_level", FeatureLevelName(featureLevel));
  std::string driver;
  // Without a driver version, the "gpu_driver" key is not sent at all.
  if (DriverVersion(desc, &driver)) UploadKeyValue("gpu_driver", driver);
  LogInfo("[GpuInfo] FG GPU uploaded: %ls (FL=%s, VRAM=%lluMB)", desc.Description, FeatureLevelName(featureLevel),
          VramMb(desc));
}

void ReportCaptureGpu(const DXGI_ADAPTER_DESC1& desc) {
  // Nothing here is uploaded, so crash reports name only the generation adapter.
  LogLocal("capture_gpu", DescribeAdapter(desc));
  LogLocal("capture_gpu_vram_mb", std::to_string(VramMb(desc)));
  LogInfo("[GpuInfo] Capture GPU (local-only): %ls (VRAM=%lluMB)", desc.Description, VramMb(desc));
}
