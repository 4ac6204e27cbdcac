/*
 * Presents one scene GPU as a DXGI adapter: descriptions, outputs and driver version are all read
 * from the world's scene by the adapter's GPU index on each call, not cached. GetDesc and GetDesc1
 * share Describe, which builds the full DESC1; each public call checks its own injected fault
 * first. The adapter holds a reference on its factory for its whole life so GetParent can answer.
 */
#include "dxgi/DxgiAdapter.h"

#include <cwchar>

#include "dxgi/DxgiFactory.h"
#include "dxgi/DxgiOutput.h"
#include "dxgi/SceneGpus.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/Text.h"
#include "winsim/sim/World.h"

namespace winsim {
namespace {

// ID3D10Device: the other interface DXGI reports the user-mode driver version for.
constexpr GUID kID3D10Device = ParseGuid("9b7e4c0f-342c-4106-a19f-4f2704f689f0");

}  // namespace

// Paired with the Release in the destructor; keeps the parent factory alive while any adapter
// exists.
DxgiAdapter::DxgiAdapter(DxgiFactory* factory, size_t gpuIndex) : factory_(factory), gpuIndex_(gpuIndex) {
  factory_->AddRef();
}

DxgiAdapter::~DxgiAdapter() { factory_->Release(); }

HRESULT DxgiAdapter::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  *ppvObject = nullptr;
  if (riid == __uuidof(IUnknown) || riid == __uuidof(IDXGIObject) || riid == __uuidof(IDXGIAdapter) ||
      riid == __uuidof(IDXGIAdapter1)) {
    return Give(static_cast<IDXGIAdapter1*>(this), ppvObject);
  }
  return E_NOINTERFACE;
}

HRESULT DxgiAdapter::GetParent(REFIID riid, void** ppParent) {
  if (!ppParent) return E_INVALIDARG;
  return factory_->QueryInterface(riid, ppParent);
}

HRESULT DxgiAdapter::EnumOutputs(UINT Output, IDXGIOutput** ppOutput) {
  if (auto fault = FaultFor("IDXGIAdapter::EnumOutputs")) return fault->result;
  if (!ppOutput) return E_INVALIDARG;
  *ppOutput = nullptr;
  // Output indices are positions in the GPU's monitor list; each call makes a new DxgiOutput for
  // the monitor at that position.
  const SceneGpu& gpu = World::Get().scene().gpus[gpuIndex_];
  if (Output >= gpu.monitors.size()) return DXGI_ERROR_NOT_FOUND;
  *ppOutput = new DxgiOutput(this, size_t(gpu.monitors[Output]));
  return S_OK;
}

HRESULT DxgiAdapter::GetDesc(DXGI_ADAPTER_DESC* pDesc) {
  if (auto fault = FaultFor("IDXGIAdapter::GetDesc")) return fault->result;
  if (!pDesc) return E_INVALIDARG;
  // DXGI_ADAPTER_DESC has no Flags field, so every field but Flags is copied from the DESC1 that
  // Describe fills.
  DXGI_ADAPTER_DESC1 desc1;
  Describe(&desc1);
  // All 128 wide characters are copied, including the zero Describe leaves at the end.
  std::wmemcpy(pDesc->Description, desc1.Description, 128);
  pDesc->VendorId = desc1.VendorId;
  pDesc->DeviceId = desc1.DeviceId;
  pDesc->SubSysId = desc1.SubSysId;
  pDesc->Revision = desc1.Revision;
  pDesc->DedicatedVideoMemory = desc1.DedicatedVideoMemory;
  pDesc->DedicatedSystemMemory = desc1.DedicatedSystemMemory;
  pDesc->SharedSystemMemory = desc1.SharedSystemMemory;
  pDesc->AdapterLuid = desc1.AdapterLuid;
  return S_OK;
}

HRESULT DxgiAdapter::GetDesc1(DXGI_ADAPTER_DESC1* pDesc) {
  if (auto fault = FaultFor("IDXGIAdapter1::GetDesc1")) return fault->result;
  if (!pDesc) return E_INVALIDARG;
  Describe(pDesc);
  return S_OK;
}

void DxgiAdapter::Describe(DXGI_ADAPTER_DESC1* pDesc) const {
  const SceneGpu& gpu = World::Get().scene().gpus[gpuIndex_];
  *pDesc = DXGI_ADAPTER_DESC1{};
  const std::wstring description = Utf8ToWide(gpu.description);
  std::wcsncpy(pDesc->Description, description.c_str(), 127);
  pDesc->VendorId = gpu.vendorId;
  pDesc->DeviceId = gpu.deviceId;
  pDesc->SubSysId = gpu.subSysId;
  pDesc->Revision = gpu.revision;
  pDesc->DedicatedVideoMemory = SIZE_T(gpu.dedicatedVideoMemory);
  pDesc->DedicatedSystemMemory = SIZE_T(gpu.dedicatedSystemMemory);
  pDesc->SharedSystemMemory = SIZE_T(gpu.sharedSystemMemory);
  pDesc->AdapterLuid = SceneGpuLuid(gpuIndex_);
  pDesc->Flags = gpu.flags;
}

HRESULT DxgiAdapter::CheckInterfaceSupport(REFGUID InterfaceName, LARGE_INTEGER* pUMDVersion) {
  if (auto fault = FaultFor("IDXGIAdapter::CheckInterfaceSupport")) return fault->result;
  // Only IDXGIDevice and ID3D10Device are answered; the version pointer is optional and filled
  // only when given.
  if (InterfaceName != __uuidof(IDXGIDevice) && InterfaceName != kID3D10Device) return DXGI_ERROR_UNSUPPORTED;
  if (pUMDVersion) pUMDVersion->QuadPart = LONGLONG(World::Get().scene().gpus[gpuIndex_].driverVersion);
  return S_OK;
}

}  // namespace winsim
