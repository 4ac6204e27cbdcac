/*
 * Models the simulated desktop's window manager. It keeps the monitors, every window in a flat
 * list (all_), the top-level windows in z-order with the top one first (topLevel_), and the
 * foreground and focus handles. The constructor builds these from a Scene. Afterwards, timeline
 * events arrive through Apply, program calls go through AddProgramWindow, Raise, SetOwner and the
 * like, and clicks go through Click and HitTest. Every method that moves a window in the z-order
 * ends in Normalize, which keeps the top-most band first and owned windows above their owners.
 * Methods call one another while holding mutex_, so a thread takes it again while already holding
 * it.
 */
#include "winsim/sim/Desktop.h"

#include <algorithm>
#include <climits>

#include "winsim/kernel.h"
#include "winsim/sim/World.h"

namespace winsim {
namespace {

// A monitor's handle is this base plus its index, so monitor 1 gets 0x00010002; MonitorIndex
// reverses the mapping.
constexpr uintptr_t kMonitorHandleBase = 0x00010001;

// Overlap area of two rects whose right and bottom edges are exclusive, computed in 64 bits.
// Example: {0,0,1920,1080} and {1800,900,2000,1200} overlap by 120 × 180 = 21600. Disjoint or
// merely touching rects give 0.
int64_t IntersectionArea(const SceneRect& a, const SceneRect& b) {
  const int64_t w = int64_t(std::min(a.right, b.right)) - std::max(a.left, b.left);
  const int64_t h = int64_t(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

// Squared gap between two rects, where each axis counts 0 when the rects overlap or touch on it.
// Example: {2000,0,2100,100} against {0,0,1920,1080} gives dx = 2000 − 1920 = 80 and dy = 0, so
// the result is 6400.
int64_t DistanceSquared(const SceneRect& a, const SceneRect& b) {
  const int64_t dx = std::max<int64_t>({0, int64_t(a.left) - b.right, int64_t(b.left) - a.right});
  const int64_t dy = std::max<int64_t>({0, int64_t(a.top) - b.bottom, int64_t(b.top) - a.bottom});
  return dx * dx + dy * dy;
}

// A point on the right or bottom edge is outside, so x = 1920 is not in {0,0,1920,1080}.
bool Contains(const SceneRect& r, int32_t x, int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

HWND ToHwnd(uint64_t handle) { return reinterpret_cast<HWND>(uintptr_t(handle)); }

// The window that stands in the product's timeline events for "the overlay".
constexpr const char* kOverlayClass = "MirvaneFG";

}  // namespace

// Gives each monitor its own counter of mode changes. The primary index is the first monitor
// flagged primary, or 0 when none is flagged.
Desktop::Desktop(const Scene& scene)
    : monitors_(scene.monitors), modeChanges_(std::make_unique<std::atomic<uint32_t>[]>(monitors_.size())) {
  auto primary = std::find_if(monitors_.begin(), monitors_.end(), [](auto& m) { return m.primary; });
  primary_ = primary == monitors_.end() ? 0 : size_t(primary - monitors_.begin());

  // Handles given by the scene are kept; the rest are numbered after the largest of them.
  for (const auto& w : scene.windows) nextHandle_ = std::max(nextHandle_, w.hwnd + 0x10);

  // The console is added before the scene's windows, so it comes first in topLevel_ and sits above
  // them. It has pid 0 and therefore thread 0. At this point topLevel_.back() is the console.
  if (scene.consoleWindow) {
    SceneWindow console;
    console.className = "ConsoleWindowClass";
    console.title = "C:\\Windows\\system32\\cmd.exe";
    console.rect = {80, 80, 1073, 599};
    AddWindow(console, 0);
    console_ = reinterpret_cast<HWND>(topLevel_.back()->handle);
  }
  for (const auto& w : scene.windows) AddWindow(w, 0);
  // The scene lists windows top first: the top one that can be active is, as after a user's click.
  if (auto first = FirstActivatable(nullptr)) foreground_ = focus_ = first->handle;
}

// Handles step by 0x10 from a start above every scene handle. A scene handle of 0x30A1C, for
// example, makes new handles start at 0x30A2C or later, so they never collide.
uint64_t Desktop::NewHandle() {
  const uint64_t h = nextHandle_;
  nextHandle_ += 0x10;
  return h;
}

// Adds a scene window and then its children, depth first. Only windows without a parent are
// appended to topLevel_, so the scene's order becomes the z-order. The thread id is pid + 4 (pid
// 4242 gives 4246).
void Desktop::AddWindow(const SceneWindow& w, uint64_t parent) {
  auto sim = std::make_shared<SimWindow>();
  sim->handle = w.hwnd ? w.hwnd : NewHandle();
  sim->pid = w.pid;
  sim->threadId = w.pid ? w.pid + 4 : 0;
  sim->className = w.className;
  sim->title = w.title;
  sim->rect = w.rect;
  // A client area given in screen coordinates becomes insets from the window rect: rect
  // {640,300,1280,700} with client {648,331,1272,692} gives {8,31,8,8}. A default client rect
  // leaves the insets untouched.
  if (w.client != SceneRect{}) {
    sim->clientInsets = {w.client.left - w.rect.left, w.client.top - w.rect.top, w.rect.right - w.client.right,
                         w.rect.bottom - w.client.bottom};
  }
  sim->invisibleBorder = w.invisibleBorder;
  sim->visible = w.visible;
  sim->minimized = w.minimized;
  sim->owner = w.owner;
  sim->parent = parent;
  sim->displayAffinity = w.displayAffinity;
  sim->cloaked = w.cloaked;
  sim->content = w.content;
  if (parent != 0) sim->style = WS_CHILD;
  all_.push_back(sim);
  if (parent == 0) topLevel_.push_back(sim);
  for (const auto& child : w.children) AddWindow(child, sim->handle);
}

// Scans all_ linearly, so children and top-level windows are both found. A null handle returns
// nullptr at once.
std::shared_ptr<SimWindow> Desktop::Find(HWND hwnd) const {
  std::lock_guard lock(mutex_);
  const auto value = uint64_t(reinterpret_cast<uintptr_t>(hwnd));
  if (value == 0) return nullptr;
  for (const auto& w : all_) {
    if (w->handle == value) return w;
  }
  return nullptr;
}

std::vector<HWND> Desktop::ZOrder() const {
  std::lock_guard lock(mutex_);
  std::vector<HWND> order;
  for (const auto& w : topLevel_) order.push_back(ToHwnd(w->handle));
  return order;
}

std::vector<std::shared_ptr<SimWindow>> Desktop::ChildrenOf(uint64_t parent) const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<SimWindow>> out;
  for (const auto& w : all_) {
    if (w->parent == parent) out.push_back(w);
  }
  return out;
}

// Climbs parent links to the top-level ancestor. If a parent handle is no longer found, the result
// is nullptr.
std::shared_ptr<SimWindow> Desktop::Root(const std::shared_ptr<SimWindow>& w) const {
  std::lock_guard lock(mutex_);
  auto root = w;
  while (root && root->parent != 0) root = Find(ToHwnd(root->parent));
  return root;
}

// Any handle the window already has is replaced by a fresh one. The window goes to the top of its
// band and is counted as a live window.
HWND Desktop::AddProgramWindow(std::shared_ptr<SimWindow> window) {
  std::lock_guard lock(mutex_);
  window->handle = NewHandle();
  all_.push_back(window);
  InsertAtTopOfBand(window);
  World::Get().live().Add(LiveKind::Window);
  return ToHwnd(window->handle);
}

// Removes children first, depth first. The foreground moves on before w leaves the lists, with
// FirstActivatable skipping w by pointer. Focus on w falls back to the foreground, windows owned
// by w lose their owner, the region object is released and queued messages for the handle are
// discarded. Only program windows lower the live count.
bool Desktop::Remove(HWND hwnd) {
  std::lock_guard lock(mutex_);
  auto w = Find(hwnd);
  if (!w) return false;
  for (const auto& child : ChildrenOf(w->handle)) Remove(ToHwnd(child->handle));
  PassOnForeground(w);
  std::erase(all_, w);
  std::erase(topLevel_, w);
  if (hwnd == console_) console_ = nullptr;
  if (focus_ == w->handle) focus_ = foreground_;
  for (const auto& other : all_) {
    if (other->owner == w->handle) other->owner = 0;
  }
  if (w->regionObject) gdi_.ReleaseTaken(w->regionObject);
  queues_.Discard(hwnd);
  if (w->program) World::Get().live().Remove(LiveKind::Window);
  return true;
}

void Desktop::Apply(const SceneEvent& event) {
  std::lock_guard lock(mutex_);
  const HWND hwnd = ToHwnd(event.hwnd);
  // When the event names no window, the message goes to the uppermost program window of
  // kOverlayClass; if there is none, the message is dropped. lParam is always 0.
  if (event.kind == "postToOverlay") {
    HWND to = hwnd;
    if (!to) {
      auto overlay = std::find_if(topLevel_.begin(), topLevel_.end(),
                                  [](auto& w) { return w->program && w->className == kOverlayClass; });
      if (overlay != topLevel_.end()) to = ToHwnd((*overlay)->handle);
    }
    if (to) Post(to, event.message, WPARAM(event.wParam), 0);
    return;
  }
  if (event.kind == "changeMonitorMode") {
    // An out-of-range monitor index is ignored. Example: {0,0,1920,1080} set to 1280×720 becomes
    // {0,0,1280,720}. The per-monitor counter records that a change happened.
    if (event.monitor >= monitors_.size()) return;
    // The desktop keeps its top-left corner; windows stay where they were, as after a user's
    // change in the display settings.
    SceneMonitor& monitor = monitors_[event.monitor];
    monitor.rect.right = monitor.rect.left + event.width;
    monitor.rect.bottom = monitor.rect.top + event.height;
    monitor.refreshHz = event.refreshHz;
    modeChanges_[event.monitor].fetch_add(1);
    return;
  }
  if (event.kind == "closeOtherPrograms") {
    // Every other program quits (the user shuts the desktop down): their top-level windows go.
    std::vector<HWND> others;
    // Handles are gathered first because Remove erases from topLevel_, which would break this
    // loop's iteration.
    for (const auto& w : topLevel_) {
      if (!w->program) others.push_back(ToHwnd(w->handle));
    }
    for (HWND other : others) Remove(other);
    return;
  }
  auto w = Find(hwnd);
  if (!w) return;  // closed already: the event has nothing to act on
  if (event.kind == "moveWindow") {
    // Children keep their place inside the window; its client area keeps its borders.
    const int32_t dx = event.rect.left - w->rect.left, dy = event.rect.top - w->rect.top;
    // The lambda takes itself as an argument so that it can recurse into grandchildren.
    auto shift = [&](auto&& self, const std::shared_ptr<SimWindow>& parent) -> void {
      for (const auto& child : ChildrenOf(parent->handle)) {
        child->rect = {child->rect.left + dx, child->rect.top + dy, child->rect.right + dx, child->rect.bottom + dy};
        self(self, child);
      }
    };
    shift(shift, w);
    w->rect = event.rect;
  } else if (event.kind == "showWindow" || event.kind == "hideWindow") {
    w->visible = event.kind == "showWindow";
    // Showing a window does not activate it. Hiding the foreground window hands the foreground to
    // the next candidate.
    if (!w->visible) PassOnForeground(w);
  } else if (event.kind == "closeWindow") {
    // The program's own windows are asked to close, as the system asks when the user closes them.
    if (w->program) {
      // The window is not removed here; WM_CLOSE only goes into its program's queue.
      Post(hwnd, WM_CLOSE, 0, 0);
    } else {
      Remove(hwnd);
    }
  } else if (event.kind == "setForeground") {
    Activate(w);
  }
}

// The procedure pointer is read under the lock and called after the lock is released, so a running
// procedure does not hold mutex_. Unknown windows and scene windows yield 0.
LRESULT Desktop::CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC procedure = nullptr;
  {
    std::lock_guard lock(mutex_);
    auto w = Find(hwnd);
    if (w && w->program) procedure = w->wndProc;
  }
  return procedure ? procedure(hwnd, message, wParam, lParam) : 0;
}

bool Desktop::Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lock(mutex_);
  auto w = Find(hwnd);
  if (!w) return false;
  // A program window's message is queued for its thread. A scene window accepts the post and
  // returns true, but nothing is queued.
  if (w->program) queues_.Post(DWORD(w->threadId), MSG{hwnd, message, wParam, lParam, GetTickCount(), POINT{0, 0}});
  return true;
}

void Desktop::InsertAtTopOfBand(const std::shared_ptr<SimWindow>& w) {
  std::erase(topLevel_, w);
  // A top-most window goes to the very front. Any other window goes just before the first
  // non-top-most one, which is the top of the lower band, or to the end if every window is
  // top-most.
  auto top = w->topMost ? topLevel_.begin()
                        : std::find_if(topLevel_.begin(), topLevel_.end(), [](auto& o) { return !o->topMost; });
  topLevel_.insert(top, w);
  Normalize();
}

void Desktop::Normalize() {
  const auto owner = [this](const SimWindow& w) { return w.owner ? Find(ToHwnd(w.owner)) : nullptr; };
  // Windows owned by a top-most window are top-most (chains of owners pass it on).
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto& w : topLevel_) {
      auto o = owner(*w);
      if (!w->topMost && o && o->topMost) w->topMost = changed = true;
    }
  }
  // Moves the top-most windows to the front while keeping the order inside each band.
  std::stable_partition(topLevel_.begin(), topLevel_.end(), [](auto& w) { return w->topMost; });
  // An owned window below its owner moves to just above it. SetOwner refuses cycles, so this ends.
  for (bool moved = true; moved;) {
    moved = false;
    // If the owner is found in [0, i), it is above the window at i. That window is then taken out
    // and inserted just before its owner, and the scan restarts after each move.
    for (size_t i = 0; i < topLevel_.size() && !moved; ++i) {
      auto o = owner(*topLevel_[i]);
      auto at = std::find(topLevel_.begin(), topLevel_.begin() + ptrdiff_t(i), o);
      if (!o || at == topLevel_.begin() + ptrdiff_t(i)) continue;
      auto w = topLevel_[i];
      topLevel_.erase(topLevel_.begin() + ptrdiff_t(i));
      topLevel_.insert(std::find(topLevel_.begin(), topLevel_.end(), o), w);
      moved = true;
    }
  }
}

