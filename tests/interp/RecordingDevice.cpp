/*
 * Wraps a Direct3D 11 device so that tests can see what its immediate context was asked to do on
 * the compute stage. RecordingDevice forwards every creation call to the wrapped device. At
 * construction it puts the real immediate context inside a RecordingContext. That context appends
 * a RecordedCall for shader, view, sampler and constant-buffer bindings, dispatches, copies and
 * buffer writes made through Map, then passes the call on. Passes replays those calls in order,
 * keeping the latest binding per slot, and snapshots the bindings at each dispatch. The context
 * has no reference count of its own and counts against the device's, so both live until the
 * device's last Release.
 */
#include "tests/interp/RecordingDevice.h"

#include <cstring>
#include <map>

namespace interp_test {

using Kind = RecordedCall::Kind;

// The context's references are the device's: it lives exactly as long as its device.
class RecordingContext final : public ID3D11DeviceContext {
 public:
  // owner_ is held without a reference; the device's destructor is what deletes this context,
  // while context_ keeps the real context alive through its ComPtr.
  RecordingContext(RecordingDevice* owner, ID3D11DeviceContext* context) : owner_(owner), context_(context) {}

  // Every recorded call in the order received, across all kinds; Passes reads it from a given
  // index on.
  std::vector<RecordedCall> calls;
  // When false, Dispatch is still recorded but never reaches the real context.
  bool runDispatches = true;

  // Only these three interfaces are answered, all with this wrapper; any other request fails
  // instead of exposing the real context.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (!ppvObject) return E_POINTER;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(ID3D11DeviceChild) || riid == __uuidof(ID3D11DeviceContext)) {
      *ppvObject = static_cast<ID3D11DeviceContext*>(this);
      AddRef();
      return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  // Counting on the owner means a reference to the context keeps the whole device, and so this
  // object, alive.
  ULONG STDMETHODCALLTYPE AddRef() override { return owner_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return owner_->Release(); }
  // Hands back the wrapper rather than the wrapped device, so code that reaches the device through
  // the context keeps being recorded.
  void STDMETHODCALLTYPE GetDevice(ID3D11Device** ppDevice) override {
    owner_->AddRef();
    *ppDevice = owner_;
  }

  // Copies `count` pointers starting at `start`; a null array records that many null entries,
  // which Passes treats as clearing those slots, e.g. start 2, count 2, null gives {null, null}
  // for slots 2 and 3.
  template <typename T>
  void Note(Kind kind, UINT start, UINT count, T* const* objects) {
    RecordedCall call(kind);
    call.startSlot = start;
    for (UINT i = 0; i < count; ++i) call.objects.push_back(objects ? objects[i] : nullptr);
    calls.push_back(std::move(call));
  }

