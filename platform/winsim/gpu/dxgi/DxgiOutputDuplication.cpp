/*
 * Hands one device frames of one monitor's composed desktop as a texture in scan-out orientation.
 * AcquireNextFrame checks for loss and faults, waits in WaitForChange for a picture or pointer
 * change, redraws only the changed bounds in Deliver, and records rectangles and pointer data in
 * DescribeFrame. The GetFrame* calls then read that recorded frame until ReleaseFrame, with held_
 * enforcing the order acquire, query, release. A process-wide set admits one duplication per
 * monitor and device: Create enters it and the destructor leaves it. Loss is found by comparing
 * the monitor's mode-change count with the count taken at construction.
 */
#include "dxgi/DxgiOutputDuplication.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <mutex>
#include <set>
#include <utility>

#include "d3d11/D3D11Device.h"
#include "d3d11/D3D11Texture2D.h"
#include "dxgi/DxgiOutput.h"
#include "winsim/kernel.h"
#include "winsim/sim/Clock.h"
#include "winsim/sim/Desktop.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/World.h"

namespace winsim {
namespace {

constexpr int64_t kNsPerMs = 1'000'000;

// The monitors each device duplicates now: Windows lets a device duplicate an output once.
std::mutex g_duplicatedMutex;
// Each entry is a pair of monitor index and device pointer. Create refuses a pair already present,
// and only the destructor removes it.
std::set<std::pair<size_t, const D3D11Device*>> g_duplicated;

// The performance counter's value at world time `ns` (at or before now).
LONGLONG QpcAt(int64_t ns) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  const int64_t nsPerCount = 1'000'000'000 / frequency.QuadPart;
  // Maps world time to the counter by stepping back from the current real reading by how far `ns`
  // lies before the world's now, in whole nanoseconds per count. With a 10 MHz counter, nsPerCount
  // is 100, so an event 5 ms before now lands 50,000 counts before the reading.
  return now.QuadPart - World::Get().clock().NowNs() / nsPerCount + ns / nsPerCount;
}

// IEEE half-precision bits of a value in [0, 1].
uint16_t HalfBits(float v) {
  // Zero and negative inputs give +0.
  if (v <= 0.0f) return 0;
  int exponent;
  const float mantissa = std::frexp(v, &exponent);  // v = mantissa * 2^exponent, mantissa in [0.5, 1)
  // An exponent below -13 means v < 2^-14, the smallest normal half. Subnormal halves count in
  // steps of 2^-24, so v is scaled by 2^24 and rounded.
  if (exponent < -13) return uint16_t(std::lround(std::ldexp(v, 24)));  // subnormal
  // The mantissa lies in [0.5, 1), so this yields 1024 to 2048 including the implicit leading bit.
  long bits = std::lround(std::ldexp(mantissa, 11));                    // 11 bits with the leading one
  // Rounding up to 2048 overflows the 11 bits, so the value carries into the exponent.
  if (bits == 2048) {
    bits = 1024;
    ++exponent;
  }
  // Since v = (bits/1024)·2^(exponent-1) and the half bias is 15, the stored exponent is
  // exponent+14. Example: 1.0 gives frexp 0.5 with exponent 1, bits 1024, field 15, so the result
  // is 0x3C00.
  return uint16_t(((exponent + 14) << 10) | (bits & 0x3FF));
}

// scRGB (linear, 1.0 = 80 nits, the SDR white) of each 8-bit sRGB value, as halves.
const std::array<uint16_t, 256>& ScRgbOfSrgb() {
  // The table is built once, on first use, and shared by every duplication.
  static const std::array<uint16_t, 256> table = [] {
    std::array<uint16_t, 256> t{};
    for (size_t i = 0; i < t.size(); ++i) {
      const double c = double(i) / 255.0;
      // This is the standard sRGB decoding curve. Example: 255 decodes to linear 1.0, stored as
      // 0x3C00, and 0 decodes to 0.
      const double linear = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
      t[i] = HalfBits(float(linear));
    }
    return t;
  }();
  return table;
}

// The pointer shape: a small black-edged white arrow, 32-bit colour, hot spot at its tip.
constexpr UINT kPointerWidth = 12;
constexpr UINT kPointerHeight = 18;

std::vector<uint32_t> ArrowShape() {
  // Pixels right of each row's edge stay fully transparent zero.
  std::vector<uint32_t> pixels(kPointerWidth * kPointerHeight, 0x00000000u);
  for (UINT y = 0; y < kPointerHeight; ++y) {
    // Row y spans x = 0 to min(2y/3, 11). Example: row 9 spans 0 to 6, with black pixels at x 0
    // and 6 and white between. Row 0 is a single black pixel, and the last row is all black.
    const UINT edge = std::min(y * 2 / 3, kPointerWidth - 1);
    for (UINT x = 0; x <= edge; ++x) {
      const bool border = x == 0 || x == edge || y == kPointerHeight - 1;
      pixels[y * kPointerWidth + x] = border ? 0xFF000000u : 0xFFFFFFFFu;
    }
  }
  return pixels;
}

// Whether the display turns its scan-out image by a quarter turn, so that width and height swap.
bool QuarterTurn(uint32_t rotation) {
  return rotation == DXGI_MODE_ROTATION_ROTATE90 || rotation == DXGI_MODE_ROTATION_ROTATE270;
}

bool Contains(const SceneRect& r, int32_t x, int32_t y) {
  // The rectangle is half-open: right and bottom lie outside it.
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

template <typename T>
HRESULT CopyOut(const std::vector<T>& items, UINT bufferSize, T* buffer, UINT* required) {
  if (!required) return E_INVALIDARG;
  // The size is in bytes. Example: three RECTs need 48.
  const UINT need = UINT(items.size() * sizeof(T));
  *required = need;
  if (bufferSize < need) return DXGI_ERROR_MORE_DATA;
  // A null buffer is allowed only when there is nothing to copy.
  if (need && !buffer) return E_INVALIDARG;
  std::copy(items.begin(), items.end(), buffer);
  return S_OK;
}

}  // namespace

HRESULT DxgiOutputDuplication::Create(DxgiOutput* output, D3D11Device* device, DXGI_FORMAT format,
                                      IDXGIOutputDuplication** out) {
  {
    std::lock_guard lock(g_duplicatedMutex);
    // The set entry is claimed before the object exists and under the lock, so two racing calls
    // for the same pair cannot both succeed.
    if (!g_duplicated.insert({output->monitorIndex(), device}).second) return DXGI_ERROR_NOT_CURRENTLY_AVAILABLE;
  }
  *out = new DxgiOutputDuplication(output, device, format);
  return S_OK;
}

DxgiOutputDuplication::DxgiOutputDuplication(DxgiOutput* output, D3D11Device* device, DXGI_FORMAT format)
    : output_(output),
      device_(device),
      format_(format),
      modeChanges_(World::Get().desktop().MonitorModeChanges(output->monitorIndex())) {
  // The output and device are kept alive while the duplication lives and are released in the
  // destructor.
  output_->AddRef();
  device_->asInterface()->AddRef();
}

DxgiOutputDuplication::~DxgiOutputDuplication() {
  if (frame_) frame_->Release();
  {
    std::lock_guard lock(g_duplicatedMutex);
    // Removing the pair lets the same device duplicate this monitor again.
    g_duplicated.erase({output_->monitorIndex(), device_});
  }
  device_->asInterface()->Release();
  output_->Release();
}

HRESULT DxgiOutputDuplication::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  *ppvObject = nullptr;
  if (riid == __uuidof(IUnknown) || riid == __uuidof(IDXGIObject) || riid == __uuidof(IDXGIOutputDuplication)) {
    return Give(static_cast<IDXGIOutputDuplication*>(this), ppvObject);
  }
  return E_NOINTERFACE;
}

