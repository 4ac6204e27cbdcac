/*
 * Implements the frame pool. Configure sets the device, buffer count and size and starts a new
 * generation. A session's StartCapture schedules Arrive on the world's clock. Each Arrive records
 * the desktop state as an Arrival when a buffer is free and the item shows something new, then
 * schedules the next arrival. TryGetNextFrame hands waiting arrivals out as CaptureFrame objects,
 * which call ReturnBuffer when closed. A recursive mutex guards the state because Recreate, Close
 * and Arrive call other locking members while holding it.
 */
#include "FramePool.h"

#include "CaptureFrame.h"
#include "CaptureSession.h"
#include "WgcDevice.h"
#include "winsim/sim/Desktop.h"
#include "winsim/sim/World.h"

namespace winsim::wgc {

namespace {

using winrt::Windows::Graphics::DirectX::DirectXPixelFormat;

constexpr int64_t kSecondNs = 1'000'000'000;

// The first vertical blank of a `hz` display after `ns` (blank k falls at k / hz seconds).
int64_t NextBlankAfter(int64_t ns, int64_t hz) {
  // Example at 60 Hz with ns = 20,000,000: k starts at 1, and blank 1 falls at 16,666,666, which
  // is not after ns. So k becomes 2 and the result is 33,333,333. A time exactly on a blank yields
  // the following one.
  int64_t k = ns * hz / kSecondNs;
  while (k * kSecondNs / hz <= ns) ++k;
  return k * kSecondNs / hz;
}

const WindowState* Find(const DesktopState& state, uint64_t handle) {
  for (const WindowState& w : state.windows) {
    if (w.handle == handle) return &w;
  }
  return nullptr;
}

}  // namespace

HRESULT FramePool::Create(abi::IDirect3DDevice* device, int32_t pixelFormat, int32_t numberOfBuffers,
                          SizeInt32 size, FramePool** out) {
  if (auto fault = FaultResult("Direct3D11CaptureFramePool::CreateFreeThreaded")) return *fault;
  Microsoft::WRL::ComPtr<FramePool> pool;
  // Attach adopts the new object's reference. If Configure fails, the ComPtr releases the pool and
  // out is left unset.
  pool.Attach(new FramePool);
  if (HRESULT hr = pool->Configure(device, pixelFormat, numberOfBuffers, size); FAILED(hr)) return hr;
  *out = pool.Detach();
  return S_OK;
}

FramePool::~FramePool() { StopCapture(); }

HRESULT FramePool::Configure(abi::IDirect3DDevice* device, int32_t pixelFormat, int32_t numberOfBuffers,
                             SizeInt32 size) {
  // Only 8-bit frames are simulated: the product asks for nothing else.
  if (pixelFormat != int32_t(DirectXPixelFormat::B8G8R8A8UIntNormalized) || numberOfBuffers < 1 ||
      size.Width <= 0 || size.Height <= 0) {
    return E_INVALIDARG;
  }
  auto d3d = DeviceBehind(device);
  if (!d3d) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  device_ = d3d;
  buffers_ = numberOfBuffers;
  size_ = size;
  // Bumping the generation makes ReturnBuffer calls from earlier frames do nothing, and held_
  // restarts at 0 for the new buffers.
  ++generation_;
  waiting_.clear();
  held_ = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FramePool::Recreate(abi::IDirect3DDevice* device, int32_t pixelFormat,
                                              int32_t numberOfBuffers, SizeInt32 size) {
  if (auto fault = FaultResult("Direct3D11CaptureFramePool::Recreate")) return *fault;
  std::lock_guard lock(mutex_);
  if (closed_) return RO_E_CLOSED;
  return Configure(device, pixelFormat, numberOfBuffers, size);
}

HRESULT STDMETHODCALLTYPE FramePool::TryGetNextFrame(abi::IDirect3D11CaptureFrame** frame) {
  if (auto fault = FaultResult("Direct3D11CaptureFramePool::TryGetNextFrame")) return *fault;
  if (!frame) return E_POINTER;
  *frame = nullptr;
  // In real time, frames due by now arrive when the main thread looks.
  Clock& clock = World::Get().clock();
  if (clock.IsMainThread()) clock.RunDueEvents();
  std::lock_guard lock(mutex_);
  if (closed_) return RO_E_CLOSED;
  // No frame waiting is not an error: the call succeeds with a null frame.
  if (waiting_.empty()) return S_OK;
  Arrival arrival = std::move(waiting_.front());
  waiting_.pop_front();
  // The frame counts against the buffers until it gives its buffer back through ReturnBuffer.
  ++held_;
  *frame = new CaptureFrame(this, std::move(arrival));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FramePool::CreateCaptureSession(abi::IGraphicsCaptureItem* item,
                                                          abi::IGraphicsCaptureSession** session) {
  if (auto fault = FaultResult("Direct3D11CaptureFramePool::CreateCaptureSession")) return *fault;
  if (!session) return E_POINTER;
  *session = nullptr;
  auto* captureItem = dynamic_cast<CaptureItem*>(item);
  if (!captureItem) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  if (closed_) return RO_E_CLOSED;
  // One session per pool: the pool's buffers can take the frames of one item only.
  if (hasSession_) return E_ILLEGAL_METHOD_CALL;
  hasSession_ = true;
  *session = new CaptureSession(this, captureItem);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FramePool::Close() {
  std::lock_guard lock(mutex_);
  StopCapture();
  closed_ = true;
  waiting_.clear();
  device_.Reset();
  return S_OK;
}

void FramePool::StartCapture(CaptureItem* item) {
  std::lock_guard lock(mutex_);
  // A second StartCapture while capturing is ignored. Clearing lastPicture_ lets the first monitor
  // frame enter unconditionally.
  if (closed_ || capturing_) return;
  capturing_ = item;
  lastPicture_.reset();
  ScheduleAfter(World::Get().clock().NowNs());
}

void FramePool::StopCapture() {
  std::lock_guard lock(mutex_);
  // A pool can outlive a stopped world (a leak the world already reported).
  if (event_ && World::Running()) World::Get().clock().Cancel(*event_);
  event_.reset();
  capturing_.Reset();
}

void FramePool::ReturnBuffer(uint64_t generation) {
  std::lock_guard lock(mutex_);
  // Frames of an older generation, or extra returns with held_ at 0, change nothing.
  if (generation == generation_ && held_ > 0) --held_;
}

void FramePool::ScheduleAfter(int64_t ns) {
  World& world = World::Get();
  int64_t next = INT64_MAX;
  if (capturing_->IsWindow()) {
    next = world.compositor().NextWindowPresentAfter(world.compositor().State(world.desktop(), ns),
                                                     capturing_->window());
  } else {
    // The compositor puts a new picture of the monitor out at its vertical blanks.
    const SceneMonitor& monitor = world.desktop().Monitor(capturing_->monitorIndex());
    // The refresh rate is clamped to at least 1, so NextBlankAfter never divides by zero.
    next = NextBlankAfter(ns, std::max<int64_t>(1, monitor.refreshHz));
  }
  event_.reset();
  // INT64_MAX means there is nothing more to present, so no event is scheduled and arrivals stop.
  if (next != INT64_MAX) event_ = world.clock().Schedule(next, [this] { Arrive(); });
}

bool FramePool::ShowsNewPicture(const DesktopState& state) {
  if (capturing_->IsWindow()) {
    const WindowState* w = Find(state, capturing_->window());
    return w && w->shown;
  }
  // Monitor frames are compared with the last frame that entered, not the last blank. So a change
  // dropped for lack of a buffer still produces a frame at a later blank once a buffer is free.
  return !lastPicture_ ||
         World::Get().compositor().Diff(*lastPicture_, state, capturing_->MonitorRect()).PictureChanged();
}

void FramePool::Arrive() {
  std::lock_guard lock(mutex_);
  event_.reset();
  if (!capturing_) return;
  World& world = World::Get();
  const int64_t now = world.clock().NowNs();
  DesktopState state = world.compositor().State(world.desktop(), now);
  // A window that is gone sends nothing more.
  if (capturing_->IsWindow() && !Find(state, capturing_->window())) return;
  // Example: with 2 buffers, one frame waiting and one held, 1 + 1 < 2 fails and the frame is
  // lost, though the next arrival is still scheduled.
  const bool bufferFree = int32_t(waiting_.size()) + held_ < buffers_;
  if (bufferFree && ShowsNewPicture(state)) {
    if (!capturing_->IsWindow()) lastPicture_ = state;
    const SizeInt32 content = capturing_->SizeIn(state);
    waiting_.push_back(Arrival{std::move(state), content, size_, device_, capturing_, generation_});
  }
  ScheduleAfter(now);
}

}  // namespace winsim::wgc