  // Class instances are passed on but not recorded.
  void STDMETHODCALLTYPE CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const* instances,
                                     UINT count) override {
    calls.push_back(RecordedCall(Kind::SetShader, 0, {shader}));
    context_->CSSetShader(shader, instances, count);
  }
  void STDMETHODCALLTYPE CSSetShaderResources(UINT start, UINT count,
                                              ID3D11ShaderResourceView* const* views) override {
    Note(Kind::SetShaderResources, start, count, views);
    context_->CSSetShaderResources(start, count, views);
  }
  void STDMETHODCALLTYPE CSSetUnorderedAccessViews(UINT start, UINT count, ID3D11UnorderedAccessView* const* views,
                                                   const UINT* initialCounts) override {
    Note(Kind::SetUnorderedAccessViews, start, count, views);
    context_->CSSetUnorderedAccessViews(start, count, views, initialCounts);
  }
  void STDMETHODCALLTYPE CSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override {
    Note(Kind::SetSamplers, start, count, samplers);
    context_->CSSetSamplers(start, count, samplers);
  }
  void STDMETHODCALLTYPE CSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override {
    Note(Kind::SetConstantBuffers, start, count, buffers);
    context_->CSSetConstantBuffers(start, count, buffers);
  }
  // Group counts are recorded before runDispatches is checked, so skipped dispatches still appear
  // in calls.
  void STDMETHODCALLTYPE Dispatch(UINT x, UINT y, UINT z) override {
    RecordedCall call(Kind::Dispatch);
    call.groups[0] = x;
    call.groups[1] = y;
    call.groups[2] = z;
    calls.push_back(std::move(call));
    if (runDispatches) context_->Dispatch(x, y, z);
  }
  // Objects are stored destination first, then source.
  void STDMETHODCALLTYPE CopyResource(ID3D11Resource* dst, ID3D11Resource* src) override {
    calls.push_back(RecordedCall(Kind::CopyResource, 0, {dst, src}));
    context_->CopyResource(dst, src);
  }
  // The CPU pointer is kept only when the map succeeded and an output struct was given; mapping
  // the same resource again replaces the stored pointer.
  HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                                D3D11_MAPPED_SUBRESOURCE* mapped) override {
    const HRESULT hr = context_->Map(resource, subresource, type, flags, mapped);
    if (SUCCEEDED(hr) && mapped) mappings_[resource] = mapped->pData;
    return hr;
  }
  // Only buffers produce a WriteBuffer: other resources fail the QueryInterface and are simply
  // unmapped. The bytes are read here, before the real Unmap, because the mapped pointer is only
  // valid until then.
  void STDMETHODCALLTYPE Unmap(ID3D11Resource* resource, UINT subresource) override {
    auto it = mappings_.find(resource);
    Microsoft::WRL::ComPtr<ID3D11Buffer> buffer;
    if (it != mappings_.end() && SUCCEEDED(resource->QueryInterface(IID_PPV_ARGS(&buffer)))) {
      D3D11_BUFFER_DESC desc;
      buffer->GetDesc(&desc);
      RecordedCall call(Kind::WriteBuffer, 0, {resource});
      const auto* bytes = static_cast<const uint8_t*>(it->second);
      // The whole ByteWidth is copied, whatever part of the buffer was actually written.
      call.bytes.assign(bytes, bytes + desc.ByteWidth);
      calls.push_back(std::move(call));
    }
    // The entry is dropped for every resource, buffer or not, so a later Unmap never reads a
    // pointer from an earlier Map.
    if (it != mappings_.end()) mappings_.erase(it);
    context_->Unmap(resource, subresource);
  }

  // Everything else passes through unrecorded.
  void STDMETHODCALLTYPE VSSetShader(ID3D11VertexShader* s, ID3D11ClassInstance* const* i, UINT n) override {
    context_->VSSetShader(s, i, n);
  }
  void STDMETHODCALLTYPE VSSetShaderResources(UINT a, UINT n, ID3D11ShaderResourceView* const* v) override {
    context_->VSSetShaderResources(a, n, v);
  }
  void STDMETHODCALLTYPE VSSetSamplers(UINT a, UINT n, ID3D11SamplerState* const* s) override {
    context_->VSSetSamplers(a, n, s);
  }
  void STDMETHODCALLTYPE VSSetConstantBuffers(UINT a, UINT n, ID3D11Buffer* const* b) override {
    context_->VSSetConstantBuffers(a, n, b);
  }
  void STDMETHODCALLTYPE PSSetShader(ID3D11PixelShader* s, ID3D11ClassInstance* const* i, UINT n) override {
    context_->PSSetShader(s, i, n);
  }
  void STDMETHODCALLTYPE PSSetShaderResources(UINT a, UINT n, ID3D11ShaderResourceView* const* v) override {
    context_->PSSetShaderResources(a, n, v);
  }
  void STDMETHODCALLTYPE PSSetSamplers(UINT a, UINT n, ID3D11SamplerState* const* s) override {
    context_->PSSetSamplers(a, n, s);
  }
  void STDMETHODCALLTYPE PSSetConstantBuffers(UINT a, UINT n, ID3D11Buffer* const* b) override {
    context_->PSSetConstantBuffers(a, n, b);
  }
  void STDMETHODCALLTYPE IASetInputLayout(ID3D11InputLayout* l) override { context_->IASetInputLayout(l); }
  void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY t) override {
    context_->IASetPrimitiveTopology(t);
  }
  void STDMETHODCALLTYPE RSSetState(ID3D11RasterizerState* s) override { context_->RSSetState(s); }
  void STDMETHODCALLTYPE RSSetViewports(UINT n, const D3D11_VIEWPORT* v) override { context_->RSSetViewports(n, v); }
  void STDMETHODCALLTYPE RSSetScissorRects(UINT n, const D3D11_RECT* r) override { context_->RSSetScissorRects(n, r); }
  void STDMETHODCALLTYPE OMSetRenderTargets(UINT n, ID3D11RenderTargetView* const* v,
                                            ID3D11DepthStencilView* d) override {
    context_->OMSetRenderTargets(n, v, d);
  }
  void STDMETHODCALLTYPE OMSetBlendState(ID3D11BlendState* s, const FLOAT f[4], UINT m) override {
    context_->OMSetBlendState(s, f, m);
  }
  void STDMETHODCALLTYPE Draw(UINT n, UINT first) override { context_->Draw(n, first); }
  void STDMETHODCALLTYPE CopySubresourceRegion(ID3D11Resource* dst, UINT ds, UINT x, UINT y, UINT z,
                                               ID3D11Resource* src, UINT ss, const D3D11_BOX* box) override {
    context_->CopySubresourceRegion(dst, ds, x, y, z, src, ss, box);
  }
  void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource* dst, UINT ds, const D3D11_BOX* box, const void* data,
                                           UINT rowPitch, UINT depthPitch) override {
    context_->UpdateSubresource(dst, ds, box, data, rowPitch, depthPitch);
  }
  void STDMETHODCALLTYPE ClearRenderTargetView(ID3D11RenderTargetView* v, const FLOAT c[4]) override {
    context_->ClearRenderTargetView(v, c);
  }
  void STDMETHODCALLTYPE GenerateMips(ID3D11ShaderResourceView* v) override { context_->GenerateMips(v); }
  // Not recorded, so Passes keeps the bindings it had before a ClearState.
  void STDMETHODCALLTYPE ClearState() override { context_->ClearState(); }
  void STDMETHODCALLTYPE Flush() override { context_->Flush(); }

 private:
  RecordingDevice* owner_;
  Microsoft::WRL::ComPtr<ID3D11DeviceContext> context_;
  // Resource to mapped data pointer, for each resource currently mapped through this context.
  std::map<const void*, void*> mappings_;
};