HRESULT DxgiOutputDuplication::GetParent(REFIID riid, void** ppParent) {
  if (!ppParent) return E_INVALIDARG;
  // The parent is the output, so any interface the output answers is handed out here.
  return output_->QueryInterface(riid, ppParent);
}

const SceneMonitor& DxgiOutputDuplication::Monitor() const {
  // The monitor is looked up on every call, so rectangle, rotation and colour space follow desktop
  // changes.
  return World::Get().desktop().Monitor(output_->monitorIndex());
}

void DxgiOutputDuplication::GetDesc(DXGI_OUTDUPL_DESC* pDesc) {
  if (!pDesc) return;
  const SceneMonitor& monitor = Monitor();
  const bool quarter = QuarterTurn(monitor.rotation);
  *pDesc = DXGI_OUTDUPL_DESC{};
  // A quarter turn swaps the dimensions. Example: a monitor whose desktop rectangle is 1080 wide
  // and 1920 high at ROTATE90 reports a 1920x1080 mode.
  pDesc->ModeDesc.Width = UINT(quarter ? monitor.rect.Height() : monitor.rect.Width());
  pDesc->ModeDesc.Height = UINT(quarter ? monitor.rect.Width() : monitor.rect.Height());
  pDesc->ModeDesc.RefreshRate = {monitor.refreshHz, 1};
  pDesc->ModeDesc.Format = format_;
  pDesc->ModeDesc.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE;
  pDesc->ModeDesc.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
  pDesc->Rotation = DXGI_MODE_ROTATION(monitor.rotation);
  // The image lives in video memory, which is why MapDesktopSurface refuses.
  pDesc->DesktopImageInSystemMemory = FALSE;
}

