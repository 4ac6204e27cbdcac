// Choosing adapters and creating devices on simulated machines of the kinds users have.
#include "app/GpuSelection.h"

#include <gtest/gtest.h>

#include "tests/support/LogCapture.h"
#include "tests/support/TestWorld.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/SceneFile.h"
#include "winsim/sim/World.h"

using testing_support::LogCapture;
using testing_support::TestWorld;

namespace {

// The hwnd of the scene's "Emu" window, which lies inside monitor 0; target() hands it to Init as
// the window to locate.
constexpr uint64_t kTarget = 0x7000;

// A target window on monitor 0 (1920x1080 at 144 Hz) and the given GPUs.
winsim::Scene Machine(const std::string& gpus, const std::string& extra = "") {
  // The GPU array and any extra members are spliced in before the closing brace, so extra has to
  // begin with a comma. Monitor 0 is the 144 Hz display at the origin and holds the target window;
  // monitor 1 runs at 60 Hz to its right.
  return winsim::ParseScene(R"({
    "userName": "Tester",
    "monitors": [{"gdiName": "\\\\.\\DISPLAY1", "friendlyName": "Desk 27", "rect": [0, 0, 1920, 1080],
                  "refreshHz": 144},
                 {"gdiName": "\\\\.\\DISPLAY2", "rect": [1920, 0, 3840, 1080], "refreshHz": 60}],
    "windows": [{"hwnd": "0x7000", "title": "Emu", "rect": [100, 100, 900, 700]}],
    "gpus": )" + gpus + extra + "}",
                            "machine");
}

// A software adapter with no dedicated memory, spliced into GPU arrays. The capture search logs it
// as software and skips it.
const char* kSoftware = R"({"description": "Microsoft Basic Render Driver", "vendorId": "0x1414",
                            "deviceId": "0x8C", "dedicatedVideoMemory": 0, "flags": 2})";

// TearDown shuts down the fixture's gpus_. Tests that loop over cases make a GpuSelection per case
// and shut it down themselves before the next world.
class GpuSelectionTest : public ::testing::Test {
 protected:
  HWND target() const { return reinterpret_cast<HWND>(kTarget); }
  void TearDown() override { gpus_.Shutdown(); }
  GpuSelection gpus_;
};

// Adapter 1 owns both monitors and is preferred, so one device serves capture and generation.
// captureDevice stays null, and output 0 of adapter 1 is the target monitor.
TEST_F(GpuSelectionTest, OneGpuDrivingTheMonitorGivesOneDevice) {
  TestWorld world(Machine(std::string(R"([)") + kSoftware + R"(,
      {"description": "Desktop GPU", "deviceId": "0x2504", "dedicatedVideoMemory": 8589934592,
       "monitors": [0, 1], "preferredForPerformance": true}])"));
  LogCapture log;
  ASSERT_EQ(gpus_.Init(target()), 0);
  EXPECT_FALSE(gpus_.dualDevice());
  EXPECT_EQ(gpus_.preferredIndex(), 1);
  EXPECT_EQ(gpus_.outputIndex(), 1);
  EXPECT_EQ(gpus_.captureOutput(), 0);
  EXPECT_NE(gpus_.device(), nullptr);
  EXPECT_EQ(gpus_.captureDevice(), nullptr);
  EXPECT_EQ(gpus_.refreshHz(), 144u);
  EXPECT_EQ(gpus_.monitorName(), "Desk 27");
  EXPECT_TRUE(log.Has("[INFO]  Adapter 0: Microsoft Basic Render Driver (VRAM=0MB, Flags=0x2)"));
  EXPECT_TRUE(log.Has("[INFO]  Adapter 1: Desktop GPU (VRAM=8192MB, Flags=0x0) [has target output]"));
  EXPECT_TRUE(log.Has("[INFO]  Best discrete GPU via DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE: adapter 1 (Desktop GPU)"));
  EXPECT_TRUE(log.Has("[INFO]  Output adapter: 1, Best discrete GPU: 1, Dual-device: NO"));
  EXPECT_TRUE(log.Has("[INFO]  Primary GPU: Desktop GPU (FL=0xB100)"));
  EXPECT_TRUE(log.Has("[INFO]  Target monitor: \\\\.\\DISPLAY1 [Desk 27] 1920x1080 at (0,0)"));
  EXPECT_TRUE(log.Has("[INFO]  Monitor refresh rate: 144Hz"));
}

