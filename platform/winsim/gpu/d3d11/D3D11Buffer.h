// A buffer. winsim supports constant buffers (DEFAULT, IMMUTABLE and DYNAMIC) and STAGING
// buffers; constant buffers live in device memory and change in stream order (UpdateSubresource,
// Map with WRITE_DISCARD), so every dispatch sees the contents it was recorded with.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "com/DeviceChild.h"
#include "vk/GpuBuffer.h"
#include "winsim/d3d11.h"

namespace winsim {
namespace gpu {
class Recorder;
}

class D3D11Device;

class D3D11Buffer final : public DeviceChild<ID3D11Buffer> {
 public:
  // Checks `desc` against Direct3D's rules and makes the buffer; E_INVALIDARG (counted as a
  // violation) for what Direct3D rejects.
  static HRESULT Create(D3D11Device* device, const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                        ID3D11Buffer** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* pResourceDimension) override;
  void STDMETHODCALLTYPE GetDesc(D3D11_BUFFER_DESC* pDesc) override;

  const D3D11_BUFFER_DESC& desc() const { return desc_; }
  const std::shared_ptr<gpu::GpuBuffer>& buffer() const { return buffer_; }

  // Writes `size` bytes at `offset` in stream order.
  void Upload(gpu::Recorder& recorder, uint32_t offset, uint32_t size, const void* data);

  // ID3D11DeviceContext::Map and Unmap of this buffer (the context forwards them here).
  HRESULT Map(gpu::Recorder& recorder, UINT subresource, D3D11_MAP type, UINT flags,
              D3D11_MAPPED_SUBRESOURCE* mapped);
  void Unmap(gpu::Recorder& recorder, UINT subresource);
  bool IsMapped() const { return mapped_; }

 private:
  D3D11Buffer(D3D11Device* device, const D3D11_BUFFER_DESC& desc);

  D3D11_BUFFER_DESC desc_;
  std::shared_ptr<gpu::GpuBuffer> buffer_;
  bool mapped_ = false;
  std::vector<uint8_t> written_;  // DYNAMIC: what the CPU writes until Unmap
};

}  // namespace winsim
