/*
 * Implements the immediate context. Binding calls check objects and slot ranges, keep the objects
 * in per-stage slots, and mirror them into the GPU resource tables the recorder reads. Dispatch,
 * Draw, copies, updates, Map and clears check Direct3D's hazards, such as mapped resources and a
 * texture bound for reading and writing at once, then record GPU work through recorder_. A call
 * that fails a check is reported and changes nothing. While a record is active, compute binding
 * calls, Dispatch, CopyResource and the bytes written through buffer Maps are appended to it.
 * RecordedPasses later replays these into one state snapshot per Dispatch.
 */
#include "d3d11/D3D11DeviceContext.h"

#include <algorithm>
#include <cmath>

#include "com/Violations.h"
#include "d3d11/D3D11Device.h"
#include "vk/VulkanDevice.h"
#include "winsim/sim/Faults.h"

namespace winsim {
namespace {

// Direct3D 11's limit on thread groups per dimension of a dispatch.
constexpr UINT kMaxThreadGroups = 65535;

// The end shown is one past the last slot: start 14 with count 4 gives "slots 14..18".
std::string Slots(const char* call, UINT start, UINT count) {
  return std::string(call) + ": slots " + std::to_string(start) + ".." + std::to_string(start + count) +
         " out of range";
}

// The ranges are half-open, [first, first + count), and overlap when each starts before the other
// ends. Example: mips 2..4 (first 2, count 3) and mip 4 overlap, since 2 < 5 and 4 < 5; mip 5 does
// not, since 5 < 5 fails.
bool MipsOverlap(uint32_t firstA, uint32_t countA, uint32_t firstB, uint32_t countB) {
  return firstA < firstB + countB && firstB < firstA + countA;
}

}  // namespace

// The context records its work on a recorder of its own, separate from the device's but built on
// the same Vulkan device.
D3D11DeviceContext::D3D11DeviceContext(D3D11Device* device)
    : DeviceChild(device, device->asInterface(), 0, 1), recorder_(*device->vulkan()) {}

D3D11DeviceContext::~D3D11DeviceContext() = default;

HRESULT D3D11DeviceContext::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  *ppvObject = nullptr;
  if (riid == __uuidof(IUnknown) || riid == __uuidof(ID3D11DeviceChild) || riid == __uuidof(ID3D11DeviceContext)) {
    *ppvObject = static_cast<ID3D11DeviceContext*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

// Turns a caller's interface pointer into winsim's object. Null is allowed: it returns null and
// leaves *valid untouched, which is how callers unbind a slot. An object of another class, or of
// another device, sets *valid to false and returns null.
template <typename Impl, typename Interface>
Impl* D3D11DeviceContext::Own(Interface* object, const char* call, bool* valid) {
  if (!object) return nullptr;
  auto* impl = dynamic_cast<Impl*>(object);
  if (!impl) {
    ReportGpuViolation(std::string(call) + ": an object that winsim did not make");
    *valid = false;
    return nullptr;
  }
  if (impl->device() != device()) {
    ReportGpuViolation(std::string(call) + ": an object that belongs to another device");
    *valid = false;
    return nullptr;
  }
  return impl;
}

// Accepts only winsim textures and buffers of this device. On success exactly one of *texture and
// *buffer is non-null; both are written even on failure.
bool D3D11DeviceContext::Resolve(ID3D11Resource* resource, const char* call, D3D11Texture2D** texture,
                                 D3D11Buffer** buffer) {
  *texture = dynamic_cast<D3D11Texture2D*>(resource);
  *buffer = dynamic_cast<D3D11Buffer*>(resource);
  if (!*texture && !*buffer) {
    ReportGpuViolation(std::string(call) + ": a resource that winsim did not make");
    return false;
  }
  if ((*texture ? (*texture)->device() : (*buffer)->device()) != device()) {
    ReportGpuViolation(std::string(call) + ": a resource that belongs to another device");
    return false;
  }
  return true;
}

// --- Binding -----------------------------------------------------------------------------------

void D3D11DeviceContext::SetShaderResources(Stage& stage, const char* call, UINT start, UINT count,
                                            ID3D11ShaderResourceView* const* views) {
  // The check is written as count > N - start so that start + count cannot wrap around. With N
  // slots, start N and count 0 passes, while start 1 and count UINT_MAX fails instead of wrapping
  // to 0.
  if (start > gpu::kSampledImageSlots || count > gpu::kSampledImageSlots - start) {
    ReportGpuViolation(Slots(call, start, count));
    return;
  }
  bool valid = true;
  std::array<D3D11ShaderResourceView*, gpu::kSampledImageSlots> owned{};
  // Every view is checked before any slot changes, so one bad view leaves all bindings as they
  // were.
  for (UINT i = 0; i < count && valid; ++i) {
    owned[i] = views ? Own<D3D11ShaderResourceView>(views[i], call, &valid) : nullptr;
  }
  if (!valid) return;
  for (UINT i = 0; i < count; ++i) {
    // The slot keeps the view object for the hazard checks. resources.sampledImages keeps only
    // what the recorder uses: the image view handle and whether the view has more than one mip.
    stage.shaderResources[start + i].Reset(owned[i]);
    stage.resources.sampledImages[start + i] =
        owned[i] ? gpu::SampledImageBinding{owned[i]->view().handle(), owned[i]->mipCount() > 1}
                 : gpu::SampledImageBinding{};
  }
  // A high-water mark that only grows until ResetState. It bounds the scans in MappedInputs and
  // ReadHazard, which skip null slots below it.
  stage.shaderResourceEnd = std::max(stage.shaderResourceEnd, start + count);
}

void D3D11DeviceContext::SetSamplers(Stage& stage, const char* call, UINT start, UINT count,
                                     ID3D11SamplerState* const* samplers) {
  if (start > gpu::kSamplerSlots || count > gpu::kSamplerSlots - start) {
    ReportGpuViolation(Slots(call, start, count));
    return;
  }
  bool valid = true;
  std::array<D3D11SamplerState*, gpu::kSamplerSlots> owned{};
  for (UINT i = 0; i < count && valid; ++i) {
    owned[i] = samplers ? Own<D3D11SamplerState>(samplers[i], call, &valid) : nullptr;
  }
  if (!valid) return;
  for (UINT i = 0; i < count; ++i) {
    stage.samplers[start + i].Reset(owned[i]);
    // Each binding carries both of the sampler's handles: the regular one and its single-level
    // one.
    stage.resources.samplers[start + i] =
        owned[i] ? gpu::SamplerBinding{owned[i]->sampler().handle(), owned[i]->sampler().singleLevelHandle()}
                 : gpu::SamplerBinding{};
  }
}

void D3D11DeviceContext::SetConstantBuffers(Stage& stage, const char* call, UINT start, UINT count,
                                            ID3D11Buffer* const* buffers) {
  if (start > gpu::kConstantBufferSlots || count > gpu::kConstantBufferSlots - start) {
    ReportGpuViolation(Slots(call, start, count));
    return;
  }
  bool valid = true;
  std::array<D3D11Buffer*, gpu::kConstantBufferSlots> owned{};
  for (UINT i = 0; i < count && valid; ++i) {
    owned[i] = buffers ? Own<D3D11Buffer>(buffers[i], call, &valid) : nullptr;
    // A buffer without the constant-buffer flag is refused even though winsim made it. Under
    // Create's rules that means STAGING buffers.
    if (owned[i] && !(owned[i]->desc().BindFlags & D3D11_BIND_CONSTANT_BUFFER)) {
      ReportGpuViolation(std::string(call) + ": a buffer created without D3D11_BIND_CONSTANT_BUFFER");
      valid = false;
    }
  }
  if (!valid) return;
  for (UINT i = 0; i < count; ++i) {
    stage.constantBuffers[start + i].Reset(owned[i]);
    stage.resources.constantBuffers[start + i] =
        owned[i] ? gpu::ConstantBufferBinding{owned[i]->buffer()->handle(), owned[i]->desc().ByteWidth}
                 : gpu::ConstantBufferBinding{};
  }
}

template <typename T>
void D3D11DeviceContext::Note(RecordedCall::Kind kind, UINT start, UINT count, T* const* objects) {
  // Without an active record nothing is kept. With one, the call is stored before any check runs,
  // so calls this context then rejects are in the record too.
  if (!record_) return;
  RecordedCall call;
  call.kind = kind;
  call.startSlot = start;
  // A null array is recorded as `count` null objects, matching the unbinding the call performs.
  for (UINT i = 0; i < count; ++i) call.objects.push_back(objects ? objects[i] : nullptr);
  record_->calls.push_back(std::move(call));
}

ContextRecord* D3D11DeviceContext::StartRecord() {
  // Starting again while a record is active returns the existing record, with its calls kept.
  if (!record_) record_ = std::make_unique<ContextRecord>();
  return record_.get();
}

void D3D11DeviceContext::StopRecord() {
  // This also forgets open buffer Maps, so a later Unmap adds no WriteBuffer call.
  record_.reset();
  recordedMaps_.clear();
}

void D3D11DeviceContext::CSSetShader(ID3D11ComputeShader* pComputeShader, ID3D11ClassInstance* const*,
                                     UINT NumClassInstances) {
  Note(RecordedCall::Kind::SetShader, 0, 1, &pComputeShader);
  if (NumClassInstances) return ReportGpuUnsupported("CSSetShader: class instances");
  bool valid = true;
  auto* shader = Own<D3D11ComputeShader>(pComputeShader, "CSSetShader", &valid);
  if (valid) computeShader_.Reset(shader);
}

void D3D11DeviceContext::CSSetShaderResources(UINT StartSlot, UINT NumViews,
                                              ID3D11ShaderResourceView* const* ppShaderResourceViews) {
  Note(RecordedCall::Kind::SetShaderResources, StartSlot, NumViews, ppShaderResourceViews);
  SetShaderResources(computeStage_, "CSSetShaderResources", StartSlot, NumViews, ppShaderResourceViews);
}

void D3D11DeviceContext::CSSetUnorderedAccessViews(UINT StartSlot, UINT NumUAVs,
                                                   ID3D11UnorderedAccessView* const* ppUnorderedAccessViews,
                                                   const UINT*) {
  Note(RecordedCall::Kind::SetUnorderedAccessViews, StartSlot, NumUAVs, ppUnorderedAccessViews);
  // At feature level 11_1 the valid UAV range widens to D3D11_1_UAV_SLOT_COUNT slots; below it,
  // only D3D11_PS_CS_UAV_REGISTER_COUNT slots are valid.
  const UINT limit = device()->GetFeatureLevel() >= D3D_FEATURE_LEVEL_11_1 ? D3D11_1_UAV_SLOT_COUNT
                                                                          : D3D11_PS_CS_UAV_REGISTER_COUNT;
  if (StartSlot > limit || NumUAVs > limit - StartSlot) {
    ReportGpuViolation(Slots("CSSetUnorderedAccessViews", StartSlot, NumUAVs));
    return;
  }
  bool valid = true;
  std::array<D3D11UnorderedAccessView*, D3D11_1_UAV_SLOT_COUNT> owned{};
  for (UINT i = 0; i < NumUAVs && valid; ++i) {
    owned[i] = ppUnorderedAccessViews
                   ? Own<D3D11UnorderedAccessView>(ppUnorderedAccessViews[i], "CSSetUnorderedAccessViews", &valid)
                   : nullptr;
  }
  if (!valid) return;
  for (UINT i = 0; i < NumUAVs; ++i) {
    const UINT slot = StartSlot + i;
    // Every slot keeps its view for Dispatch's hazard checks, even a slot that shaders cannot
    // address.
    unorderedAccessViews_[slot].Reset(owned[i]);
    // Shaders address u0..u31 (the register range below the textures').
    if (slot < gpu::kStorageImageSlots) {
      computeStage_.resources.storageImages[slot] = owned[i] ? owned[i]->view().handle() : VK_NULL_HANDLE;
    }
  }
  // Another high-water mark, bounding Dispatch's scan over UAV slots.
  unorderedAccessEnd_ = std::max(unorderedAccessEnd_, StartSlot + NumUAVs);
}

void D3D11DeviceContext::CSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState* const* ppSamplers) {
  Note(RecordedCall::Kind::SetSamplers, StartSlot, NumSamplers, ppSamplers);
  SetSamplers(computeStage_, "CSSetSamplers", StartSlot, NumSamplers, ppSamplers);
}

void D3D11DeviceContext::CSSetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer* const* ppConstantBuffers) {
  Note(RecordedCall::Kind::SetConstantBuffers, StartSlot, NumBuffers, ppConstantBuffers);
  SetConstantBuffers(computeStage_, "CSSetConstantBuffers", StartSlot, NumBuffers, ppConstantBuffers);
}