void Desktop::Raise(const std::shared_ptr<SimWindow>& w) {
  std::lock_guard lock(mutex_);
  if (w->parent == 0) InsertAtTopOfBand(w);
}

void Desktop::SetTopMost(const std::shared_ptr<SimWindow>& w, bool topMost) {
  std::lock_guard lock(mutex_);
  // Clearing the flag can be undone by Normalize while the owner is top-most.
  w->topMost = topMost;
  if (w->parent == 0) InsertAtTopOfBand(w);
}

void Desktop::PlaceBelow(const std::shared_ptr<SimWindow>& w, const std::shared_ptr<SimWindow>& above) {
  std::lock_guard lock(mutex_);
  // Children, and placing a window below itself, are refused. Insertion is right after `above`,
  // which in a top-first list means just below it.
  if (w->parent != 0 || above->parent != 0 || w == above) return;
  std::erase(topLevel_, w);
  topLevel_.insert(std::find(topLevel_.begin(), topLevel_.end(), above) + 1, w);
  Normalize();
}

void Desktop::PlaceAtBottom(const std::shared_ptr<SimWindow>& w) {
  std::lock_guard lock(mutex_);
  if (w->parent != 0) return;
  // Normalize can still lift the window above its owner, or make it top-most again because of a
  // top-most owner.
  w->topMost = false;
  std::erase(topLevel_, w);
  topLevel_.push_back(w);
  Normalize();
}

