/*
 * Simulates a flip-model swap chain for one window on a winsim Direct3D 11 device. Create
 * validates the device, window and description, claims the window in a process-wide set, and makes
 * a single back-buffer texture that every valid buffer index returns. Present checks flags and
 * faults, blocks while the FrameQueue holds too many frames, computes the vertical blank at which
 * the frame is shown, and records a PresentedFrame, with read-back pixels if the record keeps
 * them. The FrameQueue is shared with latency-object handles, and its signal follows the same
 * pending count that throttles Present. ResizeBuffers revalidates against the same rules as
 * Create.
 */
#include "dxgi/DxgiSwapChain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>

#include "com/Violations.h"
#include "d3d11/D3D11Device.h"
#include "d3d11/D3D11Texture2D.h"
#include "dxgi/DxgiFactory.h"
#include "vk/GpuBuffer.h"
#include "vk/VulkanDevice.h"
#include "winsim/sim/Clock.h"
#include "winsim/sim/Desktop.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/PresentRecord.h"
#include "winsim/sim/Waitable.h"
#include "winsim/sim/World.h"

namespace winsim {

// The frames presented but not yet shown, shared with the frame-latency waitable object (which
// may outlive the swap chain through its handles).
class DxgiSwapChain::FrameQueue final : public Waitable {
 public:
  explicit FrameQueue(UINT maxLatency) : maxLatency_(maxLatency) {}

  // The queue is signalled while fewer than the maximum latency of frames wait. With latency 1 and
  // one frame shown in the future, it is not signalled.
  bool IsSignaled() const override { return Pending(World::Get().clock().NowNs()) < MaxLatency(); }

  size_t Pending(int64_t nowNs) const {
    std::lock_guard lock(mutex_);
    // Only frames shown strictly after now count. Entries already shown are pruned only by Add.
    return size_t(std::count_if(shown_.begin(), shown_.end(), [&](int64_t t) { return t > nowNs; }));
  }
  // When the first frame still waiting is shown (call only while one waits).
  int64_t FirstPending(int64_t nowNs) const {
    std::lock_guard lock(mutex_);
    // Returns INT64_MAX when nothing waits, which would make a wait on it endless.
    int64_t first = INT64_MAX;
    for (int64_t t : shown_) {
      if (t > nowNs) first = std::min(first, t);
    }
    return first;
  }
  void Add(int64_t shownNs, int64_t nowNs) {
    std::lock_guard lock(mutex_);
    // Frames already shown are dropped first, so the deque holds only recent and future show
    // times.
    std::erase_if(shown_, [&](int64_t t) { return t <= nowNs; });
    shown_.push_back(shownNs);
  }
  UINT MaxLatency() const {
    std::lock_guard lock(mutex_);
    return maxLatency_;
  }
  void SetMaxLatency(UINT latency) {
    {
      std::lock_guard lock(mutex_);
      maxLatency_ = latency;
    }
    // Waiters are woken outside the lock, so a raised latency can release them at once.
    NotifyWaiters();
  }