void D3D11DeviceContext::VSSetShader(ID3D11VertexShader* pVertexShader, ID3D11ClassInstance* const*,
                                     UINT NumClassInstances) {
  // Unlike the compute calls, vertex and pixel binding calls are never recorded.
  if (NumClassInstances) return ReportGpuUnsupported("VSSetShader: class instances");
  bool valid = true;
  auto* shader = Own<D3D11VertexShader>(pVertexShader, "VSSetShader", &valid);
  // A null shader unbinds the stage; Draw then refuses to run.
  if (valid) vertexShader_.Reset(shader);
}

void D3D11DeviceContext::VSSetShaderResources(UINT StartSlot, UINT NumViews,
                                              ID3D11ShaderResourceView* const* ppShaderResourceViews) {
  SetShaderResources(vertexStage_, "VSSetShaderResources", StartSlot, NumViews, ppShaderResourceViews);
}

void D3D11DeviceContext::VSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState* const* ppSamplers) {
  SetSamplers(vertexStage_, "VSSetSamplers", StartSlot, NumSamplers, ppSamplers);
}

void D3D11DeviceContext::VSSetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer* const* ppConstantBuffers) {
  SetConstantBuffers(vertexStage_, "VSSetConstantBuffers", StartSlot, NumBuffers, ppConstantBuffers);
}

