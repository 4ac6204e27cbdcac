#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "interp/FGInterpolator.h"
#include "platform/platform.h"

// The interpolator on a device of its own, fed with frames from memory and read back into memory,
// driven the way the frame pipeline drives it: per input frame SubmitFrame, the generated frames
// at j/m (j = 1 ... m-1) between the previous input and this one, then on to the next frame.
class InterpolationEngine {
 public:
  // The logger prints the interpolator's lines to standard output. A tool whose standard output
  // carries its results calls this first: log lines then go to standard error, and the returned
  // stream (null if it cannot be made) is the original standard output.
  static FILE* TakeStandardOutput();

  // Frames of width x height pixels: BGRA8 (4 bytes per pixel) for SDR, RGBA16F scRGB (8 bytes)
  // for HDR; rows top to bottom without padding. False (with a line on standard error) when the
  // device or the interpolator cannot be made.
  bool Init(uint32_t width, uint32_t height, bool lightweight, ColorMode mode);
  void Shutdown();

  size_t FrameBytes() const { return size_t(width_) * height_ * bytesPerPixel_; }

  // Takes the next input frame; for every input after the first, calls emit with each of the
  // multiplier - 1 generated frames in order (the buffer is valid during the call).
  void Push(const uint8_t* frame, uint32_t multiplier, const std::function<void(const uint8_t*)>& emit);

  // Returns when the GPU has finished all work issued so far (for timing).
  void WaitForGpu();

  FGInterpolator& interpolator() { return interpolator_; }
  ID3D11Device* device() const { return device_.Get(); }
  ID3D11DeviceContext* context() const { return context_.Get(); }

 private:
  void ReadBack(ID3D11Texture2D* texture);

  Microsoft::WRL::ComPtr<ID3D11Device> device_;
  Microsoft::WRL::ComPtr<ID3D11DeviceContext> context_;
  Microsoft::WRL::ComPtr<ID3D11Texture2D> upload_;
  Microsoft::WRL::ComPtr<ID3D11Texture2D> staging_;
  // One texel copied and read back: the context runs work in order, so its arrival means that
  // everything before it has finished.
  Microsoft::WRL::ComPtr<ID3D11Texture2D> probe_;
  Microsoft::WRL::ComPtr<ID3D11Texture2D> probeStaging_;
  FGInterpolator interpolator_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t bytesPerPixel_ = 4;
  uint64_t frames_ = 0;
  std::vector<uint8_t> readBack_;
};
