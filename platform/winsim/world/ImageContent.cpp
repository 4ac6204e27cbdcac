/*
 * Turns an image file into window content. The file is decoded once at construction, and Draw
 * either scales it to the window or pans a window-sized view across it, wrapping at the edges.
 */
#include "world/ImageContent.h"

#include <stb/stb_image.h>

#include <cmath>

#include "winsim/sim/SceneFile.h"

namespace winsim {

Image LoadImageFile(const std::string& path) {
  int w = 0, h = 0, channels = 0;
  unsigned char* data = stbi_load(path.c_str(), &w, &h, &channels, 4);
  if (!data) throw SceneError(path + ": cannot read the image: " + stbi_failure_reason());
  Image image;
  image.Resize(w, h);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const unsigned char* p = data + 4 * i;
    // stb is asked for 4 channels and returns RGBA bytes, which are packed as 0xAARRGGBB with
    // alpha forced to opaque.
    image.pixels[i] = 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
  }
  stbi_image_free(data);
  return image;
}

ImageContent::ImageContent(const SceneContent& content) : ContentSource(content), image_(LoadImageFile(content.path)) {}

uint32_t ImageContent::Sample(double x, double y) const {
  const double fx = std::floor(x), fy = std::floor(y);
  const double tx = x - fx, ty = y - fy;
  // The wrap keeps negative coordinates in range, so -1 with width 640 gives 639. For the blend, x
  // = 10.25 mixes 75% of column 10 with 25% of column 11.
  const auto wrap = [](int64_t v, int32_t n) { return int32_t(((v % n) + n) % n); };
  const int32_t x0 = wrap(int64_t(fx), image_.width), x1 = wrap(int64_t(fx) + 1, image_.width);
  const int32_t y0 = wrap(int64_t(fy), image_.height), y1 = wrap(int64_t(fy) + 1, image_.height);
  const uint32_t a = image_.At(x0, y0), b = image_.At(x1, y0), c = image_.At(x0, y1), d = image_.At(x1, y1);
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const double top = ((a >> shift) & 0xFF) * (1 - tx) + ((b >> shift) & 0xFF) * tx;
    const double bottom = ((c >> shift) & 0xFF) * (1 - tx) + ((d >> shift) & 0xFF) * tx;
    out |= uint32_t(std::lround(top * (1 - ty) + bottom * ty)) << shift;
  }
  return out;
}

void ImageContent::Draw(uint64_t, double seconds, Image& out) const {
  if (content_.kind == "pan") {
    const double ox = content_.panX * seconds, oy = content_.panY * seconds;
    for (int32_t y = 0; y < out.height; ++y) {
      for (int32_t x = 0; x < out.width; ++x) out.At(x, y) = Sample(x + ox, y + oy);
    }
    return;
  }
  // Scales by nearest neighbour: a 1280-wide image in a 640-wide window gives sx = 2, so window
  // column 3 reads image column 6. The min keeps rounding from reaching past the last pixel.
  const double sx = double(image_.width) / out.width, sy = double(image_.height) / out.height;
  for (int32_t y = 0; y < out.height; ++y) {
    for (int32_t x = 0; x < out.width; ++x) {
      out.At(x, y) = image_.At(std::min(int32_t(x * sx), image_.width - 1), std::min(int32_t(y * sy), image_.height - 1));
    }
  }
}

}  // namespace winsim
