#include "winsim/sim/Desktop.h"

#include <algorithm>
#include <climits>

#include "winsim/sim/World.h"

namespace winsim {
namespace {

constexpr uintptr_t kMonitorHandleBase = 0x00010001;

int64_t IntersectionArea(const SceneRect& a, const SceneRect& b) {
  const int64_t w = int64_t(std::min(a.right, b.right)) - std::max(a.left, b.left);
  const int64_t h = int64_t(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

int64_t DistanceSquared(const SceneRect& a, const SceneRect& b) {
  const int64_t dx = std::max<int64_t>({0, int64_t(a.left) - b.right, int64_t(b.left) - a.right});
  const int64_t dy = std::max<int64_t>({0, int64_t(a.top) - b.bottom, int64_t(b.top) - a.bottom});
  return dx * dx + dy * dy;
}

}  // namespace

Desktop::Desktop(const Scene& scene) : monitors_(scene.monitors) {
  auto primary = std::find_if(monitors_.begin(), monitors_.end(), [](auto& m) { return m.primary; });
  primary_ = primary == monitors_.end() ? 0 : size_t(primary - monitors_.begin());

  // Handles given by the scene are kept; the rest are numbered after the largest of them.
  for (const auto& w : scene.windows) nextHandle_ = std::max(nextHandle_, w.hwnd + 0x10);

  if (scene.consoleWindow) {
    SceneWindow console;
    console.className = "ConsoleWindowClass";
    console.title = "C:\\Windows\\system32\\cmd.exe";
    console.rect = {80, 80, 1073, 599};
    AddWindow(console, 0);
    console_ = reinterpret_cast<HWND>(topLevel_.back()->handle);
  }
  for (const auto& w : scene.windows) AddWindow(w, 0);
}

uint64_t Desktop::NewHandle() {
  const uint64_t h = nextHandle_;
  nextHandle_ += 0x10;
  return h;
}

void Desktop::AddWindow(const SceneWindow& w, uint64_t parent) {
  auto sim = std::make_shared<SimWindow>();
  sim->handle = w.hwnd ? w.hwnd : NewHandle();
  sim->pid = w.pid;
  sim->threadId = w.pid ? w.pid + 4 : 0;
  sim->className = w.className;
  sim->title = w.title;
  sim->rect = w.rect;
  sim->invisibleBorder = w.invisibleBorder;
  sim->visible = w.visible;
  sim->minimized = w.minimized;
  sim->owner = w.owner;
  sim->parent = parent;
  sim->displayAffinity = w.displayAffinity;
  sim->cloaked = w.cloaked;
  sim->content = w.content;
  all_.push_back(sim);
  if (parent == 0) topLevel_.push_back(sim);
  for (const auto& child : w.children) AddWindow(child, sim->handle);
}

std::shared_ptr<SimWindow> Desktop::Find(HWND hwnd) const {
  const auto value = uint64_t(reinterpret_cast<uintptr_t>(hwnd));
  if (value == 0) return nullptr;
  for (const auto& w : all_) {
    if (w->handle == value) return w;
  }
  return nullptr;
}

std::vector<std::shared_ptr<SimWindow>> Desktop::ChildrenOf(uint64_t parent) const {
  std::vector<std::shared_ptr<SimWindow>> out;
  for (const auto& w : all_) {
    if (w->parent == parent) out.push_back(w);
  }
  return out;
}

bool Desktop::Remove(HWND hwnd) {
  auto w = Find(hwnd);
  if (!w) return false;
  for (const auto& child : ChildrenOf(w->handle)) Remove(reinterpret_cast<HWND>(child->handle));
  std::erase(all_, w);
  std::erase(topLevel_, w);
  if (hwnd == console_) console_ = nullptr;
  return true;
}

void Desktop::Apply(const SceneEvent& event) {
  std::lock_guard lock(mutex_);
  const HWND hwnd = reinterpret_cast<HWND>(uintptr_t(event.hwnd));
  auto w = Find(hwnd);
  if (!w) return;  // closed already: the event has nothing to act on
  if (event.kind == "moveWindow") {
    w->rect = event.rect;
  } else if (event.kind == "showWindow" || event.kind == "hideWindow") {
    w->visible = event.kind == "showWindow";
  } else if (event.kind == "closeWindow") {
    Remove(hwnd);
  }
}

HMONITOR Desktop::MonitorHandle(size_t index) const {
  return reinterpret_cast<HMONITOR>(kMonitorHandleBase + index);
}

int Desktop::MonitorIndex(HMONITOR h) const {
  const auto value = reinterpret_cast<uintptr_t>(h);
  if (value < kMonitorHandleBase || value >= kMonitorHandleBase + monitors_.size()) return -1;
  return int(value - kMonitorHandleBase);
}

size_t Desktop::MonitorNearest(const SceneRect& rect) const {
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
