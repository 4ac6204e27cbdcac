/*
 * Wraps a Direct3D 11 device as a runtime device object. CreateDirect3D11DeviceFromDXGIDevice
 * builds the wrapper, which keeps its own reference to the device until destroyed. DeviceBehind
 * recovers the device from a runtime device through IDirect3DDxgiInterfaceAccess.
 */
#include "WgcDevice.h"

#include "winsim/sim/Faults.h"

namespace winsim::wgc {

using ::Windows::Graphics::DirectX::Direct3D11::IDirect3DDxgiInterfaceAccess;

WgcDevice::WgcDevice(ID3D11Device* device) : device_(device) { device_->AddRef(); }

WgcDevice::~WgcDevice() { device_->Release(); }

HRESULT STDMETHODCALLTYPE WgcDevice::GetInterface(REFIID iid, void** p) {
  if (!p) return E_POINTER;
  return device_->QueryInterface(iid, p);
}

Microsoft::WRL::ComPtr<ID3D11Device> DeviceBehind(abi::IDirect3DDevice* device) {
  Microsoft::WRL::ComPtr<ID3D11Device> d3d;
  Microsoft::WRL::ComPtr<IDirect3DDxgiInterfaceAccess> access;
  // A null device, or one without the access interface, leaves `d3d` empty, so callers get null
  // rather than an error.
  if (device && SUCCEEDED(device->QueryInterface(IID_PPV_ARGS(&access)))) access->GetInterface(IID_PPV_ARGS(&d3d));
  return d3d;
}

}  // namespace winsim::wgc

HRESULT WINAPI CreateDirect3D11DeviceFromDXGIDevice(IDXGIDevice* dxgiDevice, IInspectable** graphicsDevice) {
  if (auto fault = winsim::wgc::FaultResult("CreateDirect3D11DeviceFromDXGIDevice")) return *fault;
  if (!graphicsDevice) return E_POINTER;
  *graphicsDevice = nullptr;
  if (!dxgiDevice) return E_INVALIDARG;
  Microsoft::WRL::ComPtr<ID3D11Device> device;
  // A DXGI device with no ID3D11Device behind it is rejected as E_INVALIDARG.
  if (FAILED(dxgiDevice->QueryInterface(IID_PPV_ARGS(&device)))) return E_INVALIDARG;
  // The constructor takes its own device reference, so the local ComPtr may release its reference
  // on return.
  auto* wrapper = new winsim::wgc::WgcDevice(device.Get());
  *graphicsDevice = static_cast<winsim::wgc::abi::IDirect3DDevice*>(wrapper);
  return S_OK;
}
