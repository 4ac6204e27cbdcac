// The simulated desktop's windows and monitors: the top-level windows of the scene's programs and
// of the product, in z-order, with their handles; the monitors with their handles.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "winsim/sim/Scene.h"
#include "winsim/types.h"

namespace winsim {

struct SimWindow {
  uint64_t handle = 0;
  uint32_t pid = 0;
  uint32_t threadId = 0;
  std::string className;
  std::string title;  // UTF-8
  SceneRect rect;  // visible frame
  int32_t invisibleBorder = 0;
  bool visible = true;
  bool minimized = false;
  uint64_t owner = 0;
  uint64_t parent = 0;  // 0 for top-level windows
  uint32_t displayAffinity = 0;
  bool cloaked = false;
  SceneContent content;
};

class Desktop {
 public:
  explicit Desktop(const Scene& scene);

  // Top-level windows, top of the z-order first. The lock guards the list and every window.
  std::mutex& mutex() { return mutex_; }
  const std::vector<std::shared_ptr<SimWindow>>& TopLevel() const { return topLevel_; }
  // Every window (top-level and child) by handle; null when the handle names no window.
  std::shared_ptr<SimWindow> Find(HWND hwnd) const;
  std::vector<std::shared_ptr<SimWindow>> ChildrenOf(uint64_t parent) const;
  HWND ConsoleWindow() const { return console_; }
  // Removes the window and its children; false when the handle names no window.
  bool Remove(HWND hwnd);
  // Carries out a timeline event (takes the lock itself).
  void Apply(const SceneEvent& event);

  // Monitors: handles are stable for the world's life.
  size_t MonitorCount() const { return monitors_.size(); }
  const SceneMonitor& Monitor(size_t index) const { return monitors_[index]; }
  HMONITOR MonitorHandle(size_t index) const;
  // Index of the monitor behind `h`, or -1.
  int MonitorIndex(HMONITOR h) const;
  // The monitor that holds most of `rect`; the nearest one when none intersects it.
  size_t MonitorNearest(const SceneRect& rect) const;
  size_t PrimaryMonitor() const { return primary_; }

 private:
  void AddWindow(const SceneWindow& w, uint64_t parent);
  uint64_t NewHandle();

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<SimWindow>> topLevel_;
  std::vector<std::shared_ptr<SimWindow>> all_;
  std::vector<SceneMonitor> monitors_;
  size_t primary_ = 0;
  uint64_t nextHandle_ = 0x10010;
  HWND console_ = nullptr;
};

}  // namespace winsim
