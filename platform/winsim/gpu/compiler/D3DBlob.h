// A blob: bytes the compiler hands out (bytecode, or the text of its messages).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "com/ComObject.h"
#include "winsim/d3dcommon.h"

namespace winsim {

class D3DBlob final : public ComObject<ID3D10Blob> {
 public:
  explicit D3DBlob(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // A text blob: the characters and a terminating zero, as the compiler's messages come.
  static D3DBlob* FromText(const std::string& text);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return bytes_.data(); }
  SIZE_T STDMETHODCALLTYPE GetBufferSize() override { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace winsim
