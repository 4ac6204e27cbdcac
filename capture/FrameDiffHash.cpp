/*
 * Implements the duplicate-frame check. EnsureHashResources builds, for one frame size and format,
 * a full-chain mip texture with its view and a one-level staging texture sized to the chosen
 * level. ComputeFrameHash copies a frame into level 0, lets the GPU reduce it, copies the small
 * level out and hashes the mapped bytes. CheckFrame chains the two and compares the result with
 * the kept hash. A rebuild or Release starts with no kept hash, so the next hashed frame is stored
 * rather than reported as a duplicate.
 */
#include "capture/FrameDiffHash.h"

#include <cstring>

#include "app/Logger.h"

namespace {

// The widest level that is read back: small enough that the synchronous read-back and the CPU
// hash stay cheap, large enough that a change of a few pixels still shows.
constexpr uint32_t kMaxHashWidth = 192;
// Caps the halvings in ChooseMipLevel, so a very wide frame stops there even when its level is
// still wider than kMaxHashWidth.
constexpr uint32_t kMaxMipLevel = 13;

// The standard 64-bit FNV-1a offset basis and prime that HashRows uses.
constexpr uint64_t kFnvOffsetBasis = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

// Fills only the fields the mip and staging textures share; the callers add the bind, misc and
// CPU-access flags.
D3D11_TEXTURE2D_DESC HashTextureDesc(uint32_t width, uint32_t height, uint32_t mipLevels, DXGI_FORMAT format,
                                     D3D11_USAGE usage) {
  D3D11_TEXTURE2D_DESC desc = {};
  desc.Width = width;
  desc.Height = height;
  desc.MipLevels = mipLevels;
  desc.ArraySize = 1;
  desc.Format = format;
  desc.SampleDesc.Count = 1;
  desc.Usage = usage;
  return desc;
}

}  // namespace

FrameDiffHash::FrameDiffHash(Owner owner) : owner(owner) {}

FrameDiffHash::~FrameDiffHash() { Release(); }

void FrameDiffHash::ChooseMipLevel(uint32_t width, uint32_t height, uint32_t* level, uint32_t* mipWidth,
                                   uint32_t* mipHeight) {
  uint32_t l = 0;
  uint32_t mw = width;
  uint32_t mh = height;
  // Example: 2560x1440 halves to 1280x720, 640x360, 320x180 and 160x90, then stops at level 4
  // because 160 is at most 192. Each side is clamped to 1, as mip sizes are, and a zero height
  // ends the loop at level 0.
  while (mw > kMaxHashWidth && mh != 0 && l < kMaxMipLevel) {
    mw = mw / 2 > 1 ? mw / 2 : 1;
    mh = mh / 2 > 1 ? mh / 2 : 1;
    ++l;
  }
  *level = l;
  *mipWidth = mw;
  *mipHeight = mh;
}

uint64_t FrameDiffHash::HashRows(const uint8_t* data, uint32_t rowPitch, uint32_t rows, uint32_t rowBytes) {
  uint64_t h = kFnvOffsetBasis;
  for (uint32_t r = 0; r < rows; ++r) {
    const uint8_t* p = data + size_t(r) * rowPitch;
    uint32_t i = 0;
    // Bytes i to i+7 are packed with p[i] lowest, so one XOR-multiply step consumes eight bytes;
    // the pitch padding past rowBytes is never read.
    for (; i + 8 <= rowBytes; i += 8) {
      uint64_t word = 0;
      for (int b = 7; b >= 0; --b) word = (word << 8) | p[i + uint32_t(b)];
      h = (h ^ word) * kFnvPrime;
    }
    // The 0 to 7 trailing bytes of a row go in one at a time; h is not reset between rows, so all
    // the rows form one hash.
    for (; i < rowBytes; ++i) h = (h ^ p[i]) * kFnvPrime;
  }
  return h;
}

void FrameDiffHash::ReleaseResources() {
  hashStaging.Reset();
  hashSrv.Reset();
  hashMipTexture.Reset();
}

void FrameDiffHash::Release() {
  ReleaseResources();
  hashMipLevel = 0;
  hashRegionWidth = 0;
  hashRegionHeight = 0;
  hashFormat = DXGI_FORMAT_UNKNOWN;
  lastHash = 0;
  haveHash = false;
  isDuplicate = false;
}

