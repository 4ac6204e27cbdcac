// DXGICapture over the simulated desktop: set-up and colour mode, the region on the target's frame,
// which frames count as new, the crop with black where the region leaves the output, rotated
// displays, error logging and the rebuild of a lost duplication, all in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/AppGlobals.h"
#include "capture/DXGICapture.h"
#include "tests/capture/CaptureFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/winsim/gpu/GpuFixture.h"
#include "winsim/sim/Clock.h"
#include "winsim/sim/Compositor.h"
#include "winsim/sim/Desktop.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/SceneFile.h"
#include "winsim/sim/World.h"

namespace {

namespace fs = std::filesystem;
using Microsoft::WRL::ComPtr;
using capture_test::Has;
using capture_test::Starting;
using testing_support::LogCapture;

// Handle of the target window in every scene here ("hwnd": "0x100"). Target() turns it into an
// HWND, and WindowNow matches it against each window's handle.
constexpr uint64_t kTarget = 0x100;
// An opaque black pixel read as 0xAARRGGBB: alpha 0xFF and zero colour. It is expected wherever
// the region lies outside the captured output.
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
// Nanoseconds per millisecond, because the world's clock counts nanoseconds; for example, 2500 *
// kMs is 2.5 s of virtual time.
constexpr int64_t kMs = 1'000'000;
// Result given to set-up calls that a test makes fail, such as either DuplicateOutput variant.
constexpr HRESULT kUnsupported = DXGI_ERROR_UNSUPPORTED;

// Not a real window handle, only the scene's number. The capture resolves it through the simulated
// desktop.
HWND Target() { return reinterpret_cast<HWND>(kTarget); }
// Current time on the simulated world's clock, in nanoseconds. The tests measure waits against it,
// such as the reinit backoff.
int64_t NowNs() { return winsim::World::Get().clock().NowNs(); }

// One 160 x 96 monitor; the target (0x100) animates at 30 fps; the pointer is hidden.
winsim::Scene CaptureScene() {
  // Rects are [left, top, right, bottom], so the target covers 96 x 64 at (16, 8). The Inside
  // region case expects exactly that. With the pointer hidden, only the target's presents change
  // the desktop.
  return winsim::ParseScene(R"({
      "monitors": [{"rect": [0, 0, 160, 96]}],
      "gpus": [{"monitors": [0]}],
      "windows": [{"hwnd": "0x100", "rect": [16, 8, 112, 72], "content": {"kind": "procedural", "fps": 30}}],
      "pointer": {"visible": false}})",
                            "capture");
}

// The window's own picture now, as BGRA pixels (0xAARRGGBB).
winsim::Image WindowNow(uint64_t hwnd) {
  // The compositor is asked for the desktop at the current virtual time, so the image matches what
  // a capture taken now should show.
  winsim::World& world = winsim::World::Get();
  const winsim::DesktopState state = world.compositor().State(world.desktop(), NowNs());
  // Stays empty if no window in the state has the handle.
  winsim::Image image;
  for (const winsim::WindowState& window : state.windows) {
    if (window.handle == hwnd) world.compositor().WindowImage(window, image);
  }
  return image;
}

// Each test calls Start with its own scene before Init. The base fixture does nothing in SetUp and
// shuts the capture down in TearDown.
class DXGICaptureTest : public capture_test::CaptureFixture<DXGICapture> {
 protected:
  // Set-up as the session does it: the output, then the target window.
  bool Init(HWND target = Target(), uint32_t output = 0) {
    // The output comes first; the target window is set only once the output is known. Region tests
    // show the region is given relative to that output.
    if (!capture_.Init(device_.Get(), output)) return false;
    capture_.SetTargetWindow(target);
    return true;
  }
  // How many times the simulated system has seen the named call. One test uses it to prove that a
  // poll without a duplication calls nothing.
  uint64_t Calls(const char* call) { return winsim::World::Get().faults().Calls(call); }
};

// ---- Set-up: which duplication, which colour mode ----

struct SetUpCase {
  const char* name;
  // The monitor's colour space as the scene stores it. In these cases 0 and 1 lead to Sdr, and 12
  // leads to HdrScRgb unless something hides the HDR path.
  uint32_t colorSpace;
  // Listed in the GPU's unsupported set, so querying for it fails.
  const char* unsupported;  // an interface the GPU lacks, or null
  // Made to fail at every call, added after Start and before Init.
  const char* failingCall;  // a set-up call that fails with DXGI_ERROR_UNSUPPORTED, or null
  ColorMode mode;
  // The expected INFO line, written without the "[INFO]  " prefix that the test adds.
  const char* duplicationLine;
  // Compared as an exact list: no other warning may appear, and with null none may appear at all.
  const char* warning;  // the only warning, or null
};
// Lets gtest print a failing case by its name.
void PrintTo(const SetUpCase& c, std::ostream* os) { *os << c.name; }