 private:
  mutable std::mutex mutex_;
  UINT maxLatency_;
  std::deque<int64_t> shown_;
};

namespace {

// Any flag bit outside this set makes CheckDesc reject the description.
constexpr UINT kKnownFlags = DXGI_SWAP_CHAIN_FLAG_NONPREROTATED | DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH |
                             DXGI_SWAP_CHAIN_FLAG_GDI_COMPATIBLE |
                             DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT | DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING;
// Flags fixed at creation: ResizeBuffers must repeat them.
constexpr UINT kFixedFlags = DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT | DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING;
constexpr int64_t kSecondNs = 1'000'000'000;
// The HDR10 space is the only monitor colour space counted as HDR for colour-space support.
constexpr uint32_t kHdr10ColorSpace = DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;

// Windows that have a swap chain: DXGI allows one flip-model swap chain per window.
std::mutex& OwnedWindowsMutex() {
  static std::mutex m;
  return m;
}
std::set<HWND>& OwnedWindows() {
  // Both the set and its mutex are created on first use.
  static std::set<HWND> windows;
  return windows;
}

bool IsFlipFormat(DXGI_FORMAT format) {
  // Only these four formats are accepted for flip-model chains.
  return format == DXGI_FORMAT_B8G8R8A8_UNORM || format == DXGI_FORMAT_R8G8B8A8_UNORM ||
         format == DXGI_FORMAT_R16G16B16A16_FLOAT || format == DXGI_FORMAT_R10G10B10A2_UNORM;
}

bool IsDeviceLoss(HRESULT hr) {
  // Faults with these codes mark the device removed, so later calls keep failing.
  return hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_RESET || hr == DXGI_ERROR_DEVICE_HUNG;
}

// Why DXGI rejects this description for a windowed flip-model swap chain, or empty.
std::string CheckDesc(const DXGI_SWAP_CHAIN_DESC1& d) {
  // Bit-block-transfer effects pass this check, and Unsupported reports them instead.
  if (d.SwapEffect != DXGI_SWAP_EFFECT_FLIP_DISCARD && d.SwapEffect != DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL) return "";
  if (d.BufferCount < 2 || d.BufferCount > DxgiSwapChain::kMaxBuffers) {
    return "a flip-model swap chain needs 2 to 16 buffers, not " + std::to_string(d.BufferCount);
  }
  // Any sample count other than 1, or quality other than 0, is rejected.
  if (d.SampleDesc.Count != 1 || d.SampleDesc.Quality != 0) return "a flip-model swap chain cannot be multisampled";
  if (!IsFlipFormat(d.Format)) return std::string("format ") + FormatName(d.Format) + " is not a flip-model format";
  if (d.Scaling == DXGI_SCALING_ASPECT_RATIO_STRETCH) return "ASPECT_RATIO_STRETCH is for composition swap chains";
  if (d.AlphaMode != DXGI_ALPHA_MODE_UNSPECIFIED && d.AlphaMode != DXGI_ALPHA_MODE_IGNORE) {
    return "a window's swap chain has no alpha mode";
  }
  // The message gives the flags in decimal.
  if (d.Flags & ~kKnownFlags) return "unknown swap chain flags " + std::to_string(d.Flags);
  if ((d.Flags & DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING) && !DxgiFactory::TearingSupported()) {
    return "ALLOW_TEARING on a system without tearing support";
  }
  return "";
}

// Why winsim cannot make this (valid) swap chain, or empty.
std::string Unsupported(const DXGI_SWAP_CHAIN_DESC1& d, const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen) {
  if (d.SwapEffect != DXGI_SWAP_EFFECT_FLIP_DISCARD && d.SwapEffect != DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL) {
    return "bit-block-transfer swap effects";
  }
  if (!FindFormat(d.Format)) return std::string("swap chain format ") + FormatName(d.Format);
  if (d.Stereo) return "stereo swap chains";
  if (fullscreen && !fullscreen->Windowed) return "exclusive full-screen swap chains";
  return "";
}

// DXGI_ERROR_INVALID_CALL (a violation) for what DXGI rejects, DXGI_ERROR_UNSUPPORTED for what
// winsim does not simulate, else S_OK.
HRESULT Validate(const char* call, const DXGI_SWAP_CHAIN_DESC1& d, const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen) {
  // Validity is checked first, so an invalid description is reported as a violation even when
  // winsim also could not make it.
  if (std::string why = CheckDesc(d); !why.empty()) {
    ReportGpuViolation(std::string(call) + ": " + why);
    return DXGI_ERROR_INVALID_CALL;
  }
  if (std::string what = Unsupported(d, fullscreen); !what.empty()) {
    ReportGpuUnsupported(std::string(call) + ": " + what);
    return DXGI_ERROR_UNSUPPORTED;
  }
  return S_OK;
}

float HalfToFloat(uint16_t h) {
  // The half is split into sign bit, 5-bit exponent and 10-bit mantissa.
  const uint32_t sign = (h >> 15) & 1, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
  float value;
  if (exponent == 0) {
    // Subnormals are the mantissa times 2^-24.
    value = std::ldexp(float(mantissa), -24);
  } else if (exponent == 31) {
    value = mantissa ? NAN : INFINITY;
  } else {
    // Normals add the implicit 1024 and scale by 2^(exponent-25). Example: 0x3C00 has exponent 15
    // and mantissa 0, giving 1024·2^-10 = 1.0.
    value = std::ldexp(float(mantissa | 0x400), int(exponent) - 25);
  }
  return sign ? -value : value;
}

uint32_t ToUnorm8(float v) {
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 1.0f) return 255;
  // Values are rounded to the nearest step. Example: 0.5 gives 128.
  return uint32_t(v * 255.0f + 0.5f);
}

// Linear light (scRGB, 1.0 = SDR white) to the sRGB value a viewer sees; HDR highlights clip.
float EncodeSrgb(float linear) {
  if (!(linear > 0.0f)) return 0.0f;
  if (linear >= 1.0f) return 1.0f;
  // sRGB encoding uses a linear segment near black and a power curve above it.
  return linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
}

uint32_t ToPixel(DXGI_FORMAT format, const uint8_t* texel) {
  switch (format) {
    case DXGI_FORMAT_B8G8R8A8_UNORM: {
      uint32_t p;
      // BGRA bytes already match the packed pixel layout.
      std::memcpy(&p, texel, 4);
      return p;
    }
    case DXGI_FORMAT_R8G8B8A8_UNORM:
      // Swaps the red and blue bytes into the packed BGRA layout.
      return uint32_t(texel[2]) | uint32_t(texel[1]) << 8 | uint32_t(texel[0]) << 16 | uint32_t(texel[3]) << 24;
    case DXGI_FORMAT_R16G16B16A16_FLOAT: {
      uint16_t h[4];
      std::memcpy(h, texel, 8);
      // Colour channels are sRGB-encoded and clipped, but alpha is converted linearly.
      return ToUnorm8(EncodeSrgb(HalfToFloat(h[2]))) | ToUnorm8(EncodeSrgb(HalfToFloat(h[1]))) << 8 |
             ToUnorm8(EncodeSrgb(HalfToFloat(h[0]))) << 16 | ToUnorm8(HalfToFloat(h[3])) << 24;
    }
    default:
      // Any other format reads as transparent black.
      return 0;
  }
}

}  // namespace

