// A capture session: ties an item to a frame pool. Frames arrive from StartCapture until Close (or
// until the session's last reference goes).
#pragma once

#include "CaptureItem.h"
#include "WgcAbi.h"

namespace winsim::wgc {

class FramePool;

class CaptureSession final : public RuntimeObject<abi::IGraphicsCaptureSession> {
 public:
  CaptureSession(FramePool* pool, CaptureItem* item);
  ~CaptureSession() override;

  // E_ILLEGAL_METHOD_CALL when already started; RO_E_CLOSED after Close.
  HRESULT STDMETHODCALLTYPE StartCapture() override;
  // The cursor setting needs Windows 10 2004 (build 19041), the border setting Windows Server 2022
  // / Windows 11 (build 20348): older systems lack the interfaces (E_NOINTERFACE).
  HRESULT STDMETHODCALLTYPE get_IsCursorCaptureEnabled(bool* value) override;
  HRESULT STDMETHODCALLTYPE put_IsCursorCaptureEnabled(bool value) override;
  HRESULT STDMETHODCALLTYPE get_IsBorderRequired(bool* value) override;
  HRESULT STDMETHODCALLTYPE put_IsBorderRequired(bool value) override;
  HRESULT STDMETHODCALLTYPE Close() override;

 private:
  Microsoft::WRL::ComPtr<FramePool> pool_;
  Microsoft::WRL::ComPtr<CaptureItem> item_;
  bool started_ = false;
  bool closed_ = false;
  bool cursor_ = true;
  bool border_ = true;
};

}  // namespace winsim::wgc
