// winsim's display configuration describes the scene's monitors as Windows' does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestWorld.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/World.h"
#include "winsim/windows.h"

using testing_support::TestWorld;

namespace {

constexpr LUID kSecondGpuLuid{0x1234, 1};

// Three monitors on two GPUs: the first GPU drives monitors 0 and 2, the second monitor 1, which
// stands upright (rotated by 90 degrees).
winsim::Scene ThreeMonitorScene() {
  // Builds on BasicScene but replaces its monitors. The first monitor keeps SceneMonitor's
  // defaults, and the test expects those to give a 1920x1080, 60 Hz desktop at the origin named
  // DISPLAY1.
  winsim::Scene scene = testing_support::BasicScene();
  winsim::SceneMonitor dell;
  dell.friendlyName = "DELL U2720Q";
  dell.outputTechnology = "hdmi";
  winsim::SceneMonitor panel;
  panel.outputTechnology = "internal";
  panel.rect = {1920, 0, 3120, 1920};
  // Rotation 2 is the value of DISPLAYCONFIG_ROTATION_ROTATE90. The rect is 1200 wide by 1920
  // tall, so the expected signal size has its sides swapped back to 1920x1200.
  panel.rotation = 2;
  panel.refreshHz = 144;
  winsim::SceneMonitor wide;
  // Only this monitor sets its GDI name. The panel sets none, and the test expects DISPLAY2 for
  // it, at monitor index 1.
  wide.gdiName = "\\\\.\\DISPLAY7";
  // Non-ASCII text checks that the friendly name comes back intact as a wide string.
  wide.friendlyName = "Wide 测试";
  wide.outputTechnology = "displayport";
  // Lies left of the origin, so its source mode position must come back as a negative x.
  wide.rect = {-2560, 0, 0, 1440};
  wide.refreshHz = 165;
  scene.monitors = {dell, panel, wide};
  // The first GPU lists monitor 2 after monitor 0, so the two sources on that adapter need
  // distinct ids.
  scene.gpus[0].monitors = {0, 2};
  winsim::SceneGpu second;
  second.luidLow = kSecondGpuLuid.LowPart;
  second.luidHigh = kSecondGpuLuid.HighPart;
  second.monitors = {1};
  scene.gpus.push_back(second);
  return scene;
}

// The two buffers QueryDisplayConfig fills, trimmed to the counts it reports.
struct Config {
  std::vector<DISPLAYCONFIG_PATH_INFO> paths;
  std::vector<DISPLAYCONFIG_MODE_INFO> modes;
};

// Follows the two-step protocol: size the buffers with GetDisplayConfigBufferSizes, then fill
// them. EXPECT rather than ASSERT lets the helper return a value, so a failed call is recorded and
// the test goes on with whatever was filled.
Config QueryActive() {
  UINT32 pathCount = 0;
  UINT32 modeCount = 0;
  EXPECT_EQ(GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &pathCount, &modeCount), ERROR_SUCCESS);
  Config config{std::vector<DISPLAYCONFIG_PATH_INFO>(pathCount), std::vector<DISPLAYCONFIG_MODE_INFO>(modeCount)};
  EXPECT_EQ(QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &pathCount, config.paths.data(), &modeCount,
                               config.modes.data(), nullptr),
            ERROR_SUCCESS);
  // QueryDisplayConfig writes back how many entries it used, which may be fewer than the buffers
  // hold.
  config.paths.resize(pathCount);
  config.modes.resize(modeCount);
  return config;
}

// The request is zero-initialised, so when the call fails the name copied out is empty rather than
// garbage. The result is returned so callers can check the error code too.
LONG SourceName(const DISPLAYCONFIG_PATH_SOURCE_INFO& source, std::wstring* name) {
  DISPLAYCONFIG_SOURCE_DEVICE_NAME request{};
  request.header = {DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME, sizeof request, source.adapterId, source.id};
  const LONG result = DisplayConfigGetDeviceInfo(&request.header);
  *name = request.viewGdiDeviceName;
  return result;
}

