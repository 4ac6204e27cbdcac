// WGCCapture over the simulated desktop: which window is captured and which client area each
// frame is cropped to, the monitor capture that stands in when the window is refused, set-up
// failures, draining the frame pool, resizes, and errors raised while polling, in virtual time.
#include "platform/winrt_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "app/AppGlobals.h"
#include "capture/WGCCapture.h"
#include "tests/capture/CaptureFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestWorld.h"
#include "tests/winsim/gpu/GpuFixture.h"
#include "winsim/sim/Clock.h"
#include "winsim/sim/Compositor.h"
#include "winsim/sim/Desktop.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/SceneFile.h"
#include "winsim/sim/World.h"

namespace {

using capture_test::Has;
using capture_test::Starting;
using testing_support::LogCapture;

// Pixel value expected in the output columns that lie off the monitor during the monitor fallback.
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
// Result the simulated CreateForMonitor returns in the case where both items fail to be created.
constexpr HRESULT kInvalidArg = HRESULT(0x80070057u);

// Turns a scene's numeric window handle into the HWND that the capture API and SetWindowPos take.
HWND Hwnd(uint64_t value) { return reinterpret_cast<HWND>(uintptr_t(value)); }

// An emulator (pid 7) on a 320 x 200 monitor: its frame 0x100 (visible frame 200 x 160 at 20,10,
// client area below a 20-pixel title) holds the render view 0x101, whose client area is 152 x 112
// at 44,44. Both animate at 30 fps. `childRect` moves the render view (client = whole rect).
winsim::Scene EmulatorScene(const char* childRect = nullptr) {
  // A caller-supplied rect gives the render view no separate client entry, so its client area is
  // the whole rect.
  const std::string child = childRect ? std::string(R"("rect": )") + childRect
                                      : std::string(R"("rect": [40, 40, 200, 160], "client": [44, 44, 196, 156])");
  return winsim::ParseScene(R"({
      "monitors": [{"rect": [0, 0, 320, 200], "colorSpace": 12}],
      "gpus": [{"monitors": [0]}],
      "processes": [{"pid": 7, "imagePath": "C:\\Emu\\emu.exe"}],
      "windows": [{"hwnd": "0x100", "pid": 7, "className": "EmuFrame", "rect": [20, 10, 220, 170],
                   "client": [20, 30, 220, 170], "content": {"kind": "procedural", "fps": 30},
                   "children": [{"hwnd": "0x101", "pid": 7, "className": "RenderView", )" +
                                child + R"(, "content": {"kind": "procedural", "fps": 30, "seed": 5}}]}],
      "pointer": {"visible": false}})",
                            "emulator");
}

// The same emulator window, 160 x 120 at `left`,20, refused by capture (excluded from it), over
// an animated backdrop that fills the monitor.
winsim::Scene RefusedWindowScene(int left) {
  // The window's left edge is a parameter, so it can start partly off the monitor's left side. The
  // full-monitor backdrop "0x300" gives the monitor capture something animated to show there.
  return winsim::ParseScene(R"({
      "monitors": [{"rect": [0, 0, 320, 200]}],
      "gpus": [{"monitors": [0]}],
      "processes": [{"pid": 7, "imagePath": "C:\\Emu\\emu.exe"}],
      "windows": [{"hwnd": "0x100", "pid": 7, "rect": [)" +
                                std::to_string(left) + ", 20, " + std::to_string(left + 160) +
                                R"(, 140], "displayAffinity": 17,
                   "content": {"kind": "procedural", "fps": 30}},
                  {"hwnd": "0x300", "rect": [0, 0, 320, 200], "content": {"kind": "procedural", "fps": 30, "seed": 9}}],
      "pointer": {"visible": false}})",
                            "refused window");
}

// The picture of a window alone, or of a monitor, as it is now; and a part of it.
winsim::Image WindowNow(uint64_t hwnd) {
  winsim::World& world = winsim::World::Get();
  // The desktop state is taken at the simulated clock's current time, so the picture matches a
  // frame polled just before.
  const winsim::DesktopState state = world.compositor().State(world.desktop(), world.clock().NowNs());
  winsim::Image image;
  world.compositor().ComposeWindow(state, hwnd, image);
  return image;
}

winsim::Image MonitorNow(const winsim::SceneRect& monitor) {
  winsim::World& world = winsim::World::Get();
  const winsim::DesktopState state = world.compositor().State(world.desktop(), world.clock().NowNs());
  winsim::Image image;
  world.compositor().Compose(state, monitor, image);
  return image;
}

