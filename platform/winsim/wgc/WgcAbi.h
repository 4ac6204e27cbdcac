// The interfaces winsim's Windows.Graphics.Capture runtime objects implement, one per projected
// type (its default interface, under the same IID), and the base those objects share. The
// projection (Projection.cpp) calls them and turns a failing HRESULT into winrt::hresult_error.
#pragma once

#include <optional>

#include "com/ComObject.h"
#include "winsim/winrt_capture.h"

namespace winsim::wgc::abi {

using winrt::Windows::Graphics::SizeInt32;

struct IDirect3DDevice : public ::IInspectable {};
struct IDirect3DSurface : public ::IInspectable {};

struct IGraphicsCaptureItem : public ::IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Size(SizeInt32* size) = 0;
};

struct IDirect3D11CaptureFrame : public ::IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Surface(IDirect3DSurface** surface) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContentSize(SizeInt32* size) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

struct IGraphicsCaptureSession : public ::IInspectable {
  virtual HRESULT STDMETHODCALLTYPE StartCapture() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsCursorCaptureEnabled(bool* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsCursorCaptureEnabled(bool value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsBorderRequired(bool* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsBorderRequired(bool value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

struct IDirect3D11CaptureFramePool : public ::IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Recreate(IDirect3DDevice* device, int32_t pixelFormat, int32_t numberOfBuffers,
                                             SizeInt32 size) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryGetNextFrame(IDirect3D11CaptureFrame** frame) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateCaptureSession(IGraphicsCaptureItem* item,
                                                         IGraphicsCaptureSession** session) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

}  // namespace winsim::wgc::abi

WINSIM_INTERFACE_UUID(winsim::wgc::abi::IDirect3DDevice, "A37624AB-8D5F-4650-9D3E-9EAE3D9BC670");
WINSIM_INTERFACE_UUID(winsim::wgc::abi::IDirect3DSurface, "0BF4A146-13C1-4694-BEE3-7ABF15EAF586");
WINSIM_INTERFACE_UUID(winsim::wgc::abi::IGraphicsCaptureItem, "79C3F95B-31F7-4EC2-A464-632EF5D30760");
WINSIM_INTERFACE_UUID(winsim::wgc::abi::IDirect3D11CaptureFrame, "FA50C623-38DA-4B32-ACF3-FA9734AD800E");
WINSIM_INTERFACE_UUID(winsim::wgc::abi::IGraphicsCaptureSession, "814E42A9-F70F-4AD7-939B-FDDCC6EB880D");
WINSIM_INTERFACE_UUID(winsim::wgc::abi::IDirect3D11CaptureFramePool, "24EB6D22-1975-422E-82E7-780DBD8DDF24");

namespace winsim::wgc {

using winrt::Windows::Graphics::SizeInt32;

// A runtime object implementing `First` (its default interface) and `Others`: IUnknown and
// IInspectable resolve to the default interface. It counts as a live COM object.
template <typename First, typename... Others>
class RuntimeObject : public ComObject<First, Others...> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == __uuidof(::IUnknown) || riid == __uuidof(::IInspectable) || riid == __uuidof(First)) {
      return this->Give(static_cast<First*>(this), out);
    }
    const bool found = ((riid == __uuidof(Others) && this->Give(static_cast<Others*>(this), out) == S_OK) || ...);
    return found ? S_OK : E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetIids(ULONG* iidCount, IID** iids) override {
    if (!iidCount || !iids) return E_POINTER;
    *iidCount = 0;
    *iids = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* className) override {
    if (!className) return E_POINTER;
    *className = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* trustLevel) override {
    if (!trustLevel) return E_POINTER;
    *trustLevel = BaseTrust;
    return S_OK;
  }
};

// The scene's Windows build has Windows.Graphics.Capture (Windows 10 1903 and later).
bool CaptureTypesPresent();

// The fault the scene injects into this call of `call`, as an HRESULT.
std::optional<HRESULT> FaultResult(const char* call);

}  // namespace winsim::wgc