HRESULT DxgiSwapChain::Create(IDXGIFactory* factory, IUnknown* device, HWND hwnd, const DXGI_SWAP_CHAIN_DESC1& desc,
                              const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen, IDXGISwapChain1** out) {
  ID3D11Device* d3dDevice = nullptr;
  // The device must answer ID3D11Device. The reference taken here is released just below, and the
  // chain keeps its own reference.
  if (FAILED(device->QueryInterface(__uuidof(ID3D11Device), reinterpret_cast<void**>(&d3dDevice)))) {
    ReportGpuViolation("CreateSwapChainForHwnd: the device is not a Direct3D 11 device");
    return DXGI_ERROR_INVALID_CALL;
  }
  auto* ours = dynamic_cast<D3D11Device*>(d3dDevice);
  d3dDevice->Release();
  if (!ours) {
    ReportGpuUnsupported("CreateSwapChainForHwnd on a device winsim did not make");
    return DXGI_ERROR_INVALID_CALL;
  }
  // A removed device answers with its removal reason.
  if (FAILED(ours->removedReason())) return ours->removedReason();

  DXGI_SWAP_CHAIN_DESC1 d = desc;
  {
    Desktop& desktop = World::Get().desktop();
    // The window is looked up under the desktop mutex.
    std::lock_guard lock(desktop.mutex());
    auto window = desktop.Find(hwnd);
    if (!window) {
      ReportGpuViolation("CreateSwapChainForHwnd: not a window");
      return DXGI_ERROR_INVALID_CALL;
    }
    // Zero sizes take the window's client area (a popup window is all client area).
    if (d.Width == 0) d.Width = UINT(std::max(window->rect.Width(), 1));
    if (d.Height == 0) d.Height = UINT(std::max(window->rect.Height(), 1));
  }
  // Validation runs after zero sizes are resolved, so it sees the real dimensions.
  if (const HRESULT hr = Validate("CreateSwapChainForHwnd", d, fullscreen); FAILED(hr)) return hr;
  {
    std::lock_guard lock(OwnedWindowsMutex());
    // A second swap chain on the same window is refused with E_ACCESSDENIED before anything is
    // allocated.
    if (!OwnedWindows().insert(hwnd).second) return E_ACCESSDENIED;
  }
  auto* chain = new DxgiSwapChain(factory, ours, hwnd, d);
  // On failure the chain is released, and its destructor is where the window claim is erased.
  if (const HRESULT hr = chain->MakeBackBuffer(); FAILED(hr)) {
    chain->Release();
    return hr;
  }
  *out = chain;
  return S_OK;
}