// Copies a width x height block starting at (x, y), row by row and left to right, in the order a
// polled frame's pixels are compared.
std::vector<uint32_t> Part(const winsim::Image& image, int x, int y, int width, int height) {
  std::vector<uint32_t> out;
  for (int row = y; row < y + height; ++row) {
    for (int col = x; col < x + width; ++col) out.push_back(image.At(col, row));
  }
  return out;
}

class WGCCaptureTest : public capture_test::CaptureFixture<WGCCapture> {
 protected:
  // Frames carry no timestamp of their own and are always 8-bit, at the size the capture reports.
  void CheckFrame(int64_t timestamp, const D3D11_TEXTURE2D_DESC& desc) override {
    EXPECT_EQ(0, timestamp);
    EXPECT_EQ(DXGI_FORMAT_B8G8R8A8_UNORM, desc.Format);
    EXPECT_EQ(desc.Width, capture_.GetWidth());
    EXPECT_EQ(desc.Height, capture_.GetHeight());
  }
  // Number of COM objects the simulation still counts as alive, used to check that set-up and
  // shutdown release all they create.
  int64_t LiveComObjects() { return winsim::World::Get().live().Count(winsim::LiveKind::ComObject); }

  // Polls right after the target's next present, so that the picture now is the frame's.
  Poll PollNextFrame() {
    // At most 200 polls with 2 ms sleeps between them. If no frame arrives, an empty Poll is
    // returned, so the test's ASSERT on frame reports the failure.
    for (int i = 0; i < 200; ++i) {
      Poll poll = PollOnce();
      if (poll.frame) return poll;
      Sleep(2);
    }
    return Poll{};
  }
};

// ---- Which window, which client area ----

struct TargetCase {
  const char* name;
  uint64_t target;
  std::vector<std::string> lines;
};
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class WGCCaptureTargetTest : public WGCCaptureTest, public ::testing::WithParamInterface<TargetCase> {};

