// What every texture view shares: the checks of its creation (the resource is a texture of this
// device, created with the bind flag the view needs; the view's format is the texture's own; the
// mip range lies inside it) and the object itself, which holds its texture internally and a Vulkan
// view of the range. The three view types differ only in their interface and description.
#pragma once

#include <memory>
#include <string>

#include "com/DeviceChild.h"
#include "d3d11/D3D11Device.h"
#include "d3d11/D3D11Texture2D.h"
#include "vk/GpuImageView.h"
#include "winsim/d3d11.h"

namespace winsim {

// The texture behind `resource`, or null after reporting why the view cannot be made (a violation,
// or an unsupported request such as a buffer view). `*result` is the HRESULT to fail with.
D3D11Texture2D* TextureForView(D3D11Device* device, ID3D11Resource* resource, UINT bindFlag, const char* call,
                               HRESULT* result);
// Empty when `viewFormat` suits `texture` (its own format, or UNKNOWN for it), else why not.
std::string CheckViewFormat(const D3D11Texture2D& texture, DXGI_FORMAT viewFormat);

// A view request, read from the application's description (or the whole texture without one).
struct ViewRequest {
  const char* call;  // "CreateRenderTargetView", ...
  UINT bindFlag;
  bool described = false;  // false: the texture's format and every mip level the view type takes
  bool texture2D = true;   // the description asks for a TEXTURE2D view
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  uint32_t firstMip = 0;
  uint32_t mipCount = 1;  // UINT(-1): every level from firstMip on
};

// What a valid request resolves to.
struct TextureViewParts {
  D3D11Texture2D* texture = nullptr;
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  uint32_t firstMip = 0;
  uint32_t mipCount = 0;
  std::shared_ptr<gpu::GpuImageView> view;  // null when the caller asked for validation only
};

// S_OK with `*parts` filled; S_FALSE when `makeView` is false (validation only, as Direct3D answers
// a null output pointer); E_INVALIDARG (counted as a violation) for what Direct3D rejects, or
// E_OUTOFMEMORY when Vulkan cannot make the view. Also the call's injected fault, if any.
HRESULT MakeTextureView(D3D11Device* device, ID3D11Resource* resource, const ViewRequest& request,
                        bool makeView, TextureViewParts* parts);

// The view object: Interface is ID3D11RenderTargetView, ID3D11UnorderedAccessView or
// ID3D11ShaderResourceView, Desc its description.
template <typename Interface, typename Desc>
class TextureView : public DeviceChild<Interface> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (!ppvObject) return E_POINTER;
    *ppvObject = nullptr;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(ID3D11DeviceChild) || riid == __uuidof(ID3D11View) ||
        riid == __uuidof(Interface)) {
      *ppvObject = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  void STDMETHODCALLTYPE GetResource(ID3D11Resource** ppResource) override {
    if (!ppResource) return;
    texture_->AddRef();
    *ppResource = texture_.Get();
  }
  void STDMETHODCALLTYPE GetDesc(Desc* pDesc) override {
    if (pDesc) *pDesc = desc_;
  }

  D3D11Texture2D* texture() const { return texture_.Get(); }
  const gpu::GpuImageView& view() const { return *view_; }

 protected:
  // Render-target and unordered-access views: one mip level (Desc::Texture2D.MipSlice), through
  // MakeTextureView's checks.
  template <typename View, auto kTexture2D>
  static HRESULT CreateMipSliceView(D3D11Device* device, ID3D11Resource* resource, const Desc* desc, Interface** out,
                                    const char* call, UINT bindFlag) {
    ViewRequest request{call, bindFlag};
    if (desc) {
      request.described = true;
      request.texture2D = desc->ViewDimension == kTexture2D;
      request.format = desc->Format;
      request.firstMip = desc->Texture2D.MipSlice;
    }
    return CreateView<View>(device, resource, request, out, [](const TextureViewParts& parts, Desc* d) {
      d->ViewDimension = kTexture2D;
      d->Texture2D.MipSlice = parts.firstMip;
    });
  }

  // Makes the view after MakeTextureView's checks; describe(parts, &desc) fills in what the view
  // type's description says beyond the format.
  template <typename View, typename Describe>
  static HRESULT CreateView(D3D11Device* device, ID3D11Resource* resource, const ViewRequest& request,
                            Interface** out, Describe&& describe) {
    TextureViewParts parts;
    const HRESULT hr = MakeTextureView(device, resource, request, out != nullptr, &parts);
    if (hr != S_OK) return hr;
    Desc d{};
    d.Format = parts.format;
    describe(parts, &d);
    *out = new View(device, std::move(parts), d);
    return S_OK;
  }

  TextureView(D3D11Device* device, TextureViewParts&& parts, const Desc& desc)
      : DeviceChild<Interface>(device, device->asInterface()),
        texture_(parts.texture),
        desc_(desc),
        view_(std::move(parts.view)) {}

  const Desc& desc() const { return desc_; }

 private:
  InternalRef<D3D11Texture2D> texture_;
  Desc desc_;
  std::shared_ptr<gpu::GpuImageView> view_;
};

}  // namespace winsim