TEST_F(GpuSelectionTest, SoftwareAdapterIsNeverPreferred) {
  // The system's high-performance preference names the software adapter: ignored, and the
  // memory rule never picks an adapter without dedicated memory.
  TestWorld world(Machine(std::string(R"([)") + R"({"description": "Basic", "flags": 2, "dedicatedVideoMemory": 0,
      "preferredForPerformance": true, "monitors": [0]}])"));
  LogCapture log;
  ASSERT_EQ(gpus_.Init(target()), 0);
  // -1 means no discrete GPU was chosen; the output adapter 0 still gets the device.
  EXPECT_EQ(gpus_.preferredIndex(), -1);
  EXPECT_FALSE(gpus_.dualDevice());
  EXPECT_TRUE(log.Has("[INFO]  Output adapter: 0, Best discrete GPU: -1, Dual-device: NO"));
}

// The integrated GPU drives both monitors and the discrete one drives none. The primary device
// goes to the discrete GPU, and a second, distinct device on the integrated GPU does the capture.
TEST_F(GpuSelectionTest, LaptopWithDisplaylessDiscreteGpuRunsTwoDevices) {
  TestWorld world(Machine(R"([
      {"description": "Integrated GPU", "vendorId": "0x8086", "deviceId": "0x9A49", "dedicatedVideoMemory": 134217728,
       "monitors": [0, 1]},
      {"description": "Laptop dGPU", "deviceId": "0x2520", "dedicatedVideoMemory": 6442450944,
       "preferredForPerformance": true}])"));
  LogCapture log;
  ASSERT_EQ(gpus_.Init(target()), 0);
  EXPECT_TRUE(gpus_.dualDevice());
  EXPECT_EQ(gpus_.preferredIndex(), 1);
  EXPECT_EQ(gpus_.outputIndex(), 0);
  ASSERT_NE(gpus_.captureDevice(), nullptr);
  EXPECT_NE(gpus_.captureDevice(), gpus_.device());
  EXPECT_TRUE(log.Has("[INFO]  Output adapter: 0, Best discrete GPU: 1, Dual-device: YES"));
  EXPECT_TRUE(log.Has("[INFO]  Primary GPU: Laptop dGPU (FL=0xB100)"));
  EXPECT_TRUE(log.Has("[INFO]  Capture GPU: Integrated GPU (FL=0xB100)"));
  EXPECT_TRUE(log.Has("[INFO]  [GpuInfo] Capture GPU (local-only): Integrated GPU (VRAM=128MB)"));
}

// The adapter with the monitor lists IDXGIFactory6 as unsupported, so the largest dedicated memory
// decides. Of the two 4 GiB adapters the first, index 1, wins.
TEST_F(GpuSelectionTest, WithoutFactory6TheLargestDedicatedMemoryWins) {
  TestWorld world(Machine(R"([
      {"description": "Small", "dedicatedVideoMemory": 2147483648, "monitors": [0], "unsupported": ["IDXGIFactory6"]},
      {"description": "Big A", "dedicatedVideoMemory": 4294967296, "preferredForPerformance": true},
      {"description": "Big B", "dedicatedVideoMemory": 4294967296}])"));
  LogCapture log;
  ASSERT_EQ(gpus_.Init(target()), 0);
  EXPECT_EQ(gpus_.preferredIndex(), 1) << "the first of equals";
  EXPECT_TRUE(log.Has("[INFO]  Best discrete GPU via max-VRAM fallback: adapter 1"));
}

// The verdict follows the device id alone. 0x1F82 is low-end under two vendor ids, and vendor
// 0x10DE appears on both sides of the list.
TEST_F(GpuSelectionTest, LowEndListGoesByDeviceIdWhateverTheVendor) {
  struct Case {
    const char* vendor;
    const char* device;
    bool lowEnd;
  };
  const Case cases[] = {{"0x10DE", "0x1F82", true}, {"0x1002", "0x1F82", true}, {"0x1002", "0x743F", true},
                        {"0x10DE", "0x2504", false}, {"0x8086", "0x13C1", false}};
  for (const auto& c : cases) {
    TestWorld world(Machine(std::string(R"([{"monitors": [0], "vendorId": ")") + c.vendor +
                            R"(", "deviceId": ")" + c.device + R"("}])"));
    GpuSelection gpus;
    LogCapture log;
    ASSERT_EQ(gpus.Init(target()), 0);
    EXPECT_EQ(gpus.lowEndGpu(), c.lowEnd) << c.device;
    // c.device + 2 skips the "0x", so the expected line holds the bare hex digits.
    const std::string line = std::string("[INFO]  Active GPU device id 0x") + (c.device + 2) +
                             " hits low-end list; adaptive multiplier ";
    EXPECT_EQ(log.Has(line), c.lowEnd) << line;
    gpus.Shutdown();
  }
}

