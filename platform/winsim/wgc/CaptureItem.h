// What a capture session captures: one top-level window of another program, or one monitor.
#pragma once

#include <cstdint>

#include "WgcAbi.h"
#include "winsim/sim/Compositor.h"

namespace winsim::wgc {

class CaptureItem final : public RuntimeObject<abi::IGraphicsCaptureItem> {
 public:
  static CaptureItem* ForWindow(uint64_t handle);
  static CaptureItem* ForMonitor(size_t monitorIndex);

  HRESULT STDMETHODCALLTYPE get_Size(SizeInt32* size) override;

  bool IsWindow() const { return window_ != 0; }
  uint64_t window() const { return window_; }
  size_t monitorIndex() const { return monitorIndex_; }
  // The captured monitor's rectangle on the desktop.
  SceneRect MonitorRect() const;
  // The item's size in `state` (the window's frame there), or the monitor's; when the window is
  // gone, its size when last seen.
  SizeInt32 SizeIn(const DesktopState& state);

 private:
  CaptureItem(uint64_t window, size_t monitorIndex, SizeInt32 size);

  uint64_t window_;
  size_t monitorIndex_;
  SizeInt32 size_;
};

}  // namespace winsim::wgc
