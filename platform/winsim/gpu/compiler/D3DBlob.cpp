/*
 * Builds blobs, adding a terminating zero to text so the buffer reads as a C string, and answers
 * QueryInterface for IUnknown and ID3D10Blob only.
 */
#include "compiler/D3DBlob.h"

namespace winsim {

D3DBlob* D3DBlob::FromText(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return new D3DBlob(std::move(bytes));
}

HRESULT D3DBlob::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  *ppvObject = nullptr;
  if (riid == __uuidof(IUnknown) || riid == __uuidof(ID3D10Blob)) return Give(static_cast<ID3D10Blob*>(this), ppvObject);
  return E_NOINTERFACE;
}

}  // namespace winsim