void D3D11DeviceContext::PSSetShader(ID3D11PixelShader* pPixelShader, ID3D11ClassInstance* const*,
                                     UINT NumClassInstances) {
  if (NumClassInstances) return ReportGpuUnsupported("PSSetShader: class instances");
  bool valid = true;
  auto* shader = Own<D3D11PixelShader>(pPixelShader, "PSSetShader", &valid);
  // A null pixel shader is allowed; Draw then sends no pixel shader.
  if (valid) pixelShader_.Reset(shader);
}

void D3D11DeviceContext::PSSetShaderResources(UINT StartSlot, UINT NumViews,
                                              ID3D11ShaderResourceView* const* ppShaderResourceViews) {
  SetShaderResources(pixelStage_, "PSSetShaderResources", StartSlot, NumViews, ppShaderResourceViews);
}

void D3D11DeviceContext::PSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState* const* ppSamplers) {
  SetSamplers(pixelStage_, "PSSetSamplers", StartSlot, NumSamplers, ppSamplers);
}

void D3D11DeviceContext::PSSetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer* const* ppConstantBuffers) {
  SetConstantBuffers(pixelStage_, "PSSetConstantBuffers", StartSlot, NumBuffers, ppConstantBuffers);
}

void D3D11DeviceContext::IASetInputLayout(ID3D11InputLayout* pInputLayout) {
  // winsim makes no input layouts, so anything but null is not one of this device's.
  if (pInputLayout) ReportGpuViolation("IASetInputLayout: an input layout that winsim did not make");
}

void D3D11DeviceContext::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY Topology) {
  // Topology values run UNDEFINED, POINTLIST, LINELIST, LINESTRIP, TRIANGLELIST, TRIANGLESTRIP.
  // Anything past the last is unsupported and leaves the topology as it was. UNDEFINED passes
  // here, but Draw refuses it.
  if (Topology > D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP) {
    ReportGpuUnsupported("IASetPrimitiveTopology: topology " + std::to_string(int(Topology)));
    return;
  }
  topology_ = Topology;
}

void D3D11DeviceContext::RSSetState(ID3D11RasterizerState* pRasterizerState) {
  bool valid = true;
  auto* state = Own<D3D11RasterizerState>(pRasterizerState, "RSSetState", &valid);
  // A null state makes Draw use D3D11RasterizerState::Default.
  if (valid) rasterizerState_.Reset(state);
}

void D3D11DeviceContext::RSSetViewports(UINT NumViewports, const D3D11_VIEWPORT* pViewports) {
  if (NumViewports > D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE || (NumViewports && !pViewports)) {
    ReportGpuViolation("RSSetViewports: invalid viewport count or array");
    return;
  }
  // Only the first viewport is kept, since only one target is drawn to. A count of 0 keeps the old
  // viewport but makes Draw refuse.
  viewportCount_ = NumViewports;
  if (NumViewports) viewport_ = pViewports[0];
}

void D3D11DeviceContext::RSSetScissorRects(UINT NumRects, const D3D11_RECT* pRects) {
  if (NumRects > D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE || (NumRects && !pRects)) {
    ReportGpuViolation("RSSetScissorRects: invalid rectangle count or array");
    return;
  }
  // Only the first rectangle is kept as well. It matters only while the rasterizer state enables
  // scissoring.
  scissorCount_ = NumRects;
  if (NumRects) scissor_ = pRects[0];
}

void D3D11DeviceContext::OMSetRenderTargets(UINT NumViews, ID3D11RenderTargetView* const* ppRenderTargetViews,
                                            ID3D11DepthStencilView* pDepthStencilView) {
  if (NumViews > D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT) {
    ReportGpuViolation(Slots("OMSetRenderTargets", 0, NumViews));
    return;
  }
  // Any non-null depth-stencil view is refused before the render targets change.
  if (pDepthStencilView) {
    ReportGpuViolation("OMSetRenderTargets: a depth-stencil view that winsim did not make");
    return;
  }
  bool valid = true;
  std::array<D3D11RenderTargetView*, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT> owned{};
  for (UINT i = 0; i < NumViews && valid; ++i) {
    owned[i] = ppRenderTargetViews ? Own<D3D11RenderTargetView>(ppRenderTargetViews[i], "OMSetRenderTargets", &valid)
                                   : nullptr;
  }
  if (!valid) return;
  // Render targets not named are unbound.
  for (UINT i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i) renderTargets_[i].Reset(owned[i]);
}

