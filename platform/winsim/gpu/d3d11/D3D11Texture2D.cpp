/*
 * Creates 2-D textures and lets the CPU map them. Make first checks the description against
 * Direct3D's rules in CheckDesc, then against what winsim can build in Unsupported, and fills in
 * the mip count. Allocate then backs STAGING textures with a CPU-addressable buffer laid out mip
 * after mip, and every other usage with a Vulkan image filled through Upload. For STAGING, Map
 * points straight into the buffer after waiting for the GPU work that last used it. For DYNAMIC,
 * Map hands out a zeroed scratch copy that Unmap records as an upload. mappings_ allows one active
 * mapping per mip.
 */
#include "d3d11/D3D11Texture2D.h"

#include <cstring>
#include <string>

#include "com/Violations.h"
#include "d3d11/D3D11Device.h"
#include "vk/Recorder.h"
#include "vk/VulkanDevice.h"
#include "winsim/sim/Faults.h"

namespace winsim {
namespace {

// Rounds up to a multiple of alignment; for example, Align(10, 4) is 12.
uint32_t Align(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Why Direct3D rejects `desc`, or empty.
std::string CheckDesc(const D3D11_TEXTURE2D_DESC& d, const D3D11_SUBRESOURCE_DATA* init, const FormatInfo* format,
                      uint32_t mipLevels) {
  if (d.Width == 0 || d.Height == 0 || d.Width > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION ||
      d.Height > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION) {
    return "texture size " + std::to_string(d.Width) + "x" + std::to_string(d.Height) + " out of range";
  }
  // MipLevels 0 passes this check, and Make later turns it into the full chain.
  if (d.MipLevels > FullMipCount(d.Width, d.Height)) return "more mip levels than the size allows";
  if (d.ArraySize == 0) return "ArraySize 0";
  if (d.SampleDesc.Count == 0) return "SampleDesc.Count 0";
  if (d.BindFlags & (D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER | D3D11_BIND_CONSTANT_BUFFER |
                     D3D11_BIND_STREAM_OUTPUT)) {
    return "buffer bind flags on a texture";
  }
  // Only the READ and WRITE bits are defined; any other bit is rejected.
  if (d.CPUAccessFlags & ~UINT(D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE)) return "unknown CPU access flags";
  switch (d.Usage) {
    case D3D11_USAGE_DEFAULT:
      if (d.CPUAccessFlags) return "a DEFAULT texture cannot have CPU access";
      break;
    case D3D11_USAGE_IMMUTABLE:
      if (!init) return "an IMMUTABLE texture needs initial data";
      if (d.CPUAccessFlags) return "an IMMUTABLE texture cannot have CPU access";
      if (d.BindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_UNORDERED_ACCESS)) {
        return "an IMMUTABLE texture cannot be a render target or UAV";
      }
      break;
    case D3D11_USAGE_DYNAMIC:
      // Needs exactly WRITE, so READ | WRITE is rejected here.
      if (d.CPUAccessFlags != D3D11_CPU_ACCESS_WRITE) return "a DYNAMIC texture needs CPU write access only";
      if (d.BindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_DEPTH_STENCIL)) {
        return "a DYNAMIC texture cannot be a render target, depth-stencil or UAV";
      }
      // mipLevels is the resolved count. MipLevels 0 on a 1x1 texture resolves to 1 and passes; on
      // a 4x4 texture it resolves to 3 and fails.
      if (mipLevels != 1) return "a DYNAMIC texture must have one mip level";
      break;
    case D3D11_USAGE_STAGING:
      if (d.BindFlags) return "a STAGING texture cannot have bind flags";
      if (!d.CPUAccessFlags) return "a STAGING texture needs CPU access";
      break;
    default:
      return "unknown usage";
  }
  // Without a known format, the checks below that read it are skipped, and Unsupported names the
  // format instead.
  if (!format) return "";  // unsupported rather than invalid: reported separately
  if ((d.BindFlags & D3D11_BIND_UNORDERED_ACCESS) && !format->unorderedAccess) {
    return std::string(format->name) + " cannot be bound for unordered access";
  }
  if (d.MiscFlags & D3D11_RESOURCE_MISC_GENERATE_MIPS) {
    const UINT needed = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    if ((d.BindFlags & needed) != needed) return "GENERATE_MIPS needs shader-resource and render-target binding";
    if (d.Usage != D3D11_USAGE_DEFAULT) return "GENERATE_MIPS needs DEFAULT usage";
  }
  // Reads one initial-data entry per mip. Each entry needs memory and a pitch that covers one row
  // of its mip. For example, mip 2 of a 100-wide texture with 4-byte texels is 25 texels wide, so
  // it needs a pitch of at least 100.
  if (init) {
    for (uint32_t mip = 0; mip < mipLevels; ++mip) {
      // Mip widths never drop below 1; for example, 5 >> 3 is 0, which becomes 1.
      const uint32_t w = d.Width >> mip ? d.Width >> mip : 1;
      if (!init[mip].pSysMem) return "initial data without memory for mip " + std::to_string(mip);
      if (init[mip].SysMemPitch < w * format->bytesPerTexel) {
        return "initial data pitch too small for mip " + std::to_string(mip);
      }
    }
  }
  return "";
}

// Why winsim cannot make `desc`, or empty.
std::string Unsupported(const D3D11_TEXTURE2D_DESC& d, const FormatInfo* format) {
  if (!format) return std::string("texture format ") + FormatName(d.Format);
  // Runs only after CheckDesc has passed, so what is reported here was valid for Direct3D but
  // cannot be built by winsim.
  if (d.ArraySize != 1) return "texture arrays";
  if (d.SampleDesc.Count != 1 || d.SampleDesc.Quality != 0) return "multisampled textures";
  if (d.BindFlags & D3D11_BIND_DEPTH_STENCIL) return "depth-stencil textures";
  // Only GENERATE_MIPS and SHARED are accepted among the misc flags.
  if (d.MiscFlags & ~UINT(D3D11_RESOURCE_MISC_GENERATE_MIPS | D3D11_RESOURCE_MISC_SHARED)) {
    return "texture misc flags " + std::to_string(d.MiscFlags);
  }
  return "";
}

}  // namespace

