// Whole sessions of AppSession inside a test's world: the entry point's part (the globals, the
// overlay's destruction) is played by RunSession, and an OverlayWatch samples what the user would
// see of the overlay, millisecond by millisecond of the virtual clock.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/AppGlobals.h"
#include "app/AppSession.h"
#include "platform/platform.h"
#include "tests/support/TestWorld.h"
#include "winsim/sim/Clock.h"
#include "winsim/sim/Desktop.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/World.h"

namespace session_test {

inline const HWND kTarget = reinterpret_cast<HWND>(0x2A00);
inline const HWND kBrowser = reinterpret_cast<HWND>(0x2B00);
inline const HWND kPlayer = reinterpret_cast<HWND>(0x2C00);
inline const winsim::SceneRect kTargetRect{200, 100, 360, 220};

// A 165 Hz monitor (no x2 rule applies) with an emulator whose game runs at 30 fps, in front of two
// windows of other programs. The emulator closes at `closeAt` seconds, which ends the session.
inline winsim::Scene EmulatorScene(double closeAt) {
  winsim::Scene scene = testing_support::BasicScene();
  scene.monitors[0].rect = {0, 0, 1280, 720};
  scene.monitors[0].refreshHz = 165;
  scene.processes = {{77, "C:\\Emu\\emu.exe", false}, {78, "C:\\Web\\browser.exe", false},
                     {79, "C:\\Media\\player.exe", false}};
  winsim::SceneWindow emulator;
  emulator.hwnd = 0x2A00;
  emulator.pid = 77;
  emulator.title = "Emu";
  emulator.rect = kTargetRect;
  emulator.content.kind = "procedural";
  emulator.content.fps = 30;
  emulator.content.panX = 40;
  winsim::SceneWindow browser;
  browser.hwnd = 0x2B00;
  browser.pid = 78;
  browser.title = "Browser";
  browser.rect = {500, 200, 1100, 600};
  winsim::SceneWindow player = browser;
  player.hwnd = 0x2C00;
  player.pid = 79;
  player.title = "Player";
  scene.windows = {emulator, browser, player};
  scene.timeline.push_back({closeAt, "closeWindow", 0x2A00, {}, 0, 0});
  return scene;
}

inline winsim::SceneEvent Event(double at, const char* kind, HWND hwnd, winsim::SceneRect rect = {}) {
  return {at, kind, uint64_t(reinterpret_cast<uintptr_t>(hwnd)), rect, 0, 0};
}

// Runs one session on `kTarget` as the entry point does: passthrough (x1, no generation), the
// default settings, and the overlay destroyed afterwards. The session code.
inline int RunSession() {
  gApp = AppGlobals{};
  gApp.targetWindow = kTarget;
  int code = 0;
  {
    AppSession session;
    code = session.Run(GetModuleHandleW(nullptr), 1, false, false, false);
  }
  if (gApp.overlayWindow) DestroyWindow(gApp.overlayWindow);
  gApp.overlayWindow = nullptr;
  return code;
}

// The overlay as the user sees it, at one moment.
struct OverlaySample {
  double at = 0.0;  // virtual seconds
  bool visible = false;
  winsim::SceneRect rect;
  // Calls made so far: the target's frame is read once per main-loop pass, and SetWindowPos is
  // how the overlay is placed and raised.
  uint64_t frameReads = 0;
  uint64_t setWindowPos = 0;
};

class OverlayWatch {
 public:
  OverlayWatch() { ScheduleNext(); }

  const std::vector<OverlaySample>& samples() const { return samples_; }
  // The sample at `at` seconds (the last one taken at or before it).
  const OverlaySample& At(double at) const {
    const size_t index = size_t(std::llround(at * 1000.0));
    return samples_[index < samples_.size() ? index : samples_.size() - 1];
  }
  // The first sample at or after `from` whose visibility is `visible`; null when there is none.
  const OverlaySample* FirstWith(bool visible, double from) const {
    for (const auto& s : samples_) {
      if (s.at >= from - 1e-9 && s.visible == visible) return &s;
    }
    return nullptr;
  }

 private:
  void ScheduleNext() {
    winsim::Clock& clock = winsim::World::Get().clock();
    clock.Schedule(int64_t(samples_.size()) * 1'000'000, [this] {
      Take();
      ScheduleNext();
    });
  }

  void Take() {
    winsim::World& world = winsim::World::Get();
    OverlaySample s;
    s.at = double(samples_.size()) / 1000.0;
    s.frameReads = world.faults().Calls("DwmGetWindowAttribute");
    s.setWindowPos = world.faults().Calls("SetWindowPos");
    std::lock_guard lock(world.desktop().mutex());
    if (auto overlay = world.desktop().Find(gApp.overlayWindow)) {
      s.visible = world.desktop().IsShownOnScreen(*overlay);
      s.rect = overlay->rect;
    }
    samples_.push_back(s);
  }

  std::vector<OverlaySample> samples_;
};

}  // namespace session_test