void D3D11DeviceContext::OMSetBlendState(ID3D11BlendState* pBlendState, const FLOAT BlendFactor[4], UINT) {
  bool valid = true;
  auto* state = Own<D3D11BlendState>(pBlendState, "OMSetBlendState", &valid);
  if (!valid) return;
  blendState_.Reset(state);
  // A null factor means 1 in each channel, the same value ResetState restores.
  for (int i = 0; i < 4; ++i) blendFactor_[size_t(i)] = BlendFactor ? BlendFactor[i] : 1.0f;
}

// --- Work --------------------------------------------------------------------------------------

std::string D3D11DeviceContext::MappedInputs(const Stage& stage) const {
  // Returns the first mapped input of the stage as a register name such as "t3" or "b0", or an
  // empty string when none is mapped. SRVs are scanned up to the high-water mark, constant buffers
  // over every slot.
  for (uint32_t slot = 0; slot < stage.shaderResourceEnd; ++slot) {
    const auto& view = stage.shaderResources[slot];
    if (view && view->texture()->IsMapped()) return "t" + std::to_string(slot) + " is mapped";
  }
  for (uint32_t slot = 0; slot < gpu::kConstantBufferSlots; ++slot) {
    const auto& buffer = stage.constantBuffers[slot];
    if (buffer && buffer->IsMapped()) return "b" + std::to_string(slot) + " is mapped";
  }
  return "";
}

std::string D3D11DeviceContext::ReadHazard(const Stage& stage, const D3D11Texture2D* written,
                                           uint32_t writtenMip) const {
  // Names the first SRV slot that reads from `written` with a mip range that includes writtenMip.
  for (uint32_t slot = 0; slot < stage.shaderResourceEnd; ++slot) {
    const auto& view = stage.shaderResources[slot];
    if (view && view->texture() == written && MipsOverlap(view->firstMip(), view->mipCount(), writtenMip, 1)) {
      return "t" + std::to_string(slot);
    }
  }
  return "";
}

void D3D11DeviceContext::Dispatch(UINT ThreadGroupCountX, UINT ThreadGroupCountY, UINT ThreadGroupCountZ) {
  // The dispatch is recorded before any check, with its three group counts.
  if (record_) {
    RecordedCall call;
    call.kind = RecordedCall::Kind::Dispatch;
    call.groups[0] = ThreadGroupCountX;
    call.groups[1] = ThreadGroupCountY;
    call.groups[2] = ThreadGroupCountZ;
    record_->calls.push_back(std::move(call));
  }
  if (!computeShader_) return ReportGpuViolation("Dispatch without a compute shader");
  // More than 65535 in any dimension is a violation, even when another dimension is zero.
  if (ThreadGroupCountX > kMaxThreadGroups || ThreadGroupCountY > kMaxThreadGroups ||
      ThreadGroupCountZ > kMaxThreadGroups) {
    return ReportGpuViolation("Dispatch of more than 65535 thread groups in a dimension");
  }
  // The checks run in this order: each UAV against the compute SRVs, then a mapped UAV texture,
  // then mapped inputs. The first failure is reported and nothing is recorded.
  for (uint32_t slot = 0; slot < unorderedAccessEnd_; ++slot) {
    const auto& uav = unorderedAccessViews_[slot];
    if (!uav) continue;
    if (std::string srv = ReadHazard(computeStage_, uav->texture(), uav->mip()); !srv.empty()) {
      return ReportGpuViolation("Dispatch with a texture bound as UAV (u" + std::to_string(slot) + ") and SRV (" +
                                srv + ") at once");
    }
    if (uav->texture()->IsMapped()) return ReportGpuViolation("Dispatch with a mapped texture bound as UAV");
  }
  if (std::string mapped = MappedInputs(computeStage_); !mapped.empty()) {
    return ReportGpuViolation("Dispatch while " + mapped);
  }
  // An empty grid passes the checks but records no GPU work.
  if (ThreadGroupCountX == 0 || ThreadGroupCountY == 0 || ThreadGroupCountZ == 0) return;
  // A record can ask for checking without execution, so its dispatches then never reach the GPU.
  if (record_ && !record_->runDispatches) return;
  recorder_.Dispatch(computeShader_->program(), computeStage_.resources, ThreadGroupCountX, ThreadGroupCountY,
                     ThreadGroupCountZ);
}

