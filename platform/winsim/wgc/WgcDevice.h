// The Windows Runtime's wrapper of a Direct3D 11 device (CreateDirect3D11DeviceFromDXGIDevice):
// what frame pools are made on. IDirect3DDxgiInterfaceAccess hands out the device behind it.
#pragma once

#include "WgcAbi.h"

namespace winsim::wgc {

class WgcDevice final
    : public RuntimeObject<abi::IDirect3DDevice, ::Windows::Graphics::DirectX::Direct3D11::IDirect3DDxgiInterfaceAccess> {
 public:
  explicit WgcDevice(ID3D11Device* device);
  ~WgcDevice() override;

  HRESULT STDMETHODCALLTYPE GetInterface(REFIID iid, void** p) override;

 private:
  ID3D11Device* device_;  // referenced
};

// The Direct3D device behind a WinRT device (a new reference); null when it has none.
Microsoft::WRL::ComPtr<ID3D11Device> DeviceBehind(abi::IDirect3DDevice* device);

}  // namespace winsim::wgc