DxgiSwapChain::DxgiSwapChain(IDXGIFactory* factory, D3D11Device* device, HWND hwnd, const DXGI_SWAP_CHAIN_DESC1& desc)
    : factory_(factory),
      device_(device),
      hwnd_(hwnd),
      desc_(desc),
      // A waitable swap chain starts with a frame latency of 1; others queue up to 3 frames.
      queue_(std::make_shared<FrameQueue>((desc.Flags & DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT) ? 1 : 3)) {
  // The factory and device are kept alive until the destructor.
  factory_->AddRef();
  device_->AddRef();
}

DxgiSwapChain::~DxgiSwapChain() {
  if (backBuffer_) backBuffer_->Release();
  {
    std::lock_guard lock(OwnedWindowsMutex());
    // Erasing the window lets a new swap chain be made for it.
    OwnedWindows().erase(hwnd_);
  }
  device_->Release();
  factory_->Release();
}

HRESULT DxgiSwapChain::MakeBackBuffer() {
  D3D11_TEXTURE2D_DESC t{};
  t.Width = desc_.Width;
  t.Height = desc_.Height;
  t.MipLevels = 1;
  t.ArraySize = 1;
  t.Format = desc_.Format;
  t.SampleDesc = {1, 0};
  t.Usage = D3D11_USAGE_DEFAULT;
  // A single render-target texture backs the chain. It is also a shader resource only when
  // SHADER_INPUT usage was requested.
  t.BindFlags = D3D11_BIND_RENDER_TARGET;
  if (desc_.BufferUsage & DXGI_USAGE_SHADER_INPUT) t.BindFlags |= D3D11_BIND_SHADER_RESOURCE;
  return D3D11Texture2D::Create(device_, &t, nullptr, &backBuffer_);
}

HRESULT DxgiSwapChain::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  *ppvObject = nullptr;
  if (riid == __uuidof(IUnknown) || riid == __uuidof(IDXGIObject) || riid == __uuidof(IDXGIDeviceSubObject) ||
      riid == __uuidof(IDXGISwapChain) || riid == __uuidof(IDXGISwapChain1) || riid == __uuidof(IDXGISwapChain2) ||
      riid == __uuidof(IDXGISwapChain3)) {
    return Give(static_cast<IDXGISwapChain3*>(this), ppvObject);
  }
  return E_NOINTERFACE;
}

HRESULT DxgiSwapChain::GetParent(REFIID riid, void** ppParent) {
  if (!ppParent) return DXGI_ERROR_INVALID_CALL;
  // The parent is the factory, so any interface the factory answers is handed out here.
  return factory_->QueryInterface(riid, ppParent);
}

HRESULT DxgiSwapChain::GetDevice(REFIID riid, void** ppDevice) {
  if (!ppDevice) return DXGI_ERROR_INVALID_CALL;
  return device_->QueryInterface(riid, ppDevice);
}

int DxgiSwapChain::MonitorOfWindow() const {
  Desktop& desktop = World::Get().desktop();
  std::lock_guard lock(desktop.mutex());
  auto window = desktop.Find(hwnd_);
  // Returns the monitor nearest the window's rectangle, or -1 once the window is gone.
  return window ? int(desktop.MonitorNearest(window->rect)) : -1;
}

int64_t DxgiSwapChain::ShowTime(UINT syncInterval, int64_t nowNs) const {
  // A frame is never shown before the previous one.
  const int64_t after = std::max(nowNs, lastShownNs_);
  // With sync interval 0 the frame shows at once, or right after the previous frame.
  if (syncInterval == 0) return after;
  const int monitor = MonitorOfWindow();
  // A window with no monitor uses 60 Hz. The refresh rate is held to at least 1 Hz so the
  // divisions below stay defined.
  const int64_t hz = monitor < 0 ? 60 : std::max<int64_t>(World::Get().desktop().Monitor(size_t(monitor)).refreshHz, 1);
  // Vertical blank k falls at k / hz seconds; the frame waits for the first one after `after`,
  // then for one more per further interval.
  auto blank = [&](int64_t k) { return k * kSecondNs / hz; };
  int64_t k = after * hz / kSecondNs;
  while (blank(k) <= after) ++k;
  return blank(k + int64_t(syncInterval) - 1);
}

