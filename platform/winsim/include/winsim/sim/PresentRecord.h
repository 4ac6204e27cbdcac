// What the simulated display showed: one entry for every frame a swap chain presented, in the
// order of presentation. Tests read it to check pacing and pictures; the demo turns it into a
// video. Pixels are kept only when asked for, since a copy per frame costs a GPU read-back.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "winsim/sim/Image.h"

namespace winsim {

struct PresentedFrame {
  uint64_t window = 0;         // the swap chain's window
  double presentedAt = 0.0;    // virtual seconds when Present was called
  double shownAt = 0.0;        // virtual seconds when the frame reaches the screen
  uint32_t syncInterval = 0;
  uint32_t flags = 0;          // the DXGI_PRESENT_* flags of the call
  bool torn = false;           // shown at once, mid-scan-out (interval 0 with tearing allowed)
  uint32_t width = 0;          // back-buffer size
  uint32_t height = 0;
  int32_t monitor = -1;        // index of the monitor that holds most of the window
  uint32_t colorSpace = 0;     // the swap chain's DXGI_COLOR_SPACE_TYPE (SetColorSpace1)
  // The back buffer as it appears, when pixels are kept: 8-bit BGRA (scRGB back buffers encoded
  // to sRGB for viewing), with what lies outside the window's region fully transparent (0).
  Image pixels;
};

class PresentRecord {
 public:
  // The process's record. It outlives worlds: a test (or the demo) clears it when it starts.
  static PresentRecord& Get();

  void Clear();
  void SetKeepPixels(bool keep);
  bool KeepPixels() const;
  void Add(PresentedFrame frame);
  std::vector<PresentedFrame> Frames() const;
  size_t Count() const;

 private:
  PresentRecord() = default;

  mutable std::mutex mutex_;
  bool keepPixels_ = false;
  std::vector<PresentedFrame> frames_;
};

}  // namespace winsim