void D3D11DeviceContext::Draw(UINT VertexCount, UINT StartVertexLocation) {
  if (!vertexShader_) return ReportGpuViolation("Draw without a vertex shader");
  if (topology_ == D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED) return ReportGpuViolation("Draw without a primitive topology");
  if (viewportCount_ == 0) return ReportGpuViolation("Draw without a viewport");
  // Only slot 0 is drawn to; anything bound above it makes the draw unsupported.
  for (UINT i = 1; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i) {
    if (renderTargets_[i]) return ReportGpuUnsupported("Draw to more than one render target");
  }
  D3D11RenderTargetView* target = renderTargets_[0].Get();
  if (target) {
    // The target's mip must not be read by vertex or pixel SRVs at the same time.
    for (const Stage* stage : {&vertexStage_, &pixelStage_}) {
      if (std::string srv = ReadHazard(*stage, target->texture(), target->mip()); !srv.empty()) {
        return ReportGpuViolation("Draw with a texture bound as render target and SRV (" + srv + ") at once");
      }
    }
    if (target->texture()->IsMapped()) return ReportGpuViolation("Draw to a mapped render target");
  }
  for (const Stage* stage : {&vertexStage_, &pixelStage_}) {
    if (std::string mapped = MappedInputs(*stage); !mapped.empty()) return ReportGpuViolation("Draw while " + mapped);
  }
  // With no target or no vertices, every check above has still run, but nothing is recorded.
  if (!target || VertexCount == 0) return;  // nothing to draw into or with

  const D3D11Texture2D& texture = *target->texture();
  const int64_t width = texture.MipWidth(target->mip());
  const int64_t height = texture.MipHeight(target->mip());
  // Pixels outside the viewport (and, when enabled, the scissor rectangle) are not drawn.
  int64_t left = std::max<int64_t>(0, int64_t(std::ceil(viewport_.TopLeftX - 0.5f)));
  int64_t top = std::max<int64_t>(0, int64_t(std::ceil(viewport_.TopLeftY - 0.5f)));
  // A pixel is drawn when its centre, x + 0.5, lies in [TopLeftX, TopLeftX + Width), hence the
  // ceil of edge - 0.5. Example: TopLeftX 10.3 and Width 100 give left = ceil(9.8) = 10 and right
  // = ceil(109.8) = 110, so pixels 10 through 109, then clamped to the mip's width.
  int64_t right = std::min<int64_t>(width, int64_t(std::ceil(viewport_.TopLeftX + viewport_.Width - 0.5f)));
  int64_t bottom = std::min<int64_t>(height, int64_t(std::ceil(viewport_.TopLeftY + viewport_.Height - 0.5f)));
  const bool scissorTest = rasterizerState_ && rasterizerState_->scissorEnable();
  if (scissorTest) {
    if (scissorCount_ == 0) return;  // Direct3D draws nothing without a rectangle
    // The rectangle's right and bottom are exclusive like the viewport bounds, so the intersection
    // takes the larger starts and the smaller ends.
    left = std::max<int64_t>(left, scissor_.left);
    top = std::max<int64_t>(top, scissor_.top);
    right = std::min<int64_t>(right, scissor_.right);
    bottom = std::min<int64_t>(bottom, scissor_.bottom);
  }
  // An empty intersection or a non-positive viewport size draws nothing and records nothing.
  if (right <= left || bottom <= top || viewport_.Width <= 0 || viewport_.Height <= 0) return;

  gpu::DrawRequest request;
  request.vertexShader = &vertexShader_->program();
  request.pixelShader = pixelShader_ ? &pixelShader_->program() : nullptr;
  request.vertexResources = &vertexStage_.resources;
  request.pixelResources = &pixelStage_.resources;
  // Null states fall back to the defaults that a NULL OMSetBlendState or RSSetState stands for.
  request.blend = blendState_ ? blendState_->target() : D3D11BlendState::Default();
  request.blendFactor = blendFactor_;
  request.raster = rasterizerState_ ? rasterizerState_->raster() : D3D11RasterizerState::Default();
  switch (topology_) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST: request.topology = VK_PRIMITIVE_TOPOLOGY_POINT_LIST; break;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST: request.topology = VK_PRIMITIVE_TOPOLOGY_LINE_LIST; break;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP: request.topology = VK_PRIMITIVE_TOPOLOGY_LINE_STRIP; break;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST: request.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST; break;
    // Only TRIANGLESTRIP reaches the default branch: UNDEFINED was refused above, and
    // IASetPrimitiveTopology stores nothing higher.
    default: request.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP; break;
  }
  request.target = &target->view();
  request.viewportX = viewport_.TopLeftX;
  request.viewportY = viewport_.TopLeftY;
  request.viewportWidth = viewport_.Width;
  request.viewportHeight = viewport_.Height;
  request.minDepth = viewport_.MinDepth;
  request.maxDepth = viewport_.MaxDepth;
  // The GPU always gets the clipped rectangle, so pixels outside the viewport are skipped even
  // with scissoring off. left and top are at least 0 and right and bottom at most the mip's size,
  // so all of them fit in 32 bits.
  request.scissor = {{int32_t(left), int32_t(top)}, {uint32_t(right - left), uint32_t(bottom - top)}};
  request.vertexCount = VertexCount;
  request.firstVertex = StartVertexLocation;
  recorder_.Draw(request);
}

// --- Resources ---------------------------------------------------------------------------------

void D3D11DeviceContext::CopyTextureRegion(D3D11Texture2D& dst, uint32_t dstMip, uint32_t dstX, uint32_t dstY,
                                           D3D11Texture2D& src, uint32_t srcMip, const D3D11_BOX& box) {
  // The box is in texels. The callers check it and the destination range before calling; nothing
  // is bounds-checked here.
  const uint32_t width = box.right - box.left;
  const uint32_t height = box.bottom - box.top;
  const uint32_t bpp = src.format().bytesPerTexel;
  // There are four cases, by where each side lives: image to image, image to staging buffer,
  // staging buffer to image, and staging to staging as a row-by-row buffer copy.
  if (!dst.IsStaging() && !src.IsStaging()) {
    recorder_.CopyImage(*dst.image(), {dstMip, dstX, dstY}, *src.image(), {srcMip, box.left, box.top}, width, height);
  } else if (dst.IsStaging() && !src.IsStaging()) {
    // Texel (x, y) of a staging mip sits at StagingOffset(mip) + y × row pitch + x ×
    // bytesPerTexel. Example: a row pitch of 256, 4 bytes per texel, x 3 and y 2 give 512 + 12 =
    // 524 bytes past the mip's start. The last field is the row length in texels, 256 / 4 = 64.
    const gpu::BufferTexels at{dst.staging()->handle(),
                               dst.StagingOffset(dstMip) + VkDeviceSize(dstY) * dst.StagingRowPitch(dstMip) + dstX * bpp,
                               dst.StagingRowPitch(dstMip) / bpp};
    recorder_.CopyImageToBuffer(*dst.staging(), at, *src.image(), {srcMip, box.left, box.top}, width, height);
  } else if (!dst.IsStaging() && src.IsStaging()) {
    const gpu::BufferTexels at{src.staging()->handle(),
                               src.StagingOffset(srcMip) + VkDeviceSize(box.top) * src.StagingRowPitch(srcMip) +
                                   box.left * bpp,
                               src.StagingRowPitch(srcMip) / bpp};
    recorder_.CopyBufferToImage(*dst.image(), {dstMip, dstX, dstY}, at, src.staging(), width, height);
  } else {
    // Copies width × bpp bytes from each of `height` rows, with each side stepping by its own row
    // pitch.
    recorder_.CopyBufferRows(
        *dst.staging(), dst.StagingOffset(dstMip) + VkDeviceSize(dstY) * dst.StagingRowPitch(dstMip) + dstX * bpp,
        dst.StagingRowPitch(dstMip), src.staging()->handle(), src.staging(),
        src.StagingOffset(srcMip) + VkDeviceSize(box.top) * src.StagingRowPitch(srcMip) + box.left * bpp,
        src.StagingRowPitch(srcMip), VkDeviceSize(width) * bpp, height);
  }
}

