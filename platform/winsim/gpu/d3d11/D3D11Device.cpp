/*
 * Implements the Direct3D 11 device together with its DXGI device interface. Each Create method
 * passes its arguments to the matching resource, view, state or shader class, and that class does
 * the checking; the device supplies its Vulkan device and its own recorder for initial data. The
 * device holds a reference to its adapter and owns its single immediate context, which the
 * destructor releases before the adapter. Removal is reported from two sources: a reason set
 * through MarkRemoved, or the scene removing the adapter's GPU.
 */
#include "d3d11/D3D11Device.h"

#include "d3d11/D3D11BlendState.h"
#include "d3d11/D3D11Buffer.h"
#include "d3d11/D3D11DeviceContext.h"
#include "d3d11/D3D11RasterizerState.h"
#include "d3d11/D3D11RenderTargetView.h"
#include "d3d11/D3D11SamplerState.h"
#include "d3d11/D3D11Shader.h"
#include "d3d11/D3D11ShaderResourceView.h"
#include "d3d11/D3D11Texture2D.h"
#include "d3d11/D3D11UnorderedAccessView.h"
#include "dxgi/DxgiAdapter.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/World.h"

namespace winsim {

// vulkan_ is declared before recorder_, so the recorder is built on a Vulkan device that is
// already set. The context is made last because its constructor reads the device's Vulkan device
// through `this`.
D3D11Device::D3D11Device(std::shared_ptr<gpu::VulkanDevice> vulkan, DxgiAdapter* adapter,
                         D3D_FEATURE_LEVEL featureLevel, UINT flags)
    : vulkan_(std::move(vulkan)),
      adapter_(adapter),
      featureLevel_(featureLevel),
      flags_(flags),
      recorder_(*vulkan_),
      context_(new D3D11DeviceContext(this)) {
  // The device keeps the adapter for GetAdapter, GetParent and the removal check; the destructor
  // releases this reference.
  adapter_->AddRef();
}

D3D11Device::~D3D11Device() {
  // The context goes first: what only it still held (bindings) is released with it.
  context_->ReleaseInternal();
  adapter_->Release();
}

HRESULT D3D11Device::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  *ppvObject = nullptr;
  // IUnknown is answered with the ID3D11Device pointer, and the DXGI interfaces with the
  // IDXGIDevice one.
  if (riid == __uuidof(IUnknown) || riid == __uuidof(ID3D11Device)) return Give(static_cast<ID3D11Device*>(this), ppvObject);
  if (riid == __uuidof(IDXGIObject) || riid == __uuidof(IDXGIDevice)) {
    return Give(static_cast<IDXGIDevice*>(this), ppvObject);
  }
  return E_NOINTERFACE;
}

HRESULT D3D11Device::CreateBuffer(const D3D11_BUFFER_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                                  ID3D11Buffer** ppBuffer) {
  // Validation and GPU buffer creation happen in D3D11Buffer::Create. The device passes itself so
  // the buffer can reach the device's Vulkan device and recorder.
  return D3D11Buffer::Create(this, pDesc, pInitialData, ppBuffer);
}

HRESULT D3D11Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                                     ID3D11Texture2D** ppTexture2D) {
  return D3D11Texture2D::Create(this, pDesc, pInitialData, ppTexture2D);
}

HRESULT D3D11Device::CreateShaderResourceView(ID3D11Resource* pResource, const D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc,
                                              ID3D11ShaderResourceView** ppSRView) {
  return D3D11ShaderResourceView::Create(this, pResource, pDesc, ppSRView);
}

HRESULT D3D11Device::CreateUnorderedAccessView(ID3D11Resource* pResource,
                                               const D3D11_UNORDERED_ACCESS_VIEW_DESC* pDesc,
                                               ID3D11UnorderedAccessView** ppUAView) {
  return D3D11UnorderedAccessView::Create(this, pResource, pDesc, ppUAView);
}

HRESULT D3D11Device::CreateRenderTargetView(ID3D11Resource* pResource, const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
                                            ID3D11RenderTargetView** ppRTView) {
  return D3D11RenderTargetView::Create(this, pResource, pDesc, ppRTView);
}

HRESULT D3D11Device::CreateVertexShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                        ID3D11ClassLinkage* pClassLinkage, ID3D11VertexShader** ppVertexShader) {
  return D3D11VertexShader::Create(this, "CreateVertexShader", pShaderBytecode, BytecodeLength, pClassLinkage,
                                   ppVertexShader);
}

HRESULT D3D11Device::CreatePixelShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                       ID3D11ClassLinkage* pClassLinkage, ID3D11PixelShader** ppPixelShader) {
  return D3D11PixelShader::Create(this, "CreatePixelShader", pShaderBytecode, BytecodeLength, pClassLinkage,
                                  ppPixelShader);
}

HRESULT D3D11Device::CreateComputeShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                         ID3D11ClassLinkage* pClassLinkage, ID3D11ComputeShader** ppComputeShader) {
  return D3D11ComputeShader::Create(this, "CreateComputeShader", pShaderBytecode, BytecodeLength, pClassLinkage,
                                    ppComputeShader);
}

HRESULT D3D11Device::CreateBlendState(const D3D11_BLEND_DESC* pBlendStateDesc, ID3D11BlendState** ppBlendState) {
  return D3D11BlendState::Create(this, pBlendStateDesc, ppBlendState);
}

HRESULT D3D11Device::CreateRasterizerState(const D3D11_RASTERIZER_DESC* pRasterizerDesc,
                                           ID3D11RasterizerState** ppRasterizerState) {
  return D3D11RasterizerState::Create(this, pRasterizerDesc, ppRasterizerState);
}

HRESULT D3D11Device::CreateSamplerState(const D3D11_SAMPLER_DESC* pSamplerDesc, ID3D11SamplerState** ppSamplerState) {
  return D3D11SamplerState::Create(this, pSamplerDesc, ppSamplerState);
}

HRESULT D3D11Device::GetDeviceRemovedReason() {
  // A scene makes a device "lost" by a fault on this call.
  if (auto fault = FaultFor("ID3D11Device::GetDeviceRemovedReason")) return fault->result;
  return removedReason();
}

HRESULT D3D11Device::removedReason() const {
  // This is checked first, so a reason set by MarkRemoved, including RESET or HUNG, is reported
  // even while the scene still has the GPU.
  const HRESULT reason = removedReason_.load();
  if (FAILED(reason)) return reason;
  // A GPU that went away takes every device made on it along.
  return World::Get().GpuRemoved(adapter_->gpuIndex()) ? DXGI_ERROR_DEVICE_REMOVED : S_OK;
}

void D3D11Device::GetImmediateContext(ID3D11DeviceContext** ppImmediateContext) {
  if (!ppImmediateContext) return;
  // Each call adds a reference that the caller must release; every call returns the same context.
  context_->AddRef();
  *ppImmediateContext = context_;
}

HRESULT D3D11Device::GetParent(REFIID riid, void** ppParent) {
  // A DXGI device's parent is its adapter, so any interface the adapter answers is returned.
  if (!ppParent) return E_INVALIDARG;
  return adapter_->QueryInterface(riid, ppParent);
}

HRESULT D3D11Device::GetAdapter(IDXGIAdapter** pAdapter) {
  if (auto fault = FaultFor("IDXGIDevice::GetAdapter")) return fault->result;
  if (!pAdapter) return E_INVALIDARG;
  // The caller gets its own reference, separate from the one the device keeps.
  adapter_->AddRef();
  *pAdapter = adapter_;
  return S_OK;
}

}  // namespace winsim