HRESULT DxgiSwapChain::Present(UINT SyncInterval, UINT Flags) {
  // Sync intervals above 4 are violations.
  if (SyncInterval > 4) {
    ReportGpuViolation("Present: sync interval " + std::to_string(SyncInterval) + " above 4");
    return DXGI_ERROR_INVALID_CALL;
  }
  if ((Flags & DXGI_PRESENT_ALLOW_TEARING) &&
      (SyncInterval != 0 || !(desc_.Flags & DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING))) {
    ReportGpuViolation("Present: ALLOW_TEARING needs sync interval 0 and a swap chain made with ALLOW_TEARING");
    return DXGI_ERROR_INVALID_CALL;
  }
  if (FAILED(device_->removedReason())) return device_->removedReason();
  if (auto fault = FaultFor("IDXGISwapChain::Present")) {
    // A lost device stays lost: every later call on it fails the same way.
    if (IsDeviceLoss(fault->result)) device_->MarkRemoved(fault->result);
    return fault->result;
  }
  // The back buffer is null only after a failed ResizeBuffers.
  if (!backBuffer_) {
    ReportGpuViolation("Present after a failed ResizeBuffers, without back buffers");
    return DXGI_ERROR_INVALID_CALL;
  }
  // DXGI_PRESENT_TEST checks state only and neither queues nor records a frame.
  if (Flags & DXGI_PRESENT_TEST) return S_OK;

  Clock& clock = World::Get().clock();
  int64_t now = clock.NowNs();
  // Only synced presents block on the queue, while tearing or unsynced ones never do.
  if (SyncInterval > 0) {
    // While the queue is full, each wait runs to the earliest pending show time and then recounts.
    // Example: latency 3 with three future frames waits for the first of them.
    while (queue_->Pending(now) >= queue_->MaxLatency()) {
      clock.WaitUntil(queue_->FirstPending(now));
      now = clock.NowNs();
    }
  }
  const int64_t shown = ShowTime(SyncInterval, now);
  // Remembering the show time keeps later frames in order behind this one.
  lastShownNs_ = shown;
  queue_->Add(shown, now);
  // Waits on the latency object run the clock up to this event, where the frame leaves the queue.
  if (shown > now) clock.Schedule(shown, [] { NotifyWaiters(); });
  // presents_ drives GetCurrentBackBufferIndex.
  ++presents_;

  PresentedFrame frame;
  frame.window = uint64_t(reinterpret_cast<uintptr_t>(hwnd_));
  frame.presentedAt = double(now) / 1e9;
  frame.shownAt = double(shown) / 1e9;
  frame.syncInterval = SyncInterval;
  frame.flags = Flags;
  // A frame counts as torn only when presented unsynced with ALLOW_TEARING.
  frame.torn = SyncInterval == 0 && (Flags & DXGI_PRESENT_ALLOW_TEARING) != 0;
  frame.width = desc_.Width;
  frame.height = desc_.Height;
  frame.monitor = MonitorOfWindow();
  frame.colorSpace = uint32_t(colorSpace_);
  // Pixels are read back from the GPU only when the record keeps them.
  if (PresentRecord::Get().KeepPixels()) frame.pixels = ReadPixels();
  PresentRecord::Get().Add(std::move(frame));

  // In real time nothing would wake a thread waiting on the latency object at the vertical blank,
  // so the present itself waits until the queue has room again.
  if (clock.mode() == ClockMode::Real && queue_->Pending(now) >= queue_->MaxLatency()) {
    clock.WaitUntil(queue_->FirstPending(now));
  }
  return S_OK;
}