bool DxgiOutputDuplication::Lost() {
  // Once set, lost_ is never cleared.
  if (World::Get().desktop().MonitorModeChanges(output_->monitorIndex()) != modeChanges_) lost_ = true;
  return lost_;
}

std::optional<HRESULT> DxgiOutputDuplication::Failure(const char* method) {
  // Loss is checked before injected faults, so a lost duplication answers DXGI_ERROR_ACCESS_LOST
  // whatever faults are set.
  if (Lost()) return DXGI_ERROR_ACCESS_LOST;
  if (auto fault = FaultFor(method)) {
    // An injected ACCESS_LOST latches, just as a mode change does.
    if (fault->result == DXGI_ERROR_ACCESS_LOST) lost_ = true;
    return HRESULT(fault->result);
  }
  return std::nullopt;
}

HRESULT DxgiOutputDuplication::AcquireNextFrame(UINT TimeoutInMilliseconds, DXGI_OUTDUPL_FRAME_INFO* pFrameInfo,
                                                IDXGIResource** ppDesktopResource) {
  // Both out-parameters are required. They are reset only after this check.
  if (!pFrameInfo || !ppDesktopResource) return E_INVALIDARG;
  *pFrameInfo = DXGI_OUTDUPL_FRAME_INFO{};
  *ppDesktopResource = nullptr;
  Clock& clock = World::Get().clock();
  // INFINITE becomes a deadline that is never reached. Example: a 16 ms time-out at now gives now
  // + 16,000,000 ns.
  const int64_t deadline =
      TimeoutInMilliseconds == INFINITE ? INT64_MAX : clock.NowNs() + int64_t(TimeoutInMilliseconds) * kNsPerMs;
  if (auto failure = Failure("IDXGIOutputDuplication::AcquireNextFrame")) {
    // A time-out takes its time, so that a program polling through injected time-outs moves on.
    if (*failure == DXGI_ERROR_WAIT_TIMEOUT && deadline != INT64_MAX) clock.WaitUntil(deadline);
    return *failure;
  }
  // A held frame must be released before the next acquire. Loss and faults are checked first, so
  // they take precedence over this error.
  if (held_) return DXGI_ERROR_INVALID_CALL;

  DesktopState state;
  DesktopDiff diff;
  bool pointerMoved = false;
  if (!WaitForChange(deadline, &state, &diff, &pointerMoved)) {
    // A wait that ended through a mode change reports loss rather than a time-out.
    return lost_ ? DXGI_ERROR_ACCESS_LOST : DXGI_ERROR_WAIT_TIMEOUT;
  }
  // A pointer-only change keeps the texture untouched. The first acquire always delivers, because
  // the texture does not exist yet.
  if (diff.PictureChanged() || !frame_) {
    if (HRESULT hr = Deliver(state, diff); FAILED(hr)) return hr;
  }
  DescribeFrame(state, diff, pointerMoved, pFrameInfo);
  // delivered_ advances only after a successful delivery, so the next diff is taken against the
  // frame the caller actually holds.
  delivered_ = std::move(state);
  held_ = true;
  // The caller gets its own reference to the one frame texture, which this object keeps and
  // reuses.
  return frame_->QueryInterface(IID_PPV_ARGS(ppDesktopResource));
}