class DXGICaptureSetUpTest : public DXGICaptureTest, public ::testing::WithParamInterface<SetUpCase> {};

TEST_P(DXGICaptureSetUpTest, ChoosesTheDuplicationAndAColorModeItsFramesHave) {
  const SetUpCase& c = GetParam();
  winsim::Scene scene = CaptureScene();
  // Set before Start, because the scene is read when the world starts.
  scene.monitors[0].colorSpace = c.colorSpace;
  if (c.unsupported) scene.gpus[0].unsupported = {c.unsupported};
  Start(scene);
  // Faults are added to the running world, so this has to come after Start.
  if (c.failingCall) Fail(c.failingCall, kUnsupported);
  // Created before Init so that set-up log lines are recorded.
  LogCapture log;
  ASSERT_TRUE(Init());
  const Poll poll = PollOnce();
  const auto& messages = log.Messages();

  EXPECT_TRUE(Has(messages, std::string("[INFO]  ") + c.duplicationLine));
  EXPECT_EQ(c.mode, capture_.GetColorMode());
  ASSERT_TRUE(poll.frame);
  // The pixel format follows the colour mode: half floats for HdrScRgb, BGRA otherwise. PollOnce
  // reads pixels only in the BGRA case.
  EXPECT_EQ(c.mode == ColorMode::HdrScRgb ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_B8G8R8A8_UNORM, poll.format);
  std::vector<std::string> warnings;
  if (c.warning) warnings.push_back(std::string("[WARN]  ") + c.warning);
  // Checks the whole warning list, so a stray warning in any case fails the test.
  EXPECT_EQ(warnings, Starting(messages, "[WARN]"));
}