Image DxgiSwapChain::ReadPixels() {
  auto* texture = static_cast<D3D11Texture2D*>(backBuffer_);
  // The bytes per texel come from the back buffer's format.
  const uint32_t w = desc_.Width, h = desc_.Height, bpp = texture->format().bytesPerTexel;
  Image image;
  std::string error;
  auto buffer = gpu::GpuBuffer::Create(device_->vulkan(), {VkDeviceSize(w) * h * bpp, 0, true}, &error);
  // When the staging buffer cannot be made, the frame is recorded with an empty image.
  if (!buffer) {
    ReportGpuUnsupported("Present: no memory to record the frame's pixels: " + error);
    return image;
  }
  // The copy is recorded, then the stream is waited on under the device lock, so the buffer's data
  // is complete before it is read.
  device_->recorder().CopyImageToBuffer(*buffer, {buffer->handle(), 0, w}, *texture->image(), {0, 0, 0}, w, h);
  {
    auto lock = device_->vulkan()->Lock();
    device_->vulkan()->stream().Wait(buffer->lastUse());
  }
  image.Resize(int32_t(w), int32_t(h));
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // Each texel is converted to packed BGRA according to the chain's format.
      image.At(int32_t(x), int32_t(y)) = ToPixel(desc_.Format, buffer->data() + (size_t(y) * w + x) * bpp);
    }
  }
  // Outside the window's region nothing of the window is seen. The buffer is stretched over the
  // window, so the region is scaled to the buffer.
  Desktop& desktop = World::Get().desktop();
  std::lock_guard lock(desktop.mutex());
  auto window = desktop.Find(hwnd_);
  if (window && window->region && window->rect.Width() > 0 && window->rect.Height() > 0) {
    const SceneRect& r = *window->region;
    const int64_t ww = window->rect.Width(), wh = window->rect.Height();
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        // Buffer coordinates are scaled to window coordinates. Example: an 800-wide buffer on a
        // 400-wide window maps x 500 to 250.
        const int64_t wx = int64_t(x) * ww / w, wy = int64_t(y) * wh / h;
        // Pixels outside the window's region become transparent black.
        if (wx < r.left || wx >= r.right || wy < r.top || wy >= r.bottom) image.At(int32_t(x), int32_t(y)) = 0;
      }
    }
  }
  return image;
}

HRESULT DxgiSwapChain::GetBuffer(UINT Buffer, REFIID riid, void** ppSurface) {
  if (!ppSurface) return DXGI_ERROR_INVALID_CALL;
  *ppSurface = nullptr;
  if (auto fault = FaultFor("IDXGISwapChain::GetBuffer")) return fault->result;
  // Direct3D 11 reaches a flip-discard chain only through buffer 0; the rotation is DXGI's.
  if (Buffer >= desc_.BufferCount || (Buffer > 0 && desc_.SwapEffect == DXGI_SWAP_EFFECT_FLIP_DISCARD)) {
    ReportGpuViolation("GetBuffer(" + std::to_string(Buffer) + ") of a flip-discard swap chain");
    return DXGI_ERROR_INVALID_CALL;
  }
  if (!backBuffer_) return DXGI_ERROR_INVALID_CALL;
  // Every valid index returns the same texture.
  return backBuffer_->QueryInterface(riid, ppSurface);
}

HRESULT DxgiSwapChain::ResizeBuffers(UINT BufferCount, UINT Width, UINT Height, DXGI_FORMAT NewFormat,
                                     UINT SwapChainFlags) {
  if (auto fault = FaultFor("IDXGISwapChain::ResizeBuffers")) return fault->result;
  if (FAILED(device_->removedReason())) return device_->removedReason();
  if (backBuffer_) {
    // Only the chain's own reference may be left; AddRef and Release report the count.
    backBuffer_->AddRef();
    // Release returns the count after this object's temporary AddRef is undone, so a result above
    // 1 means the application still holds the buffer.
    if (backBuffer_->Release() > 1) {
      ReportGpuViolation("ResizeBuffers while the application holds references to a back buffer");
      return DXGI_ERROR_INVALID_CALL;
    }
  }
  DXGI_SWAP_CHAIN_DESC1 d = desc_;
  // A zero count keeps the current count and UNKNOWN keeps the current format, but the flags are
  // replaced outright.
  if (BufferCount != 0) d.BufferCount = BufferCount;
  if (NewFormat != DXGI_FORMAT_UNKNOWN) d.Format = NewFormat;
  d.Flags = SwapChainFlags;
  {
    Desktop& desktop = World::Get().desktop();
    std::lock_guard lock(desktop.mutex());
    auto window = desktop.Find(hwnd_);
    // Zero sizes take the window's size, or 1 when the window is gone.
    d.Width = Width ? Width : UINT(std::max(window ? window->rect.Width() : 1, 1));
    d.Height = Height ? Height : UINT(std::max(window ? window->rect.Height() : 1, 1));
  }
  // The XOR keeps only the bits that differ, masked to the fixed flags.
  if ((d.Flags ^ desc_.Flags) & kFixedFlags) {
    ReportGpuViolation("ResizeBuffers must keep the ALLOW_TEARING and FRAME_LATENCY_WAITABLE_OBJECT flags");
    return DXGI_ERROR_INVALID_CALL;
  }
  if (const HRESULT hr = Validate("ResizeBuffers", d, nullptr); FAILED(hr)) return hr;
  // The old buffer is released only after validation passes, so a rejected resize leaves the chain
  // as it was.
  if (backBuffer_) backBuffer_->Release();
  backBuffer_ = nullptr;
  desc_ = d;
  // If this fails, backBuffer_ stays null and Present and GetBuffer refuse until a later resize
  // succeeds.
  return MakeBackBuffer();
}