bool DxgiOutputDuplication::WaitForChange(int64_t deadlineNs, DesktopState* state, DesktopDiff* diff,
                                          bool* pointerMoved) {
  World& world = World::Get();
  Clock& clock = world.clock();
  const Desktop& desktop = world.desktop();
  const Compositor& compositor = world.compositor();
  // The monitor rectangle is captured once for the whole wait. A mode change meanwhile ends the
  // wait through Lost.
  const SceneRect monitor = Monitor().rect;
  for (;;) {
    // The mode may change while the wait lets the clock run.
    if (Lost()) return false;
    const int64_t now = clock.NowNs();
    *state = compositor.State(desktop, now);
    // With no frame handed out yet, the first snapshot is returned at once, so even a zero
    // time-out succeeds.
    if (!delivered_) {
      // The first frame is the whole desktop, with the pointer's position and shape.
      *diff = DesktopDiff{};
      diff->dirty.push_back({0, 0, monitor.Width(), monitor.Height()});
      *pointerMoved = state->pointer.visible && Contains(monitor, state->pointer.x, state->pointer.y);
      return true;
    }
    *diff = compositor.Diff(*delivered_, *state, monitor);
    *pointerMoved = PointerMovedSince(*state);
    if (diff->PictureChanged() || *pointerMoved) return true;
    // The deadline is tested after the diff, so a change that falls exactly at the deadline is
    // still returned.
    if (now >= deadlineNs) return false;
    // The wait wakes at the earliest of the deadline, the next present on this monitor and the
    // next pointer step.
    int64_t next = std::min({deadlineNs, compositor.NextPresentAfter(*state, monitor),
                             compositor.NextPointerMoveAfter(desktop, now)});
    // Timeline events (windows moving, appearing, going) change the desktop too.
    if (auto event = clock.NextEventNs()) next = std::min(next, std::max(*event, now));
    // Nothing will ever happen on this desktop: an endless wait gives up rather than hang.
    if (next == INT64_MAX) return false;
    // WaitUntil lets world time advance, and the loop then takes a fresh snapshot.
    clock.WaitUntil(next);
  }
}

bool DxgiOutputDuplication::PointerMovedSince(const DesktopState& state) const {
  const SceneRect& monitor = Monitor().rect;
  auto here = [&](const PointerState& p) { return p.visible && Contains(monitor, p.x, p.y); };
  const PointerState& before = delivered_->pointer;
  const PointerState& now = state.pointer;
  // Movement off this monitor, or while the pointer is hidden on both sides, is not reported.
  if (!here(before) && !here(now)) return false;
  // Entering, leaving, showing or hiding counts as movement, even at the same coordinates.
  return here(before) != here(now) || before.x != now.x || before.y != now.y;
}