// Clears the whole structure first, so fields the call does not fill read as zero in the test's
// checks.
LONG TargetName(const DISPLAYCONFIG_PATH_TARGET_INFO& target, DISPLAYCONFIG_TARGET_DEVICE_NAME* request) {
  *request = {};
  request->header = {DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME, sizeof *request, target.adapterId, target.id};
  return DisplayConfigGetDeviceInfo(&request->header);
}

// Compares both halves of the adapter id, since LUID is a plain struct with no equality operator.
bool SameLuid(const LUID& a, const LUID& b) { return a.LowPart == b.LowPart && a.HighPart == b.HighPart; }

TEST(DisplayConfigTest, EveryMonitorHasAnActivePathWithItsNamesAndModes) {
  TestWorld world(ThreeMonitorScene());
  const Config config = QueryActive();
  ASSERT_EQ(config.paths.size(), 3u);
  // Six modes means one source mode and one target mode per path.
  ASSERT_EQ(config.modes.size(), 6u);

  struct Expected {
    const wchar_t* gdiName;
    const wchar_t* friendlyName;
    DISPLAYCONFIG_VIDEO_OUTPUT_TECHNOLOGY technology;
    bool secondGpu;
    UINT32 refreshHz;
    POINTL position;
    DISPLAYCONFIG_2DREGION desktopSize;
    DISPLAYCONFIG_2DREGION signalSize;  // the panel's own orientation
    DISPLAYCONFIG_ROTATION rotation;
  };
  // Rows follow the scene's monitor order, which is also the expected path order. Only the panel
  // is on the second GPU, has no friendly name, and reports a desktop size with its sides swapped
  // from its signal.
  const Expected expected[] = {
      {L"\\\\.\\DISPLAY1", L"DELL U2720Q", DISPLAYCONFIG_OUTPUT_TECHNOLOGY_HDMI, false, 60, {0, 0}, {1920, 1080},
       {1920, 1080}, DISPLAYCONFIG_ROTATION_IDENTITY},
      {L"\\\\.\\DISPLAY2", L"", DISPLAYCONFIG_OUTPUT_TECHNOLOGY_INTERNAL, true, 144, {1920, 0}, {1200, 1920},
       {1920, 1200}, DISPLAYCONFIG_ROTATION_ROTATE90},
      {L"\\\\.\\DISPLAY7", L"Wide 测试", DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EXTERNAL, false, 165,
       {-2560, 0}, {2560, 1440}, {2560, 1440}, DISPLAYCONFIG_ROTATION_IDENTITY},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const DISPLAYCONFIG_PATH_INFO& path = config.paths[i];
    const Expected& e = expected[i];
    // Only the active bit is checked, so other flags may be set.
    EXPECT_EQ(path.flags & DISPLAYCONFIG_PATH_ACTIVE, DWORD(DISPLAYCONFIG_PATH_ACTIVE));
    EXPECT_EQ(SameLuid(path.sourceInfo.adapterId, kSecondGpuLuid), e.secondGpu);
    // A path's source and target must sit on the same adapter.
    EXPECT_TRUE(SameLuid(path.sourceInfo.adapterId, path.targetInfo.adapterId));
    EXPECT_EQ(path.targetInfo.outputTechnology, e.technology);
    EXPECT_EQ(path.targetInfo.rotation, e.rotation);
    EXPECT_EQ(path.targetInfo.refreshRate.Numerator, e.refreshHz);
    EXPECT_EQ(path.targetInfo.refreshRate.Denominator, 1u);

    std::wstring gdiName;
    EXPECT_EQ(SourceName(path.sourceInfo, &gdiName), ERROR_SUCCESS);
    EXPECT_EQ(gdiName, e.gdiName);
    DISPLAYCONFIG_TARGET_DEVICE_NAME target;
    EXPECT_EQ(TargetName(path.targetInfo, &target), ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(target.monitorFriendlyDeviceName), e.friendlyName);
    EXPECT_EQ(target.outputTechnology, e.technology);
    // friendlyNameFromEdid is expected to be set only when a friendly name is present, so the
    // panel's bit must be 0.
    EXPECT_EQ(target.flags.friendlyNameFromEdid, e.friendlyName[0] != 0 ? 1u : 0u);

    // The mode indices point into the modes buffer. at() throws on a bad index instead of reading
    // past the end.
    const DISPLAYCONFIG_MODE_INFO& source = config.modes.at(path.sourceInfo.modeInfoIdx);
    EXPECT_EQ(source.infoType, DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE);
    EXPECT_EQ(source.id, path.sourceInfo.id);
    EXPECT_EQ(source.sourceMode.position.x, e.position.x);
    EXPECT_EQ(source.sourceMode.position.y, e.position.y);
    EXPECT_EQ(source.sourceMode.width, e.desktopSize.cx);
    EXPECT_EQ(source.sourceMode.height, e.desktopSize.cy);
    const DISPLAYCONFIG_MODE_INFO& targetMode = config.modes.at(path.targetInfo.modeInfoIdx);
    EXPECT_EQ(targetMode.infoType, DISPLAYCONFIG_MODE_INFO_TYPE_TARGET);
    EXPECT_EQ(targetMode.id, path.targetInfo.id);
    const DISPLAYCONFIG_VIDEO_SIGNAL_INFO& signal = targetMode.targetMode.targetVideoSignalInfo;
    EXPECT_EQ(signal.vSyncFreq.Numerator, e.refreshHz);
    EXPECT_EQ(signal.activeSize.cx, e.signalSize.cx);
    EXPECT_EQ(signal.activeSize.cy, e.signalSize.cy);
  }
  // Sources on one adapter are told apart by their ids.
  EXPECT_NE(config.paths[0].sourceInfo.id, config.paths[2].sourceInfo.id);
}