// The owner recorded is the top-level root of the given window. Walking up the owner chain from
// that root, meeting w would create a cycle, so the call is refused; this keeps Normalize's loops
// finite. An unknown owner returns false, and 0 clears the owner.
bool Desktop::SetOwner(const std::shared_ptr<SimWindow>& w, uint64_t owner) {
  std::lock_guard lock(mutex_);
  std::shared_ptr<SimWindow> o;
  if (owner != 0) {
    o = Root(Find(ToHwnd(owner)));
    if (!o) return false;
    for (auto up = o; up; up = up->owner ? Find(ToHwnd(up->owner)) : nullptr) {
      if (up == w) return false;
    }
  }
  w->owner = o ? o->handle : 0;
  Normalize();
  return true;
}

HWND Desktop::Foreground() const {
  std::lock_guard lock(mutex_);
  return ToHwnd(foreground_);
}

HWND Desktop::Focus() const {
  std::lock_guard lock(mutex_);
  return ToHwnd(focus_);
}

void Desktop::Activate(const std::shared_ptr<SimWindow>& w) {
  std::lock_guard lock(mutex_);
  auto root = Root(w);
  if (!root) return;
  // Activating a child makes its top-level root both foreground and focus, and raises that root.
  foreground_ = focus_ = root->handle;
  InsertAtTopOfBand(root);
}

