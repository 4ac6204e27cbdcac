// The GPU report: what the log and the crash reporter learn about the machine's GPUs.
#include "diag/GpuInfo.h"

#include <gtest/gtest.h>

#include "tests/support/LogCapture.h"
#include "tests/support/TestWorld.h"
#include "winsim/sim/SceneFile.h"

using testing_support::LogCapture;
using testing_support::TestWorld;

namespace {

// Builds an adapter description for DescribeAdapter without going through the simulated DXGI.
DXGI_ADAPTER_DESC1 Desc(const std::wstring& description, UINT vendor, UINT device, unsigned long long vram,
                        UINT flags = 0) {
  DXGI_ADAPTER_DESC1 d{};
  // Copies at most 127 characters; copy adds no terminator, so the zero-initialized last element
  // ends the string.
  description.copy(d.Description, 127);
  d.VendorId = vendor;
  d.DeviceId = device;
  d.DedicatedVideoMemory = SIZE_T(vram);
  d.Flags = flags;
  return d;
}

TEST(GpuInfoTest, StartupReportListsEveryAdapterAndTheOs) {
  // The third adapter's flags value 2 is DXGI_ADAPTER_FLAG_SOFTWARE, which shows as SOFTWARE in
  // the list.
  TestWorld world(winsim::ParseScene(R"({
    "os": {"major": 10, "minor": 0, "build": 22631},
    "gpus": [{"description": "dGPU", "vendorId": "0x10DE", "deviceId": "0x2504", "dedicatedVideoMemory": 8589934592},
             {"description": "iGPU", "vendorId": "0x8086", "deviceId": "0x9A49", "dedicatedVideoMemory": 134217728,
              "monitors": [0]},
             {"description": "Microsoft Basic Render Driver", "vendorId": "0x1414", "deviceId": "0x8C",
              "dedicatedVideoMemory": 0, "flags": 2}]})",
                                     "three"));
  LogCapture log;
  ReportStartupGpuInfo();
  // VRAM is printed in MB: 8589934592 / 2^20 = 8192 and 134217728 / 2^20 = 128. Device 0x8C is
  // padded to 008C, and the local lines are logged but not uploaded.
  const std::vector<std::string> expected = {
      "[INFO]  [GpuInfo][local] os_version=10.0.22631",
      "[INFO]  [GpuInfo][local] gpu_count=3",
      "[INFO]  [GpuInfo][local] gpu_list=dGPU [NVIDIA] (10DE:2504, VRAM=8192MB) | iGPU [Intel] (8086:9A49, "
      "VRAM=128MB) | Microsoft Basic Render Driver [Microsoft] (1414:008C, VRAM=0MB, SOFTWARE)",
      "[INFO]  [GpuInfo] Enumerated 3 adapters (local-only, not uploaded)",
  };
  EXPECT_EQ(log.Messages(), expected);
}

TEST(GpuInfoTest, StartupReportWithoutFactoryWarnsAndStops) {
  winsim::Scene scene = testing_support::BasicScene();
  // The second field is what the call returns, here E_FAIL; only the final warning line is
  // checked.
  scene.faults.push_back({"CreateDXGIFactory1", int32_t(0x80004005u)});
  TestWorld world(scene);
  LogCapture log;
  ReportStartupGpuInfo();
  EXPECT_EQ(log.Messages().back(), "[WARN]  [GpuInfo] CreateDXGIFactory1 failed: 0x80004005");
}