// The new object starts with references_ at 1; that reference belongs to the caller.
RecordingDevice* RecordingDevice::Create(ID3D11Device* device) { return new RecordingDevice(device); }

// GetImmediateContext adds a reference to the real context; the local ComPtr drops it when the
// constructor ends, after RecordingContext's own ComPtr has taken one.
RecordingDevice::RecordingDevice(ID3D11Device* device) : device_(device) {
  Microsoft::WRL::ComPtr<ID3D11DeviceContext> context;
  device->GetImmediateContext(&context);
  context_ = new RecordingContext(this, context.Get());
}

// Plain delete, not Release: the context's Release would count back down on this device.
RecordingDevice::~RecordingDevice() { delete context_; }

// A mutable reference, so a test can inspect the recorded calls or clear them between steps.
std::vector<RecordedCall>& RecordingDevice::calls() { return context_->calls; }

void RecordingDevice::SetRunDispatches(bool run) { context_->runDispatches = run; }

// Replays calls from `first` on into one running state that carries over from dispatch to
// dispatch; each Dispatch appends a copy of that state with its group counts. Bindings made before
// `first` are not replayed. Example: SRVs at start 0 {A, B}, then start 1 {null}, then Dispatch(4,
// 2, 1) gives one pass with srvs {A} and groups {4, 2, 1}.
std::vector<RecordedPass> RecordingDevice::Passes(size_t first) const {
  std::vector<RecordedPass> passes;
  RecordedPass state;
  // Grows the slot list to fit, writes the call's entries over the old ones, then trims trailing
  // nulls so a cleared last slot shortens the list.
  auto apply = [](std::vector<const void*>& slots, const RecordedCall& call) {
    if (slots.size() < call.startSlot + call.objects.size()) slots.resize(call.startSlot + call.objects.size());
    for (size_t i = 0; i < call.objects.size(); ++i) slots[call.startSlot + i] = call.objects[i];
    while (!slots.empty() && !slots.back()) slots.pop_back();
  };
  const auto& calls = context_->calls;
  for (size_t i = first; i < calls.size(); ++i) {
    const RecordedCall& call = calls[i];
    switch (call.kind) {
      // CSSetShader always records exactly one object, the shader, which may be null.
      case Kind::SetShader: state.shader = call.objects[0]; break;
      case Kind::SetShaderResources: apply(state.srvs, call); break;
      case Kind::SetUnorderedAccessViews: apply(state.uavs, call); break;
      case Kind::SetSamplers: apply(state.samplers, call); break;
      case Kind::SetConstantBuffers: state.constants = call.objects[0]; break;
      case Kind::Dispatch:
        std::memcpy(state.groups, call.groups, sizeof state.groups);
        passes.push_back(state);
        break;
      // Copies and buffer writes leave the bound state as it was.
      default: break;
    }
  }
  return passes;
}

