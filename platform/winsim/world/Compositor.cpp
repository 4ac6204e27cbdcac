#include "winsim/sim/Compositor.h"

#include <algorithm>
#include <climits>

#include "winsim/sim/Desktop.h"

namespace winsim {
namespace {

constexpr uint32_t kExcludeFromCapture = 0x11;
constexpr uint32_t kMonitorOnly = 0x01;

bool Intersect(const SceneRect& a, const SceneRect& b, SceneRect* out) {
  const SceneRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
  if (r.right <= r.left || r.bottom <= r.top) return false;
  *out = r;
  return true;
}

const WindowState* FindWindow(const DesktopState& state, uint64_t handle) {
  for (const auto& w : state.windows) {
    if (w.handle == handle) return &w;
  }
  return nullptr;
}

}  // namespace

Compositor::Compositor(const Desktop& desktop) {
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
  std::lock_guard lock(const_cast<Desktop&>(desktop).mutex());
  const auto& top = desktop.TopLevel();
  // Walks a window and its children, children drawn after (above) their parent.
  auto add = [&](auto&& self, const std::shared_ptr<SimWindow>& w, bool parentShown) -> void {
    WindowState s;
    s.handle = w->handle;
    s.rect = w->rect;
    s.shown = parentShown && w->visible && !w->minimized && !w->cloaked;
    s.affinity = w->displayAffinity;
    if (const ContentSource* source = Source(w->handle)) s.tick = source->TickAt(ns);
    state.windows.push_back(s);
    for (const auto& child : desktop.ChildrenOf(w->handle)) self(self, child, s.shown);
  };
  for (auto it = top.rbegin(); it != top.rend(); ++it) add(add, *it, true);
  return state;
}

bool Compositor::WindowImage(const WindowState& window, Image& out) const {
  const int32_t w = window.rect.Width(), h = window.rect.Height();
  if (w <= 0 || h <= 0) return false;
  out.Resize(w, h);
  if (const ContentSource* source = Source(window.handle)) {
    source->Render(window.tick, out);
  }
  return true;
}

void Compositor::Compose(const DesktopState& state, const SceneRect& monitor, Image& out) const {
  out.Resize(monitor.Width(), monitor.Height());
  std::fill(out.pixels.begin(), out.pixels.end(), kDesktopColor);
  Image window;
  for (const WindowState& w : state.windows) {
    SceneRect visible;
    if (!w.shown || w.affinity == kExcludeFromCapture || !Intersect(w.rect, monitor, &visible)) continue;
    const bool black = w.affinity == kMonitorOnly;
    if (!black && !WindowImage(w, window)) continue;
    for (int32_t y = visible.top; y < visible.bottom; ++y) {
      uint32_t* row = &out.At(visible.left - monitor.left, y - monitor.top);
      for (int32_t x = visible.left; x < visible.right; ++x) {
        *row++ = black ? 0xFF000000u : window.At(x - w.rect.left, y - w.rect.top);
      }
    }
  }
}

std::vector<SceneRect> Compositor::Changes(const DesktopState& before, const DesktopState& after,
                                           const SceneRect& monitor) const {
  std::vector<SceneRect> changed;
  auto addPart = [&](const SceneRect& r) {
    SceneRect visible;
    if (!Intersect(r, monitor, &visible)) return;
    changed.push_back({visible.left - monitor.left, visible.top - monitor.top, visible.right - monitor.left,
                       visible.bottom - monitor.top});
  };
  auto inPicture = [](const WindowState& w) { return w.shown && w.affinity != kExcludeFromCapture; };
  for (const WindowState& now : after.windows) {
    const WindowState* old = FindWindow(before, now.handle);
    const bool wasIn = old && inPicture(*old);
    const bool isIn = inPicture(now);
    if (!wasIn && !isIn) continue;
    if (wasIn != isIn || old->rect != now.rect || old->affinity != now.affinity) {
      if (wasIn) addPart(old->rect);
      if (isIn) addPart(now.rect);
    } else if (old->tick != now.tick) {
      addPart(now.rect);
    }
  }
  for (const WindowState& old : before.windows) {
    if (!FindWindow(after, old.handle) && inPicture(old)) addPart(old.rect);
  }
  return changed;
}

int64_t Compositor::NextPresentAfter(const DesktopState& state, const SceneRect& monitor) const {
  int64_t next = INT64_MAX;
  for (const WindowState& w : state.windows) {
    SceneRect visible;
    if (!w.shown || w.affinity == kExcludeFromCapture || !Intersect(w.rect, monitor, &visible)) continue;
    if (const ContentSource* source = Source(w.handle)) next = std::min(next, source->NextTickAfter(state.ns));
  }
  return next;
}

}  // namespace winsim
