// The simulated desktop's windows and monitors: the top-level windows of the scene's programs and
// of the product, in z-order, with their handles, the foreground window and the keyboard focus;
// the monitors with their handles; the program's window classes, message queues and GDI objects.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "winsim/sim/GdiObjects.h"
#include "winsim/sim/MessageQueues.h"
#include "winsim/sim/Scene.h"
#include "winsim/sim/WindowClasses.h"
#include "winsim/types.h"
#include "winsim/user.h"

namespace winsim {

struct SimWindow {
  uint64_t handle = 0;
  uint32_t pid = 0;
  uint32_t threadId = 0;
  std::string className;
  std::string title;  // UTF-8
  SceneRect rect;  // visible frame
  // The client area's distances from the left, top, right and bottom edges of `rect`, so that it
  // follows the window when it moves or is resized.
  SceneRect clientInsets;
  int32_t invisibleBorder = 0;
  bool visible = true;
  bool minimized = false;
  uint64_t owner = 0;
  uint64_t parent = 0;  // 0 for top-level windows
  uint32_t displayAffinity = 0;
  bool cloaked = false;
  SceneContent content;

  // The client area in screen coordinates.
  SceneRect Client() const {
    return {rect.left + clientInsets.left, rect.top + clientInsets.top, rect.right - clientInsets.right,
            rect.bottom - clientInsets.bottom};
  }

  // The program's own windows (CreateWindowExA); the others stand for windows of other programs.
  bool program = false;
  uint32_t style = WS_OVERLAPPEDWINDOW;  // without WS_VISIBLE and WS_MINIMIZE (`visible`, `minimized`)
  uint32_t exStyle = 0;                  // without WS_EX_TOPMOST (`topMost`)
  bool topMost = false;
  WNDPROC wndProc = nullptr;
  HINSTANCE instance = nullptr;
  LONG_PTR userData = 0;
  bool destroying = false;  // WM_DESTROY is on its way
  // A layered window shows nothing until its attributes are set.
  bool layeredAttributesSet = false;
  COLORREF layeredKey = 0;
  BYTE layeredAlpha = 255;
  DWORD layeredFlags = 0;
  // The window region relative to the window's top-left corner (none: the whole window), and the
  // region object the system took over with it.
  std::optional<SceneRect> region;
  HGDIOBJ regionObject = nullptr;
};

class Desktop {
 public:
  explicit Desktop(const Scene& scene);

  // The lock guards the window list and every window. It may be taken again by the thread that
  // holds it; never hold it while a window procedure runs or while waiting.
  std::recursive_mutex& mutex() const { return mutex_; }
  // Top-level windows, top of the z-order first.
  const std::vector<std::shared_ptr<SimWindow>>& TopLevel() const { return topLevel_; }
  // Their handles, as EnumWindows lists them.
  std::vector<HWND> ZOrder() const;
  // Every window (top-level and child) by handle; null when the handle names no window.
  std::shared_ptr<SimWindow> Find(HWND hwnd) const;
  // A window's children, top of the z-order first.
  std::vector<std::shared_ptr<SimWindow>> ChildrenOf(uint64_t parent) const;
  // The top-level window that holds `w` (itself when top-level).
  std::shared_ptr<SimWindow> Root(const std::shared_ptr<SimWindow>& w) const;
  HWND ConsoleWindow() const { return console_; }

  // Takes in a window the program made: gives it a handle, puts it at the top of its band of the
  // z-order and counts it as a live window.
  HWND AddProgramWindow(std::shared_ptr<SimWindow> window);
  // Removes the window and its children with their regions; windows they owned lose their owner;
  // the foreground passes on. False when the handle names no window.
  bool Remove(HWND hwnd);
  // Carries out a timeline event.
  void Apply(const SceneEvent& event);

  // Runs a program window's procedure on the calling thread (0 for other windows). Call it
  // without holding the lock.
  LRESULT CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // Queues a message for the thread of a program window; windows of other programs ignore it.
  // False when the handle names no window.
  bool Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  // Z-order. Top-most windows form the upper band; owned windows stay above their owners, and
  // windows owned by a top-most window are top-most too.
  void Raise(const std::shared_ptr<SimWindow>& w);  // to the top of its band
  void SetTopMost(const std::shared_ptr<SimWindow>& w, bool topMost);
  void PlaceBelow(const std::shared_ptr<SimWindow>& w, const std::shared_ptr<SimWindow>& above);
  void PlaceAtBottom(const std::shared_ptr<SimWindow>& w);
  // The owner is taken as its top-level window; false (nothing changes) when that would make a
  // cycle or `owner` names no window. 0 removes the owner.
  bool SetOwner(const std::shared_ptr<SimWindow>& w, uint64_t owner);

  // Foreground and keyboard focus (null when no window has them).
  HWND Foreground() const;
  HWND Focus() const;
  // Makes the window's top-level window the foreground window, raised, with the focus.
  void Activate(const std::shared_ptr<SimWindow>& w);
  // When `w` is the foreground window (it is hidden, minimised or going), the next window in
  // z-order that can take the foreground does.
  void PassOnForeground(const std::shared_ptr<SimWindow>& w);
  void SetFocus(HWND hwnd);

  // On screen: visible with its ancestors, not minimised nor cloaked, and for a layered window,
  // with its attributes set.
  bool IsShownOnScreen(const SimWindow& w) const;
  // The window a click at (x, y) reaches: the first in z-order that is on screen, not transparent
  // to input (layered and WS_EX_TRANSPARENT) and holds the point inside its region; the deepest
  // child there. Null over the bare desktop.
  HWND WindowAt(int32_t x, int32_t y) const;
  // A click: activates the clicked window's top-level window unless it has WS_EX_NOACTIVATE.
  HWND Click(int32_t x, int32_t y);

  WindowClasses& classes() { return classes_; }
  MessageQueues& queues() { return queues_; }
  GdiObjects& gdi() { return gdi_; }

  // Monitors: handles are stable for the world's life.
  size_t MonitorCount() const { return monitors_.size(); }
  const SceneMonitor& Monitor(size_t index) const { return monitors_[index]; }
  HMONITOR MonitorHandle(size_t index) const;
  // Index of the monitor behind `h`, or -1.
  int MonitorIndex(HMONITOR h) const;
  // The monitor that holds most of `rect`; the nearest one when none intersects it.
  size_t MonitorNearest(const SceneRect& rect) const;
  size_t PrimaryMonitor() const { return primary_; }
  // How many times the monitor's mode changed: a duplication made before the count moved is lost.
  uint32_t MonitorModeChanges(size_t index) const { return modeChanges_[index].load(); }

 private:
  void AddWindow(const SceneWindow& w, uint64_t parent);
  uint64_t NewHandle();
  std::shared_ptr<SimWindow> FirstActivatable(const SimWindow* except) const;
  void InsertAtTopOfBand(const std::shared_ptr<SimWindow>& w);
  void Normalize();
  HWND HitTest(const std::shared_ptr<SimWindow>& w, int32_t x, int32_t y) const;

  mutable std::recursive_mutex mutex_;
  std::vector<std::shared_ptr<SimWindow>> topLevel_;
  std::vector<std::shared_ptr<SimWindow>> all_;
  std::vector<SceneMonitor> monitors_;
  std::unique_ptr<std::atomic<uint32_t>[]> modeChanges_;
  size_t primary_ = 0;
  uint64_t nextHandle_ = 0x10010;
  HWND console_ = nullptr;
  uint64_t foreground_ = 0;
  uint64_t focus_ = 0;
  WindowClasses classes_;
  MessageQueues queues_;
  GdiObjects gdi_;
};

}  // namespace winsim