// Whether the host names the render view or its frame, the frame is captured and each frame cut
// to the render view's client area: 152 x 112 at 24,34 in the 200 x 160 frame.
TEST_P(WGCCaptureTargetTest, CapturesTheTopLevelFrameCroppedToTheRenderViewsClientArea) {
  const TargetCase& c = GetParam();
  Start(EmulatorScene());
  LogCapture log;
  const bool started = capture_.Init(device_.Get(), Hwnd(c.target));
  const auto& messages = log.Messages();
  ASSERT_TRUE(started) << testing::PrintToString(messages);
  // Only the WGC info lines are compared, and in order; the lines for each target are listed with
  // the instantiation.
  EXPECT_EQ(c.lines, Starting(messages, "[INFO]  WGC"));
  EXPECT_EQ(std::vector<std::string>{}, Starting(messages, "[WARN]"));
  EXPECT_FALSE(capture_.NeedsMonitorClip());
  // The desktop is HDR; the capture still delivers 8-bit frames.
  EXPECT_EQ(ColorMode::Sdr, capture_.GetColorMode());

  const Poll poll = PollNextFrame();
  ASSERT_TRUE(poll.frame);
  EXPECT_TRUE(poll.isNew);
  EXPECT_EQ(152u, poll.width);
  EXPECT_EQ(112u, poll.height);
  EXPECT_EQ(UINT(D3D11_BIND_SHADER_RESOURCE), poll.bindFlags);
  EXPECT_EQ(Part(WindowNow(0x100), 24, 34, 152, 112), poll.pixels);
  const CaptureRegion* region = capture_.GetRegion();
  // The region is the delivered frame itself, starting at 0,0, not the crop's place in the window.
  EXPECT_EQ(0, region->x);
  EXPECT_EQ(0, region->y);
  EXPECT_EQ(152u, region->width);
  EXPECT_EQ(112u, region->height);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, WGCCaptureTargetTest,
    ::testing::Values(
        TargetCase{"ChildWindow",
                   0x101,
                   {"[INFO]  WGC: targetHwnd 0x101 is not top-level (top-level ancestor=0x100); will CreateForWindow on "
                    "the ancestor and crop to the original target",
                    "[INFO]  WGC: Capture initialized 152x112 (source=window)"}},
        // 152 x 112 of a 200 x 140 client area.
        TargetCase{"FrameWithRenderChild",
                   0x100,
                   {"[INFO]  WGC: render-child picked 0x101 (class=RenderView) under frame 0x100 (class=EmuFrame); "
                    "child area=17024, frame-client area=28000 (61%)",
                    "[INFO]  WGC: capture frame=0x100, crop to render-child=0x101",
                    "[INFO]  WGC: Capture initialized 152x112 (source=window, frame=200x160, crop offset 24,34)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// `childRect` moves the render view, and the rest gives the expected frame size, the crop origin
// within the frame picture, and whether the out-of-frame warning appears.
struct ClipCase {
  const char* name;
  const char* childRect;
  uint32_t width, height;
  int cropX, cropY;
  bool warning;
};
void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }

class WGCCaptureClipTest : public WGCCaptureTest, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(WGCCaptureClipTest, CropStaysInsideTheCapturedFrame) {
  const ClipCase& c = GetParam();
  Start(EmulatorScene(c.childRect));
  LogCapture log;
  ASSERT_TRUE(capture_.Init(device_.Get(), Hwnd(0x100)));
  const auto& messages = log.Messages();
  // Has must report the warning exactly when the case expects it, so it may neither be missing nor
  // appear spuriously.
  EXPECT_EQ(c.warning, Has(messages, "[WARN]  WGC: render-child not inside frame window rect, using frame area"));
  const Poll poll = PollNextFrame();
  ASSERT_TRUE(poll.frame);
  EXPECT_EQ(c.width, poll.width);
  EXPECT_EQ(c.height, poll.height);
  EXPECT_EQ(Part(WindowNow(0x100), c.cropX, c.cropY, int(c.width), int(c.height)), poll.pixels);
}

INSTANTIATE_TEST_SUITE_P(
    RenderViews, WGCCaptureClipTest,
    ::testing::Values(
        // The frame is 200 x 160 at 20,10.
        ClipCase{"LargerThanTheFrame", "[40, 40, 300, 250]", 180, 130, 20, 30, false},
        ClipCase{"OverTheFramesTopLeftCorner", "[0, 0, 100, 100]", 80, 90, 0, 0, false},
        // Set-up and every frame then show the whole frame.
        ClipCase{"OutsideTheFrame", "[240, 20, 320, 120]", 200, 160, 0, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// PickRenderChild only asks the window manager; each case is its own desktop.
TEST(WGCCapturePickRenderChildTest, LargestVisibleSameProcessDescendantOfAtLeast64By64) {
  // `children` is JSON spliced into the frame window's children array, and `expected` is the
  // handle PickRenderChild should return, 0 for none.
  struct Case {
    const char* name;
    const char* children;
    uint64_t expected;
  };
  const Case cases[] = {
      {"Largest",
       R"({"hwnd": "0x201", "pid": 7, "rect": [30, 30, 130, 110]},
          {"hwnd": "0x202", "pid": 7, "rect": [30, 30, 150, 120]},
          {"hwnd": "0x203", "pid": 7, "rect": [30, 30, 93, 1030]},
          {"hwnd": "0x204", "pid": 7, "visible": false, "rect": [30, 30, 210, 160]},
          {"hwnd": "0x205", "pid": 8, "rect": [30, 30, 210, 160]})",
       0x202},
      // The client area counts, not the window; descendants of children too.
      {"GrandchildByClientArea",
       R"({"hwnd": "0x201", "pid": 7, "rect": [30, 30, 200, 160], "client": [30, 30, 90, 160],
           "children": [{"hwnd": "0x206", "pid": 7, "rect": [30, 30, 160, 130]}]},
          {"hwnd": "0x202", "pid": 7, "rect": [30, 30, 150, 120]})",
       0x206},
      {"FirstOfEqualAreas",
       R"({"hwnd": "0x201", "pid": 7, "rect": [30, 30, 130, 110]},
          {"hwnd": "0x202", "pid": 7, "rect": [100, 60, 200, 140]})",
       0x201},
      {"NarrowOnly", R"({"hwnd": "0x203", "pid": 7, "rect": [30, 30, 93, 1030]})", 0},
      {"None", "", 0},
  };
  for (const Case& c : cases) {
    // A fresh TestWorld for each case, with pid 8 present, so the other-process child is a real
    // window of another process.
    testing_support::TestWorld world(winsim::ParseScene(std::string(R"({
        "monitors": [{"rect": [0, 0, 320, 200]}],
        "processes": [{"pid": 7, "imagePath": "C:\\Emu\\emu.exe"}, {"pid": 8, "imagePath": "C:\\Tool\\tool.exe"}],
        "windows": [{"hwnd": "0x100", "pid": 7, "rect": [20, 10, 220, 170], "children": [)") +
                                                            c.children + "]}]}",
                                                        c.name));
    EXPECT_EQ(Hwnd(c.expected), WGCCapture::PickRenderChild(Hwnd(0x100))) << c.name;
  }
}

// ---- Monitor capture when the window is refused ----

TEST_F(WGCCaptureTest, RefusedWindowFallsBackToItsMonitorWithBlackOffTheMonitor) {
  Start(RefusedWindowScene(-40));
  LogCapture log;
  const bool started = capture_.Init(device_.Get(), Hwnd(0x100));
  const auto& messages = log.Messages();
  ASSERT_TRUE(started) << testing::PrintToString(messages);
  // Expected lines in order, with other diagnostics allowed between them. At left -40 the first 40
  // columns are off the monitor, so 120 of the 160 columns are copied, from monitor x 0 to output
  // x 40.
  const std::vector<std::string> expected = {
      "[WARN]  WGC: CreateForWindow failed: 0x80070057 (E_INVALIDARG (cross-IL/session target | child HWND | system "
      "class | cloaked | WDA_EXCLUDEFROMCAPTURE | hook))",
      "[INFO]  [CapDiag] === WGC CreateForWindow failure diagnostics ===",
      "[INFO]  [CapDiag]   DisplayAffinity=0x00000011 (WDA_EXCLUDEFROMCAPTURE)  <<-- target itself blocks capture!",
      "[INFO]  [CapDiag] === end ===",
      "[WARN]  WGC: CreateForWindow failed, attempting CreateForMonitor fallback...",
      "[INFO]  WGC(monitor): monitor=320x200, output=160x120, valid copy=120x120 at src(0,20)->dst(40,0)",
      "[INFO]  WGC: Capture initialized 160x120 (source=monitor, cropped)"};
  auto at = messages.begin();
  for (const std::string& line : expected) {
    // Each search starts where the previous line was found, which enforces the order.
    at = std::find(at, messages.end(), line);
    ASSERT_NE(messages.end(), at) << line << "\n" << testing::PrintToString(messages);
  }
  EXPECT_TRUE(capture_.NeedsMonitorClip());

  const winsim::SceneRect monitor{0, 0, 320, 200};
  // The copy moves with the window: wholly on the monitor, then further off its left edge, where
  // the earlier picture must not stay behind.
  struct Step {
    int left;
    int black;  // columns off the monitor
  };
  for (const Step step : {Step{-40, 40}, Step{10, 0}, Step{-60, 60}}) {
    SetWindowPos(Hwnd(0x100), nullptr, step.left, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    const Poll poll = PollNextFrame();
    ASSERT_TRUE(poll.frame) << step.left;
    EXPECT_EQ(160u, poll.width);
    EXPECT_EQ(120u, poll.height);
    // The monitor path's output carries the render-target bind flag as well, unlike the window
    // path's shader-resource-only frames.
    EXPECT_EQ(UINT(D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET), poll.bindFlags);
    const winsim::Image now = MonitorNow(monitor);
    std::vector<uint32_t> expected;
    for (int y = 20; y < 140; ++y) {
      // Columns left of monitor x 0 must be opaque black; the rest come from the monitor's picture
      // on rows 20 to 139.
      for (int x = step.left; x < step.left + 160; ++x) expected.push_back(x < 0 ? kOpaqueBlack : now.At(x, y));
    }
    EXPECT_EQ(expected, poll.pixels) << "window at " << step.left;
  }
}

// ---- Set-up failures ----

struct SetUpFailureCase {
  // `osBuild` is the simulated system build, `faults` the calls made to fail before set-up (times
  // -1 means every call), `started` the expected result of Init.
  const char* name;
  uint32_t osBuild;
  struct Fault {
    const char* call;
    HRESULT hr;
    int times = -1;
  };
  std::vector<Fault> faults;
  bool started;
  std::vector<std::string> lines;  // in this order, with others between them
};
void PrintTo(const SetUpFailureCase& c, std::ostream* os) { *os << c.name; }

class WGCCaptureSetUpTest : public WGCCaptureTest, public ::testing::WithParamInterface<SetUpFailureCase> {};

// Whatever the outcome, Shutdown must bring the live COM object count back to its value before
// Init. A started capture must also deliver a frame.
TEST_P(WGCCaptureSetUpTest, FailuresFallBackOrEndSetUpAndLeaveNothingBehind) {
  const SetUpFailureCase& c = GetParam();
  winsim::Scene scene = EmulatorScene();
  scene.os.build = c.osBuild;
  Start(scene);
  // Faults are armed after Start and before Init, so only the capture's own set-up calls hit them.
  for (const auto& fault : c.faults) Fail(fault.call, fault.hr, fault.times);
  const int64_t liveBefore = LiveComObjects();
  LogCapture log;
  const bool started = capture_.Init(device_.Get(), Hwnd(0x100));
  const auto& messages = log.Messages();
  EXPECT_EQ(c.started, started);
  auto at = messages.begin();
  for (const std::string& line : c.lines) {
    at = std::find(at, messages.end(), line);
    ASSERT_NE(messages.end(), at) << line << "\n" << testing::PrintToString(messages);
  }
  if (c.started) {
    EXPECT_TRUE(PollNextFrame().frame);
  }
  capture_.Shutdown();
  EXPECT_EQ(liveBefore, LiveComObjects());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, WGCCaptureSetUpTest,
    ::testing::Values(
        SetUpFailureCase{
            "OldWindows", 17763, {}, false, {"[ERROR] WGC: Not supported on this Windows version (need 1903+)"}},
        SetUpFailureCase{"TypeAbsent",
                         19045,
                         {{"ApiInformation::IsTypePresent", E_FAIL}},
                         false,
                         {"[ERROR] WGC: Not supported on this Windows version (need 1903+)"}},
        SetUpFailureCase{"NoWinRtDevice",
                         19045,
                         {{"CreateDirect3D11DeviceFromDXGIDevice", E_FAIL}},
                         false,
                         {"[ERROR] WGC: Failed to create WinRT Direct3D device"}},
        SetUpFailureCase{"NoItemForWindowOrMonitor",
                         19045,
                         {{"IGraphicsCaptureItemInterop::CreateForWindow", E_ACCESSDENIED},
                          {"IGraphicsCaptureItemInterop::CreateForMonitor", kInvalidArg}},
                         false,
                         {"[WARN]  WGC: CreateForWindow failed: 0x80070005 (E_ACCESSDENIED)",
                          "[INFO]  [CapDiag] === WGC CreateForWindow failure diagnostics ===",
                          "[INFO]  [CapDiag] === end ===",
                          "[WARN]  WGC: CreateForWindow failed, attempting CreateForMonitor fallback...",
                          "[ERROR] WGC(monitor): CreateForMonitor failed: 0x80070057 (E_INVALIDARG (cross-IL/session "
                          "target | child HWND | system class | cloaked | WDA_EXCLUDEFROMCAPTURE | hook))",
                          "[ERROR] WGC: Both CreateForWindow and CreateForMonitor failed"}},
        SetUpFailureCase{"NoFramePool",
                         19045,
                         {{"Direct3D11CaptureFramePool::CreateFreeThreaded", E_FAIL}},
                         false,
                         {"[WARN]  WGC: frame pool / StartCapture exception: 0x80004005 (E_FAIL), will try monitor "
                          "fallback",
                          "[ERROR] WGC(monitor): frame pool / StartCapture exception: 0x80004005 (E_FAIL)",
                          "[ERROR] WGC: Both CreateForWindow and CreateForMonitor failed"}},
        SetUpFailureCase{"WindowSessionDoesNotStart",
                         19045,
                         {{"GraphicsCaptureSession::StartCapture", E_UNEXPECTED, 1}},
                         true,
                         {"[WARN]  WGC: frame pool / StartCapture exception: 0x8000FFFF (E_UNEXPECTED), will try "
                          "monitor fallback",
                          "[WARN]  WGC: CreateForWindow failed, attempting CreateForMonitor fallback...",
                          "[INFO]  WGC: Capture initialized 152x112 (source=monitor, cropped)"}},
        // Older systems lack both settings; the capture runs without them.
        SetUpFailureCase{"NoCursorOrBorderSettings",
                         19045,
                         {{"GraphicsCaptureSession::IsCursorCaptureEnabled", E_NOTIMPL},
                          {"GraphicsCaptureSession::IsBorderRequired", E_NOTIMPL}},
                         true,
                         {"[INFO]  WGC: Capture initialized 152x112 (source=window, frame=200x160, crop offset 24,34)"}},
        SetUpFailureCase{"NoOutputTexture",
                         19045,
                         {{"ID3D11Device::CreateTexture2D", E_OUTOFMEMORY}},
                         false,
                         {"[WARN]  WGC: CreateTexture2D output failed: 0x8007000E, will try monitor fallback",
                          "[ERROR] WGC(monitor): CreateTexture2D output failed: 0x8007000E",
                          "[ERROR] WGC: Both CreateForWindow and CreateForMonitor failed"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Polling ----

TEST_F(WGCCaptureTest, DeliversTheNewestWaitingFrameAndCountsTheOthers) {
  Start(EmulatorScene());
  ASSERT_TRUE(capture_.Init(device_.Get(), Hwnd(0x100)));
  struct Case {
    // 35 ms leaves room for one frame, 70 ms for two. 300 ms would bring about nine, but only
    // three can wait.
    DWORD waitMs;  // frames arrive every 1/30 s; the pool has three buffers
    uint32_t accumulated;
  };
  for (const Case c : {Case{35, 1}, Case{70, 2}, Case{300, 3}}) {
    // The previous poll drained the pool, so the poll right after it finds nothing and counts
    // nothing.
    const Poll empty = PollOnce();
    EXPECT_FALSE(empty.frame);
    EXPECT_FALSE(empty.isNew);
    EXPECT_EQ(0u, empty.accumulated);
    Sleep(c.waitMs);
    const Poll poll = PollOnce();
    ASSERT_TRUE(poll.frame) << c.waitMs;
    EXPECT_TRUE(poll.isNew);
    // `accumulated` counts every frame that was waiting, the delivered one included.
    EXPECT_EQ(c.accumulated, poll.accumulated) << c.waitMs;
    // Until the pool fills up the newest frame is the picture now.
    if (c.accumulated < 3) {
      EXPECT_EQ(Part(WindowNow(0x100), 24, 34, 152, 112), poll.pixels) << c.waitMs;
    }
  }
}

TEST_F(WGCCaptureTest, UnchangedPictureIsADuplicate) {
  winsim::Scene scene = EmulatorScene();
  // Both windows get default content, so every present shows the same picture.
  scene.windows[0].children[0].content = winsim::SceneContent{};  // one colour, presented at 60 fps
  scene.windows[0].content = winsim::SceneContent{};
  Start(scene);
  ASSERT_TRUE(capture_.Init(device_.Get(), Hwnd(0x100)));
  const Poll first = PollNextFrame();
  const Poll second = PollNextFrame();
  ASSERT_TRUE(first.frame && second.frame);
  EXPECT_FALSE(first.duplicate);
  // The first frame has no earlier hash to match; the second repeats it.
  EXPECT_TRUE(second.duplicate);
}

TEST_F(WGCCaptureTest, ResizedWindowRecreatesThePoolThenTheOutput) {
  winsim::Scene scene = EmulatorScene();
  // Without children or a separate client area the whole 200x160 window is captured, so the sizes
  // follow the window directly.
  scene.windows[0].children.clear();
  scene.windows[0].client = {};
  Start(scene);
  LogCapture log;
  const bool started = capture_.Init(device_.Get(), Hwnd(0x100));
  std::vector<std::pair<uint32_t, uint32_t>> sizes;  // of each frame; 0 x 0 when none came
  for (int i = 0; i < 4; ++i) {
    // The resize happens before the second poll. That frame was already in a buffer of the old
    // size, so new sizes show up from the third poll on.
    if (i == 1) SetWindowPos(Hwnd(0x100), nullptr, 20, 10, 240, 180, SWP_NOZORDER | SWP_NOACTIVATE);
    const Poll poll = PollNextFrame();
    sizes.emplace_back(poll.width, poll.height);
  }
  const auto& messages = log.Messages();
  ASSERT_TRUE(started);
  // The first frame after the resize still comes in a buffer of the old size.
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {{200, 160}, {200, 160}, {240, 180}, {240, 180}};
  EXPECT_EQ(expected, sizes);
  const std::vector<std::string> lines = {"[INFO]  WGC: Capture initialized 200x160 (source=window)",
                                          "[INFO]  WGC: frame window resized to 240x180",
                                          "[INFO]  WGC: render-child resized to 240x180 (offset 0,0 in frame 240x180)"};
  EXPECT_EQ(lines, Starting(messages, "[INFO]  WGC"));
}

TEST_F(WGCCaptureTest, ErrorsWhilePollingSkipFramesAndEndTheSessionWhenTheyPersist) {
  Start(EmulatorScene());
  ASSERT_TRUE(capture_.Init(device_.Get(), Hwnd(0x100)));
  std::vector<bool> frames;  // whether each poll below gave a frame
  LogCapture log;
  // Single errors: the poll gives no frame and the capture goes on.
  Sleep(40);
  Fail("Direct3D11CaptureFramePool::TryGetNextFrame", E_FAIL, 1);
  frames.push_back(PollOnce().frame);
  Fail("Direct3D11CaptureFrame::Close", E_FAIL, 1);
  // A failing Close still leaves the poll with the frame it fetched.
  frames.push_back(PollOnce().frame);  // the frame that waited; giving it back fails
  for (int i = 0; i < 4; ++i) frames.push_back(PollNextFrame().frame);
  // A resize whose pool cannot follow is tried again with the next frame.
  Fail("Direct3D11CaptureFramePool::Recreate", E_FAIL, 1);
  SetWindowPos(Hwnd(0x100), nullptr, 20, 10, 240, 180, SWP_NOZORDER | SWP_NOACTIVATE);
  Sleep(40);
  // This poll hits the failed Recreate and gives no frame; the next poll retries the resize and
  // delivers.
  frames.push_back(PollOnce().frame);
  frames.push_back(PollNextFrame().frame);
  const bool runningAfterSingleErrors = gApp.running;

  // This failure has no count, so every poll from here on fails until the capture gives up.
  Fail("Direct3D11CaptureFramePool::TryGetNextFrame", HRESULT(0x80000013u));
  const uint64_t start = GetTickCount64();
  int framesWhileFailing = 0;
  // The 5000-poll cap ends the loop even if gApp.running were never cleared.
  for (int polls = 0; gApp.running && polls < 5000; ++polls) framesWhileFailing += PollOnce().frame ? 1 : 0;
  const uint64_t elapsed = GetTickCount64() - start;
  const auto& messages = log.Messages();

  // Only the TryGetNextFrame and Recreate failures lose a frame; the Close failure does not.
  EXPECT_EQ((std::vector<bool>{false, true, true, true, true, true, false, true}), frames);
  EXPECT_TRUE(runningAfterSingleErrors);
  EXPECT_EQ(0, framesWhileFailing);
  EXPECT_FALSE(gApp.running);
  // The session ends only after errors have persisted for between 1000 and 1100 ms, measured from
  // the first failing poll.
  EXPECT_GE(elapsed, 1000u);
  EXPECT_LE(elapsed, 1100u);
  for (const char* call : {"TryGetNextFrame", "Close", "Recreate"}) {
    EXPECT_TRUE(Has(messages, std::string("[WARN]  WGC: ") + call +
                                  " raised 0x80004005 (E_FAIL) while polling, frame skipped"))
        << call;
  }
  const auto errors = Starting(messages, "[ERROR]");
  ASSERT_EQ(1u, errors.size()) << testing::PrintToString(messages);
  // Exactly one error line is logged, and it starts with the persistence message.
  EXPECT_EQ(0u, errors[0].find("[ERROR] WGC: capture errors persisted for 1")) << errors[0];
}

TEST_F(WGCCaptureTest, ShutdownLeavesNoLiveObject) {
  Start(EmulatorScene());
  const int64_t liveBefore = LiveComObjects();
  // Capturing through the child handle also creates the crop set-up, which Shutdown must release
  // as well.
  ASSERT_TRUE(capture_.Init(device_.Get(), Hwnd(0x101)));
  ASSERT_TRUE(PollNextFrame().frame);
  Sleep(100);  // frames waiting in the pool
  int64_t timestamp = 0;
  // The frame is acquired and never released, so Shutdown must also drop frames still held by the
  // caller.
  ASSERT_NE(nullptr, capture_.AcquireFrame(&timestamp));  // and one held, never released
  EXPECT_GT(LiveComObjects(), liveBefore);
  capture_.Shutdown();
  EXPECT_EQ(liveBefore, LiveComObjects());
  // After Shutdown there is no session left, so acquiring returns null rather than a stale frame.
  EXPECT_EQ(nullptr, capture_.AcquireFrame(&timestamp));
}

}  // namespace