// The fmt number in each line is the DXGI_FORMAT value of the duplicated frames: 87 in the SDR
// cases and 10 in the HDR case, matching the format check in the test.
INSTANTIATE_TEST_SUITE_P(
    Outputs, DXGICaptureSetUpTest,
    ::testing::Values(
        SetUpCase{"Srgb", 0, nullptr, nullptr, ColorMode::Sdr,
                  "Desktop Duplication via IDXGIOutput5::DuplicateOutput1 (fmt=87)", nullptr},
        SetUpCase{"Hdr10", 12, nullptr, nullptr, ColorMode::HdrScRgb,
                  "Desktop Duplication via IDXGIOutput5::DuplicateOutput1 (fmt=10)", nullptr},
        SetUpCase{"ScRgbIsSdr", 1, nullptr, nullptr, ColorMode::Sdr,
                  "Desktop Duplication via IDXGIOutput5::DuplicateOutput1 (fmt=87)", nullptr},
        // The legacy duplication delivers 8-bit frames, so an HDR desktop is captured as SDR.
        SetUpCase{"Hdr10WithoutOutput5", 12, "IDXGIOutput5", nullptr, ColorMode::Sdr,
                  "Desktop Duplication via IDXGIOutput1::DuplicateOutput", nullptr},
        SetUpCase{"Hdr10AfterDuplicateOutput1Failed", 12, nullptr, "IDXGIOutput5::DuplicateOutput1", ColorMode::Sdr,
                  "Desktop Duplication via IDXGIOutput1::DuplicateOutput",
                  "DuplicateOutput1 failed: 0x887A0004 (DXGI_ERROR_UNSUPPORTED (output not duplicatable / occupied / "
                  "protected)), falling back to DuplicateOutput"},
        // Whatever hides the output's HDR description means SDR.
        SetUpCase{"Hdr10WithoutOutput6", 12, "IDXGIOutput6", nullptr, ColorMode::Sdr,
                  "[HDR] IDXGIOutput6 unavailable (0x80004002), treat as SDR", nullptr},
        SetUpCase{"Hdr10WhenGetDesc1Fails", 12, nullptr, "IDXGIOutput6::GetDesc1", ColorMode::Sdr,
                  "Desktop Duplication via IDXGIOutput5::DuplicateOutput1 (fmt=87)",
                  "[HDR] GetDesc1 failed (0x887A0004), assume SDR"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DXGICaptureTest, FailedSetUpNamesTheCallAndExplainsTheDuplicationFailure) {
  Start(CaptureScene());
  {
    LogCapture log;
    // The scene has one monitor, so output 3 cannot be enumerated and Init fails before any
    // duplication.
    EXPECT_FALSE(capture_.Init(device_.Get(), 3));
    EXPECT_TRUE(log.Has("[ERROR] EnumOutputs(3) failed: 0x887A0002"));
  }
  // DuplicateOutput1 fails first and set-up falls back to DuplicateOutput. That call then fails
  // with a different error, and that error is the one logged.
  Fail("IDXGIOutput5::DuplicateOutput1", kUnsupported);
  Fail("IDXGIOutput1::DuplicateOutput", DXGI_ERROR_NOT_CURRENTLY_AVAILABLE);
  LogCapture log;
  EXPECT_FALSE(capture_.Init(device_.Get(), 0));
  const auto& messages = log.Messages();
  EXPECT_TRUE(Has(messages,
                  "[ERROR] DuplicateOutput failed: 0x887A0022 (DXGI_ERROR_NOT_CURRENTLY_AVAILABLE (DD already in use "
                  "by another process))"));
  // The diagnostics block must open with this header and close after it: the end marker is
  // searched for only from the header onward.
  const auto header = std::find(messages.begin(), messages.end(),
                                "[INFO]  [CapDiag] === DXGI DD failure diagnostics for output 0 ===");
  ASSERT_NE(messages.end(), header);
  EXPECT_NE(messages.end(), std::find(header, messages.end(), "[INFO]  [CapDiag] === end ==="));
}

// ---- The region ----

struct RegionCase {
  const char* name;
  // Desktop coordinates as [left, top, right, bottom]; they become the target's rect.
  winsim::SceneRect window;
  // Index passed to Init; 1 is the second monitor that the test adds.
  uint32_t output;
  // When false, Init sets a null target.
  bool targetSet;
  // Region as x, y, width and height, relative to the chosen output.
  CaptureRegion expected;
};
void PrintTo(const RegionCase& c, std::ostream* os) { *os << c.name; }


class DXGICaptureRegionTest : public DXGICaptureTest, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(DXGICaptureRegionTest, IsTheTargetFrameRelativeToTheOutput) {
  const RegionCase& c = GetParam();
  winsim::Scene scene = CaptureScene();
  // A copy of the first monitor placed to its right (160..320) on the same GPU, so output 1
  // exists.
  scene.monitors.push_back(scene.monitors[0]);
  scene.monitors[1].rect = {160, 0, 320, 96};
  scene.gpus[0].monitors = {0, 1};
  scene.windows[0].rect = c.window;
  Start(scene);
  ASSERT_TRUE(Init(c.targetSet ? Target() : nullptr, c.output));
  const CaptureRegion* region = capture_.GetRegion();
  EXPECT_EQ(c.expected.x, region->x);
  EXPECT_EQ(c.expected.y, region->y);
  EXPECT_EQ(c.expected.width, region->width);
  EXPECT_EQ(c.expected.height, region->height);
  // The capture's reported size is the region's size, not the output's size.
  EXPECT_EQ(c.expected.width, capture_.GetWidth());
  EXPECT_EQ(c.expected.height, capture_.GetHeight());
}

// Worked case OnTheSecondOutput: the window's left edge 150 minus output 1's left edge 160 gives x
// = -10, and 200 - 150 gives width 50. Regions that cross the output edge keep negative offsets
// rather than being clipped. ZeroWidth has left = right = 40, so the region set before the target
// (the whole output) stays.
INSTANTIATE_TEST_SUITE_P(
    Windows, DXGICaptureRegionTest,
    ::testing::Values(RegionCase{"Inside", {16, 8, 112, 72}, 0, true, {16, 8, 96, 64}},
                      RegionCase{"AboveAndLeftOfTheOutput", {-20, -10, 60, 40}, 0, true, {-20, -10, 80, 50}},
                      RegionCase{"OnTheSecondOutput", {150, 20, 200, 60}, 1, true, {-10, 20, 50, 40}},
                      RegionCase{"NoTargetIsTheWholeOutput", {16, 8, 112, 72}, 1, false, {0, 0, 160, 96}},
                      // A zero-sized frame keeps the region it had (here: the whole output).
                      RegionCase{"ZeroWidthKeepsTheRegion", {40, 8, 40, 72}, 0, true, {0, 0, 160, 96}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DXGICaptureTest, WindowShrinkingToNothingKeepsTheLastRegionAndItsFrames) {
  Start(CaptureScene());
  ASSERT_TRUE(Init());
  ASSERT_TRUE(PollOnce().frame);
  // Moves the target to (30, 20) and gives it zero size after one frame has already fixed the
  // region at (16, 8, 96, 64).
  SetWindowPos(Target(), nullptr, 30, 20, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
  // Advances virtual time so the desktop has changed before the next poll.
  Sleep(40);
  const Poll poll = PollOnce();
  EXPECT_TRUE(poll.frame);
  EXPECT_EQ(96u, poll.width);
  EXPECT_EQ(64u, poll.height);
  // Proves the region did not follow the move either: x is still the old 16.
  EXPECT_EQ(16, capture_.GetRegion()->x);
}

// ---- Which frames are new ----

// The target stands still (one present in 100 s); another window animates beside it.
winsim::Scene StillTargetScene() {
  // The second window spans x 120..156, to the right of the target's region (16..112). Its dirty
  // rectangles therefore never meet the region.
  return winsim::ParseScene(R"({
      "monitors": [{"rect": [0, 0, 160, 96]}],
      "gpus": [{"monitors": [0]}],
      "windows": [{"hwnd": "0x100", "rect": [16, 8, 112, 72], "content": {"kind": "procedural", "fps": 0.01}},
                  {"hwnd": "0x200", "rect": [120, 10, 156, 60], "content": {"kind": "procedural", "fps": 30}}],
      "pointer": {"visible": false}})",
                            "still target");
}

struct NewFrameCase {
  const char* name;
  // Added after the first poll with times = 1, so only the second poll's query fails.
  const char* failingQuery;  // a rectangle query that fails on the second frame, or null
  bool isNew;
  // Expected GetAccumulatedFrames after the second poll.
  uint32_t accumulated;
};
void PrintTo(const NewFrameCase& c, std::ostream* os) { *os << c.name; }


class DXGICaptureNewFrameTest : public DXGICaptureTest, public ::testing::WithParamInterface<NewFrameCase> {};

TEST_P(DXGICaptureNewFrameTest, OnlyChangesInsideTheRegionMakeANewFrame) {
  const NewFrameCase& c = GetParam();
  Start(StillTargetScene());
  ASSERT_TRUE(Init());
  const Poll first = PollOnce();
  ASSERT_TRUE(first.frame);
  EXPECT_TRUE(first.isNew);
  EXPECT_FALSE(first.duplicate);
  // E_FAIL once, so the query answers on every later frame.
  if (c.failingQuery) Fail(c.failingQuery, E_FAIL, 1);
  Sleep(40);  // the other window presents
  const Poll second = PollOnce();
  ASSERT_TRUE(second.frame);
  // With both queries answering, the other window's update is filtered out as not new. A failed
  // query keeps the frame new.
  EXPECT_EQ(c.isNew, second.isNew);
  EXPECT_EQ(c.accumulated, second.accumulated);
  // A frame kept new only for want of an answer still hashes equal to the one before.
  EXPECT_EQ(c.isNew, second.duplicate);
  // The target did not present, so both frames hold the same pixels whatever isNew says.
  EXPECT_EQ(first.pixels, second.pixels);
}

// The first case expects accumulated 0; the failing-query cases expect 1 because their frame
// counts as new.
INSTANTIATE_TEST_SUITE_P(
    Queries, DXGICaptureNewFrameTest,
    ::testing::Values(NewFrameCase{"RectanglesOutsideTheRegion", nullptr, false, 0},
                      // Without all rectangles nothing proves the region unchanged.
                      NewFrameCase{"DirtyQueryFails", "IDXGIOutputDuplication::GetFrameDirtyRects", true, 1},
                      NewFrameCase{"MoveQueryFails", "IDXGIOutputDuplication::GetFrameMoveRects", true, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DXGICaptureTest, PointerOnlyUpdateDeliversTheFrameAsNotNew) {
  winsim::Scene scene = StillTargetScene();
  // Drops the animating window, so only the pointer can change the desktop.
  scene.windows.pop_back();
  // Shows the pointer at (140, 80), outside the target's region (16..112, 8..72).
  scene.pointer = {true, 140, 80, 200.0, 0.0};
  Start(scene);
  ASSERT_TRUE(Init());
  ASSERT_TRUE(PollOnce().isNew);
  Sleep(40);
  const Poll poll = PollOnce();
  ASSERT_TRUE(poll.frame);
  EXPECT_FALSE(poll.isNew);
  // The pointer update still reports one accumulated frame although isNew is false.
  EXPECT_EQ(1u, poll.accumulated);
  EXPECT_FALSE(poll.duplicate);
}

TEST_F(DXGICaptureTest, NewFramesCountTheTargetPresents) {
  Start(CaptureScene());
  ASSERT_TRUE(Init());
  ASSERT_TRUE(PollOnce().frame);
  // At 30 fps a present comes every ~33.3 ms, so 100 ms of virtual time holds three presents. That
  // count is expected as the accumulated value.
  Sleep(100);  // three presents at 30 fps
  const Poll poll = PollOnce();
  ASSERT_TRUE(poll.frame);
  EXPECT_TRUE(poll.isNew);
  EXPECT_EQ(3u, poll.accumulated);
  EXPECT_FALSE(poll.duplicate);
  EXPECT_EQ(WindowNow(kTarget).pixels, poll.pixels);
}

// ---- The crop where the region leaves the output ----

TEST_F(DXGICaptureTest, WindowHalfOffTheLeftEdgeHasAnOpaqueBlackLeftHalf) {
  winsim::Scene scene = CaptureScene();
  // The window spans -48..48 and is 96 wide, so its left 48 columns lie off the output.
  scene.windows[0].rect = {-48, 8, 48, 72};
  Start(scene);
  ASSERT_TRUE(Init());
  // Two polls, so that both the first frame and a later one get the black fill.
  for (int i = 0; i < 2; ++i) {
    const Poll poll = PollOnce();
    ASSERT_TRUE(poll.frame);
    ASSERT_EQ(96u, poll.width);
    const winsim::Image window = WindowNow(kTarget);
    size_t wrong = 0;
    for (uint32_t y = 0; y < poll.height; ++y) {
      for (uint32_t x = 0; x < poll.width; ++x) {
        // The frame's column x maps to the window image's column x. Only columns 48 and beyond
        // come from the desktop; the rest must be opaque black.
        const uint32_t expected = x < 48 ? kOpaqueBlack : window.At(int32_t(x), int32_t(y));
        // Mismatches are counted rather than asserted one by one, so a bad frame reports once.
        if (poll.pixels[y * poll.width + x] != expected) ++wrong;
      }
    }
    EXPECT_EQ(0u, wrong) << "poll " << i;
    Sleep(40);
  }
}

TEST_F(DXGICaptureTest, WindowOnAnotherMonitorGivesOpaqueBlackFramesOfItsSize) {
  winsim::Scene scene = StillTargetScene();
  scene.monitors.push_back(scene.monitors[0]);
  scene.monitors[1].rect = {160, 0, 320, 96};
  scene.gpus[0].monitors = {0, 1};
  // The target sits entirely on the second monitor (180..260), but Init duplicates output 0, so
  // the 80 x 64 region never meets the captured output.
  scene.windows[0].rect = {180, 8, 260, 72};
  Start(scene);
  ASSERT_TRUE(Init());
  for (int i = 0; i < 2; ++i) {
    const Poll poll = PollOnce();
    ASSERT_TRUE(poll.frame);
    EXPECT_EQ(80u, poll.width);
    EXPECT_EQ(64u, poll.height);
    // Every pixel is opaque black at the region's size, on both polls.
    EXPECT_EQ(std::vector<uint32_t>(80 * 64, kOpaqueBlack), poll.pixels) << "poll " << i;
    Sleep(40);
  }
}

// ---- Errors and recovery ----

struct InvalidCallCase {
  const char* name;
  std::vector<int> failingPolls;  // polls (from 1) that AcquireNextFrame answers INVALID_CALL
  // Whether the log must show the rebuild and its recovery.
  bool rebuilds;
};
void PrintTo(const InvalidCallCase& c, std::ostream* os) { *os << c.name; }


class DXGICaptureInvalidCallTest : public DXGICaptureTest, public ::testing::WithParamInterface<InvalidCallCase> {};

TEST_P(DXGICaptureInvalidCallTest, OnlyTwoInARowRebuild) {
  const InvalidCallCase& c = GetParam();
  Start(CaptureScene());
  ASSERT_TRUE(Init());
  for (size_t i = 0; i < c.failingPolls.size(); ++i) {
    // A fault skips only the calls that no earlier fault answered.
    Fail("IDXGIOutputDuplication::AcquireNextFrame", DXGI_ERROR_INVALID_CALL, 1, c.failingPolls[i] - 1 - int(i));
  }
  LogCapture log;
  // Polls up to and including the last failing one; one more poll follows to check recovery.
  const int polls = c.failingPolls.back();
  std::vector<bool> frames;
  for (int i = 0; i < polls; ++i) {
    frames.push_back(PollOnce().frame);
    Sleep(40);
  }
  // The poll after the last failure must deliver a frame, whether or not a rebuild happened.
  const bool recovered = PollOnce().frame;
  const auto& messages = log.Messages();

  // Only consecutive INVALID_CALL answers trigger a rebuild. A successful poll between two
  // failures resets that.
  EXPECT_EQ(c.rebuilds,
            Has(messages, "[WARN]  Duplication rebuild triggered (INVALID_CALL persists), attempting fast reinit with "
                          "backoff"));
  EXPECT_EQ(c.rebuilds, Has(messages, "[INFO]  Duplication recovered on attempt 1/3 (waited 0ms, reason=INVALID_CALL "
                                      "persists)"));
  // Each failure, rebuilt or not, logs the lenient release and retries on the next tick.
  EXPECT_TRUE(Has(messages, "[WARN]  AcquireNextFrame INVALID_CALL \u2014 lenient ReleaseFrame, will retry next tick"));
  for (int poll : c.failingPolls) EXPECT_FALSE(frames[size_t(poll - 1)]) << "poll " << poll;
  EXPECT_TRUE(recovered);
  // Neither sequence ends the session.
  EXPECT_TRUE(gApp.running);
}

INSTANTIATE_TEST_SUITE_P(Sequences, DXGICaptureInvalidCallTest,
                         ::testing::Values(InvalidCallCase{"TwoInARow", {1, 2}, true},
                                           InvalidCallCase{"SuccessBetween", {1, 3}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DXGICaptureTest, PersistingErrorIsLoggedOnceASecondAndANewOneAtOnce) {
  Start(CaptureScene());
  ASSERT_TRUE(Init());
  // No times argument, so AcquireNextFrame fails on every call until the faults are cleared.
  Fail("IDXGIOutputDuplication::AcquireNextFrame", DXGI_ERROR_DRIVER_INTERNAL_ERROR);
  LogCapture log;
  // 2.5 s of virtual time polled every 16 ms. The repeated error is logged at once and then
  // throttled, which yields three lines in total.
  const int64_t end = NowNs() + 2500 * kMs;
  while (NowNs() < end) {
    EXPECT_FALSE(capture_.AcquireFrame(nullptr));
    Sleep(16);
  }
  // Clears the persisting fault so that only the new error answers the next call.
  winsim::World::Get().faults().Clear();
  Fail("IDXGIOutputDuplication::AcquireNextFrame", DXGI_ERROR_DEVICE_HUNG);
  capture_.AcquireFrame(nullptr);
  const std::string line = "[WARN]  AcquireNextFrame failed: 0x887A0020 (DXGI_ERROR_DRIVER_INTERNAL_ERROR)";
  EXPECT_EQ((std::vector<std::string>{line, line + " [throttled]", line + " [throttled]",
                                      "[WARN]  AcquireNextFrame failed: 0x887A0006 (DXGI_ERROR_DEVICE_HUNG)"}),
            Starting(log.Messages(), "[WARN]  AcquireNextFrame failed"));
  // These acquisition errors do not end the session.
  EXPECT_TRUE(gApp.running);
}

TEST_F(DXGICaptureTest, LostDuplicationThatCannotBeRebuiltEndsTheSession) {
  Start(CaptureScene());
  ASSERT_TRUE(Init());
  ASSERT_TRUE(PollOnce().frame);
  // Lost access triggers a rebuild, and both duplication calls fail, so every reinit attempt
  // fails.
  Fail("IDXGIOutputDuplication::AcquireNextFrame", DXGI_ERROR_ACCESS_LOST);
  Fail("IDXGIOutput5::DuplicateOutput1", kUnsupported);
  Fail("IDXGIOutput1::DuplicateOutput", kUnsupported);
  LogCapture log;
  const int64_t before = NowNs();
  EXPECT_FALSE(capture_.AcquireFrame(nullptr));
  // Backoff waits run on the virtual clock: 0 + 200 + 800 ms = 1000 ms, as the attempt lines and
  // the check below show.
  const int64_t waited = NowNs() - before;
  // Counted after the failed rebuild, so the next poll can be shown to add no calls.
  const uint64_t acquisitions = Calls("IDXGIOutputDuplication::AcquireNextFrame");
  EXPECT_FALSE(capture_.AcquireFrame(nullptr));
  const auto& messages = log.Messages();

  EXPECT_TRUE(
      Has(messages, "[WARN]  Duplication rebuild triggered (ACCESS_LOST), attempting fast reinit with backoff"));
  EXPECT_EQ((std::vector<std::string>{"[WARN]  Reinit attempt 1/3 failed (waited 0ms before, reason=ACCESS_LOST)",
                                      "[WARN]  Reinit attempt 2/3 failed (waited 200ms before, reason=ACCESS_LOST)",
                                      "[WARN]  Reinit attempt 3/3 failed (waited 800ms before, reason=ACCESS_LOST)"}),
            Starting(messages, "[WARN]  Reinit attempt"));
  EXPECT_TRUE(Has(messages,
                  "[ERROR] Duplication unrecoverable after 3 attempts (~1000ms total, reason=ACCESS_LOST) \u2014 "
                  "exiting FG process to fall back to native presentation"));
  EXPECT_EQ(1000 * kMs, waited);
  // The unrecoverable loss clears gApp.running; the fixture's TearDown sets it back.
  EXPECT_FALSE(gApp.running);
  // Without a duplication a poll asks nothing of the system.
  EXPECT_EQ(acquisitions, Calls("IDXGIOutputDuplication::AcquireNextFrame"));
}

TEST_F(DXGICaptureTest, RebuildOfAnHdrCaptureRefusesEightBitFrames) {
  winsim::Scene scene = CaptureScene();
  // Colour space 12, so set-up picks HdrScRgb, as the assertion below requires.
  scene.monitors[0].colorSpace = 12;
  Start(scene);
  ASSERT_TRUE(Init());
  ASSERT_EQ(ColorMode::HdrScRgb, capture_.GetColorMode());
  Fail("IDXGIOutputDuplication::AcquireNextFrame", DXGI_ERROR_ACCESS_LOST, 1);
  // Only the legacy DuplicateOutput remains for a rebuild.
  Fail("IDXGIOutput5::DuplicateOutput1", kUnsupported);
  LogCapture log;
  EXPECT_FALSE(capture_.AcquireFrame(nullptr));
  const auto& messages = log.Messages();
  // The legacy duplication would hand 8-bit images to a pipeline built for half floats.
  EXPECT_EQ(3u, Starting(messages, "[ERROR] [HDR] DuplicateOutput delivers 8-bit frames").size());
  EXPECT_FALSE(gApp.running);
  // The refused rebuild leaves the colour mode as HdrScRgb.
  EXPECT_EQ(ColorMode::HdrScRgb, capture_.GetColorMode());
}

// ---- Two GPUs: the frame crosses through system memory ----

TEST_F(DXGICaptureTest, BridgeDeliversOnTheGenerationDeviceAndFollowsTheRegionSize) {
  Start(CaptureScene());
  // The fixture's device generates; a second device on the monitor's GPU captures.
  ComPtr<ID3D11Device> captureDevice;
  ComPtr<ID3D11DeviceContext> captureContext;
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0};
  ASSERT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 1, D3D11_SDK_VERSION,
                                    &captureDevice, nullptr, &captureContext));
  ASSERT_TRUE(capture_.Init(captureDevice.Get(), 0));
  capture_.SetTargetWindow(Target());
  // A CPU-readable staging texture on the capture device, sized to the 96 x 64 region.
  const auto stagingDesc = gpu_test::TextureDesc(96, 64, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_STAGING, 0,
                                                 D3D11_CPU_ACCESS_READ);
  ComPtr<ID3D11Texture2D> staging;
  ASSERT_EQ(S_OK, captureDevice->CreateTexture2D(&stagingDesc, nullptr, &staging));
  // The delivery texture, created by the fixture's helper, which the frame reaches after passing
  // through staging.
  ComPtr<ID3D11Texture2D> target = Texture(96, 64, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
  // Argument order: staging, target, then the capture device's context before the generation
  // device's context.
  capture_.AttachBridge(staging.Get(), target.Get(), captureContext.Get(), context_.Get());

  const Poll first = PollOnce();
  ASSERT_TRUE(first.frame);
  EXPECT_EQ(WindowNow(kTarget).pixels, first.pixels);
  // SWP_NOMOVE keeps the position and changes only the size to 64 x 48, so the region and the
  // bridge textures must resize.
  SetWindowPos(Target(), nullptr, 0, 0, 64, 48, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  Sleep(40);
  LogCapture log;
  const Poll resized = PollOnce();
  EXPECT_TRUE(log.Has("[INFO]  Cross-adapter bridge textures follow the region (64x48)"));
  ASSERT_TRUE(resized.frame);
  EXPECT_EQ(64u, resized.width);
  EXPECT_EQ(48u, resized.height);
  // After the resize the delivered pixels still match the window's current image.
  EXPECT_EQ(WindowNow(kTarget).pixels, resized.pixels);
  // Runs while the local device and the textures passed to AttachBridge are still held. TearDown
  // calls Shutdown again later.
  capture_.Shutdown();
}

// ---- Rotated displays ----

// A display turned by `rotation` (DXGI_MODE_ROTATION), 160 x 96 as the user sees it, with the
// target inside it.
winsim::Scene RotatedScene(uint32_t rotation) {
  // Each rotation is set on the first monitor. The 90 and 270 cases also get a 96 x 160 desktop
  // rect and a 64 x 120 target inside it.
  winsim::Scene scene = CaptureScene();
  scene.monitors[0].rotation = rotation;
  if (rotation == DXGI_MODE_ROTATION_ROTATE90 || rotation == DXGI_MODE_ROTATION_ROTATE270) {
    scene.monitors[0].rect = {0, 0, 96, 160};
    scene.windows[0].rect = {8, 16, 72, 136};
  }
  return scene;
}

class DXGICaptureRotationTest : public DXGICaptureTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(DXGICaptureRotationTest, DeliversTheRegionUprightAndReleasesEverything) {
  Start(RotatedScene(GetParam()));
  LogCapture log;
  ASSERT_TRUE(Init());
  for (int i = 0; i < 2; ++i) {
    const Poll poll = PollOnce();
    ASSERT_TRUE(poll.frame);
    // Every presented frame is new: the rectangles of a rotated display are not filtered.
    EXPECT_TRUE(poll.isNew);
    const winsim::Image window = WindowNow(kTarget);
    // The delivered size is the window image's size, upright, whatever the rotation.
    EXPECT_EQ(uint32_t(window.width), poll.width);
    EXPECT_EQ(uint32_t(window.height), poll.height);
    EXPECT_TRUE(window.pixels == poll.pixels) << "poll " << i;
    Sleep(40);
  }
  const auto& messages = log.Messages();
  const bool rotated = GetParam() != DXGI_MODE_ROTATION_IDENTITY;
  // Only non-identity rotations prepare the rotate-crop shaders.
  EXPECT_EQ(rotated, Has(messages, "[INFO]  RotateCrop shaders ready"));
  // No warnings are allowed for any rotation.
  EXPECT_EQ(std::vector<std::string>{}, Starting(messages, "[WARN]"));
  // The context keeps what the last blit bound until its device goes; then nothing is left.
  capture_.Shutdown();
  context_.Reset();
  device_.Reset();
  // Shutdown plus releasing the fixture's context and device must leave the world with no live COM
  // objects.
  EXPECT_EQ(0, winsim::World::Get().live().Count(winsim::LiveKind::ComObject));
}

INSTANTIATE_TEST_SUITE_P(Rotations, DXGICaptureRotationTest,
                         ::testing::Values(DXGI_MODE_ROTATION_IDENTITY, DXGI_MODE_ROTATION_ROTATE90,
                                           DXGI_MODE_ROTATION_ROTATE180, DXGI_MODE_ROTATION_ROTATE270));

// The rotate-crop shaders from their three places: the program's resources (above), the HLSL
// source next to the program or the working directory, or nowhere. The program runs from a
// private folder and works in another, so the disk holds exactly what a test puts there.
class RotateCropSourceTest : public DXGICaptureTest {
 protected:
  void StartRotated() {
    // A 90-degree rotation, so frames need the rotate-crop shaders.
    Start(RotatedScene(DXGI_MODE_ROTATION_ROTATE90));
    // Saved so that TearDown can restore the process's working directory.
    previousDirectory_ = fs::current_path();
    work_ = world_->root() / "work";
    fs::create_directories(work_);
    // The program then looks for the shader source in an empty folder unless a test copies it
    // there.
    fs::current_path(work_);
    winsim::SceneFault hidden;
    hidden.call = "FindResourceW";
    // Makes FindResourceW fail with this last error, so no embedded shader resource is found.
    hidden.lastError = ERROR_RESOURCE_NAME_NOT_FOUND;
    winsim::World::Get().faults().Add(hidden);
  }
  void TearDown() override {
    // Empty when StartRotated never ran, and then the directory is left unchanged.
    if (!previousDirectory_.empty()) fs::current_path(previousDirectory_);
    // The directory is restored before the base shuts the capture down and ends the world.
    DXGICaptureTest::TearDown();
  }

  fs::path previousDirectory_;
  fs::path work_;
};

TEST_F(RotateCropSourceTest, WithoutResourcesOrSourceNoFrameIsDelivered) {
  StartRotated();
  LogCapture log;
  ASSERT_TRUE(Init());  // set-up goes on: a later rebuild may find the shaders
  std::vector<bool> frames;
  for (int i = 0; i < 3; ++i) {
    frames.push_back(PollOnce().frame);
    Sleep(40);
  }
  const auto& messages = log.Messages();
  const std::string compileFailed =
      "[ERROR] RotateCrop VS compile failed (embedded resource missing, disk fallback also failed): (no msg, file not "
      "found?)";
  // Once at set-up, then again before every acquired frame.
  EXPECT_EQ(std::vector<std::string>(4, compileFailed), Starting(messages, "[ERROR] RotateCrop VS"));
  EXPECT_TRUE(Has(messages,
                  "[ERROR] Rotate-crop shader init failed \u2014 captured image will be misoriented on this rotated "
                  "display"));
  // Exactly these two warnings starting with "[WARN]  Acquire" appear over the three polls.
  EXPECT_EQ((std::vector<std::string>{"[WARN]  AcquireFrame: DoRotateCropBlit failed \u2014 releasing frame, will retry",
                                      "[WARN]  AcquireNextFrame failed: 0x80004005 (E_FAIL)"}),
            Starting(messages, "[WARN]  Acquire"));
  // None of the polls delivers a frame.
  EXPECT_EQ(std::vector<bool>(3, false), frames);
}

TEST_F(RotateCropSourceTest, SourceInTheWorkingDirectoryStandsInForTheResources) {
  StartRotated();
  // The HLSL source, found relative to this test file in the source tree.
  const fs::path source = fs::path(__FILE__).parent_path() / "../../shaders/capture/rotate_crop.hlsl";
  fs::create_directories(work_ / "shaders" / "capture");
  // Placed at shaders/capture under the working directory, where the program looks when the
  // resource is missing.
  fs::copy_file(source, work_ / "shaders" / "capture" / "rotate_crop.hlsl");
  LogCapture log;
  ASSERT_TRUE(Init());
  const Poll poll = PollOnce();
  const auto& messages = log.Messages();
  EXPECT_TRUE(Has(messages,
                  "[WARN]  RotateCrop: embedded shader resource not found \u2014 compiled from disk rotate_crop.hlsl "
                  "at runtime (dev/unpacked build?)"));
  ASSERT_TRUE(poll.frame);
  // Compiled from disk, the shaders deliver the frame upright and equal to the window's current
  // image.
  EXPECT_TRUE(WindowNow(kTarget).pixels == poll.pixels);
}

}  // namespace
