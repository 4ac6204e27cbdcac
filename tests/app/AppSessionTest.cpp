// The session's release: whichever step of set-up fails, and after a normal end, everything the
// session created is gone again, as winsim counts COM objects, handles, windows and GDI objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tests/app/SessionWorld.h"
#include "tests/support/LogCapture.h"

using session_test::EmulatorScene;
using session_test::RunSession;
using testing_support::TestWorld;

namespace {

constexpr int32_t kEFail = int32_t(0x80004005u);

std::array<int64_t, size_t(winsim::LiveKind::Count)> LiveCounts() {
  std::array<int64_t, size_t(winsim::LiveKind::Count)> counts{};
  for (size_t kind = 0; kind < counts.size(); ++kind) {
    counts[kind] = winsim::World::Get().live().Count(winsim::LiveKind(kind));
  }
  return counts;
}

// A laptop: the integrated GPU drives the monitor, the discrete one is preferred for performance,
// so capture runs on one device and generation on the other, joined by the staging bridge.
void MakeLaptop(winsim::Scene& scene) {
  winsim::SceneGpu integrated;
  integrated.description = "iGPU";
  integrated.dedicatedVideoMemory = 128ull << 20;
  integrated.monitors = {0};
  winsim::SceneGpu discrete;
  discrete.description = "dGPU";
  discrete.preferredForPerformance = true;
  scene.gpus = {integrated, discrete};
}

TEST(AppSessionTest, EveryEndOfASessionReleasesWhatItCreated) {
  struct Case {
    const char* path;
    std::vector<winsim::SceneFault> faults;
    bool laptop;
    int code;
    const char* line;  // the session's last line of its own
  };
  const Case cases[] = {
      {"normal end", {}, false, 0, "[INFO]  Shutting down..."},
      {"normal end with two devices", {}, true, 0, "[INFO]  Shutting down..."},
      {"no DXGI factory", {{"CreateDXGIFactory1", kEFail}}, false, 11, "[ERROR] CreateDXGIFactory1: 0x80004005"},
      {"no device", {{"D3D11CreateDevice", int32_t(0x887A0004u)}}, false, 11,
       "[ERROR] D3D11CreateDevice (primary): 0x887A0004"},
      {"no overlay window", {{"CreateWindowExA", 0, 8}}, false, 12, "[ERROR] CreateOverlayWindow failed"},
      {"no capture method",
       {{"IDXGIOutput5::DuplicateOutput1", kEFail}, {"IDXGIOutput1::DuplicateOutput", kEFail}},
       false, 10, "[ERROR] All capture methods failed (DXGI single-device, WGC, DXGI dual-device all exhausted)"},
      {"no swap chain", {{"IDXGIFactory2::CreateSwapChainForHwnd", kEFail}}, false, 13, "[ERROR] Presenter init failed"},
      {"no bridge", {{"ID3D11Device::CreateTexture2D", int32_t(0x8007000Eu), 0, 1}}, true, 15,
       "[ERROR] CreateTexture2D staging (iGPU): 0x8007000E"},
  };
  for (const auto& c : cases) {
    winsim::Scene scene = EmulatorScene(0.3);
    // Windows 10 1809 has no Windows.Graphics.Capture: Desktop Duplication is the only method.
    scene.os.build = 17763;
    if (c.laptop) MakeLaptop(scene);
    scene.faults = c.faults;
    TestWorld world(scene);
    const auto before = LiveCounts();
    std::vector<std::string> log;
    int code = -1;
    {
      testing_support::LogCapture capture;
      code = RunSession();
      log = capture.Messages();
    }
    EXPECT_EQ(code, c.code) << c.path << testing::PrintToString(log);
    EXPECT_NE(std::find(log.begin(), log.end(), c.line), log.end()) << c.path << testing::PrintToString(log);
    const auto after = LiveCounts();
    for (size_t kind = 0; kind < after.size(); ++kind) {
      EXPECT_EQ(after[kind], before[kind]) << c.path << ": live objects of kind " << kind;
    }
  }
}

}  // namespace
