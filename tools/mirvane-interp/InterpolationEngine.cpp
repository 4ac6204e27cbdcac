/*
 * Runs the interpolator on a Direct3D 11 device of its own, with one upload texture per input
 * frame and one CPU-readable staging texture for each generated frame. Init must succeed before
 * Push, WaitForGpu or ReadBack, and Shutdown releases the objects in reverse order of use. A 1x1
 * probe texture pair gives WaitForGpu its fence.
 */
#include "tools/mirvane-interp/InterpolationEngine.h"

#include <cstdio>
#include <cstring>

#include <unistd.h>

// Flushes first so that text already buffered reaches the real standard output. The duplicate
// keeps the original descriptor, then descriptor 1 is pointed at standard error, so later writes
// to stdout, such as the logger's, land there.
FILE* InterpolationEngine::TakeStandardOutput() {
  std::fflush(stdout);
  const int original = dup(STDOUT_FILENO);
  if (original < 0) return nullptr;
  dup2(STDERR_FILENO, STDOUT_FILENO);
  return fdopen(original, "wb");
}

// The later texture descriptions reuse `desc` as each step left it, so the probe pair inherits the
// frame format. A failure returns false but keeps whatever was already created until Shutdown.
bool InterpolationEngine::Init(uint32_t width, uint32_t height, bool lightweight, ColorMode mode) {
  width_ = width;
  height_ = height;
  const bool hdr = mode == ColorMode::HdrScRgb;
  bytesPerPixel_ = hdr ? 8 : 4;
  const DXGI_FORMAT format = hdr ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_B8G8R8A8_UNORM;
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
  HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 2, D3D11_SDK_VERSION,
                                 &device_, nullptr, &context_);
  if (FAILED(hr)) {
    std::fprintf(stderr, "mirvane-interp: no Direct3D 11 device: 0x%08X\n", unsigned(hr));
    return false;
  }
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = width;
  desc.Height = height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = format;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  hr = device_->CreateTexture2D(&desc, nullptr, &upload_);
  if (SUCCEEDED(hr)) {
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    hr = device_->CreateTexture2D(&desc, nullptr, &staging_);
  }
  if (SUCCEEDED(hr)) {
    desc.Width = desc.Height = 1;
    hr = device_->CreateTexture2D(&desc, nullptr, &probeStaging_);
  }
  if (SUCCEEDED(hr)) {
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    desc.CPUAccessFlags = 0;
    hr = device_->CreateTexture2D(&desc, nullptr, &probe_);
  }
  if (FAILED(hr)) {
    std::fprintf(stderr, "mirvane-interp: cannot create %ux%u frame textures: 0x%08X\n", width, height, unsigned(hr));
    return false;
  }
  // Sized to the unpadded frame (for example 1920x1080 SDR gives 8,294,400 bytes) so that ReadBack
  // can fill it row by row.
  readBack_.resize(FrameBytes());
  if (!interpolator_.Init(device_.Get(), width, height, lightweight, mode)) {
    std::fprintf(stderr, "mirvane-interp: the interpolator could not be initialised (see the log lines above)\n");
    return false;
  }
  return true;
}

// The interpolator goes first, while the device it was given still exists; the device goes last.
void InterpolationEngine::Shutdown() {
  interpolator_.Shutdown();
  probeStaging_.Reset();
  probe_.Reset();
  staging_.Reset();
  upload_.Reset();
  context_.Reset();
  device_.Reset();
}

void InterpolationEngine::Push(const uint8_t* frame, uint32_t multiplier,
                               const std::function<void(const uint8_t*)>& emit) {
  // The source pitch is width times bytes per pixel, which matches frames that have no row
  // padding.
  context_->UpdateSubresource(upload_.Get(), 0, nullptr, frame, width_ * bytesPerPixel_, 0);
  interpolator_.SubmitFrame(upload_.Get());
  // The first frame has no predecessor, so it is only submitted. With multiplier 4, Interpolate
  // runs at 0.25, 0.5 and 0.75; a null result is skipped, so emit may run fewer times.
  if (frames_ > 0) {
    for (uint32_t j = 1; j < multiplier; ++j) {
      ID3D11Texture2D* generated = interpolator_.Interpolate(float(j) / float(multiplier));
      if (!generated) continue;
      ReadBack(generated);
      emit(readBack_.data());
    }
  }
  ++interpolator_.frameCounter;
  ++frames_;
}

void InterpolationEngine::WaitForGpu() {
  // Map with no flags blocks until the copy is done. If Map fails, the call returns without having
  // waited.
  context_->CopyResource(probeStaging_.Get(), probe_.Get());
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (SUCCEEDED(context_->Map(probeStaging_.Get(), 0, D3D11_MAP_READ, 0, &mapped))) {
    context_->Unmap(probeStaging_.Get(), 0);
  }
}

// A failed Map leaves a zeroed frame instead of stale data.
void InterpolationEngine::ReadBack(ID3D11Texture2D* texture) {
  context_->CopyResource(staging_.Get(), texture);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (FAILED(context_->Map(staging_.Get(), 0, D3D11_MAP_READ, 0, &mapped))) {
    std::memset(readBack_.data(), 0, readBack_.size());
    return;
  }
  // Rows are copied one at a time because the staging texture's RowPitch may be larger than the
  // packed row, for example 7680 bytes at 1920 SDR.
  const size_t row = size_t(width_) * bytesPerPixel_;
  for (uint32_t y = 0; y < height_; ++y) {
    std::memcpy(readBack_.data() + y * row, static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch,
                row);
  }
  context_->Unmap(staging_.Get(), 0);
}