void D3D11DeviceContext::CopyResource(ID3D11Resource* pDstResource, ID3D11Resource* pSrcResource) {
  // Recorded before any check, destination first, then source.
  if (record_) {
    RecordedCall call;
    call.kind = RecordedCall::Kind::CopyResource;
    call.objects = {pDstResource, pSrcResource};
    record_->calls.push_back(std::move(call));
  }
  auto reject = [](const std::string& why) { ReportGpuViolation("CopyResource: " + why); };
  if (!pDstResource || !pSrcResource) return reject("null resource");
  D3D11Texture2D *dstTexture, *srcTexture;
  D3D11Buffer *dstBuffer, *srcBuffer;
  if (!Resolve(pDstResource, "CopyResource", &dstTexture, &dstBuffer) ||
      !Resolve(pSrcResource, "CopyResource", &srcTexture, &srcBuffer)) {
    return;
  }
  // This runs after Resolve, so a foreign object is reported as foreign before anything else.
  if (pDstResource == pSrcResource) return reject("source and destination are the same resource");
  if (dstTexture && srcTexture) {
    const auto& d = dstTexture->desc();
    const auto& s = srcTexture->desc();
    // Every mip is copied, so the mip counts must match as well as the top-level size.
    if (d.Width != s.Width || d.Height != s.Height || d.MipLevels != s.MipLevels) {
      return reject("sizes differ (" + std::to_string(s.Width) + "x" + std::to_string(s.Height) + " into " +
                    std::to_string(d.Width) + "x" + std::to_string(d.Height) + ")");
    }
    if (d.Format != s.Format) return reject(std::string("formats differ (") + FormatName(s.Format) + " into " +
                                            FormatName(d.Format) + ")");
    if (d.Usage == D3D11_USAGE_IMMUTABLE) return reject("the destination is IMMUTABLE");
    if (dstTexture->IsMapped() || srcTexture->IsMapped()) return reject("a resource is mapped");
    // The copy goes mip by mip at full size, taking each mip's width and height from the source.
    for (uint32_t mip = 0; mip < d.MipLevels; ++mip) {
      const D3D11_BOX box{0, 0, 0, srcTexture->MipWidth(mip), srcTexture->MipHeight(mip), 1};
      CopyTextureRegion(*dstTexture, mip, 0, 0, *srcTexture, mip, box);
    }
    return;
  }
  if (dstBuffer && srcBuffer) {
    if (dstBuffer->desc().ByteWidth != srcBuffer->desc().ByteWidth) return reject("buffer sizes differ");
    if (dstBuffer->desc().Usage == D3D11_USAGE_IMMUTABLE) return reject("the destination is IMMUTABLE");
    if (dstBuffer->IsMapped() || srcBuffer->IsMapped()) return reject("a resource is mapped");
    // A buffer copy moves the whole buffer as a single row.
    const UINT size = srcBuffer->desc().ByteWidth;
    recorder_.CopyBufferRows(*dstBuffer->buffer(), 0, size, srcBuffer->buffer()->handle(), srcBuffer->buffer().get(),
                             0, size, size, 1);
    return;
  }
  reject("a texture and a buffer");
}

void D3D11DeviceContext::CopySubresourceRegion(ID3D11Resource* pDstResource, UINT DstSubresource, UINT DstX, UINT DstY,
                                               UINT DstZ, ID3D11Resource* pSrcResource, UINT SrcSubresource,
                                               const D3D11_BOX* pSrcBox) {
  auto reject = [](const std::string& why) { ReportGpuViolation("CopySubresourceRegion: " + why); };
  if (!pDstResource || !pSrcResource) return reject("null resource");
  D3D11Texture2D *dstTexture, *srcTexture;
  D3D11Buffer *dstBuffer, *srcBuffer;
  if (!Resolve(pDstResource, "CopySubresourceRegion", &dstTexture, &dstBuffer) ||
      !Resolve(pSrcResource, "CopySubresourceRegion", &srcTexture, &srcBuffer)) {
    return;
  }
  if (dstTexture && srcTexture) {
    // Subresource indices are mip levels here; an index past the last mip is refused.
    if (DstSubresource >= dstTexture->desc().MipLevels || SrcSubresource >= srcTexture->desc().MipLevels) {
      return reject("subresource out of range");
    }
    // Copies between different mips of the same texture are allowed.
    if (dstTexture == srcTexture && DstSubresource == SrcSubresource) {
      return reject("source and destination are the same subresource");
    }
    if (dstTexture->desc().Format != srcTexture->desc().Format) {
      return reject(std::string("formats differ (") + FormatName(srcTexture->desc().Format) + " into " +
                    FormatName(dstTexture->desc().Format) + ")");
    }
    if (dstTexture->desc().Usage == D3D11_USAGE_IMMUTABLE) return reject("the destination is IMMUTABLE");
    if (dstTexture->IsMapped() || srcTexture->IsMapped()) return reject("a resource is mapped");
    const uint32_t srcWidth = srcTexture->MipWidth(SrcSubresource);
    const uint32_t srcHeight = srcTexture->MipHeight(SrcSubresource);
    const D3D11_BOX box = pSrcBox ? *pSrcBox : D3D11_BOX{0, 0, 0, srcWidth, srcHeight, 1};
    // An empty box copies nothing.
    if (box.left >= box.right || box.top >= box.bottom || box.front >= box.back) return;
    // This runs after the empty test, so an empty box outside the source still returns silently.
    if (box.right > srcWidth || box.bottom > srcHeight || box.front != 0 || box.back != 1) {
      return reject("box (" + std::to_string(box.left) + "," + std::to_string(box.top) + ")-(" +
                    std::to_string(box.right) + "," + std::to_string(box.bottom) + ") outside the " +
                    std::to_string(srcWidth) + "x" + std::to_string(srcHeight) + " source");
    }
    // Computed in 64 bits so that a large DstX cannot wrap around and pass the bound. Example:
    // DstX 4294967290 plus a width of 10 would wrap to 4 in 32 bits.
    const uint64_t dstRight = uint64_t(DstX) + (box.right - box.left);
    const uint64_t dstBottom = uint64_t(DstY) + (box.bottom - box.top);
    if (DstZ != 0 || dstRight > dstTexture->MipWidth(DstSubresource) ||
        dstBottom > dstTexture->MipHeight(DstSubresource)) {
      return reject("the copied region reaches outside the destination");
    }
    CopyTextureRegion(*dstTexture, DstSubresource, DstX, DstY, *srcTexture, SrcSubresource, box);
    return;
  }
  if (dstBuffer && srcBuffer) {
    if (DstSubresource != 0 || SrcSubresource != 0) return reject("subresource out of range");
    const UINT size = srcBuffer->desc().ByteWidth;
    // For buffers, the box's x range is in bytes, and y and z must be the single range [0, 1).
    const D3D11_BOX box = pSrcBox ? *pSrcBox : D3D11_BOX{0, 0, 0, size, 1, 1};
    if (box.left >= box.right) return;
    if (box.right > size || box.top != 0 || box.bottom != 1 || box.front != 0 || box.back != 1 || DstY || DstZ ||
        uint64_t(DstX) + (box.right - box.left) > dstBuffer->desc().ByteWidth) {
      return reject("region outside a buffer");
    }
    // Unlike the texture case, the same buffer is refused even for disjoint ranges.
    if (dstBuffer == srcBuffer) return reject("source and destination are the same buffer");
    if (dstBuffer->desc().Usage == D3D11_USAGE_IMMUTABLE) return reject("the destination is IMMUTABLE");
    if (dstBuffer->IsMapped() || srcBuffer->IsMapped()) return reject("a resource is mapped");
    const UINT bytes = box.right - box.left;
    recorder_.CopyBufferRows(*dstBuffer->buffer(), DstX, bytes, srcBuffer->buffer()->handle(), srcBuffer->buffer().get(),
                             box.left, bytes, bytes, 1);
    return;
  }
  reject("a texture and a buffer");
}

