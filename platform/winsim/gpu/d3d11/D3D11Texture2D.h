// A 2-D texture. DEFAULT, IMMUTABLE and DYNAMIC textures are GPU images; STAGING textures are
// host-visible buffers holding each mip level row by row (rows 256-byte aligned, as a real
// driver's pitch may be), which copies fill and Map exposes. Also the DXGI resource of the texture
// (IDXGIResource), the form in which Desktop Duplication hands frames out.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "com/DeviceChild.h"
#include "d3d11/Formats.h"
#include "vk/GpuBuffer.h"
#include "vk/GpuImage.h"
#include "winsim/d3d11.h"

namespace winsim {
namespace gpu {
class Recorder;
}

class D3D11Device;

class D3D11Texture2D final : public DeviceChild<ID3D11Texture2D, IDXGIResource> {
 public:
  // Checks `desc` and `initialData` against Direct3D's rules and makes the texture. Fails with
  // E_INVALIDARG (counted as a violation) for what Direct3D rejects.
  static HRESULT Create(D3D11Device* device, const D3D11_TEXTURE2D_DESC* desc,
                        const D3D11_SUBRESOURCE_DATA* initialData, ID3D11Texture2D** out);
  // A texture the system makes on the application's device (a duplicated desktop image): checked
  // and made as Create does, but the faults a scene injects into the application's CreateTexture2D
  // calls are not spent on it.
  static HRESULT CreateForSystem(D3D11Device* device, const D3D11_TEXTURE2D_DESC& desc, ID3D11Texture2D** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* pResourceDimension) override;
  void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* pDesc) override;
  using DeviceChild::GetDevice;
  HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** ppDevice) override;
  HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) override;

  const D3D11_TEXTURE2D_DESC& desc() const { return desc_; }
  const FormatInfo& format() const { return *format_; }
  uint32_t MipWidth(uint32_t mip) const { return desc_.Width >> mip ? desc_.Width >> mip : 1; }
  uint32_t MipHeight(uint32_t mip) const { return desc_.Height >> mip ? desc_.Height >> mip : 1; }
  bool IsStaging() const { return desc_.Usage == D3D11_USAGE_STAGING; }
  // The image (every usage but STAGING) or the staging buffer (STAGING only).
  const std::shared_ptr<gpu::GpuImage>& image() const { return image_; }
  gpu::GpuBuffer* staging() const { return staging_.get(); }
  // Where mip level `mip` lies in the staging buffer.
  VkDeviceSize StagingOffset(uint32_t mip) const { return mipOffsets_[mip]; }
  uint32_t StagingRowPitch(uint32_t mip) const;

  // Copies `height` rows of `width` texels from CPU memory into the image at (x, y) of `mip`
  // (through upload memory; recorded in order with the context's other commands).
  void Upload(gpu::Recorder& recorder, uint32_t mip, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
              const void* data, size_t rowPitch);

  // ID3D11DeviceContext::Map and Unmap of this texture (the context forwards them here).
  HRESULT Map(gpu::Recorder& recorder, UINT subresource, D3D11_MAP type, UINT flags,
              D3D11_MAPPED_SUBRESOURCE* mapped);
  void Unmap(gpu::Recorder& recorder, UINT subresource);
  bool IsMapped() const;

 private:
  static HRESULT Make(D3D11Device* device, const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                      ID3D11Texture2D** out);
  D3D11Texture2D(D3D11Device* device, const D3D11_TEXTURE2D_DESC& desc, const FormatInfo& format);
  bool Allocate(const D3D11_SUBRESOURCE_DATA* initialData, std::string* error);

  struct Mapping {
    bool active = false;
    D3D11_MAP type = D3D11_MAP_READ;
    std::vector<uint8_t> written;  // DYNAMIC: what the CPU writes until Unmap
  };

  D3D11_TEXTURE2D_DESC desc_;
  const FormatInfo* format_;
  std::shared_ptr<gpu::GpuImage> image_;
  std::shared_ptr<gpu::GpuBuffer> staging_;
  std::array<VkDeviceSize, D3D11_REQ_MIP_LEVELS> mipOffsets_{};
  std::array<Mapping, D3D11_REQ_MIP_LEVELS> mappings_{};
};

// Number of levels in a full mip chain of a `width` × `height` texture.
uint32_t FullMipCount(uint32_t width, uint32_t height);
// Rows of a staging texture are aligned like this.
constexpr uint32_t kStagingRowAlignment = 256;

}  // namespace winsim
