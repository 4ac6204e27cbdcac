/*
 * Writes a frame of four bytes per pixel to a PNG through libpng's simplified write API. It first
 * checks the frame, then copies each pixel into a tightly packed RGB or RGBA buffer, then hands
 * that buffer to png_image_write_to_file.
 */
#include "tests/support/PngWriter.h"

#include <png.h>

#include <vector>

namespace testing_support {

bool WritePng(const std::filesystem::path& path, const PngFrame& frame, bool keepAlpha) {
  // The checks come before any byte is read; for example, a width of 4 needs a pitch of at least
  // 16.
  if (!frame.pixels || frame.width <= 0 || frame.height <= 0 || frame.rowPitch < size_t(frame.width) * 4) {
    return false;
  }
  // Repacked into the PNG's own order, so that any row pitch and both channel orders write alike.
  const size_t channels = keepAlpha ? 4 : 3;
  const bool bgra = frame.order == PixelOrder::Bgra8;
  std::vector<uint8_t> packed(size_t(frame.width) * size_t(frame.height) * channels);
  uint8_t* out = packed.data();
  for (int y = 0; y < frame.height; ++y) {
    const uint8_t* in = frame.pixels + size_t(y) * frame.rowPitch;
    // The input always steps 4 bytes per pixel; the output steps 3 or 4 bytes depending on
    // keepAlpha.
    for (int x = 0; x < frame.width; ++x, in += 4) {
      *out++ = in[bgra ? 2 : 0];
      *out++ = in[1];
      *out++ = in[bgra ? 0 : 2];
      if (keepAlpha) *out++ = in[3];
    }
  }

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(frame.width);
  image.height = png_uint_32(frame.height);
  image.format = keepAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  // A row stride of 0 lets libpng take each row as width * channels bytes, which is exactly how
  // `packed` is laid out.
  const bool written = png_image_write_to_file(&image, path.c_str(), 0, packed.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return written;
}

}  // namespace testing_support