// Scans top first and skips `except`, windows being destroyed, windows not shown and
// WS_EX_NOACTIVATE windows.
std::shared_ptr<SimWindow> Desktop::FirstActivatable(const SimWindow* except) const {
  for (const auto& w : topLevel_) {
    if (w.get() != except && !w->destroying && IsShownOnScreen(*w) && !(w->exStyle & WS_EX_NOACTIVATE)) return w;
  }
  return nullptr;
}

void Desktop::PassOnForeground(const std::shared_ptr<SimWindow>& w) {
  std::lock_guard lock(mutex_);
  // The foreground window is always a top-level window: a child going changes nothing.
  if (w->handle != foreground_) return;
  auto next = FirstActivatable(w.get());
  // With no candidate left, both foreground and focus become 0.
  foreground_ = focus_ = next ? next->handle : 0;
}

void Desktop::SetFocus(HWND hwnd) {
  std::lock_guard lock(mutex_);
  // The value is stored without any check, so any handle, or null, becomes the focus.
  focus_ = uint64_t(reinterpret_cast<uintptr_t>(hwnd));
}

bool Desktop::IsShownOnScreen(const SimWindow& w) const {
  std::lock_guard lock(mutex_);
  if (!w.visible || w.minimized || w.cloaked) return false;
  // A layered window counts as hidden until its layered attributes are set. A child is shown only
  // if each ancestor is, and a child whose parent is gone counts as hidden.
  if ((w.exStyle & WS_EX_LAYERED) && !w.layeredAttributesSet) return false;
  if (w.parent == 0) return true;
  auto parent = Find(ToHwnd(w.parent));
  return parent && IsShownOnScreen(*parent);
}

