// CreateDXGIFactory1: the entry point of DXGI.
#include "dxgi/DxgiFactory.h"
#include "winsim/sim/Faults.h"

// An injected fault is returned before the pointer check. The factory reaches the caller only
// through QueryInterface, so an interface it refuses leaves *ppFactory null.
HRESULT WINAPI CreateDXGIFactory1(REFIID riid, void** ppFactory) {
  if (auto fault = winsim::FaultFor("CreateDXGIFactory1")) return fault->result;
  if (!ppFactory) return E_INVALIDARG;
  *ppFactory = nullptr;
  auto* factory = new winsim::DxgiFactory();
  const HRESULT hr = factory->QueryInterface(riid, ppFactory);
  factory->Release();
  return hr;
}
