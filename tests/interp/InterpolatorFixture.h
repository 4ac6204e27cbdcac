// An interpolator on winsim's GPU in a test world, with frames made and read back on the CPU.
#pragma once

#include <functional>

#include "interp/FGInterpolator.h"
#include "tests/winsim/gpu/GpuFixture.h"

namespace interp_test {

using gpu_test::Image;
using gpu_test::Rgba;

class InterpolatorFixture : public gpu_test::GpuFixture {
 protected:
  void TearDown() override;

  // A frame texture (shader resource) of `image`, in the colour format of `mode`.
  Microsoft::WRL::ComPtr<ID3D11Texture2D> Frame(const Image& image, ColorMode mode = ColorMode::Sdr);
  // SubmitFrame of each image in turn, the way the pipeline drives the interpolator: submit, then
  // on to the next frame's slots.
  void SubmitAll(const std::vector<Image>& images, ColorMode mode = ColorMode::Sdr);
  // The frame at t between the two latest images given to the interpolator.
  Image Generate(float t);

  FGInterpolator interpolator_;
};

// width x height pixels whose colour is colourAt(x, y).
Image Picture(uint32_t width, uint32_t height, const std::function<Rgba(float x, float y)>& colourAt);
// Peak signal-to-noise ratio (dB) of the RGB channels of `actual` against `expected`, over the
// pixels at least `margin` pixels inside the frame.
double Psnr(const Image& expected, const Image& actual, uint32_t margin = 0);

}  // namespace interp_test