HWND Desktop::HitTest(const std::shared_ptr<SimWindow>& w, int32_t x, int32_t y) const {
  if (!IsShownOnScreen(*w)) return nullptr;
  // Layered windows that also have WS_EX_TRANSPARENT let the point fall through to the windows
  // below.
  if ((w->exStyle & WS_EX_LAYERED) && (w->exStyle & WS_EX_TRANSPARENT)) return nullptr;
  if (!Contains(w->rect, x, y)) return nullptr;
  // The region is tested in window-relative coordinates: the point (700,320) in a window at left
  // 640, top 300 is tested at (60,20).
  if (w->region && !Contains(*w->region, x - w->rect.left, y - w->rect.top)) return nullptr;
  // The deepest child containing the point wins, with children tried in all_ order.
  for (const auto& child : ChildrenOf(w->handle)) {
    if (HWND hit = HitTest(child, x, y)) return hit;
  }
  return ToHwnd(w->handle);
}

HWND Desktop::WindowAt(int32_t x, int32_t y) const {
  std::lock_guard lock(mutex_);
  for (const auto& w : topLevel_) {
    if (HWND hit = HitTest(w, x, y)) return hit;
  }
  return nullptr;
}

HWND Desktop::Click(int32_t x, int32_t y) {
  std::lock_guard lock(mutex_);
  const HWND hit = WindowAt(x, y);
  // A hit inside a child activates its top-level root. A WS_EX_NOACTIVATE root is not activated,
  // but the hit is still returned. A miss gives nullptr, for which both Find and Root return
  // nullptr.
  if (auto root = Root(Find(hit)); root && !(root->exStyle & WS_EX_NOACTIVATE)) Activate(root);
  return hit;
}

HMONITOR Desktop::MonitorHandle(size_t index) const {
  return reinterpret_cast<HMONITOR>(kMonitorHandleBase + index);
}

int Desktop::MonitorIndex(HMONITOR h) const {
  const auto value = reinterpret_cast<uintptr_t>(h);
  // Values outside base … base + monitor count − 1 give −1.
  if (value < kMonitorHandleBase || value >= kMonitorHandleBase + monitors_.size()) return -1;
  return int(value - kMonitorHandleBase);
}

size_t Desktop::MonitorNearest(const SceneRect& rect) const {
  // The monitor with the largest overlap wins, with ties going to the lower index. Without any
  // overlap, the nearest monitor by squared gap wins, again the first among equals. primary_
  // survives only when there are no monitors.
  size_t best = primary_;
  int64_t bestArea = 0;
  for (size_t i = 0; i < monitors_.size(); ++i) {
    const int64_t area = IntersectionArea(rect, monitors_[i].rect);
    if (area > bestArea) {
      bestArea = area;
      best = i;
    }
  }
  if (bestArea > 0) return best;
  int64_t bestDistance = LLONG_MAX;
  for (size_t i = 0; i < monitors_.size(); ++i) {
    const int64_t d = DistanceSquared(rect, monitors_[i].rect);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

}  // namespace winsim