bool FrameDiffHash::EnsureHashResources(ID3D11Device* device, uint32_t width, uint32_t height, DXGI_FORMAT format) {
  if (width == 0 || height == 0 || !device) return false;
  // Reused only when both textures exist for exactly this size and format; otherwise everything,
  // the kept hash included, is dropped before building anew.
  if (hashMipTexture && hashStaging && hashRegionWidth == width && hashRegionHeight == height &&
      hashFormat == format) {
    return true;
  }
  Release();

  uint32_t level = 0;
  uint32_t mipWidth = 0;
  uint32_t mipHeight = 0;
  ChooseMipLevel(width, height, &level, &mipWidth, &mipHeight);
  const char* prefix = owner == Owner::WindowsGraphicsCapture ? "WGC " : "";
  // The first warning of a line is capitalised; the WGC prefix brings its own capital.
  const char* hashWord = owner == Owner::WindowsGraphicsCapture ? "hash" : "Hash";

  // The full chain (0 levels) lets GenerateMips reduce the frame down to level L.
  D3D11_TEXTURE2D_DESC mipDesc = HashTextureDesc(width, height, 0, format, D3D11_USAGE_DEFAULT);
  mipDesc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
  mipDesc.MiscFlags = D3D11_RESOURCE_MISC_GENERATE_MIPS;
  HRESULT hr = device->CreateTexture2D(&mipDesc, nullptr, &hashMipTexture);
  if (FAILED(hr)) {
    LogWarn("%s%s mip tex create failed: 0x%08X (diff disabled)", prefix, hashWord, unsigned(hr));
    // On any failure ReleaseResources drops what was made. The size and format fields stay zero
    // from Release, so the next call tries to build again.
    ReleaseResources();
    return false;
  }
  hr = device->CreateShaderResourceView(hashMipTexture.Get(), nullptr, &hashSrv);
  if (FAILED(hr)) {
    LogWarn("%s%s mip SRV create failed: 0x%08X (diff disabled)", prefix, hashWord, unsigned(hr));
    ReleaseResources();
    return false;
  }
  D3D11_TEXTURE2D_DESC stagingDesc = HashTextureDesc(mipWidth, mipHeight, 1, format, D3D11_USAGE_STAGING);
  stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  hr = device->CreateTexture2D(&stagingDesc, nullptr, &hashStaging);
  if (FAILED(hr)) {
    LogWarn("%s%s staging create failed: 0x%08X (diff disabled)", prefix, hashWord, unsigned(hr));
    ReleaseResources();
    return false;
  }

  // Recorded only after all three resources exist, which the reuse check above relies on.
  hashMipLevel = level;
  hashRegionWidth = width;
  hashRegionHeight = height;
  hashFormat = format;
  if (owner == Owner::DesktopDuplication) {
    LogInfo("Frame-diff hash: region=%ux%u, mip=%u, hashRes=%ux%u", width, height, level, mipWidth, mipHeight);
  }
  return true;
}

bool FrameDiffHash::ComputeFrameHash(ID3D11DeviceContext* context, ID3D11Texture2D* frame, uint64_t* hash) {
  if (!hashMipTexture || !hashSrv || !hashStaging || !frame || !context) return false;
  // The frame must match level 0 in size and format, because a copy with no box copies the whole
  // subresource. GenerateMips then fills every smaller level, and only level hashMipLevel goes to
  // staging.
  context->CopySubresourceRegion(hashMipTexture.Get(), 0, 0, 0, 0, frame, 0, nullptr);
  context->GenerateMips(hashSrv.Get());
  context->CopySubresourceRegion(hashStaging.Get(), 0, 0, 0, 0, hashMipTexture.Get(), hashMipLevel, nullptr);

  D3D11_MAPPED_SUBRESOURCE mapped = {};
  // Map waits for the GPU to finish the copies; this is the synchronous read-back that the width
  // cap keeps cheap.
  if (FAILED(context->Map(hashStaging.Get(), 0, D3D11_MAP_READ, 0, &mapped))) return false;
  D3D11_TEXTURE2D_DESC desc = {};
  hashStaging->GetDesc(&desc);
  // Eight bytes per pixel for 16-bit float frames and four for every other format; the row byte
  // count leaves out the mapped pitch padding.
  const uint32_t bytesPerPixel = desc.Format == DXGI_FORMAT_R16G16B16A16_FLOAT ? 8 : 4;
  *hash = HashRows(static_cast<const uint8_t*>(mapped.pData), mapped.RowPitch, desc.Height, desc.Width * bytesPerPixel);
  context->Unmap(hashStaging.Get(), 0);
  return true;
}

bool FrameDiffHash::CheckFrame(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* frame,
                               uint32_t width, uint32_t height, DXGI_FORMAT format) {
  isDuplicate = false;
  uint64_t h = 0;
  if (!EnsureHashResources(device, width, height, format) || !ComputeFrameHash(context, frame, &h)) return false;
  // A duplicate leaves lastHash as it is, since it already equals h; a new hash replaces it.
  if (haveHash && h == lastHash) {
    isDuplicate = true;
  } else {
    lastHash = h;
    haveHash = true;
  }
  return isDuplicate;
}