// Each set-up failure returns 11 and leaves its error as the last log line. The cases are: no
// factory, a GPU that shows only monitor 1 while the window is on monitor 0, no device, and
// GetMonitorInfoA failing.
TEST_F(GpuSelectionTest, EachFailureEndsWithSessionCode11) {
  struct Case {
    const char* gpus;
    winsim::SceneFault fault;
    const char* line;
  };
  const Case cases[] = {
      {R"([{"monitors": [0]}])", {"CreateDXGIFactory1", int32_t(0x80004005u)}, "[ERROR] CreateDXGIFactory1: 0x80004005"},
      {R"([{"monitors": [1]}])", {}, "[ERROR] Target monitor not found on any DXGI adapter!"},
      {R"([{"monitors": [0]}])", {"D3D11CreateDevice", int32_t(0x887A0004u)},
       "[ERROR] D3D11CreateDevice (primary): 0x887A0004"},
      {R"([{"monitors": [0]}])", {"GetMonitorInfoA", 0, 1461}, "[ERROR] GetMonitorInfo failed: 1461"},
  };
  for (const auto& c : cases) {
    winsim::Scene scene = Machine(c.gpus);
    // An empty call name marks the case that injects no fault.
    if (!c.fault.call.empty()) scene.faults.push_back(c.fault);
    TestWorld world(scene);
    GpuSelection gpus;
    LogCapture log;
    EXPECT_EQ(gpus.Init(target()), 11) << c.line;
    EXPECT_EQ(log.Messages().back(), c.line);
    gpus.Shutdown();
  }
}

// When the capture device cannot be created, Init still succeeds and drops to one device, logging
// the fallback as a warning.
TEST_F(GpuSelectionTest, FailedCaptureDeviceFallsBackToOneDevice) {
  winsim::Scene scene = Machine(R"([
      {"description": "iGPU", "dedicatedVideoMemory": 134217728, "monitors": [0]},
      {"description": "dGPU", "dedicatedVideoMemory": 6442450944, "preferredForPerformance": true}])");
  scene.faults.push_back({"D3D11CreateDevice", int32_t(0x887A0004u), 0, 1, 1});  // the second device
  TestWorld world(scene);
  LogCapture log;
  ASSERT_EQ(gpus_.Init(target()), 0);
  EXPECT_FALSE(gpus_.dualDevice());
  EXPECT_EQ(gpus_.captureDevice(), nullptr);
  EXPECT_TRUE(log.Has("[WARN]  D3D11CreateDevice (capture/iGPU): 0x887A0004, falling back to single device"));
}

// With EnumDisplaySettingsA failing, Init falls back to 60 Hz instead of the scene's 144.
TEST_F(GpuSelectionTest, RefreshRateIs60WhenTheModeCannotBeRead) {
  winsim::Scene scene = Machine(R"([{"monitors": [0]}])");
  scene.faults.push_back({"EnumDisplaySettingsA", 0, 0});
  TestWorld world(scene);
  LogCapture log;
  ASSERT_EQ(gpus_.Init(target()), 0);
  EXPECT_EQ(gpus_.refreshHz(), 60u);
  EXPECT_TRUE(log.Has("[INFO]  Monitor refresh rate: 60Hz"));
}

// Init finds Main on monitor 0 and runs single-device. FindCaptureAdapter then searches the other
// adapters and skips the software one. It also skips Side, which lacks the target monitor. It
// settles on Twin, where the target monitor is the second output, hence captureOutput 1.
TEST_F(GpuSelectionTest, CaptureAdapterSearchSkipsWithReasons) {
  TestWorld world(Machine(std::string(R"([{"description": "Main", "monitors": [0]},)") + kSoftware + R"(,
      {"description": "Side", "monitors": [1]},
      {"description": "Twin", "monitors": [1, 0]}])"));
  LogCapture log;
  ASSERT_EQ(gpus_.Init(target()), 0);
  ASSERT_FALSE(gpus_.dualDevice());
  ASSERT_TRUE(gpus_.FindCaptureAdapter());
  EXPECT_TRUE(gpus_.dualDevice());
  EXPECT_EQ(gpus_.captureOutput(), 1);
  EXPECT_NE(gpus_.captureDevice(), nullptr);
  EXPECT_TRUE(log.Has("[INFO]    Adapter 1: Microsoft Basic Render Driver \xE2\x80\x94 software, skip"));
  EXPECT_TRUE(log.Has("[INFO]    Adapter 2: Side \xE2\x80\x94 does not own target monitor, skip"));
  EXPECT_TRUE(log.Has("[INFO]  Trying capture on Adapter 3: Twin (output 1)"));
  EXPECT_TRUE(log.Has("[INFO]  Capture GPU: Twin"));
}