HRESULT DxgiOutputDuplication::Deliver(const DesktopState& state, const DesktopDiff& diff) {
  const SceneMonitor& monitor = Monitor();
  const int32_t width = monitor.rect.Width(), height = monitor.rect.Height();
  const bool rotated =
      monitor.rotation >= DXGI_MODE_ROTATION_ROTATE90 && monitor.rotation <= DXGI_MODE_ROTATION_ROTATE270;
  const bool quarter = QuarterTurn(monitor.rotation);
  SceneRect area{0, 0, width, height};
  if (frame_) {
    // The texture keeps the frame before: only the bounds of what changed since are drawn again.
    area = {width, height, 0, 0};
    auto include = [&](const SceneRect& r) {
      area = {std::min(area.left, r.left), std::min(area.top, r.top), std::max(area.right, r.right),
              std::max(area.bottom, r.bottom)};
    };
    for (const SceneRect& r : diff.dirty) include(r);
    for (const MovedRect& move : diff.moves) include(move.to);
    // With nothing in the union, the texture already matches and nothing is uploaded.
    if (area.Width() <= 0 || area.Height() <= 0) return S_OK;
  } else {
    D3D11_TEXTURE2D_DESC desc{};
    // The texture is allocated in scan-out orientation and is made once, at the first delivery.
    desc.Width = UINT(quarter ? height : width);
    desc.Height = UINT(quarter ? width : height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format_;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    if (HRESULT hr = D3D11Texture2D::CreateForSystem(device_, desc, &frame_); FAILED(hr)) return hr;
  }
  // Only `area` is composed. The resulting image is uploaded at that area's scan-out position,
  // with its own width and height.
  World::Get().compositor().ComposeArea(state, monitor.rect, area, picture_);
  const Image* image = &picture_;
  if (rotated) {
    Compositor::ToScanOut(picture_, monitor.rotation, scanOut_);
    image = &scanOut_;
  }
  // The area is converted to scan-out coordinates so the upload lands where the rotated texture
  // holds it.
  const SceneRect at = Compositor::RectToScanOut(area, width, height, monitor.rotation);
  auto* texture = static_cast<D3D11Texture2D*>(frame_);
  const uint32_t w = uint32_t(image->width), h = uint32_t(image->height);
  if (format_ == DXGI_FORMAT_R16G16B16A16_FLOAT) {
    const auto& scRgb = ScRgbOfSrgb();
    // Each pixel becomes four halves, 8 bytes, in R, G, B, A order.
    halves_.resize(image->pixels.size() * 4);
    uint16_t* out = halves_.data();
    for (const uint32_t bgra : image->pixels) {
      *out++ = scRgb[(bgra >> 16) & 0xFF];
      *out++ = scRgb[(bgra >> 8) & 0xFF];
      *out++ = scRgb[bgra & 0xFF];
      *out++ = HalfBits(float(bgra >> 24) / 255.0f);
    }
    // The row pitch is 8 bytes per pixel for the half-float image and 4 bytes for the BGRA one.
    texture->Upload(device_->recorder(), 0, uint32_t(at.left), uint32_t(at.top), w, h, halves_.data(), size_t(w) * 8);
  } else {
    texture->Upload(device_->recorder(), 0, uint32_t(at.left), uint32_t(at.top), w, h, image->pixels.data(),
                    size_t(w) * 4);
  }
  return S_OK;
}

void DxgiOutputDuplication::DescribeFrame(const DesktopState& state, const DesktopDiff& diff, bool pointerMoved,
                                          DXGI_OUTDUPL_FRAME_INFO* info) {
  const SceneMonitor& monitor = Monitor();
  const int32_t width = monitor.rect.Width(), height = monitor.rect.Height();
  // Rectangles are reported in scan-out coordinates, matching the texture.
  auto toScanOut = [&](const SceneRect& r) {
    const SceneRect s = Compositor::RectToScanOut(r, width, height, monitor.rotation);
    return RECT{s.left, s.top, s.right, s.bottom};
  };
  dirty_.clear();
  for (const SceneRect& r : diff.dirty) dirty_.push_back(toScanOut(r));
  moves_.clear();
  for (const MovedRect& move : diff.moves) {
    // The source rectangle is rebuilt from fromX and fromY with the destination's size, and its
    // scan-out top-left becomes the source point. Example: to {100,50,300,150} from (80,50) gives
    // source {80,50,280,150}.
    const SceneRect from{move.fromX, move.fromY, move.fromX + move.to.Width(), move.fromY + move.to.Height()};
    const RECT source = toScanOut(from);
    moves_.push_back({POINT{source.left, source.top}, toScanOut(move.to)});
  }
  // LastPresentTime and AccumulatedFrames are set only when the picture changed. A pointer-only
  // frame leaves them zero.
  if (!dirty_.empty() || !moves_.empty()) {
    info->LastPresentTime.QuadPart = QpcAt(diff.lastPresentNs >= 0 ? diff.lastPresentNs : state.ns);
    // At least one frame is reported whenever there is picture metadata, even if the diff counted
    // no presents.
    info->AccumulatedFrames = std::max<UINT>(1, diff.presents);
  }
  // The size is the combined bytes of both rectangle lists. GetFrameDirtyRects and
  // GetFrameMoveRects each copy their own part.
  info->TotalMetadataBufferSize = UINT(dirty_.size() * sizeof(RECT) + moves_.size() * sizeof(DXGI_OUTDUPL_MOVE_RECT));

  const PointerState& pointer = state.pointer;
  const bool pointerHere = pointer.visible && Contains(monitor.rect, pointer.x, pointer.y);
  // The position is relative to the monitor's desktop top-left and is not rotated. It is filled in
  // even when the pointer is hidden.
  info->PointerPosition.Position = POINT{pointer.x - monitor.rect.left, pointer.y - monitor.rect.top};
  info->PointerPosition.Visible = pointerHere ? TRUE : FALSE;
  if (pointerMoved) info->LastMouseUpdateTime.QuadPart = QpcAt(pointer.movedNs >= 0 ? pointer.movedNs : state.ns);
  // The shape size is announced once per duplication, on the first frame with the pointer on this
  // monitor. GetFramePointerShape still answers afterwards.
  if (pointerHere && !shapeDelivered_) {
    info->PointerShapeBufferSize = kPointerWidth * kPointerHeight * 4;
    shapeDelivered_ = true;
  }
}

HRESULT DxgiOutputDuplication::GetFrameDirtyRects(UINT DirtyRectsBufferSize, RECT* pDirtyRectsBuffer,
                                                  UINT* pDirtyRectsBufferSizeRequired) {
  if (auto failure = Failure("IDXGIOutputDuplication::GetFrameDirtyRects")) return *failure;
  // Frame data exists only between a successful acquire and ReleaseFrame.
  if (!held_) return DXGI_ERROR_INVALID_CALL;
  return CopyOut(dirty_, DirtyRectsBufferSize, pDirtyRectsBuffer, pDirtyRectsBufferSizeRequired);
}

HRESULT DxgiOutputDuplication::GetFrameMoveRects(UINT MoveRectsBufferSize, DXGI_OUTDUPL_MOVE_RECT* pMoveRectBuffer,
                                                 UINT* pMoveRectsBufferSizeRequired) {
  if (auto failure = Failure("IDXGIOutputDuplication::GetFrameMoveRects")) return *failure;
  if (!held_) return DXGI_ERROR_INVALID_CALL;
  return CopyOut(moves_, MoveRectsBufferSize, pMoveRectBuffer, pMoveRectsBufferSizeRequired);
}

HRESULT DxgiOutputDuplication::GetFramePointerShape(UINT PointerShapeBufferSize, void* pPointerShapeBuffer,
                                                    UINT* pPointerShapeBufferSizeRequired,
                                                    DXGI_OUTDUPL_POINTER_SHAPE_INFO* pPointerShapeInfo) {
  if (auto failure = Failure("IDXGIOutputDuplication::GetFramePointerShape")) return *failure;
  if (!held_) return DXGI_ERROR_INVALID_CALL;
  if (!pPointerShapeInfo) return E_INVALIDARG;
  *pPointerShapeInfo = {DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR, kPointerWidth, kPointerHeight, kPointerWidth * 4,
                        POINT{0, 0}};
  // The shape needs 12 × 18 × 4 = 864 bytes. A fresh copy is built on each call.
  return CopyOut(ArrowShape(), PointerShapeBufferSize, static_cast<uint32_t*>(pPointerShapeBuffer),
                 pPointerShapeBufferSizeRequired);
}

HRESULT DxgiOutputDuplication::MapDesktopSurface(DXGI_MAPPED_RECT* pLockedRect) {
  // The out-struct is cleared even though the call always fails.
  if (pLockedRect) *pLockedRect = DXGI_MAPPED_RECT{};
  // The desktop image lives in video memory (DesktopImageInSystemMemory is false).
  return DXGI_ERROR_UNSUPPORTED;
}

// Nothing is ever mapped, so unmapping is always an invalid call.
HRESULT DxgiOutputDuplication::UnMapDesktopSurface() { return DXGI_ERROR_INVALID_CALL; }

HRESULT DxgiOutputDuplication::ReleaseFrame() {
  if (auto failure = Failure("IDXGIOutputDuplication::ReleaseFrame")) return *failure;
  if (!held_) return DXGI_ERROR_INVALID_CALL;
  // The texture stays owned here and is updated in place by the next delivery.
  held_ = false;
  return S_OK;
}

}  // namespace winsim
