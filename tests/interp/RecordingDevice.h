// A record of what a Direct3D device's immediate context received, for tests of the passes'
// bindings and dispatch sizes: RecordingDevice wraps winsim's device and hands out a context that
// notes the compute-stage calls, dispatches, copies and the bytes written through Map before
// passing each call on. Dispatches can be noted without being run, so that the binding tests of
// large frames cost nothing on the GPU.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace interp_test {

struct RecordedCall {
  enum class Kind { SetShader, SetShaderResources, SetUnorderedAccessViews, SetSamplers, SetConstantBuffers,
                    Dispatch, CopyResource, WriteBuffer };
  explicit RecordedCall(Kind k, UINT start = 0, std::vector<const void*> objs = {})
      : kind(k), startSlot(start), objects(std::move(objs)) {}

  Kind kind;
  UINT startSlot = 0;
  std::vector<const void*> objects;  // shader, views, samplers, buffers or (destination, source)
  UINT groups[3] = {};
  std::vector<uint8_t> bytes;  // WriteBuffer: what the mapped buffer held at Unmap
};

// One dispatch with the compute state bound when it ran.
struct RecordedPass {
  const void* shader = nullptr;
  std::vector<const void*> srvs;      // t0, t1, ... up to the last non-null slot
  std::vector<const void*> uavs;      // u0, ...
  std::vector<const void*> samplers;  // s0, ...
  const void* constants = nullptr;    // b0
  UINT groups[3] = {};
};

class RecordingContext;

class RecordingDevice final : public ID3D11Device {
 public:
  // Wraps `device` (a reference is kept); the result starts with one reference.
  static RecordingDevice* Create(ID3D11Device* device);

  std::vector<RecordedCall>& calls();
  // The dispatches among the calls from `first` on, with their bound state.
  std::vector<RecordedPass> Passes(size_t first = 0) const;
  void SetRunDispatches(bool run);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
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
  D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() override;
  UINT STDMETHODCALLTYPE GetCreationFlags() override;
  HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override;
  void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** ppImmediateContext) override;

 private:
  explicit RecordingDevice(ID3D11Device* device);
  ~RecordingDevice() override;

  std::atomic<ULONG> references_{1};
  Microsoft::WRL::ComPtr<ID3D11Device> device_;
  RecordingContext* context_;  // owned: destroyed with the device
};

}  // namespace interp_test