void D3D11DeviceContext::UpdateSubresource(ID3D11Resource* pDstResource, UINT DstSubresource, const D3D11_BOX* pDstBox,
                                           const void* pSrcData, UINT SrcRowPitch, UINT) {
  auto reject = [](const std::string& why) { ReportGpuViolation("UpdateSubresource: " + why); };
  if (!pDstResource || !pSrcData) return reject("null resource or data");
  D3D11Texture2D* texture;
  D3D11Buffer* buffer;
  if (!Resolve(pDstResource, "UpdateSubresource", &texture, &buffer)) return;
  if (texture) {
    // Only DEFAULT textures take UpdateSubresource.
    if (texture->desc().Usage != D3D11_USAGE_DEFAULT) return reject("the destination is not a DEFAULT resource");
    if (DstSubresource >= texture->desc().MipLevels) return reject("subresource out of range");
    const uint32_t width = texture->MipWidth(DstSubresource);
    const uint32_t height = texture->MipHeight(DstSubresource);
    const D3D11_BOX box = pDstBox ? *pDstBox : D3D11_BOX{0, 0, 0, width, height, 1};
    if (box.left >= box.right || box.top >= box.bottom || box.front >= box.back) return;
    if (box.right > width || box.bottom > height || box.front != 0 || box.back != 1) {
      return reject("box outside the subresource");
    }
    const uint32_t rowBytes = (box.right - box.left) * texture->format().bytesPerTexel;
    // A single-row update ignores the row pitch, so 0 is accepted there. Example: a 16-texel box
    // of a 4-byte format needs SrcRowPitch of at least 64 once it spans two or more rows.
    if (box.bottom - box.top > 1 && SrcRowPitch < rowBytes) return reject("row pitch smaller than a row");
    texture->Upload(recorder_, DstSubresource, box.left, box.top, box.right - box.left, box.bottom - box.top,
                    pSrcData, SrcRowPitch);
    return;
  }
  if (buffer) {
    if (buffer->desc().Usage != D3D11_USAGE_DEFAULT) return reject("the destination is not a DEFAULT resource");
    if (DstSubresource != 0) return reject("subresource out of range");
    // Direct3D 11.0 updates constant buffers only whole.
    if (pDstBox) return reject("a box for a constant buffer");
    // pSrcData must hold ByteWidth bytes; they are copied into upload space before this returns.
    buffer->Upload(recorder_, 0, buffer->desc().ByteWidth, pSrcData);
  }
}

HRESULT D3D11DeviceContext::Map(ID3D11Resource* pResource, UINT Subresource, D3D11_MAP MapType, UINT MapFlags,
                                D3D11_MAPPED_SUBRESOURCE* pMappedResource) {
  // A scene fault on Map returns its result before any check.
  if (auto fault = FaultFor("ID3D11DeviceContext::Map")) return fault->result;
  if (!pResource) {
    ReportGpuViolation("Map of a null resource");
    return E_INVALIDARG;
  }
  D3D11Texture2D* texture;
  D3D11Buffer* buffer;
  if (!Resolve(pResource, "Map", &texture, &buffer)) return E_INVALIDARG;
  // Texture Maps are never recorded.
  if (texture) return texture->Map(recorder_, Subresource, MapType, MapFlags, pMappedResource);
  const HRESULT hr = buffer->Map(recorder_, Subresource, MapType, MapFlags, pMappedResource);
  // For buffers mapped while a record is active, the returned pointer is kept so that Unmap can
  // copy out what the application wrote.
  if (record_ && SUCCEEDED(hr) && pMappedResource) recordedMaps_[pResource] = pMappedResource->pData;
  return hr;
}

void D3D11DeviceContext::Unmap(ID3D11Resource* pResource, UINT Subresource) {
  if (!pResource) return ReportGpuViolation("Unmap of a null resource");
  D3D11Texture2D* texture;
  D3D11Buffer* buffer;
  if (!Resolve(pResource, "Unmap", &texture, &buffer)) return;
  if (texture) return texture->Unmap(recorder_, Subresource);
  // The record keeps what the application wrote, read before Unmap hands it to the GPU.
  if (auto it = recordedMaps_.find(pResource); it != recordedMaps_.end()) {
    if (record_) {
      RecordedCall call;
      call.kind = RecordedCall::Kind::WriteBuffer;
      call.objects = {pResource};
      const auto* bytes = static_cast<const uint8_t*>(it->second);
      call.bytes.assign(bytes, bytes + buffer->desc().ByteWidth);
      record_->calls.push_back(std::move(call));
    }
    // The entry is dropped whether or not a record is still active.
    recordedMaps_.erase(it);
  }
  buffer->Unmap(recorder_, Subresource);
}

