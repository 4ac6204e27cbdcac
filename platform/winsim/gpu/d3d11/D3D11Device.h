// The Direct3D 11 device: makes resources, views, states and shaders on its own Vulkan device,
// checks Direct3D's rules on each request, and owns its immediate context. Also the DXGI device
// (IDXGIDevice) that knows its adapter.
#pragma once

#include <atomic>
#include <memory>

#include "com/ComObject.h"
#include "vk/Recorder.h"
#include "vk/VulkanDevice.h"
#include "winsim/d3d11.h"
#include "winsim/dxgi.h"

namespace winsim {

class DxgiAdapter;
class D3D11DeviceContext;

class D3D11Device final : public ComObject<ID3D11Device, IDXGIDevice> {
 public:
  D3D11Device(std::shared_ptr<gpu::VulkanDevice> vulkan, DxgiAdapter* adapter, D3D_FEATURE_LEVEL featureLevel,
              UINT flags);
  ~D3D11Device() override;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;

  // ID3D11Device.
  HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                                         ID3D11Buffer** ppBuffer) override;
  HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* pDesc,
                                            const D3D11_SUBRESOURCE_DATA* pInitialData,
                                            ID3D11Texture2D** ppTexture2D) override;
  HRESULT STDMETHODCALLTYPE CreateShaderResourceView(ID3D11Resource* pResource,
                                                     const D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc,
                                                     ID3D11ShaderResourceView** ppSRView) override;
  HRESULT STDMETHODCALLTYPE CreateUnorderedAccessView(ID3D11Resource* pResource,
                                                      const D3D11_UNORDERED_ACCESS_VIEW_DESC* pDesc,
                                                      ID3D11UnorderedAccessView** ppUAView) override;
  HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D11Resource* pResource,
                                                   const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
                                                   ID3D11RenderTargetView** ppRTView) override;
  HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                               ID3D11ClassLinkage* pClassLinkage,
                                               ID3D11VertexShader** ppVertexShader) override;
  HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                              ID3D11ClassLinkage* pClassLinkage,
                                              ID3D11PixelShader** ppPixelShader) override;
  HRESULT STDMETHODCALLTYPE CreateComputeShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                ID3D11ClassLinkage* pClassLinkage,
                                                ID3D11ComputeShader** ppComputeShader) override;
  HRESULT STDMETHODCALLTYPE CreateBlendState(const D3D11_BLEND_DESC* pBlendStateDesc,
                                             ID3D11BlendState** ppBlendState) override;
  HRESULT STDMETHODCALLTYPE CreateRasterizerState(const D3D11_RASTERIZER_DESC* pRasterizerDesc,
                                                  ID3D11RasterizerState** ppRasterizerState) override;
  HRESULT STDMETHODCALLTYPE CreateSamplerState(const D3D11_SAMPLER_DESC* pSamplerDesc,
                                               ID3D11SamplerState** ppSamplerState) override;
  D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() override { return featureLevel_; }
  UINT STDMETHODCALLTYPE GetCreationFlags() override { return flags_; }
  HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override;
  void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** ppImmediateContext) override;

  // IDXGIObject, IDXGIDevice.
  HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) override;
  HRESULT STDMETHODCALLTYPE GetAdapter(IDXGIAdapter** pAdapter) override;

  const std::shared_ptr<gpu::VulkanDevice>& vulkan() const { return vulkan_; }
  // Records what resource creation needs (initial data); the context has its own.
  gpu::Recorder& recorder() { return recorder_; }
  ID3D11Device* asInterface() { return this; }
  // Makes the device lost (DXGI_ERROR_DEVICE_REMOVED, _RESET or _HUNG): GetDeviceRemovedReason
  // reports `reason` from then on, and swap chains on the device fail with it.
  void MarkRemoved(HRESULT reason) { removedReason_.store(reason); }
  // S_OK while the device works; DXGI_ERROR_DEVICE_REMOVED once the timeline removed its GPU.
  HRESULT removedReason() const;

 private:
  std::shared_ptr<gpu::VulkanDevice> vulkan_;
  DxgiAdapter* adapter_;  // referenced
  D3D_FEATURE_LEVEL featureLevel_;
  UINT flags_;
  gpu::Recorder recorder_;
  D3D11DeviceContext* context_;  // internal reference, released with the device
  std::atomic<HRESULT> removedReason_{S_OK};
};

}  // namespace winsim