uint32_t FullMipCount(uint32_t width, uint32_t height) {
  uint32_t levels = 1;
  // Adds one level per halving of the larger side. For example, 256x64 gives 256, 128, 64, 32, 16,
  // 8, 4, 2, 1, which is 9 levels.
  for (uint32_t size = width > height ? width : height; size > 1; size >>= 1) ++levels;
  return levels;
}

HRESULT D3D11Texture2D::Create(D3D11Device* device, const D3D11_TEXTURE2D_DESC* desc,
                               const D3D11_SUBRESOURCE_DATA* initialData, ID3D11Texture2D** out) {
  // Only this public path consults injected faults. CreateForSystem goes through Make without a
  // fault check and without initial data.
  if (auto fault = FaultFor("ID3D11Device::CreateTexture2D")) return fault->result;
  return Make(device, desc, initialData, out);
}

HRESULT D3D11Texture2D::CreateForSystem(D3D11Device* device, const D3D11_TEXTURE2D_DESC& desc, ID3D11Texture2D** out) {
  return Make(device, &desc, nullptr, out);
}

HRESULT D3D11Texture2D::Make(D3D11Device* device, const D3D11_TEXTURE2D_DESC* desc,
                             const D3D11_SUBRESOURCE_DATA* initialData, ID3D11Texture2D** out) {
  if (!desc) {
    ReportGpuViolation("CreateTexture2D without a description");
    return E_INVALIDARG;
  }
  D3D11_TEXTURE2D_DESC d = *desc;
  const FormatInfo* format = FindFormat(d.Format);
  const uint32_t mipLevels = d.MipLevels ? d.MipLevels : FullMipCount(d.Width, d.Height);
  if (std::string why = CheckDesc(d, initialData, format, mipLevels); !why.empty()) {
    ReportGpuViolation("CreateTexture2D: " + why);
    return E_INVALIDARG;
  }
  if (std::string what = Unsupported(d, format); !what.empty()) {
    ReportGpuUnsupported("CreateTexture2D: " + what);
    return E_INVALIDARG;
  }
  // From here on the stored description holds the resolved count. GetDesc reports it, and
  // Allocate, Map, Unmap and IsMapped iterate over it.
  d.MipLevels = mipLevels;
  // A null out pointer makes this a validation-only call: S_FALSE, with no texture and no
  // allocation.
  if (!out) return S_FALSE;  // a validation-only call

  auto* texture = new D3D11Texture2D(device, d, *format);
  std::string error;
  if (!texture->Allocate(initialData, &error)) {
    ReportGpuUnsupported("CreateTexture2D: " + error);
    // Released rather than deleted, because the half-built object is a reference-counted COM
    // object.
    texture->Release();
    return E_OUTOFMEMORY;
  }
  *out = texture;
  return S_OK;
}

