// The free-threaded frame pool: a number of buffers of one size on one device that captured frames
// arrive in. While its session captures, a frame arrives whenever the item shows something new
// (a window: whenever it or one of its children presents a frame, while it is on screen; a
// monitor: at a vertical blank when its picture changed), on the world's clock. A frame enters only
// while a buffer is free (neither waiting unread nor held by a frame not yet closed); otherwise it
// is lost. Waiting frames are handed out oldest first. Recreate starts a new set of buffers: frames
// waiting are dropped, frames still held keep their old buffers without counting against the new.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "CaptureItem.h"
#include "WgcAbi.h"
#include "winsim/sim/Clock.h"

namespace winsim::wgc {

// A frame as it entered the pool: the desktop at that moment and what to make of it.
struct Arrival {
  DesktopState state;
  SizeInt32 contentSize;
  SizeInt32 bufferSize;
  Microsoft::WRL::ComPtr<ID3D11Device> device;
  Microsoft::WRL::ComPtr<CaptureItem> item;
  uint64_t generation = 0;  // the set of buffers it occupies
};

class FramePool final : public RuntimeObject<abi::IDirect3D11CaptureFramePool> {
 public:
  // Fails with E_INVALIDARG for a missing device, a format other than B8G8R8A8UIntNormalized, no
  // buffers or an empty size.
  static HRESULT Create(abi::IDirect3DDevice* device, int32_t pixelFormat, int32_t numberOfBuffers, SizeInt32 size,
                        FramePool** out);
  ~FramePool() override;

  HRESULT STDMETHODCALLTYPE Recreate(abi::IDirect3DDevice* device, int32_t pixelFormat, int32_t numberOfBuffers,
                                     SizeInt32 size) override;
  HRESULT STDMETHODCALLTYPE TryGetNextFrame(abi::IDirect3D11CaptureFrame** frame) override;
  HRESULT STDMETHODCALLTYPE CreateCaptureSession(abi::IGraphicsCaptureItem* item,
                                                 abi::IGraphicsCaptureSession** session) override;
  HRESULT STDMETHODCALLTYPE Close() override;

  // For its session: frames of `item` start arriving; stop.
  void StartCapture(CaptureItem* item);
  void StopCapture();
  // For a frame closed or gone: its buffer is free again.
  void ReturnBuffer(uint64_t generation);

 private:
  FramePool() = default;
  // Takes the buffers; the checks of Create and Recreate.
  HRESULT Configure(abi::IDirect3DDevice* device, int32_t pixelFormat, int32_t numberOfBuffers, SizeInt32 size);
  void ScheduleAfter(int64_t ns);
  void Arrive();
  // Whether the item shows something new at `state` that a frame should carry.
  bool ShowsNewPicture(const DesktopState& state);

  std::recursive_mutex mutex_;
  Microsoft::WRL::ComPtr<ID3D11Device> device_;
  int32_t buffers_ = 0;
  SizeInt32 size_;
  uint64_t generation_ = 0;
  std::deque<Arrival> waiting_;
  int32_t held_ = 0;  // frames of this generation handed out and not closed
  bool closed_ = false;
  bool hasSession_ = false;
  Microsoft::WRL::ComPtr<CaptureItem> capturing_;
  std::optional<Clock::EventId> event_;
  std::optional<DesktopState> lastPicture_;  // monitor capture: the state of the last frame that entered
};

}  // namespace winsim::wgc
