// Desktop Duplication of one output for one Direct3D device: hands out the compositor's picture of
// the output's monitor as a texture on that device, in the display's scan-out orientation, with
// the rectangles that changed since the frame before, the number of presents it stands for and the
// mouse pointer's position and shape.
//
// Time: AcquireNextFrame returns at once when the desktop changed since the last frame it handed
// out; otherwise it waits (on the main thread in virtual mode, the clock jumps) until the next
// present, timeline event or pointer step, and gives up with DXGI_ERROR_WAIT_TIMEOUT when its
// time-out passes with nothing changed.
//
// Failures come from the scene's faults: "IDXGIOutputDuplication::AcquireNextFrame" (and the
// other methods by their names). A duplication that has answered DXGI_ERROR_ACCESS_LOST is lost
// for good and answers so to every later call, as on Windows. A scene makes duplication lost for
// good from a time on with two faults from that time, every time: AcquireNextFrame failing with
// DXGI_ERROR_ACCESS_LOST and "IDXGIOutput1::DuplicateOutput" / "IDXGIOutput5::DuplicateOutput1"
// failing (e.g. with DXGI_ERROR_UNSUPPORTED). A change of the monitor's mode (a timeline event)
// makes every duplication of it lost; one made afterwards works in the new mode.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "com/ComObject.h"
#include "winsim/d3d11.h"
#include "winsim/dxgi_duplication.h"
#include "winsim/sim/Compositor.h"

namespace winsim {

class D3D11Device;
class DxgiOutput;

class DxgiOutputDuplication final : public ComObject<IDXGIOutputDuplication> {
 public:
  // Duplicates the output's monitor for `device` (on the adapter that drives it), delivering
  // `format` (B8G8R8A8_UNORM, or R16G16B16A16_FLOAT for scRGB). DXGI_ERROR_NOT_CURRENTLY_AVAILABLE
  // while the device already duplicates that monitor.
  static HRESULT Create(DxgiOutput* output, D3D11Device* device, DXGI_FORMAT format, IDXGIOutputDuplication** out);
  ~DxgiOutputDuplication() override;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) override;
  void STDMETHODCALLTYPE GetDesc(DXGI_OUTDUPL_DESC* pDesc) override;
  HRESULT STDMETHODCALLTYPE AcquireNextFrame(UINT TimeoutInMilliseconds, DXGI_OUTDUPL_FRAME_INFO* pFrameInfo,
                                             IDXGIResource** ppDesktopResource) override;
  HRESULT STDMETHODCALLTYPE GetFrameDirtyRects(UINT DirtyRectsBufferSize, RECT* pDirtyRectsBuffer,
                                               UINT* pDirtyRectsBufferSizeRequired) override;
  HRESULT STDMETHODCALLTYPE GetFrameMoveRects(UINT MoveRectsBufferSize, DXGI_OUTDUPL_MOVE_RECT* pMoveRectBuffer,
                                              UINT* pMoveRectsBufferSizeRequired) override;
  HRESULT STDMETHODCALLTYPE GetFramePointerShape(UINT PointerShapeBufferSize, void* pPointerShapeBuffer,
                                                 UINT* pPointerShapeBufferSizeRequired,
                                                 DXGI_OUTDUPL_POINTER_SHAPE_INFO* pPointerShapeInfo) override;
  HRESULT STDMETHODCALLTYPE MapDesktopSurface(DXGI_MAPPED_RECT* pLockedRect) override;
  HRESULT STDMETHODCALLTYPE UnMapDesktopSurface() override;
  HRESULT STDMETHODCALLTYPE ReleaseFrame() override;

 private:
  DxgiOutputDuplication(DxgiOutput* output, D3D11Device* device, DXGI_FORMAT format);

  const SceneMonitor& Monitor() const;
  // Whether the duplication is lost; it becomes so when its monitor's mode changed.
  bool Lost();
  // The fault the scene injects into this call of `method`, or what a lost duplication answers.
  std::optional<HRESULT> Failure(const char* method);
  // Waits for a change since the delivered frame; false when `deadlineNs` passed without one or
  // the duplication was lost meanwhile.
  bool WaitForChange(int64_t deadlineNs, DesktopState* state, DesktopDiff* diff, bool* pointerMoved);
  bool PointerMovedSince(const DesktopState& state) const;
  // Puts the picture of `state` into the frame texture (made on first use), redrawing what
  // `diff` says changed since the frame before.
  HRESULT Deliver(const DesktopState& state, const DesktopDiff& diff);
  void DescribeFrame(const DesktopState& state, const DesktopDiff& diff, bool pointerMoved,
                     DXGI_OUTDUPL_FRAME_INFO* info);

  DxgiOutput* output_;     // referenced
  D3D11Device* device_;    // referenced
  DXGI_FORMAT format_;
  ID3D11Texture2D* frame_ = nullptr;  // the desktop image handed out, on `device_`
  std::optional<DesktopState> delivered_;  // the state of the last frame handed out
  bool held_ = false;
  bool lost_ = false;
  uint32_t modeChanges_;  // the monitor's count of mode changes when the duplication was made
  bool shapeDelivered_ = false;
  // The held frame's rectangles, in scan-out coordinates.
  std::vector<RECT> dirty_;
  std::vector<DXGI_OUTDUPL_MOVE_RECT> moves_;
  // Working images, kept so that each frame does not allocate them anew.
  Image picture_;
  Image scanOut_;
  std::vector<uint16_t> halves_;
};

}  // namespace winsim