TEST(GpuInfoTest, ActiveGpuIsUploadedWithItsDriverVersion) {
  // The driver version is split into four 16-bit parts: 0x001F, 0x000F, 0x000D and 0x1234 print as
  // 31.15.13.4660.
  TestWorld world(winsim::ParseScene(R"({"gpus": [{"description": "dGPU", "deviceId": "0x2504",
      "dedicatedVideoMemory": 8589934592, "monitors": [0], "driverVersion": "0x001F000F000D1234"}]})",
                                     "one"));
  // The description comes from the simulated DXGI, so the driver version in the scene is reachable
  // from it.
  Microsoft::WRL::ComPtr<IDXGIFactory1> factory;
  ASSERT_EQ(CreateDXGIFactory1(IID_PPV_ARGS(&factory)), S_OK);
  Microsoft::WRL::ComPtr<IDXGIAdapter1> adapter;
  ASSERT_EQ(factory->EnumAdapters1(0, &adapter), S_OK);
  DXGI_ADAPTER_DESC1 desc{};
  adapter->GetDesc1(&desc);
  LogCapture log;
  ReportActiveGpu(desc, D3D_FEATURE_LEVEL_11_1);
  const std::vector<std::string> expected = {
      "[INFO]  [GpuInfo][upload] active_gpu=dGPU [NVIDIA] (10DE:2504, VRAM=8192MB)",
      "[INFO]  [GpuInfo][local] active_gpu_vram_mb=8192",
      "[INFO]  [GpuInfo][local] d3d_feature_level=11_1",
      "[INFO]  [GpuInfo][upload] gpu_driver=31.15.13.4660",
      "[INFO]  [GpuInfo] FG GPU uploaded: dGPU (FL=11_1, VRAM=8192MB)",
  };
  EXPECT_EQ(log.Messages(), expected);
}

// 150 characters become 97 plus "..." for 100 bytes, while exactly 100 are kept whole; an empty
// key logs nothing.
TEST(GpuInfoTest, LongValuesAreCutTo97BytesAndAnEllipsis) {
  TestWorld world(testing_support::BasicScene());
  LogCapture log;
  UploadKeyValue("k", std::string(150, 'x'));
  UploadKeyValue("exact", std::string(100, 'y'));
  UploadKeyValue("", "ignored");
  const std::vector<std::string> expected = {
      "[INFO]  [GpuInfo][upload] k=" + std::string(97, 'x') + "...",
      "[INFO]  [GpuInfo][upload] exact=" + std::string(100, 'y'),
  };
  EXPECT_EQ(log.Messages(), expected);
}

TEST(GpuInfoTest, DescriptionNamesVendorAndSoftware) {
  struct Case {
    DXGI_ADAPTER_DESC1 desc;
    const char* text;
  };
  // 16 << 30 bytes is 16384 MB and 512 << 20 is 512 MB; 0x1002 and 0x1022 both map to AMD.
  const Case cases[] = {
      {Desc(L"Radeon", 0x1002, 0x73BF, 16ull << 30), "Radeon [AMD] (1002:73BF, VRAM=16384MB)"},
      {Desc(L"Ryzen iGPU", 0x1022, 0x1638, 512ull << 20), "Ryzen iGPU [AMD] (1022:1638, VRAM=512MB)"},
      {Desc(L"SVGA", 0x15AD, 0x0405, 0), "SVGA [VMware] (15AD:0405, VRAM=0MB)"},
      {Desc(L"", 0x1AE0, 0xC0DE, 0), " [Google] (1AE0:C0DE, VRAM=0MB)"},
      {Desc(L"Savage", 0x5333, 0x8A22, 0), "Savage [S3] (5333:8A22, VRAM=0MB)"},
      {Desc(L"Mystery", 0x1234, 0x0001, 0), "Mystery [Unknown] (1234:0001, VRAM=0MB)"},
      {Desc(L"WARP", 0x1414, 0x008C, 0, 2), "WARP [Microsoft] (1414:008C, VRAM=0MB, SOFTWARE)"},
  };
  for (const auto& c : cases) EXPECT_EQ(DescribeAdapter(c.desc), c.text);
}

TEST(GpuInfoTest, FeatureLevelNames) {
  // 0xB200 lies between 11_1 and 12_0 but is no named level, so it maps to "unknown".
  const std::pair<unsigned, const char*> cases[] = {
      {0x9100, "9_1"},  {0x9200, "9_2"},  {0x9300, "9_3"},  {0xA000, "10_0"}, {0xA100, "10_1"}, {0xB000, "11_0"},
      {0xB100, "11_1"}, {0xC000, "12_0"}, {0xC100, "12_1"}, {0xC200, "12_2"}, {0xB200, "unknown"}};
  for (const auto& [level, name] : cases) {
    EXPECT_STREQ(FeatureLevelName(static_cast<D3D_FEATURE_LEVEL>(level)), name) << level;
  }
}

}  // namespace
