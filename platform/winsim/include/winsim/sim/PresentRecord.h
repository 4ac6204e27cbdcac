// What the simulated display showed: one entry for every frame a swap chain presented, in the
// order of presentation. Tests read it to check pacing and pictures; the demo turns it into a
// video. Pixels are kept only when asked for, since a copy per frame costs a GPU read-back; a
// listener sees each frame with its pixels as it arrives, so that a long run can be streamed to
// disk instead of held in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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

  // Called with every frame added, pixels included, on the presenting thread and outside the
  // record's lock (it may read the record). While a listener is set presents read their pixels,
  // but the record stores them only when it keeps pixels itself. One listener at a time; an empty
  // function removes it. Clear leaves it in place.
  using Listener = std::function<void(const PresentedFrame&)>;

  void Clear();
  void SetKeepPixels(bool keep);
  void SetListener(Listener listener);
  // Whether a present should read its back buffer's pixels: the record keeps them or a listener
  // wants them.
  bool KeepPixels() const;
  void Add(PresentedFrame frame);
  std::vector<PresentedFrame> Frames() const;
  size_t Count() const;

 private:
  PresentRecord() = default;

  mutable std::mutex mutex_;
  bool keepPixels_ = false;
  std::shared_ptr<const Listener> listener_;
  std::vector<PresentedFrame> frames_;
};

}  // namespace winsim