// Twin also owns the target monitor, but its device cannot be created. The search ends false with
// one adapter tried and the primary skipped.
TEST_F(GpuSelectionTest, CaptureAdapterSearchReportsExhaustion) {
  winsim::Scene scene = Machine(R"([{"description": "Main", "monitors": [0]}, {"description": "Twin", "monitors": [0]}])");
  scene.faults.push_back({"D3D11CreateDevice", int32_t(0x80004005u), 0, -1, 1});  // all but the first device
  TestWorld world(scene);
  LogCapture log;
  ASSERT_EQ(gpus_.Init(target()), 0);
  EXPECT_FALSE(gpus_.FindCaptureAdapter());
  EXPECT_FALSE(gpus_.dualDevice());
  EXPECT_TRUE(log.Has("[WARN]    Adapter 1 D3D11CreateDevice failed: 0x80004005"));
  EXPECT_TRUE(log.Has(
      "[WARN]  DXGI DD fallback exhausted: 2 adapters total, tried=1, skipped(primary=1, software=0, no-output=0)"));
}

// Either both textures of the cross-adapter bridge are made, or code 15 names the one that failed.
// Skip 0 fails the iGPU staging texture; skip 1 lets that one through and fails the dGPU target.
// Passing 0 x 0 gives a bridge logged at the monitor's 1920x1080.
TEST_F(GpuSelectionTest, StagingBridgeTexturesOrSessionCode15) {
  const char* laptop = R"([{"description": "iGPU", "dedicatedVideoMemory": 134217728, "monitors": [0]},
      {"description": "dGPU", "dedicatedVideoMemory": 6442450944, "preferredForPerformance": true}])";
  struct Case {
    int skip;  // CreateTexture2D calls that succeed first
    int code;
    const char* line;
  };
  const Case cases[] = {{-1, 0, "[INFO]  Cross-adapter CPU staging bridge created (1920x1080)"},
                        {0, 15, "[ERROR] CreateTexture2D staging (iGPU): 0x8007000E"},
                        {1, 15, "[ERROR] CreateTexture2D target (dGPU): 0x8007000E"}};
  for (const auto& c : cases) {
    winsim::Scene scene = Machine(laptop);
    if (c.skip >= 0) scene.faults.push_back({"ID3D11Device::CreateTexture2D", int32_t(0x8007000Eu), 0, 1, c.skip});
    TestWorld world(scene);
    GpuSelection gpus;
    LogCapture log;
    ASSERT_EQ(gpus.Init(target()), 0);
    EXPECT_EQ(gpus.CreateStagingBridge(0, 0, false), c.code) << c.line;
    EXPECT_EQ(log.Messages().back(), c.line);
    // A staging BGRA texture for the CPU copy, and a bridge texture bound only as a shader
    // resource.
    if (c.code == 0) {
      D3D11_TEXTURE2D_DESC desc{};
      gpus.stagingTexture()->GetDesc(&desc);
      EXPECT_EQ(desc.Usage, D3D11_USAGE_STAGING);
      EXPECT_EQ(desc.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
      gpus.bridgeTexture()->GetDesc(&desc);
      EXPECT_EQ(desc.BindFlags, UINT(D3D11_BIND_SHADER_RESOURCE));
    }
    gpus.Shutdown();
  }
}

// After Init and a bridge, COM objects are live, and Shutdown has to bring their count back to 0.
// The log capture ends in the inner scope before the counts are checked.
TEST_F(GpuSelectionTest, ShutdownReleasesEverything) {
  TestWorld world(Machine(R"([{"description": "iGPU", "dedicatedVideoMemory": 134217728, "monitors": [0]},
      {"description": "dGPU", "dedicatedVideoMemory": 6442450944, "preferredForPerformance": true}])"));
  {
    LogCapture log;
    ASSERT_EQ(gpus_.Init(target()), 0);
    ASSERT_EQ(gpus_.CreateStagingBridge(640, 360, true), 0);
  }
  EXPECT_GT(winsim::World::Get().live().Count(winsim::LiveKind::ComObject), 0);
  gpus_.Shutdown();
  EXPECT_EQ(winsim::World::Get().live().Count(winsim::LiveKind::ComObject), 0);
}

}  // namespace
