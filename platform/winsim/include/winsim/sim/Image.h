// A CPU image of the simulated desktop: 8-bit BGRA, rows top to bottom, as a uint32 per pixel
// (0xAARRGGBB, which is B, G, R, A in memory).
#pragma once

#include <cstdint>
#include <vector>

namespace winsim {

struct Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;

  void Resize(int32_t w, int32_t h) {
    width = w;
    height = h;
    pixels.assign(size_t(w) * size_t(h), 0xFF000000u);
  }
  uint32_t& At(int32_t x, int32_t y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  uint32_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

}  // namespace winsim
