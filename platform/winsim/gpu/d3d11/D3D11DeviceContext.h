// The immediate context: keeps what is bound to each stage (internal references, see
// DeviceChild.h) and turns dispatches, draws, copies, updates, maps and clears into GPU commands in
// call order. Direct3D's rules are checked here, at the call that breaks them: the call then does
// nothing (or fails with Direct3D's result) and the violation is counted.
//
// Single-threaded, like Direct3D's immediate context.
#pragma once

#include <array>
#include <map>
#include <memory>

#include "com/DeviceChild.h"
#include "d3d11/D3D11BlendState.h"
#include "d3d11/D3D11Buffer.h"
#include "d3d11/D3D11RasterizerState.h"
#include "d3d11/D3D11RenderTargetView.h"
#include "d3d11/D3D11SamplerState.h"
#include "d3d11/D3D11Shader.h"
#include "d3d11/D3D11ShaderResourceView.h"
#include "d3d11/D3D11UnorderedAccessView.h"
#include "vk/Recorder.h"
#include "vk/StageResources.h"
#include "winsim/gpu/ContextRecord.h"
#include "winsim/d3d11.h"

namespace winsim {

class D3D11DeviceContext final : public DeviceChild<ID3D11DeviceContext> {
 public:
  // Made by its device, which holds the one internal reference that keeps it.
  explicit D3D11DeviceContext(D3D11Device* device);
  ~D3D11DeviceContext() override;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;