// Monitor 0 is no longer listed by any GPU, yet the test expects it on the first adapter. Its
// source id is 1, after monitor 2's listed output at id 0, and it keeps its DISPLAY1 name.
TEST(DisplayConfigTest, MonitorThatNoGpuListsIsShownByTheFirstGpuAfterItsOutputs) {
  winsim::Scene scene = ThreeMonitorScene();
  scene.gpus[0].monitors = {2};  // monitor 0 is left out
  TestWorld world(scene);
  const Config config = QueryActive();
  ASSERT_EQ(config.paths.size(), 3u);
  EXPECT_TRUE(SameLuid(config.paths[0].sourceInfo.adapterId, config.paths[2].sourceInfo.adapterId));
  EXPECT_EQ(config.paths[2].sourceInfo.id, 0u);
  EXPECT_EQ(config.paths[0].sourceInfo.id, 1u);
  std::wstring gdiName;
  EXPECT_EQ(SourceName(config.paths[0].sourceInfo, &gdiName), ERROR_SUCCESS);
  EXPECT_EQ(gdiName, L"\\\\.\\DISPLAY1");
}

TEST(DisplayConfigTest, BadRequestsFailWithTheirErrorCodes) {
  TestWorld world(ThreeMonitorScene());
  const Config config = QueryActive();
  const DISPLAYCONFIG_PATH_INFO& path = config.paths[0];
  std::vector<DISPLAYCONFIG_PATH_INFO> paths(3);
  std::vector<DISPLAYCONFIG_MODE_INFO> modes(6);
  // Counts are taken by value, so each case can claim smaller buffers than the vectors of 3 and 6
  // hold without changing them.
  auto query = [&](UINT32 flags, UINT32 pathCount, UINT32 modeCount, DISPLAYCONFIG_TOPOLOGY_ID* topology) {
    return QueryDisplayConfig(flags, &pathCount, paths.data(), &modeCount, modes.data(), topology);
  };
  DISPLAYCONFIG_TOPOLOGY_ID topology{};
  UINT32 count = 0;

  struct Case {
    const char* what;
    LONG result;
    LONG expected;
  };
  // Every call runs while the array is being built, in this order, before any result is checked.
  const Case cases[] = {
      {"too few paths", query(QDC_ONLY_ACTIVE_PATHS, 2, 6, nullptr), ERROR_INSUFFICIENT_BUFFER},
      {"too few modes", query(QDC_ONLY_ACTIVE_PATHS, 3, 5, nullptr), ERROR_INSUFFICIENT_BUFFER},
      {"all paths", query(QDC_ALL_PATHS, 3, 6, nullptr), ERROR_NOT_SUPPORTED},
      {"no flags", query(0, 3, 6, nullptr), ERROR_INVALID_PARAMETER},
      {"topology without the database", query(QDC_ONLY_ACTIVE_PATHS, 3, 6, &topology), ERROR_INVALID_PARAMETER},
      {"sizes without a count", GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &count, nullptr),
       ERROR_INVALID_PARAMETER},
      {"no request", DisplayConfigGetDeviceInfo(nullptr), ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;

  // Device requests must name a path's source or target, with the size of their structure.
  std::wstring name;
  // The path's own ids are reused with one field changed at a time, so each request fails for a
  // single reason.
  DISPLAYCONFIG_TARGET_DEVICE_NAME target;
  DISPLAYCONFIG_PATH_SOURCE_INFO targetAsSource = path.sourceInfo;
  targetAsSource.id = path.targetInfo.id;
  EXPECT_EQ(SourceName(targetAsSource, &name), ERROR_INVALID_PARAMETER);
  DISPLAYCONFIG_PATH_TARGET_INFO sourceAsTarget = path.targetInfo;
  sourceAsTarget.id = path.sourceInfo.id;
  EXPECT_EQ(TargetName(sourceAsTarget, &target), ERROR_INVALID_PARAMETER);
  DISPLAYCONFIG_PATH_SOURCE_INFO otherAdapter = path.sourceInfo;
  otherAdapter.adapterId.LowPart += 1;
  EXPECT_EQ(SourceName(otherAdapter, &name), ERROR_INVALID_PARAMETER);
  DISPLAYCONFIG_SOURCE_DEVICE_NAME shortRequest{};
  // The declared size covers only the header, not the whole source-name structure.
  shortRequest.header = {DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME, sizeof shortRequest.header,
                         path.sourceInfo.adapterId, path.sourceInfo.id};
  EXPECT_EQ(DisplayConfigGetDeviceInfo(&shortRequest.header), ERROR_INVALID_PARAMETER);
  // This request type is expected to be unsupported, not invalid, even with a nonzero size.
  DISPLAYCONFIG_DEVICE_INFO_HEADER preferredMode{DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_PREFERRED_MODE, 64,
                                                 path.targetInfo.adapterId, path.targetInfo.id};
  EXPECT_EQ(DisplayConfigGetDeviceInfo(&preferredMode), ERROR_NOT_SUPPORTED);
}

TEST(DisplayConfigTest, InjectedFaultsAreReturnedAsTheirErrorCode) {
  for (const char* call : {"GetDisplayConfigBufferSizes", "QueryDisplayConfig", "DisplayConfigGetDeviceInfo"}) {
    SCOPED_TRACE(call);
    // The world is built inside the loop, so each call under test gets its own world. QueryActive
    // runs before the faults are added, so its calls are not hit.
    TestWorld world(ThreeMonitorScene());
    const Config config = QueryActive();
    winsim::World::Get().faults().Add({call, 0, 31 /* ERROR_GEN_FAILURE */, 1, 0, 0.0});
    winsim::World::Get().faults().Add({call, 0, 0, 1, 0, 0.0});
    auto attempt = [&] {
      UINT32 pathCount = 3;
      UINT32 modeCount = 6;
      std::vector<DISPLAYCONFIG_PATH_INFO> paths(3);
      std::vector<DISPLAYCONFIG_MODE_INFO> modes(6);
      std::wstring name;
      // Sends each attempt to the call under test. DisplayConfigGetDeviceInfo is reached through
      // SourceName.
      if (std::string(call) == "GetDisplayConfigBufferSizes") {
        return GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &pathCount, &modeCount);
      }
      if (std::string(call) == "QueryDisplayConfig") {
        return QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &pathCount, paths.data(), &modeCount, modes.data(), nullptr);
      }
      return SourceName(config.paths[0].sourceInfo, &name);
    };
    // The three attempts show the two faults are used once each, in the order they were added, and
    // then calls succeed again.
    EXPECT_EQ(attempt(), 31);
    EXPECT_EQ(attempt(), ERROR_ACCESS_DENIED);  // a fault without a code: outside the console session
    EXPECT_EQ(attempt(), ERROR_SUCCESS);
  }
}

}  // namespace
