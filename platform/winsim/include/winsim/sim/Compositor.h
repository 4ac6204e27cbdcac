// The desktop as the compositor makes it: per monitor, windows drawn bottom to top with their
// content, clipped to the monitor; windows excluded from capture left out. Desktop Duplication
// and Windows.Graphics.Capture deliver what it makes. It also says what changed between two
// moments, so that captures report dirty rectangles that match the change.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "winsim/sim/ContentSource.h"
#include "winsim/sim/Image.h"
#include "winsim/sim/Scene.h"

namespace winsim {

class Desktop;

// One window at one moment, as far as the picture is concerned.
struct WindowState {
  uint64_t handle = 0;
  SceneRect rect;
  bool shown = false;      // visible, not minimised, not cloaked (and its parents shown)
  uint32_t affinity = 0;   // display affinity: 0x11 leaves it out of captures, 1 makes it black
  uint64_t tick = 0;       // frames its content has presented
};

struct DesktopState {
  int64_t ns = 0;
  std::vector<WindowState> windows;  // bottom of the z-order first, children after their parent
};

class Compositor {
 public:
  // Creates the content sources of the desktop's windows (throws SceneError for unreadable files).
  explicit Compositor(const Desktop& desktop);

  DesktopState State(const Desktop& desktop, int64_t ns) const;
  // The picture of a monitor (its rectangle in desktop coordinates) for a state, as captures see
  // it. `out` is resized to the monitor.
  void Compose(const DesktopState& state, const SceneRect& monitor, Image& out) const;
  // The parts of the monitor (relative to its top-left corner) that changed from one state to the
  // next: windows that presented a frame, and where windows moved, appeared or went away.
  std::vector<SceneRect> Changes(const DesktopState& before, const DesktopState& after, const SceneRect& monitor) const;
  // The first time after `ns` at which a window shown on the monitor presents a frame.
  int64_t NextPresentAfter(const DesktopState& state, const SceneRect& monitor) const;

  // A window's own image (its content at the state's tick, window-sized), whatever covers it.
  bool WindowImage(const WindowState& window, Image& out) const;
  const ContentSource* Source(uint64_t handle) const;

  static constexpr uint32_t kDesktopColor = 0xFF1B3B5Au;

 private:
  std::map<uint64_t, std::unique_ptr<ContentSource>> sources_;
};

}  // namespace winsim