  void STDMETHODCALLTYPE CSSetShader(ID3D11ComputeShader* pComputeShader, ID3D11ClassInstance* const* ppClassInstances,
                                     UINT NumClassInstances) override;
  void STDMETHODCALLTYPE CSSetShaderResources(UINT StartSlot, UINT NumViews,
                                              ID3D11ShaderResourceView* const* ppShaderResourceViews) override;
  void STDMETHODCALLTYPE CSSetUnorderedAccessViews(UINT StartSlot, UINT NumUAVs,
                                                   ID3D11UnorderedAccessView* const* ppUnorderedAccessViews,
                                                   const UINT* pUAVInitialCounts) override;
  void STDMETHODCALLTYPE CSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState* const* ppSamplers) override;
  void STDMETHODCALLTYPE CSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                              ID3D11Buffer* const* ppConstantBuffers) override;
  void STDMETHODCALLTYPE Dispatch(UINT ThreadGroupCountX, UINT ThreadGroupCountY, UINT ThreadGroupCountZ) override;

  void STDMETHODCALLTYPE VSSetShader(ID3D11VertexShader* pVertexShader, ID3D11ClassInstance* const* ppClassInstances,
                                     UINT NumClassInstances) override;
  void STDMETHODCALLTYPE VSSetShaderResources(UINT StartSlot, UINT NumViews,
                                              ID3D11ShaderResourceView* const* ppShaderResourceViews) override;
  void STDMETHODCALLTYPE VSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState* const* ppSamplers) override;
  void STDMETHODCALLTYPE VSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                              ID3D11Buffer* const* ppConstantBuffers) override;

  void STDMETHODCALLTYPE PSSetShader(ID3D11PixelShader* pPixelShader, ID3D11ClassInstance* const* ppClassInstances,
                                     UINT NumClassInstances) override;
  void STDMETHODCALLTYPE PSSetShaderResources(UINT StartSlot, UINT NumViews,
                                              ID3D11ShaderResourceView* const* ppShaderResourceViews) override;
  void STDMETHODCALLTYPE PSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState* const* ppSamplers) override;
  void STDMETHODCALLTYPE PSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                              ID3D11Buffer* const* ppConstantBuffers) override;

  void STDMETHODCALLTYPE IASetInputLayout(ID3D11InputLayout* pInputLayout) override;
  void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY Topology) override;
  void STDMETHODCALLTYPE RSSetState(ID3D11RasterizerState* pRasterizerState) override;
  void STDMETHODCALLTYPE RSSetViewports(UINT NumViewports, const D3D11_VIEWPORT* pViewports) override;
  void STDMETHODCALLTYPE RSSetScissorRects(UINT NumRects, const D3D11_RECT* pRects) override;
  void STDMETHODCALLTYPE OMSetRenderTargets(UINT NumViews, ID3D11RenderTargetView* const* ppRenderTargetViews,
                                            ID3D11DepthStencilView* pDepthStencilView) override;
  void STDMETHODCALLTYPE OMSetBlendState(ID3D11BlendState* pBlendState, const FLOAT BlendFactor[4],
                                         UINT SampleMask) override;
  void STDMETHODCALLTYPE Draw(UINT VertexCount, UINT StartVertexLocation) override;

  void STDMETHODCALLTYPE CopyResource(ID3D11Resource* pDstResource, ID3D11Resource* pSrcResource) override;
  void STDMETHODCALLTYPE CopySubresourceRegion(ID3D11Resource* pDstResource, UINT DstSubresource, UINT DstX, UINT DstY,
                                               UINT DstZ, ID3D11Resource* pSrcResource, UINT SrcSubresource,
                                               const D3D11_BOX* pSrcBox) override;
  void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource* pDstResource, UINT DstSubresource, const D3D11_BOX* pDstBox,
                                           const void* pSrcData, UINT SrcRowPitch, UINT SrcDepthPitch) override;
  HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* pResource, UINT Subresource, D3D11_MAP MapType, UINT MapFlags,
                                D3D11_MAPPED_SUBRESOURCE* pMappedResource) override;
  void STDMETHODCALLTYPE Unmap(ID3D11Resource* pResource, UINT Subresource) override;
  void STDMETHODCALLTYPE ClearRenderTargetView(ID3D11RenderTargetView* pRenderTargetView,
                                               const FLOAT ColorRGBA[4]) override;
  void STDMETHODCALLTYPE GenerateMips(ID3D11ShaderResourceView* pShaderResourceView) override;
  void STDMETHODCALLTYPE ClearState() override;
  void STDMETHODCALLTYPE Flush() override;

  // The opt-in record of the calls (winsim/gpu/ContextRecord.h): kept from the first StartRecord
  // until StopRecord or the context's end.
  ContextRecord* StartRecord();
  void StopRecord();

 private:
  // What one shader stage has bound besides its shader.
  struct Stage {
    std::array<InternalRef<D3D11Buffer>, gpu::kConstantBufferSlots> constantBuffers;
    std::array<InternalRef<D3D11SamplerState>, gpu::kSamplerSlots> samplers;
    std::array<InternalRef<D3D11ShaderResourceView>, gpu::kSampledImageSlots> shaderResources;
    uint32_t shaderResourceEnd = 0;  // past the highest slot ever bound since the last clear
    gpu::StageResources resources;
  };

  void SetShaderResources(Stage& stage, const char* call, UINT start, UINT count,
                          ID3D11ShaderResourceView* const* views);
  void SetSamplers(Stage& stage, const char* call, UINT start, UINT count, ID3D11SamplerState* const* samplers);
  void SetConstantBuffers(Stage& stage, const char* call, UINT start, UINT count, ID3D11Buffer* const* buffers);
  // Our object behind `object`, or null; `*valid` is false (and the violation reported) when it is
  // not a winsim object of this context's device.
  template <typename Impl, typename Interface>
  Impl* Own(Interface* object, const char* call, bool* valid);
  // Empty when nothing the stage reads is mapped or also bound for writing, else why.
  // Our texture or buffer behind `resource`; false (violation reported) when it is neither or
  // belongs to another device.
  bool Resolve(ID3D11Resource* resource, const char* call, D3D11Texture2D** texture, D3D11Buffer** buffer);
  std::string ReadHazard(const Stage& stage, const D3D11Texture2D* written, uint32_t writtenMip) const;
  std::string MappedInputs(const Stage& stage) const;
  void CopyTextureRegion(D3D11Texture2D& dst, uint32_t dstMip, uint32_t dstX, uint32_t dstY, D3D11Texture2D& src,
                         uint32_t srcMip, const D3D11_BOX& box);
  void ResetState();
  // Adds a binding call to the record, when one is kept.
  template <typename T>
  void Note(RecordedCall::Kind kind, UINT start, UINT count, T* const* objects);

  Stage computeStage_, vertexStage_, pixelStage_;
  InternalRef<D3D11ComputeShader> computeShader_;
  InternalRef<D3D11VertexShader> vertexShader_;
  InternalRef<D3D11PixelShader> pixelShader_;
  std::array<InternalRef<D3D11UnorderedAccessView>, D3D11_1_UAV_SLOT_COUNT> unorderedAccessViews_;
  uint32_t unorderedAccessEnd_ = 0;
  std::array<InternalRef<D3D11RenderTargetView>, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT> renderTargets_;
  InternalRef<D3D11BlendState> blendState_;
  std::array<float, 4> blendFactor_{1, 1, 1, 1};
  InternalRef<D3D11RasterizerState> rasterizerState_;
  D3D11_PRIMITIVE_TOPOLOGY topology_ = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  UINT viewportCount_ = 0;
  D3D11_VIEWPORT viewport_{};
  UINT scissorCount_ = 0;
  D3D11_RECT scissor_{};
  gpu::Recorder recorder_;
  std::unique_ptr<ContextRecord> record_;
  std::map<const ID3D11Resource*, const void*> recordedMaps_;  // buffers mapped while recording
};

}  // namespace winsim