HRESULT DxgiSwapChain::GetDesc1(DXGI_SWAP_CHAIN_DESC1* pDesc) {
  if (!pDesc) return DXGI_ERROR_INVALID_CALL;
  *pDesc = desc_;
  return S_OK;
}

HRESULT DxgiSwapChain::SetMaximumFrameLatency(UINT MaxLatency) {
  if (auto fault = FaultFor("IDXGISwapChain2::SetMaximumFrameLatency")) return fault->result;
  if (!(desc_.Flags & DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT)) {
    ReportGpuViolation("SetMaximumFrameLatency on a swap chain made without FRAME_LATENCY_WAITABLE_OBJECT");
    return DXGI_ERROR_INVALID_CALL;
  }
  // The maximum latency must be between 1 and kMaxBuffers.
  if (MaxLatency == 0 || MaxLatency > kMaxBuffers) {
    ReportGpuViolation("SetMaximumFrameLatency(" + std::to_string(MaxLatency) + ")");
    return DXGI_ERROR_INVALID_CALL;
  }
  // Raising the latency wakes latency-object waiters. Present reads the new value on its next
  // check.
  queue_->SetMaxLatency(MaxLatency);
  return S_OK;
}

HRESULT DxgiSwapChain::GetMaximumFrameLatency(UINT* pMaxLatency) {
  if (!pMaxLatency) return DXGI_ERROR_INVALID_CALL;
  if (!(desc_.Flags & DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT)) return DXGI_ERROR_INVALID_CALL;
  *pMaxLatency = queue_->MaxLatency();
  return S_OK;
}

HANDLE DxgiSwapChain::GetFrameLatencyWaitableObject() {
  if (!(desc_.Flags & DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT)) return nullptr;
  // Each call hands out a handle of its own, which the caller closes.
  return World::Get().handles().Add(queue_);
}

// The index is the number of presents modulo the buffer count. Example: after 5 presents with 3
// buffers, it is 2.
UINT DxgiSwapChain::GetCurrentBackBufferIndex() { return UINT(presents_ % desc_.BufferCount); }

HRESULT DxgiSwapChain::CheckColorSpaceSupport(DXGI_COLOR_SPACE_TYPE ColorSpace, UINT* pColorSpaceSupport) {
  if (!pColorSpaceSupport) return DXGI_ERROR_INVALID_CALL;
  *pColorSpaceSupport = 0;
  if (auto fault = FaultFor("IDXGISwapChain3::CheckColorSpaceSupport")) return fault->result;
  if (ColorSpaceSupported(ColorSpace)) *pColorSpaceSupport = DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_PRESENT;
  return S_OK;
}

HRESULT DxgiSwapChain::SetColorSpace1(DXGI_COLOR_SPACE_TYPE ColorSpace) {
  if (auto fault = FaultFor("IDXGISwapChain3::SetColorSpace1")) return fault->result;
  if (!ColorSpaceSupported(ColorSpace)) return E_INVALIDARG;
  // The chosen colour space is recorded in each later PresentedFrame.
  colorSpace_ = ColorSpace;
  return S_OK;
}

bool DxgiSwapChain::ColorSpaceSupported(DXGI_COLOR_SPACE_TYPE colorSpace) const {
  // Support is judged against the monitor nearest the window at the moment of the call.
  const int monitor = MonitorOfWindow();
  const bool hdrMonitor =
      monitor >= 0 && World::Get().desktop().Monitor(size_t(monitor)).colorSpace == kHdr10ColorSpace;
  const bool fp16 = desc_.Format == DXGI_FORMAT_R16G16B16A16_FLOAT;
  switch (colorSpace) {
    case DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709:
      // sRGB is accepted for every format and monitor.
      return true;
    case DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709:
      // Linear scRGB needs a float back buffer and a monitor in HDR mode.
      return fp16 && hdrMonitor;
    case DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020:
      // HDR10 needs a float or 10-bit back buffer and an HDR10 monitor.
      return (fp16 || desc_.Format == DXGI_FORMAT_R10G10B10A2_UNORM) && hdrMonitor;
    default:
      return false;
  }
}

}  // namespace winsim