D3D11Texture2D::D3D11Texture2D(D3D11Device* device, const D3D11_TEXTURE2D_DESC& desc, const FormatInfo& format)
    : DeviceChild(device, device->asInterface()), desc_(desc), format_(&format) {}

bool D3D11Texture2D::Allocate(const D3D11_SUBRESOURCE_DATA* initialData, std::string* error) {
  const auto& vulkan = device()->vulkan();
  if (IsStaging()) {
    VkDeviceSize size = 0;
    // Each mip starts right after the previous mips, each of which takes its padded row pitch
    // times its height.
    for (uint32_t mip = 0; mip < desc_.MipLevels; ++mip) {
      mipOffsets_[mip] = size;
      size += VkDeviceSize(StagingRowPitch(mip)) * MipHeight(mip);
    }
    staging_ = gpu::GpuBuffer::Create(vulkan, {size, 0, true}, error);
    if (!staging_) return false;
    // Copies only each row's texels. Pitch padding in the buffer is left as it is, and the source
    // pitch may be larger than the row.
    for (uint32_t mip = 0; initialData && mip < desc_.MipLevels; ++mip) {
      const size_t rowBytes = size_t(MipWidth(mip)) * format_->bytesPerTexel;
      for (uint32_t row = 0; row < MipHeight(mip); ++row) {
        std::memcpy(staging_->data() + mipOffsets_[mip] + size_t(row) * StagingRowPitch(mip),
                    static_cast<const uint8_t*>(initialData[mip].pSysMem) + size_t(row) * initialData[mip].SysMemPitch,
                    rowBytes);
      }
    }
    return true;
  }
  gpu::ImageDesc image;
  image.format = format_->vkFormat;
  image.width = desc_.Width;
  image.height = desc_.Height;
  image.mipLevels = desc_.MipLevels;
  // The bind flags decide the image's usage: sampled, storage and render target.
  image.sampled = (desc_.BindFlags & D3D11_BIND_SHADER_RESOURCE) != 0;
  image.storage = (desc_.BindFlags & D3D11_BIND_UNORDERED_ACCESS) != 0;
  image.renderTarget = (desc_.BindFlags & D3D11_BIND_RENDER_TARGET) != 0;
  image_ = gpu::GpuImage::Create(vulkan, image, error);
  if (!image_) return false;
  // Each mip's initial data goes through Upload and is recorded on the device's own recorder.
  for (uint32_t mip = 0; initialData && mip < desc_.MipLevels; ++mip) {
    Upload(device()->recorder(), mip, 0, 0, MipWidth(mip), MipHeight(mip), initialData[mip].pSysMem,
           initialData[mip].SysMemPitch);
  }
  return true;
}

uint32_t D3D11Texture2D::StagingRowPitch(uint32_t mip) const {
  return Align(MipWidth(mip) * format_->bytesPerTexel, kStagingRowAlignment);
}