namespace {

// winsim's immediate context of `device`, or null for a device that is not winsim's.
D3D11DeviceContext* ContextOf(ID3D11Device* device) {
  auto* winsimDevice = dynamic_cast<D3D11Device*>(device);
  if (!winsimDevice) return nullptr;
  Microsoft::WRL::ComPtr<ID3D11DeviceContext> context;
  // GetImmediateContext adds a reference, which the ComPtr drops on return. The raw pointer stays
  // valid because the device keeps its context until it is destroyed.
  winsimDevice->GetImmediateContext(&context);
  return static_cast<D3D11DeviceContext*>(context.Get());
}

}  // namespace

// Returns null for a device that winsim did not make.
ContextRecord* StartContextRecord(ID3D11Device* device) {
  D3D11DeviceContext* context = ContextOf(device);
  return context ? context->StartRecord() : nullptr;
}

void StopContextRecord(ID3D11Device* device) {
  if (D3D11DeviceContext* context = ContextOf(device)) context->StopRecord();
}

// Replays record.calls from index `first` into a running compute state, and appends a copy of that
// state for each Dispatch, so each pass holds the bindings in place when that dispatch was
// recorded. Bindings made before `first` are not seen.
std::vector<RecordedPass> RecordedPasses(const ContextRecord& record, size_t first) {
  using Kind = RecordedCall::Kind;
  std::vector<RecordedPass> passes;
  RecordedPass state;
  // Writes the call's objects into its slots, then drops trailing nulls so each vector ends at the
  // last bound slot. Example: binding X at slot 2 gives {null, null, X}; unbinding slot 2
  // afterwards shrinks it to empty.
  auto apply = [](std::vector<const void*>& slots, const RecordedCall& call) {
    if (slots.size() < call.startSlot + call.objects.size()) slots.resize(call.startSlot + call.objects.size());
    for (size_t i = 0; i < call.objects.size(); ++i) slots[call.startSlot + i] = call.objects[i];
    while (!slots.empty() && !slots.back()) slots.pop_back();
  };
  for (size_t i = first; i < record.calls.size(); ++i) {
    const RecordedCall& call = record.calls[i];
    switch (call.kind) {
      case Kind::SetShader: state.shader = call.objects[0]; break;
      case Kind::SetShaderResources: apply(state.srvs, call); break;
      case Kind::SetUnorderedAccessViews: apply(state.uavs, call); break;
      case Kind::SetSamplers: apply(state.samplers, call); break;
      case Kind::SetConstantBuffers:
        // Only slot 0's constant buffer is tracked; a call that starts at another slot leaves it
        // as it was.
        if (call.startSlot == 0 && !call.objects.empty()) state.constants = call.objects[0];
        break;
      case Kind::Dispatch:
        std::copy(call.groups, call.groups + 3, state.groups);
        passes.push_back(state);
        break;
      // Copies and buffer writes change no bindings and produce no pass.
      case Kind::CopyResource:
      case Kind::WriteBuffer: break;
    }
  }
  return passes;
}

void D3D11DeviceContext::ClearRenderTargetView(ID3D11RenderTargetView* pRenderTargetView, const FLOAT ColorRGBA[4]) {
  bool valid = true;
  auto* view = Own<D3D11RenderTargetView>(pRenderTargetView, "ClearRenderTargetView", &valid);
  if (!valid) return;
  // Null is checked after ownership, because Own returns null for a null view without failing.
  if (!view || !ColorRGBA) return ReportGpuViolation("ClearRenderTargetView: null view or colour");
  if (view->texture()->IsMapped()) return ReportGpuViolation("ClearRenderTargetView: the texture is mapped");
  // Only the view's mip of the texture is cleared.
  recorder_.ClearImage(*view->texture()->image(), view->mip(), {ColorRGBA[0], ColorRGBA[1], ColorRGBA[2], ColorRGBA[3]});
}

void D3D11DeviceContext::GenerateMips(ID3D11ShaderResourceView* pShaderResourceView) {
  bool valid = true;
  auto* view = Own<D3D11ShaderResourceView>(pShaderResourceView, "GenerateMips", &valid);
  if (!valid) return;
  if (!view) return ReportGpuViolation("GenerateMips: null view");
  if (!(view->texture()->desc().MiscFlags & D3D11_RESOURCE_MISC_GENERATE_MIPS)) {
    return ReportGpuViolation("GenerateMips: the texture was created without D3D11_RESOURCE_MISC_GENERATE_MIPS");
  }
  // Generates the mips the view covers, from its first mip over its mip count.
  recorder_.GenerateMips(*view->texture()->image(), view->firstMip(), view->mipCount());
}

void D3D11DeviceContext::ResetState() {
  // Assigning a fresh Stage clears every SRV, sampler and constant-buffer slot, together with the
  // GPU tables and the high-water mark.
  for (Stage* stage : {&computeStage_, &vertexStage_, &pixelStage_}) *stage = Stage{};
  computeShader_.Reset(nullptr);
  vertexShader_.Reset(nullptr);
  pixelShader_.Reset(nullptr);
  for (auto& uav : unorderedAccessViews_) uav.Reset(nullptr);
  unorderedAccessEnd_ = 0;
  for (auto& target : renderTargets_) target.Reset(nullptr);
  blendState_.Reset(nullptr);
  blendFactor_ = {1, 1, 1, 1};
  rasterizerState_.Reset(nullptr);
  topology_ = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  // Only the counts are reset: the stored viewport and rectangle stay, and an active record is
  // left untouched.
  viewportCount_ = 0;
  scissorCount_ = 0;
}

void D3D11DeviceContext::ClearState() { ResetState(); }

void D3D11DeviceContext::Flush() {
  gpu::VulkanDevice& vulkan = *device()->vulkan();
  auto lock = vulkan.Lock();
  // Submits the work recorded so far, under the device lock, without waiting for it to finish.
  vulkan.stream().Submit();
}

}  // namespace winsim
