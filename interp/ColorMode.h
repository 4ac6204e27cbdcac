#pragma once

#include <cstdint>

// How captured frames encode colour; decided by the capture object and followed by the pipeline,
// the interpolator and the presenter. A 32-bit value: anything other than HdrScRgb counts as SDR.
enum class ColorMode : uint32_t {
  Sdr = 0,       // DXGI_FORMAT_B8G8R8A8_UNORM frames
  HdrScRgb = 1,  // DXGI_FORMAT_R16G16B16A16_FLOAT frames in the scRGB colour space
};

// The log spelling of a colour mode: "HDR_scRGB" or "SDR".
inline const char* ColorModeName(ColorMode mode) { return mode == ColorMode::HdrScRgb ? "HDR_scRGB" : "SDR"; }