void D3D11Texture2D::Upload(gpu::Recorder& recorder, uint32_t mip, uint32_t x, uint32_t y, uint32_t width,
                            uint32_t height, const void* data, size_t rowPitch) {
  gpu::VulkanDevice& vulkan = image_->device();
  // Holds the Vulkan device lock while it allocates upload space in the stream and records the
  // copy.
  auto lock = vulkan.Lock();
  const size_t rowBytes = size_t(width) * format_->bytesPerTexel;
  // Rows are packed tightly in the upload space, rowBytes apart, whatever the source pitch. If no
  // space is returned, the upload is skipped without any report.
  const auto space = vulkan.stream().AllocateUpload(rowBytes * height);
  if (!space.data) return;
  for (uint32_t row = 0; row < height; ++row) {
    std::memcpy(space.data + row * rowBytes, static_cast<const uint8_t*>(data) + row * rowPitch, rowBytes);
  }
  // The buffer row length given is width, which matches the tight packing above.
  recorder.CopyBufferToImage(*image_, {mip, x, y}, {space.buffer, space.offset, width}, nullptr, width, height);
}

HRESULT D3D11Texture2D::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  *ppvObject = nullptr;
  // Two groups of identities: the D3D11 interfaces get the ID3D11Texture2D pointer, and the DXGI
  // ones get the IDXGIResource pointer. A single AddRef covers both groups.
  if (riid == __uuidof(IUnknown) || riid == __uuidof(ID3D11DeviceChild) || riid == __uuidof(ID3D11Resource) ||
      riid == __uuidof(ID3D11Texture2D)) {
    *ppvObject = static_cast<ID3D11Texture2D*>(this);
  } else if (riid == __uuidof(IDXGIObject) || riid == __uuidof(IDXGIDeviceSubObject) ||
             riid == __uuidof(IDXGIResource)) {
    *ppvObject = static_cast<IDXGIResource*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

void D3D11Texture2D::GetType(D3D11_RESOURCE_DIMENSION* pResourceDimension) {
  if (pResourceDimension) *pResourceDimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
}

void D3D11Texture2D::GetDesc(D3D11_TEXTURE2D_DESC* pDesc) {
  if (pDesc) *pDesc = desc_;
}

HRESULT D3D11Texture2D::GetDevice(REFIID riid, void** ppDevice) {
  // Takes a temporary device reference from DeviceChild, queries it for riid, then releases it. On
  // success the caller ends up holding only the reference the query added.
  if (!ppDevice) return E_INVALIDARG;
  ID3D11Device* d = nullptr;
  DeviceChild::GetDevice(&d);
  const HRESULT hr = d->QueryInterface(riid, ppDevice);
  d->Release();
  return hr;
}

// The parent is the device, so this answers just as GetDevice does.
HRESULT D3D11Texture2D::GetParent(REFIID riid, void** ppParent) { return GetDevice(riid, ppParent); }

bool D3D11Texture2D::IsMapped() const {
  for (uint32_t mip = 0; mip < desc_.MipLevels; ++mip) {
    if (mappings_[mip].active) return true;
  }
  return false;
}

HRESULT D3D11Texture2D::Map(gpu::Recorder&, UINT subresource, D3D11_MAP type, UINT flags,
                            D3D11_MAPPED_SUBRESOURCE* mapped) {
  auto reject = [&](const std::string& why) {
    ReportGpuViolation("Map of a texture: " + why);
    return E_INVALIDARG;
  };
  if (!mapped) return reject("no D3D11_MAPPED_SUBRESOURCE");
  *mapped = D3D11_MAPPED_SUBRESOURCE{};
  // A subresource index is a mip index here, since only single-element, unarrayed textures are
  // created.
  if (subresource >= desc_.MipLevels) return reject("subresource " + std::to_string(subresource) + " out of range");
  if (mappings_[subresource].active) return reject("subresource is already mapped");
  if (flags & ~UINT(D3D11_MAP_FLAG_DO_NOT_WAIT)) return reject("unknown map flags");
  const uint32_t mip = subresource;

  if (desc_.Usage == D3D11_USAGE_STAGING) {
    const bool reads = type == D3D11_MAP_READ || type == D3D11_MAP_READ_WRITE;
    const bool writes = type == D3D11_MAP_WRITE || type == D3D11_MAP_READ_WRITE;
    if (!reads && !writes) return reject("a STAGING texture maps with READ, WRITE or READ_WRITE");
    if (reads && !(desc_.CPUAccessFlags & D3D11_CPU_ACCESS_READ)) return reject("READ without CPU read access");
    if (writes && !(desc_.CPUAccessFlags & D3D11_CPU_ACCESS_WRITE)) return reject("WRITE without CPU write access");
    gpu::VulkanDevice& vulkan = staging_->device();
    auto lock = vulkan.Lock();
    const uint64_t lastUse = staging_->lastUse();
    // If the GPU has not yet finished the last work that used the buffer, DO_NOT_WAIT submits the
    // pending work and returns DXGI_ERROR_WAS_STILL_DRAWING, so a later Map can succeed. Without
    // that flag, the call blocks until that serial completes.
    if (lastUse > vulkan.stream().CompletedSerial()) {
      if (flags & D3D11_MAP_FLAG_DO_NOT_WAIT) {
        vulkan.stream().Submit();
        return DXGI_ERROR_WAS_STILL_DRAWING;
      }
      vulkan.stream().Wait(lastUse);
    }
    mappings_[mip].active = true;
    mappings_[mip].type = type;
    // Points into the shared buffer at this mip's offset, and RowPitch is the padded pitch used
    // when the buffer was laid out.
    mapped->pData = staging_->data() + mipOffsets_[mip];
    mapped->RowPitch = StagingRowPitch(mip);
    mapped->DepthPitch = StagingRowPitch(mip) * MipHeight(mip);
    return S_OK;
  }
  if (desc_.Usage == D3D11_USAGE_DYNAMIC) {
    if (type != D3D11_MAP_WRITE_DISCARD) return reject("a DYNAMIC texture maps with WRITE_DISCARD");
    // The CPU writes into memory of its own; Unmap uploads it. Every Map gets fresh contents, as
    // a discard promises, and work recorded earlier keeps reading the old image.
    const uint32_t pitch = Align(MipWidth(mip) * format_->bytesPerTexel, kStagingRowAlignment);
    Mapping& m = mappings_[mip];
    m.active = true;
    m.type = type;
    // Zero-filled on every Map, so any bytes the caller leaves unwritten are uploaded as zeros.
    m.written.assign(size_t(pitch) * MipHeight(mip), 0);
    mapped->pData = m.written.data();
    mapped->RowPitch = pitch;
    mapped->DepthPitch = pitch * MipHeight(mip);
    return S_OK;
  }
  // DEFAULT and IMMUTABLE textures cannot be mapped.
  return reject("only STAGING and DYNAMIC resources can be mapped");
}

void D3D11Texture2D::Unmap(gpu::Recorder& recorder, UINT subresource) {
  // An index out of range or a mip that is not mapped is reported, and nothing changes.
  if (subresource >= desc_.MipLevels || !mappings_[subresource].active) {
    ReportGpuViolation("Unmap of a texture subresource that is not mapped");
    return;
  }
  Mapping& m = mappings_[subresource];
  m.active = false;
  // A STAGING unmap only clears the flag, since the CPU's writes are already in the buffer.
  if (desc_.Usage != D3D11_USAGE_DYNAMIC) return;
  const uint32_t mip = subresource;
  const uint32_t pitch = Align(MipWidth(mip) * format_->bytesPerTexel, kStagingRowAlignment);
  // The scratch copy is uploaded on the recorder passed to Unmap, using the same padded pitch Map
  // handed out.
  Upload(recorder, mip, 0, 0, MipWidth(mip), MipHeight(mip), m.written.data(), pitch);
}

}  // namespace winsim
