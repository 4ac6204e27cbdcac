/*
 * Checks that ParseScene turns a scene's JSON text into a winsim::Scene with every section filled
 * in, and that each malformed input throws a SceneError. The message of that error is the name
 * passed as the second argument, then the path of the offending key, then the reason.
 * LoadSceneFile reads from disk: it must accept every .json scene in the scenes directory that the
 * build passes in, and it must throw a SceneError for a path that does not exist.
 */
#include "winsim/sim/SceneFile.h"

#include <gtest/gtest.h>

#include "tests/support/TestWorld.h"

namespace {

TEST(SceneFileTest, ReadsEveryPartOfAScene) {
  // Each top-level key is touched once. Values written as hex strings, such as hwnd, vendorId and
  // result, are expected back as integers, so the parser must read hex text as well as plain
  // decimal numbers.
  const winsim::Scene s = winsim::ParseScene(R"({
    "name": "laptop", "userName": "Ana", "systemDpi": 120, "clock": "real", "consoleWindow": true,
    "os": {"build": 22631, "missingExports": ["user32.dll!GetDpiForSystem"]},
    "localTimeAtStart": {"year": 2026, "month": 3, "day": 1, "hour": 14},
    "monitors": [{"rect": [0, 0, 2560, 1440], "refreshHz": 144, "colorSpace": 12, "primary": true}],
    "gpus": [{"description": "iGPU", "vendorId": "0x8086", "deviceId": 18056, "monitors": [0],
              "unsupported": ["IDXGIFactory6"], "flags": 2}],
    "processes": [{"pid": 7, "imagePath": "C:\\a.exe", "accessDenied": true}],
    "windows": [{"hwnd": "0x1234", "pid": 7, "title": "A", "rect": [1, 2, 3, 4], "visible": false,
                 "content": {"kind": "procedural", "fps": 30},
                 "children": [{"className": "Child", "rect": [1, 2, 3, 4]}]}],
    "faults": [{"call": "D3D11CreateDevice", "result": "0x887A0005", "times": 1}]
  })", "test");
  EXPECT_EQ(s.name, "laptop");
  EXPECT_EQ(s.userName, "Ana");
  EXPECT_EQ(s.systemDpi, 120u);
  EXPECT_EQ(s.clockMode, winsim::ClockMode::Real);
  EXPECT_TRUE(s.consoleWindow);
  EXPECT_EQ(s.os.build, 22631u);
  EXPECT_EQ(s.os.missingExports.size(), 1u);
  ASSERT_TRUE(s.localTimeAtStart);
  EXPECT_EQ(s.localTimeAtStart->hour, 14);
  ASSERT_EQ(s.monitors.size(), 1u);
  EXPECT_EQ(s.monitors[0].rect, (winsim::SceneRect{0, 0, 2560, 1440}));
  EXPECT_EQ(s.monitors[0].refreshHz, 144u);
  ASSERT_EQ(s.gpus.size(), 1u);
  EXPECT_EQ(s.gpus[0].vendorId, 0x8086u);
  EXPECT_EQ(s.gpus[0].deviceId, 18056u);
  EXPECT_EQ(s.gpus[0].flags, 2u);
  EXPECT_EQ(s.processes[0].accessDenied, true);
  ASSERT_EQ(s.windows.size(), 1u);
  EXPECT_EQ(s.windows[0].hwnd, 0x1234u);
  EXPECT_FALSE(s.windows[0].visible);
  EXPECT_EQ(s.windows[0].content.kind, "procedural");
  EXPECT_EQ(s.windows[0].children[0].className, "Child");
  ASSERT_EQ(s.faults.size(), 1u);
  // The stored result is cast to uint32_t here, so a hex value with its top bit set must come
  // through that conversion unchanged.
  EXPECT_EQ(uint32_t(s.faults[0].result), 0x887A0005u);
  EXPECT_EQ(s.faults[0].times, 1);
}

TEST(SceneFileTest, ErrorsNameTheFileAndTheKey) {
  struct Case {
    const char* json;
    const char* message;
  };
  // Each case breaks one rule. Nested objects appear in the path with dots and array items with
  // [i], as in windows[0].children[0].visible. The fault case is the exception: it reports the
  // missing key as call at top level, not as faults[0].call.
  const Case cases[] = {
      {R"([])", "f.json: top level: expected an object"},
      {R"({"monitors": {}})", "f.json: monitors: expected an array"},
      {R"({"monitors": [{"refreshHz": -1}]})", "f.json: monitors[0].refreshHz: integer out of range"},
      {R"({"windows": [{"rect": [5, 0, 1, 1]}]})", "f.json: windows[0].rect: right/bottom before left/top"},
      {R"({"windows": [{"children": [{"visible": 1}]}]})", "f.json: windows[0].children[0].visible: expected true or false"},
      {R"({"gpus": [{"monitors": [3]}]})", "f.json: gpus[0].monitors: no monitor 3"},
      {R"({"clock": "fast"})", "f.json: clock: expected \"virtual\" or \"real\""},
      {R"({"faults": [{"result": 1}]})", "f.json: call: a fault needs the name of the call it breaks"},
      {R"({"os": {"ansiCodePage": 932}})", "f.json: os.ansiCodePage: only 1252 and 65001 are simulated"},
  };
  // ADD_FAILURE runs only when ParseScene returns, so a case that parses records its JSON instead
  // of passing silently. An exception other than SceneError escapes the loop and fails the test.
  for (const auto& c : cases) {
    try {
      winsim::ParseScene(c.json, "f.json");
      ADD_FAILURE() << "accepted: " << c.json;
    } catch (const winsim::SceneError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_THROW(winsim::LoadSceneFile("/nonexistent/scene.json"), winsim::SceneError);
}

TEST(SceneFileTest, SceneFilesOfTheRepositoryLoad) {
  // Files with any other extension are skipped, and the path streamed after the check names each
  // file that fails to load.
  for (const auto& entry : std::filesystem::directory_iterator(MIRVANEFG_SCENES_DIR)) {
    if (entry.path().extension() == ".json") {
      EXPECT_NO_THROW(winsim::LoadSceneFile(entry.path())) << entry.path();
    }
  }
}

}  // namespace
