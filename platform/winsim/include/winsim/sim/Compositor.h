// The desktop as the compositor makes it: per monitor, windows drawn bottom to top with their
// content, clipped to their window regions and to the monitor; windows excluded from capture left
// out, windows shown on the monitor only drawn black. Desktop Duplication and
// Windows.Graphics.Capture deliver what it makes. It also says what changed between two moments
// (rectangles drawn anew, parts that moved unchanged, how many frames were presented), so that
// captures report dirty and move rectangles that match the change, and where the mouse pointer
// is, which captures report beside the picture rather than in it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "winsim/sim/ContentSource.h"
#include "winsim/sim/Image.h"
#include "winsim/sim/Scene.h"

namespace winsim {

class Desktop;

// One window at one moment, as far as the picture is concerned.
struct WindowState {
  uint64_t handle = 0;
  uint64_t parent = 0;  // 0 for a top-level window
  SceneRect rect;
  std::optional<SceneRect> region;  // the window region, relative to the top-left corner of `rect`
  bool shown = false;      // on screen: visible, not minimised, not cloaked (and its parents shown)
  uint32_t affinity = 0;   // display affinity: 0x11 leaves it out of captures, 1 makes it black
  uint64_t tick = 0;       // frames its content has presented
};

// The mouse pointer at one moment. It moves in steps, one per refresh of the monitor it is on.
struct PointerState {
  bool visible = false;
  int32_t x = 0;  // the hot spot, desktop coordinates
  int32_t y = 0;
  int64_t movedNs = -1;  // when it stepped to where it is; -1 when it has not moved since the start
};

struct DesktopState {
  int64_t ns = 0;
  std::vector<WindowState> windows;  // bottom of the z-order first, children after their parent
  PointerState pointer;
};

// A part of the picture that moved unchanged: the rectangle it covers now and the top-left corner
// it came from, both relative to the monitor.
struct MovedRect {
  int32_t fromX = 0;
  int32_t fromY = 0;
  SceneRect to;
  bool operator==(const MovedRect&) const = default;
};

// What changed on a monitor from one state to the next. Applied to the earlier picture in this
// order (moves, then the dirty rectangles drawn from the later picture), it gives the later one.
struct DesktopDiff {
  std::vector<MovedRect> moves;
  std::vector<SceneRect> dirty;  // relative to the monitor
  // Distinct times in (before, after] at which a window visible on the monitor presented a frame,
  // and the latest of them (-1 when none).
  uint32_t presents = 0;
  int64_t lastPresentNs = -1;

  bool PictureChanged() const { return !moves.empty() || !dirty.empty(); }
};

class Compositor {
 public:
  // Creates the content sources of the desktop's windows (throws SceneError for unreadable files).
  explicit Compositor(const Desktop& desktop);

  // The desktop at `ns`; the pointer comes from the running world's scene.
  DesktopState State(const Desktop& desktop, int64_t ns) const;
  // The picture of a monitor (its rectangle in desktop coordinates) for a state, as captures see
  // it. `out` is resized to the monitor.
  void Compose(const DesktopState& state, const SceneRect& monitor, Image& out) const;
  // The part `area` (relative to the monitor, within it) of that picture; `out` is resized to it.
  void ComposeArea(const DesktopState& state, const SceneRect& monitor, const SceneRect& area, Image& out) const;
  // What changed on the monitor from `before` to `after`. A window's present dirties the part of
  // it that is visible on the monitor; a window that moved whole within the monitor, with nothing
  // above it at either place, moves; other changes of place, size or visibility dirty the old and
  // the new place.
  DesktopDiff Diff(const DesktopState& before, const DesktopState& after, const SceneRect& monitor) const;
  // The parts of the monitor (relative to its top-left corner) that changed from one state to the
  // next: the dirty rectangles and where moved parts went.
  std::vector<SceneRect> Changes(const DesktopState& before, const DesktopState& after, const SceneRect& monitor) const;
  // The first time after `ns` at which a window shown on the monitor presents a frame.
  int64_t NextPresentAfter(const DesktopState& state, const SceneRect& monitor) const;

  // The pointer at `ns` (the scene's pointer bouncing off the edges of the monitor it starts on),
  // and the first time after `ns` at which it steps somewhere else (INT64_MAX: never).
  PointerState PointerAt(const Desktop& desktop, int64_t ns) const;
  int64_t NextPointerMoveAfter(const Desktop& desktop, int64_t ns) const;

  // A window's own image (its content at the state's tick, window-sized), whatever covers it.
  bool WindowImage(const WindowState& window, Image& out) const;
  // A window with its children as a capture of that window alone sees it (window-sized): what
  // covers it or lies below it is left out, children outside it are cut off. A window shown on
  // monitors only is black. False when the state has no such window or it has no area.
  bool ComposeWindow(const DesktopState& state, uint64_t handle, Image& out) const;
  // The first time after `ns` at which the window or one of its children presents a frame
  // (INT64_MAX: never).
  int64_t NextWindowPresentAfter(const DesktopState& state, uint64_t handle) const;
  const ContentSource* Source(uint64_t handle) const;

  // A monitor's picture as its display scans it out: for a monitor rotated by `rotation`
  // (DXGI_MODE_ROTATION: 2, 3, 4 = 90, 180, 270 degrees clockwise) the picture turned back, so
  // that the display, turning it by the rotation, shows `desktop`. Width and height swap for 90
  // and 270 degrees.
  static void ToScanOut(const Image& desktop, uint32_t rotation, Image& out);
  // A rectangle of a `width` × `height` monitor picture, in the scan-out image's coordinates.
  static SceneRect RectToScanOut(const SceneRect& rect, int32_t width, int32_t height, uint32_t rotation);

  static constexpr uint32_t kDesktopColor = 0xFF1B3B5Au;

 private:
  std::map<uint64_t, std::unique_ptr<ContentSource>> sources_;
};

}  // namespace winsim