// Requests other than IUnknown and ID3D11Device go to the wrapped device and come back unwrapped,
// so calls made through them are not recorded.
HRESULT RecordingDevice::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  if (riid == __uuidof(IUnknown) || riid == __uuidof(ID3D11Device)) {
    *ppvObject = static_cast<ID3D11Device*>(this);
    AddRef();
    return S_OK;
  }
  return device_->QueryInterface(riid, ppvObject);
}
ULONG RecordingDevice::AddRef() { return ++references_; }
// The count is read into `left` before a possible delete, because the member is gone afterwards.
ULONG RecordingDevice::Release() {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}
HRESULT RecordingDevice::CreateBuffer(const D3D11_BUFFER_DESC* d, const D3D11_SUBRESOURCE_DATA* i,
                                      ID3D11Buffer** out) {
  return device_->CreateBuffer(d, i, out);
}
HRESULT RecordingDevice::CreateTexture2D(const D3D11_TEXTURE2D_DESC* d, const D3D11_SUBRESOURCE_DATA* i,
                                         ID3D11Texture2D** out) {
  return device_->CreateTexture2D(d, i, out);
}
HRESULT RecordingDevice::CreateShaderResourceView(ID3D11Resource* r, const D3D11_SHADER_RESOURCE_VIEW_DESC* d,
                                                  ID3D11ShaderResourceView** out) {
  return device_->CreateShaderResourceView(r, d, out);
}
HRESULT RecordingDevice::CreateUnorderedAccessView(ID3D11Resource* r, const D3D11_UNORDERED_ACCESS_VIEW_DESC* d,
                                                   ID3D11UnorderedAccessView** out) {
  return device_->CreateUnorderedAccessView(r, d, out);
}
HRESULT RecordingDevice::CreateRenderTargetView(ID3D11Resource* r, const D3D11_RENDER_TARGET_VIEW_DESC* d,
                                                ID3D11RenderTargetView** out) {
  return device_->CreateRenderTargetView(r, d, out);
}
HRESULT RecordingDevice::CreateVertexShader(const void* b, SIZE_T n, ID3D11ClassLinkage* l,
                                            ID3D11VertexShader** out) {
  return device_->CreateVertexShader(b, n, l, out);
}
HRESULT RecordingDevice::CreatePixelShader(const void* b, SIZE_T n, ID3D11ClassLinkage* l, ID3D11PixelShader** out) {
  return device_->CreatePixelShader(b, n, l, out);
}
HRESULT RecordingDevice::CreateComputeShader(const void* b, SIZE_T n, ID3D11ClassLinkage* l,
                                             ID3D11ComputeShader** out) {
  return device_->CreateComputeShader(b, n, l, out);
}
HRESULT RecordingDevice::CreateBlendState(const D3D11_BLEND_DESC* d, ID3D11BlendState** out) {
  return device_->CreateBlendState(d, out);
}
HRESULT RecordingDevice::CreateRasterizerState(const D3D11_RASTERIZER_DESC* d, ID3D11RasterizerState** out) {
  return device_->CreateRasterizerState(d, out);
}
HRESULT RecordingDevice::CreateSamplerState(const D3D11_SAMPLER_DESC* d, ID3D11SamplerState** out) {
  return device_->CreateSamplerState(d, out);
}
D3D_FEATURE_LEVEL RecordingDevice::GetFeatureLevel() { return device_->GetFeatureLevel(); }
UINT RecordingDevice::GetCreationFlags() { return device_->GetCreationFlags(); }
HRESULT RecordingDevice::GetDeviceRemovedReason() { return device_->GetDeviceRemovedReason(); }
// Hands out the recording context, adding a reference on this device because the context has no
// count of its own.
void RecordingDevice::GetImmediateContext(ID3D11DeviceContext** out) {
  if (!out) return;
  AddRef();
  *out = context_;
}

}  // namespace interp_test
