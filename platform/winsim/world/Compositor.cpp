/*
 * Builds what captures see of the simulated desktop. State snapshots every window, children right
 * after their parent and the list bottom to top, with each window's content tick and the pointer.
 * Compose and ComposeArea paint a monitor from a snapshot, drawing only what no window in the
 * picture covers, while ComposeWindow paints one window with its subtree. Diff compares two
 * snapshots into dirty rectangles, whole-window moves and a count of distinct present times. The
 * Next… methods say when content or the pointer changes next. Content sources are made once, in
 * the constructor, so a window added later renders without content.
 */
#include "winsim/sim/Compositor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>

#include "winsim/sim/Desktop.h"
#include "winsim/sim/World.h"

namespace winsim {
namespace {

constexpr uint32_t kExcludeFromCapture = 0x11;
constexpr uint32_t kMonitorOnly = 0x01;
constexpr int64_t kNsPerSecond = 1'000'000'000;
// How far the pointer's motion is followed step by step, backwards to when it last moved and
// forwards to when it next moves: a pointer slower than this many steps per pixel stands still.
constexpr int64_t kPointerStepsFollowed = 4096;
// Presents counted between two states, per window: enough for any gap between two captures.
constexpr int kPresentsCounted = 100'000;

// Rectangles exclude right and bottom: {0,0,10,10} and {10,0,20,10} only touch and do not
// intersect. On false, `out` is left untouched.
bool Intersect(const SceneRect& a, const SceneRect& b, SceneRect* out) {
  const SceneRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
  if (r.right <= r.left || r.bottom <= r.top) return false;
  *out = r;
  return true;
}

bool Overlaps(const SceneRect& a, const SceneRect& b) {
  SceneRect unused;
  return Intersect(a, b, &unused);
}

bool Inside(const SceneRect& inner, const SceneRect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

SceneRect Offset(const SceneRect& r, int32_t dx, int32_t dy) {
  return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// The pieces of `from` that `cut` leaves: up to four bands around it.
void Subtract(const SceneRect& from, const SceneRect& cut, std::vector<SceneRect>& out) {
  SceneRect common;
  if (!Intersect(from, cut, &common)) {
    out.push_back(from);
    return;
  }
  // Top and bottom bands take the full width and side bands only the shared rows, so the pieces
  // never overlap. For example, {0,0,10,10} minus {4,4,6,6} gives {0,0,10,4}, {0,6,10,10},
  // {0,4,4,6} and {6,4,10,6}.
  if (from.top < common.top) out.push_back({from.left, from.top, from.right, common.top});
  if (common.bottom < from.bottom) out.push_back({from.left, common.bottom, from.right, from.bottom});
  if (from.left < common.left) out.push_back({from.left, common.top, common.left, common.bottom});
  if (common.right < from.right) out.push_back({common.right, common.top, from.right, common.bottom});
}

const WindowState* FindWindow(const DesktopState& state, uint64_t handle) {
  for (const auto& w : state.windows) {
    if (w.handle == handle) return &w;
  }
  return nullptr;
}

// Hidden windows and windows excluded from capture neither show nor cover anything. Monitor-only
// windows stay in the picture but are drawn black.
bool InPicture(const WindowState& w) { return w.shown && w.affinity != kExcludeFromCapture; }

// Where a window draws on the desktop: its rectangle, cut down to its region.
std::optional<SceneRect> DrawnRect(const WindowState& w) {
  SceneRect drawn = w.rect;
  // The region is relative to the window's top-left corner, so it is shifted onto the desktop
  // first. A region wholly outside the rectangle leaves nothing drawn.
  if (w.region && !Intersect(w.rect, Offset(*w.region, w.rect.left, w.rect.top), &drawn)) return std::nullopt;
  if (drawn.Width() <= 0 || drawn.Height() <= 0) return std::nullopt;
  return drawn;
}

// The part of the monitor a window draws on, relative to the monitor.
std::optional<SceneRect> OnMonitor(const WindowState& w, const SceneRect& monitor) {
  SceneRect visible;
  const auto drawn = DrawnRect(w);
  if (!drawn || !Intersect(*drawn, monitor, &visible)) return std::nullopt;
  return Offset(visible, -monitor.left, -monitor.top);
}

// The parts of window `index` that show on the monitor: what the windows in the picture above it
// leave (relative to the monitor).
std::vector<SceneRect> VisibleParts(const DesktopState& state, size_t index, const SceneRect& monitor) {
  std::vector<SceneRect> parts;
  if (auto own = OnMonitor(state.windows[index], monitor)) parts.push_back(*own);
  // Later entries lie above, so only they can cover this window. The loop stops as soon as nothing
  // is left.
  for (size_t above = index + 1; above < state.windows.size() && !parts.empty(); ++above) {
    const WindowState& w = state.windows[above];
    const auto cover = InPicture(w) ? OnMonitor(w, monitor) : std::nullopt;
    if (!cover) continue;
    std::vector<SceneRect> left;
    for (const SceneRect& part : parts) Subtract(part, *cover, left);
    parts.swap(left);
  }
  return parts;
}

// Whether anything in the picture above window `index` covers part of `rect` (desktop coordinates).
bool CoveredAbove(const DesktopState& state, size_t index, const SceneRect& rect) {
  for (size_t above = index + 1; above < state.windows.size(); ++above) {
    const WindowState& w = state.windows[above];
    if (!InPicture(w)) continue;
    if (auto drawn = DrawnRect(w); drawn && Overlaps(*drawn, rect)) return true;
  }
  return false;
}

// `w` must point into this same state's window vector.
size_t IndexOf(const DesktopState& state, const WindowState* w) { return size_t(w - state.windows.data()); }

// The scene's pointer bounces between the edges of its monitor; it steps once per refresh.
struct PointerPath {
  const ScenePointer* pointer = nullptr;
  SceneRect bounds;
  int64_t hz = 60;

  bool Moving() const { return pointer->visible && (pointer->speedX != 0.0 || pointer->speedY != 0.0); }
  // StepAt rounds down and StepTime rounds up, so StepAt(StepTime(s)) is s. At 60 Hz, step 1
  // starts at 16,666,667 ns and StepAt of that is 1.
  int64_t StepAt(int64_t ns) const { return ns <= 0 ? 0 : ns * hz / kNsPerSecond; }
  int64_t StepTime(int64_t step) const { return (step * kNsPerSecond + hz - 1) / hz; }
  std::pair<int32_t, int32_t> At(int64_t step) const {
    // Speed times step before the division keeps whole-pixel positions exact.
    return {Fold(pointer->x + pointer->speedX * double(step) / double(hz), bounds.left, bounds.right - 1),
            Fold(pointer->y + pointer->speedY * double(step) / double(hz), bounds.top, bounds.bottom - 1)};
  }
  // `v` reflected back and forth into [lo, hi].
  static int32_t Fold(double v, int32_t lo, int32_t hi) {
    // For example, lo 0 and hi 10: v 13 gives m 13, which is above the span, so the result is 20 -
    // 13 = 7. v -3 wraps to m 17 and gives 3. A span of zero pins the pointer at `lo`.
    const double span = double(hi - lo);
    if (span <= 0) return lo;
    double m = std::fmod(v - lo, 2 * span);
    if (m < 0) m += 2 * span;
    return lo + int32_t(std::floor(m <= span ? m : 2 * span - m));
  }
};

PointerPath PathOf(const Desktop& desktop) {
  PointerPath path;
  path.pointer = &World::Get().scene().pointer;
  // The monitor nearest the pointer's start point bounds its path. The refresh rate is at least 1,
  // so StepAt and StepTime never divide by zero.
  const SceneRect start{path.pointer->x, path.pointer->y, path.pointer->x + 1, path.pointer->y + 1};
  const SceneMonitor& monitor = desktop.Monitor(desktop.MonitorNearest(start));
  path.bounds = monitor.rect;
  path.hz = std::max<int64_t>(1, monitor.refreshHz);
  return path;
}

}  // namespace

Compositor::Compositor(const Desktop& desktop) {
  // Recurses through children, so every window in the tree at construction gets a source keyed by
  // its handle.
  auto add = [&](auto&& self, const std::shared_ptr<SimWindow>& w) -> void {
    sources_[w->handle] = ContentSource::Create(w->content);
    for (const auto& child : desktop.ChildrenOf(w->handle)) self(self, child);
  };
  for (const auto& w : desktop.TopLevel()) add(add, w);
}

const ContentSource* Compositor::Source(uint64_t handle) const {
  auto it = sources_.find(handle);
  return it == sources_.end() ? nullptr : it->second.get();
}

DesktopState Compositor::State(const Desktop& desktop, int64_t ns) const {
  DesktopState state;
  state.ns = ns;
  // The desktop mutex is held for the whole walk, so one snapshot reads one consistent desktop.
  std::lock_guard lock(desktop.mutex());
  const auto& top = desktop.TopLevel();
  // Walks a window and its children, children drawn after (above) their parent and bottom first.
  auto add = [&](auto&& self, const std::shared_ptr<SimWindow>& w) -> void {
    WindowState s;
    s.handle = w->handle;
    s.parent = w->parent;
    s.rect = w->rect;
    s.region = w->region;
    s.shown = desktop.IsShownOnScreen(*w);
    s.affinity = w->displayAffinity;
    // A window without a source keeps the default tick.
    if (const ContentSource* source = Source(w->handle)) s.tick = source->TickAt(ns);
    state.windows.push_back(s);
    const auto children = desktop.ChildrenOf(w->handle);
    // Each list is walked from its end, so its last entry lands lowest in the vector, and each
    // child's subtree follows it directly.
    for (auto child = children.rbegin(); child != children.rend(); ++child) self(self, *child);
  };
  for (auto it = top.rbegin(); it != top.rend(); ++it) add(add, *it);
  state.pointer = PointerAt(desktop, ns);
  return state;
}

bool Compositor::WindowImage(const WindowState& window, Image& out) const {
  const int32_t w = window.rect.Width(), h = window.rect.Height();
  // The image always has the window's full rectangle size. Region and coverage are left to the
  // callers.
  if (w <= 0 || h <= 0) return false;
  out.Resize(w, h);
  if (const ContentSource* source = Source(window.handle)) {
    source->Render(window.tick, out);
  }
  return true;
}

// The windows of `state` that belong to the one at `index`: itself and the entries after it down to
// the end of its subtree (children follow their parent).
static std::vector<size_t> Subtree(const DesktopState& state, size_t index) {
  // This relies on State's order: the run ends at the first entry whose parent is not yet in the
  // subtree. For example, windows A, B (child of A), C (child of B), D (top-level) give Subtree(A)
  // = A, B, C.
  std::vector<size_t> tree{index};
  std::vector<uint64_t> handles{state.windows[index].handle};
  for (size_t i = index + 1; i < state.windows.size(); ++i) {
    if (std::find(handles.begin(), handles.end(), state.windows[i].parent) == handles.end()) break;
    tree.push_back(i);
    handles.push_back(state.windows[i].handle);
  }
  return tree;
}

static std::optional<size_t> IndexOfHandle(const DesktopState& state, uint64_t handle) {
  for (size_t i = 0; i < state.windows.size(); ++i) {
    if (state.windows[i].handle == handle) return i;
  }
  return std::nullopt;
}

bool Compositor::ComposeWindow(const DesktopState& state, uint64_t handle, Image& out) const {
  const auto index = IndexOfHandle(state, handle);
  if (!index) return false;
  const WindowState& top = state.windows[*index];
  if (!WindowImage(top, out)) return false;
  // A monitor-only window is captured as opaque black at full size, and its children are not
  // drawn.
  if (top.affinity == kMonitorOnly) {
    std::fill(out.pixels.begin(), out.pixels.end(), 0xFF000000u);
    return true;
  }
  Image child;
  for (size_t i : Subtree(state, *index)) {
    const WindowState& w = state.windows[i];
    // Hidden children are skipped. Each child is clipped to the top window's rectangle, not to its
    // own parent's.
    if (i == *index || !w.shown) continue;
    const auto drawn = DrawnRect(w);
    SceneRect part;
    if (!drawn || !Intersect(*drawn, top.rect, &part) || !WindowImage(w, child)) continue;
    for (int32_t y = part.top; y < part.bottom; ++y) {
      for (int32_t x = part.left; x < part.right; ++x) {
        out.At(x - top.rect.left, y - top.rect.top) = child.At(x - w.rect.left, y - w.rect.top);
      }
    }
  }
  return true;
}

int64_t Compositor::NextWindowPresentAfter(const DesktopState& state, uint64_t handle) const {
  int64_t next = INT64_MAX;
  const auto index = IndexOfHandle(state, handle);
  if (!index) return next;
  // Covers the window and every descendant, hidden ones included. INT64_MAX means an unknown
  // handle or that nothing presents again.
  for (size_t i : Subtree(state, *index)) {
    if (const ContentSource* source = Source(state.windows[i].handle)) {
      next = std::min(next, source->NextTickAfter(state.ns));
    }
  }
  return next;
}

void Compositor::Compose(const DesktopState& state, const SceneRect& monitor, Image& out) const {
  ComposeArea(state, monitor, {0, 0, monitor.Width(), monitor.Height()}, out);
}

void Compositor::ComposeArea(const DesktopState& state, const SceneRect& monitor, const SceneRect& area,
                             Image& out) const {
  // `area` is monitor-relative and `out` covers only it. Pixels no window reaches keep
  // kDesktopColor.
  out.Resize(area.Width(), area.Height());
  std::fill(out.pixels.begin(), out.pixels.end(), kDesktopColor);
  Image window;
  for (size_t i = 0; i < state.windows.size(); ++i) {
    const WindowState& w = state.windows[i];
    if (!InPicture(w)) continue;
    // Only what shows of the window is drawn: a window covered in the area is not even rendered.
    std::vector<SceneRect> parts;
    // Windows are painted bottom to top, but each paints only its uncovered parts, so at most one
    // window writes any pixel.
    for (const SceneRect& visible : VisibleParts(state, i, monitor)) {
      if (SceneRect part; Intersect(visible, area, &part)) parts.push_back(part);
    }
    if (parts.empty()) continue;
    const bool black = w.affinity == kMonitorOnly;
    if (!black && !WindowImage(w, window)) continue;
    // Parts are monitor-relative; the window's image is relative to its own top-left corner.
    const int32_t dx = monitor.left - w.rect.left, dy = monitor.top - w.rect.top;
    for (const SceneRect& part : parts) {
      for (int32_t y = part.top; y < part.bottom; ++y) {
        uint32_t* row = &out.At(part.left - area.left, y - area.top);
        for (int32_t x = part.left; x < part.right; ++x) {
          *row++ = black ? 0xFF000000u : window.At(x + dx, y + dy);
        }
      }
    }
  }
}

DesktopDiff Compositor::Diff(const DesktopState& before, const DesktopState& after, const SceneRect& monitor) const {
  DesktopDiff diff;
  auto dirtyWhole = [&](const WindowState& w) {
    if (auto part = OnMonitor(w, monitor)) diff.dirty.push_back(*part);
  };
  std::set<int64_t> presentTimes;
  for (size_t i = 0; i < after.windows.size(); ++i) {
    const WindowState& now = after.windows[i];
    const WindowState* old = FindWindow(before, now.handle);
    const bool wasIn = old && InPicture(*old);
    const bool isIn = InPicture(now);
    if (!wasIn && !isIn) continue;
    // A changed tick means the window presented. A window new in `after` counts as presented once
    // its tick is above zero.
    const bool presented = old ? old->tick != now.tick : now.tick > 0;
    // With no old entry, wasIn is false and isIn true, so the first operand ends the test before
    // `old` is dereferenced.
    const bool placeChanged =
        wasIn != isIn || old->rect != now.rect || old->region != now.region || old->affinity != now.affinity;
    if (placeChanged) {
      // A move is reported as a copy only for a same-sized window without a region that lies
      // wholly on the monitor both times, presented nothing new and is uncovered before and after.
      // Anything else redraws the old and new places in full.
      const bool wholeMove = wasIn && isIn && !presented && !now.region && !old->region &&
                             old->affinity == now.affinity && old->rect.Width() == now.rect.Width() &&
                             old->rect.Height() == now.rect.Height() && Inside(old->rect, monitor) &&
                             Inside(now.rect, monitor) && !CoveredAbove(before, IndexOf(before, old), old->rect) &&
                             !CoveredAbove(after, i, now.rect);
      if (wholeMove) {
        const SceneRect to = Offset(now.rect, -monitor.left, -monitor.top);
        diff.moves.push_back({old->rect.left - monitor.left, old->rect.top - monitor.top, to});
        // What the window uncovered is drawn anew.
        Subtract(Offset(old->rect, -monitor.left, -monitor.top), to, diff.dirty);
      } else {
        if (wasIn) dirtyWhole(*old);
        if (isIn) dirtyWhole(now);
      }
    }
    // A window black in captures shows nothing of what it presents.
    if (!presented || !isIn || now.affinity == kMonitorOnly) continue;
    const std::vector<SceneRect> parts = VisibleParts(after, i, monitor);
    if (parts.empty()) continue;
    // When the place changed the whole window is already dirty, so only windows that stayed put
    // add their visible parts.
    if (!placeChanged) diff.dirty.insert(diff.dirty.end(), parts.begin(), parts.end());
    if (const ContentSource* source = Source(now.handle)) {
      // Present times between the two snapshots are collected, at most kPresentsCounted per
      // window. The set merges equal times, so two windows presenting in step count once per
      // instant.
      int64_t t = before.ns;
      for (int n = 0; n < kPresentsCounted; ++n) {
        t = source->NextTickAfter(t);
        if (t > after.ns) break;
        presentTimes.insert(t);
      }
    }
  }
  for (const WindowState& old : before.windows) {
    // Windows gone from `after` leave their old place dirty.
    if (!FindWindow(after, old.handle) && InPicture(old)) dirtyWhole(old);
  }
  diff.presents = uint32_t(presentTimes.size());
  if (!presentTimes.empty()) diff.lastPresentNs = *presentTimes.rbegin();
  return diff;
}

std::vector<SceneRect> Compositor::Changes(const DesktopState& before, const DesktopState& after,
                                           const SceneRect& monitor) const {
  DesktopDiff diff = Diff(before, after, monitor);
  // Moves are folded back into plain dirty rectangles by adding each destination. The uncovered
  // source parts are already dirty from Diff.
  for (const MovedRect& move : diff.moves) diff.dirty.push_back(move.to);
  return diff.dirty;
}

int64_t Compositor::NextPresentAfter(const DesktopState& state, const SceneRect& monitor) const {
  int64_t next = INT64_MAX;
  for (const WindowState& w : state.windows) {
    // Covered windows still count here, since coverage is not checked, only whether the window is
    // in the picture and on the monitor.
    if (!InPicture(w) || !OnMonitor(w, monitor)) continue;
    if (const ContentSource* source = Source(w.handle)) next = std::min(next, source->NextTickAfter(state.ns));
  }
  return next;
}

PointerState Compositor::PointerAt(const Desktop& desktop, int64_t ns) const {
  const PointerPath path = PathOf(desktop);
  PointerState state;
  state.visible = path.pointer->visible;
  const int64_t step = path.StepAt(ns);
  const auto here = path.At(step);
  state.x = here.first;
  state.y = here.second;
  if (!path.Moving()) return state;
  // The scan back stops at step 0, which leaves movedNs unset, or after kPointerStepsFollowed
  // steps, whose start then stands as the move time.
  int64_t since = step;
  while (since > 0 && step - since < kPointerStepsFollowed && path.At(since - 1) == here) --since;
  if (since > 0) state.movedNs = path.StepTime(since);
  return state;
}

int64_t Compositor::NextPointerMoveAfter(const Desktop& desktop, int64_t ns) const {
  const PointerPath path = PathOf(desktop);
  if (!path.Moving()) return INT64_MAX;
  const int64_t step = path.StepAt(ns);
  const auto here = path.At(step);
  // Returns the start of the first later step at a new position. A pointer that is not moving, or
  // does not move within kPointerStepsFollowed steps, gives INT64_MAX.
  for (int64_t next = step + 1; next <= step + kPointerStepsFollowed; ++next) {
    if (path.At(next) != here) return path.StepTime(next);
  }
  return INT64_MAX;
}

void Compositor::ToScanOut(const Image& desktop, uint32_t rotation, Image& out) {
  const int32_t w = desktop.width, h = desktop.height;
  // Rotations 2 and 4 swap width and height. Case 3 turns the image half around, case 4 a quarter
  // the other way from case 2, and any other value copies it unchanged.
  const bool quarter = rotation == 2 || rotation == 4;
  out.Resize(quarter ? h : w, quarter ? w : h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t texel = desktop.At(x, y);
      switch (rotation) {
        case 2:  // the display turns the scan-out image a quarter clockwise
          out.At(y, w - 1 - x) = texel;
          break;
        case 3:
          out.At(w - 1 - x, h - 1 - y) = texel;
          break;
        case 4:
          out.At(h - 1 - y, x) = texel;
          break;
        default:
          out.At(x, y) = texel;
      }
    }
  }
}

SceneRect Compositor::RectToScanOut(const SceneRect& r, int32_t width, int32_t height, uint32_t rotation) {
  // Maps a rectangle the same way ToScanOut maps pixels, with the unrotated width and height. For
  // example, rotation 2 with width 100 turns {10,20,30,40} into {20,70,40,90}.
  switch (rotation) {
    case 2:
      return {r.top, width - r.right, r.bottom, width - r.left};
    case 3:
      return {width - r.right, height - r.bottom, width - r.left, height - r.top};
    case 4:
      return {height - r.bottom, r.left, height - r.top, r.right};
    default:
      return r;
  }
}

}  // namespace winsim
