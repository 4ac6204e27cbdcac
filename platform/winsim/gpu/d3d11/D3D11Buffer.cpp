/*
 * Validates buffer descriptions against Direct3D 11's rules, then backs each accepted buffer with
 * a GPU buffer. STAGING buffers get host-visible memory that Map hands out directly. Constant
 * buffers get uniform device memory that changes only through copies recorded from upload space. A
 * DYNAMIC Map returns a zeroed CPU copy in written_, and Unmap uploads it, so the GPU sees new
 * contents in stream order. mapped_ allows one Map at a time; Unmap must clear it before the next
 * Map and before checks that refuse mapped buffers pass.
 */
#include "d3d11/D3D11Buffer.h"

#include <cstring>

#include "com/Violations.h"
#include "d3d11/D3D11Device.h"
#include "vk/Recorder.h"
#include "vk/VulkanDevice.h"
#include "winsim/sim/Faults.h"

namespace winsim {
namespace {

// Direct3D 11's largest constant buffer: 4096 vectors of 16 bytes.
constexpr UINT kMaxConstantBufferBytes = 65536;

// Returns the first rule the description breaks as a message, or an empty string when Direct3D
// would accept it. Create treats any non-empty result as E_INVALIDARG.
std::string CheckDesc(const D3D11_BUFFER_DESC& d, const D3D11_SUBRESOURCE_DATA* init) {
  if (d.ByteWidth == 0) return "ByteWidth 0";
  if (d.CPUAccessFlags & ~UINT(D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE)) return "unknown CPU access flags";
  if (d.BindFlags & D3D11_BIND_CONSTANT_BUFFER) {
    if (d.BindFlags != D3D11_BIND_CONSTANT_BUFFER) return "a constant buffer cannot have other bind flags";
    // Example: a ByteWidth of 100 fails here because 100 % 16 is 4, while 112 passes.
    if (d.ByteWidth % 16 != 0) return "a constant buffer's size must be a multiple of 16";
    if (d.ByteWidth > kMaxConstantBufferBytes) return "constant buffer larger than 64 KiB";
  }
  switch (d.Usage) {
    case D3D11_USAGE_DEFAULT:
      if (d.CPUAccessFlags) return "a DEFAULT buffer cannot have CPU access";
      break;
    case D3D11_USAGE_IMMUTABLE:
      if (!init || !init->pSysMem) return "an IMMUTABLE buffer needs initial data";
      if (d.CPUAccessFlags) return "an IMMUTABLE buffer cannot have CPU access";
      break;
    case D3D11_USAGE_DYNAMIC:
      // The flags must equal WRITE exactly, so READ | WRITE fails just as 0 does.
      if (d.CPUAccessFlags != D3D11_CPU_ACCESS_WRITE) return "a DYNAMIC buffer needs CPU write access only";
      break;
    case D3D11_USAGE_STAGING:
      if (d.BindFlags) return "a STAGING buffer cannot have bind flags";
      if (!d.CPUAccessFlags) return "a STAGING buffer needs CPU access";
      break;
    default:
      return "unknown usage";
  }
  // This runs after the usage rules, so an IMMUTABLE buffer with a null pSysMem reports the
  // IMMUTABLE message first.
  if (init && !init->pSysMem) return "initial data without memory";
  return "";
}

}  // namespace

HRESULT D3D11Buffer::Create(D3D11Device* device, const D3D11_BUFFER_DESC* desc,
                            const D3D11_SUBRESOURCE_DATA* initialData, ID3D11Buffer** out) {
  if (auto fault = FaultFor("ID3D11Device::CreateBuffer")) return fault->result;
  if (!desc) {
    ReportGpuViolation("CreateBuffer without a description");
    return E_INVALIDARG;
  }
  if (std::string why = CheckDesc(*desc, initialData); !why.empty()) {
    ReportGpuViolation("CreateBuffer: " + why);
    return E_INVALIDARG;
  }
  // A description Direct3D accepts can still be one winsim does not make. Only bind-flag-free
  // STAGING buffers and pure constant buffers pass. A DEFAULT vertex buffer, for example, reaches
  // this point, is reported as unsupported rather than as a violation, and still returns
  // E_INVALIDARG.
  const bool supported = desc->Usage == D3D11_USAGE_STAGING ? desc->BindFlags == 0
                                                            : desc->BindFlags == D3D11_BIND_CONSTANT_BUFFER;
  if (!supported || desc->MiscFlags != 0) {
    ReportGpuUnsupported("CreateBuffer: only constant and staging buffers");
    return E_INVALIDARG;
  }
  // With a null out-pointer the call only validates: it returns S_FALSE and makes nothing.
  if (!out) return S_FALSE;

  // The object is made before the GPU buffer so that a failed allocation can free it through
  // Release.
  auto* buffer = new D3D11Buffer(device, *desc);
  std::string error;
  gpu::BufferDesc bd;
  bd.size = desc->ByteWidth;
  // STAGING memory is CPU-visible so Map can return it; every other accepted buffer is a uniform
  // buffer in device memory.
  bd.hostVisible = desc->Usage == D3D11_USAGE_STAGING;
  bd.usage = bd.hostVisible ? 0 : VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
  buffer->buffer_ = gpu::GpuBuffer::Create(device->vulkan(), bd, &error);
  if (!buffer->buffer_) {
    ReportGpuUnsupported("CreateBuffer: " + error);
    buffer->Release();
    return E_OUTOFMEMORY;
  }
  if (initialData) {
    if (bd.hostVisible) {
      // Host-visible memory is written directly; the buffer was just created, so no recorded GPU
      // work refers to it yet.
      std::memcpy(buffer->buffer_->data(), initialData->pSysMem, desc->ByteWidth);
    } else {
      // Device memory is filled through the device's own recorder, not the context's.
      buffer->Upload(device->recorder(), 0, desc->ByteWidth, initialData->pSysMem);
    }
  }
  *out = buffer;
  return S_OK;
}

D3D11Buffer::D3D11Buffer(D3D11Device* device, const D3D11_BUFFER_DESC& desc)
    : DeviceChild(device, device->asInterface()), desc_(desc) {}

// Copies `data` into upload space at once, so the caller may reuse its memory when this returns.
// It then records a single-row copy of `size` bytes from there to `offset` in the buffer.
void D3D11Buffer::Upload(gpu::Recorder& recorder, uint32_t offset, uint32_t size, const void* data) {
  gpu::VulkanDevice& vulkan = buffer_->device();
  // The stream's upload space is shared, so the allocation is made under the device lock.
  auto lock = vulkan.Lock();
  const auto space = vulkan.stream().AllocateUpload(size);
  if (!space.data) return;
  std::memcpy(space.data, data, size);
  recorder.CopyBufferRows(*buffer_, offset, size, space.buffer, nullptr, space.offset, size, size, 1);
}

HRESULT D3D11Buffer::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  *ppvObject = nullptr;
  if (riid == __uuidof(IUnknown) || riid == __uuidof(ID3D11DeviceChild) || riid == __uuidof(ID3D11Resource) ||
      riid == __uuidof(ID3D11Buffer)) {
    *ppvObject = static_cast<ID3D11Buffer*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

void D3D11Buffer::GetType(D3D11_RESOURCE_DIMENSION* pResourceDimension) {
  if (pResourceDimension) *pResourceDimension = D3D11_RESOURCE_DIMENSION_BUFFER;
}

void D3D11Buffer::GetDesc(D3D11_BUFFER_DESC* pDesc) {
  if (pDesc) *pDesc = desc_;
}

HRESULT D3D11Buffer::Map(gpu::Recorder&, UINT subresource, D3D11_MAP type, UINT flags,
                         D3D11_MAPPED_SUBRESOURCE* mapped) {
  // Every rejection below is reported as a violation and returns E_INVALIDARG.
  auto reject = [&](const std::string& why) {
    ReportGpuViolation("Map of a buffer: " + why);
    return E_INVALIDARG;
  };
  if (!mapped) return reject("no D3D11_MAPPED_SUBRESOURCE");
  *mapped = D3D11_MAPPED_SUBRESOURCE{};
  if (subresource != 0) return reject("a buffer has only subresource 0");
  // Only one mapping is allowed at a time; Unmap clears the flag.
  if (mapped_) return reject("the buffer is already mapped");
  if (flags & ~UINT(D3D11_MAP_FLAG_DO_NOT_WAIT)) return reject("unknown map flags");
  if (desc_.Usage == D3D11_USAGE_STAGING) {
    const bool reads = type == D3D11_MAP_READ || type == D3D11_MAP_READ_WRITE;
    const bool writes = type == D3D11_MAP_WRITE || type == D3D11_MAP_READ_WRITE;
    if (!reads && !writes) return reject("a STAGING buffer maps with READ, WRITE or READ_WRITE");
    if (reads && !(desc_.CPUAccessFlags & D3D11_CPU_ACCESS_READ)) return reject("READ without CPU read access");
    if (writes && !(desc_.CPUAccessFlags & D3D11_CPU_ACCESS_WRITE)) return reject("WRITE without CPU write access");
    gpu::VulkanDevice& vulkan = buffer_->device();
    auto lock = vulkan.Lock();
    const uint64_t lastUse = buffer_->lastUse();
    // A last use past the completed serial means GPU work that touches this buffer has not
    // finished yet.
    if (lastUse > vulkan.stream().CompletedSerial()) {
      // With DO_NOT_WAIT, pending work is submitted so it can finish, and the call returns
      // DXGI_ERROR_WAS_STILL_DRAWING with the buffer still unmapped. A retry succeeds once the
      // serial completes.
      if (flags & D3D11_MAP_FLAG_DO_NOT_WAIT) {
        vulkan.stream().Submit();
        return DXGI_ERROR_WAS_STILL_DRAWING;
      }
      // Blocks until that serial completes, so the CPU sees what the GPU wrote.
      vulkan.stream().Wait(lastUse);
    }
    mapped_ = true;
    mapped->pData = buffer_->data();
    // A buffer is a single row, so both pitches are its whole size.
    mapped->RowPitch = desc_.ByteWidth;
    mapped->DepthPitch = desc_.ByteWidth;
    return S_OK;
  }
  if (desc_.Usage == D3D11_USAGE_DYNAMIC) {
    if (type != D3D11_MAP_WRITE_DISCARD) return reject("a DYNAMIC constant buffer maps with WRITE_DISCARD");
    mapped_ = true;
    // WRITE_DISCARD drops the old contents, so each Map starts from a zeroed copy of ByteWidth
    // bytes. The GPU buffer stays as it was until Unmap.
    written_.assign(desc_.ByteWidth, 0);
    mapped->pData = written_.data();
    mapped->RowPitch = desc_.ByteWidth;
    mapped->DepthPitch = desc_.ByteWidth;
    return S_OK;
  }
  return reject("only STAGING and DYNAMIC resources can be mapped");
}

void D3D11Buffer::Unmap(gpu::Recorder& recorder, UINT subresource) {
  if (subresource != 0 || !mapped_) {
    ReportGpuViolation("Unmap of a buffer that is not mapped");
    return;
  }
  mapped_ = false;
  // STAGING writes went straight into host-visible memory, so only DYNAMIC buffers have anything
  // to upload.
  if (desc_.Usage != D3D11_USAGE_DYNAMIC) return;
  // The whole buffer is uploaded, including any bytes the application left at zero.
  Upload(recorder, 0, desc_.ByteWidth, written_.data());
}

}  // namespace winsim
