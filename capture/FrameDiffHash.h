// Duplicate-frame detection for the capture sources: a delivered frame is reduced on the GPU to a
// mip level at most 192 pixels wide, read back, and hashed; a frame whose hash equals the last
// kept hash is a duplicate, so the pipeline does not treat a re-presented image as fresh content.
// Each capture object owns one. Main thread only.
#pragma once

#include <cstdint>

#include "platform/platform.h"

class FrameDiffHash {
 public:
  // Who owns the hash decides how it logs: Desktop Duplication reports the resources it built,
  // Windows.Graphics.Capture builds them silently and prefixes its warnings with "WGC ".
  enum class Owner { DesktopDuplication, WindowsGraphicsCapture };

  explicit FrameDiffHash(Owner owner);
  ~FrameDiffHash();
  FrameDiffHash(const FrameDiffHash&) = delete;
  FrameDiffHash& operator=(const FrameDiffHash&) = delete;

  // Builds the mip texture, its view and the staging texture for frames of this size and format
  // on `device`, unless they already exist for it. Rebuilding forgets the stored hash, so the
  // first frame after a size change is never a duplicate. False (after one warning) when a
  // resource could not be made or the size is empty; nothing is kept then.
  bool EnsureHashResources(ID3D11Device* device, uint32_t width, uint32_t height, DXGI_FORMAT format);

  // Reduces `frame` (the size and format given to EnsureHashResources) to the chosen level and
  // hashes the read-back pixels. False when the resources or the frame are missing or the
  // read-back cannot be mapped; `*hash` is then untouched.
  bool ComputeFrameHash(ID3D11DeviceContext* context, ID3D11Texture2D* frame, uint64_t* hash);

  // The duplicate decision for one delivered frame: builds the resources when needed, hashes the
  // frame, and answers whether it equals the last kept hash. A frame that could not be hashed is
  // not a duplicate and leaves the stored hash as it was.
  bool CheckFrame(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* frame, uint32_t width,
                  uint32_t height, DXGI_FORMAT format);

  // A frame that is not hashed (nothing new arrived) is not a duplicate either.
  void ClearDuplicate() { isDuplicate = false; }
  bool IsDuplicate() const { return isDuplicate; }

  // Releases the resources and forgets the stored hash.
  void Release();

  uint32_t MipLevel() const { return hashMipLevel; }

  // The level L and its size: halve until the width is at most 192 (at most 13 times).
  static void ChooseMipLevel(uint32_t width, uint32_t height, uint32_t* level, uint32_t* mipWidth,
                             uint32_t* mipHeight);

  // 64-bit FNV-1a over `rows` rows of `rowBytes` meaningful bytes each, `rowPitch` apart: eight
  // little-endian bytes per step, then the row's remaining single bytes, running on across rows.
  static uint64_t HashRows(const uint8_t* data, uint32_t rowPitch, uint32_t rows, uint32_t rowBytes);

 private:
  void ReleaseResources();

  Owner owner;
  Microsoft::WRL::ComPtr<ID3D11Texture2D> hashMipTexture;
  Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> hashSrv;
  Microsoft::WRL::ComPtr<ID3D11Texture2D> hashStaging;
  uint32_t hashMipLevel = 0;
  uint32_t hashRegionWidth = 0;
  uint32_t hashRegionHeight = 0;
  // A capture whose colour mode changes (HDR falling back to 8-bit frames) keeps its size, so the
  // format is part of what the resources were built for.
  DXGI_FORMAT hashFormat = DXGI_FORMAT_UNKNOWN;
  uint64_t lastHash = 0;
  bool haveHash = false;
  bool isDuplicate = false;
};
