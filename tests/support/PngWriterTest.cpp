// PNG files of frames: what is written reads back as the same pixels, whatever the channel order
// and row pitch of the frame.
#include <gtest/gtest.h>
#include <png.h>

#include <vector>

#include "tests/support/PngWriter.h"
#include "tests/support/TestWorld.h"

namespace testing_support {
namespace {

// The file's pixels as RGBA8, opaque where the file has no alpha.
std::vector<uint8_t> ReadPngRgba(const std::filesystem::path& path, int* width, int* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // On failure this returns empty, so the test's size assertion fails instead of reading pixels
  // that are not there.
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // The format is set after the header is read, so libpng converts an RGB file to RGBA with opaque
  // alpha 255, and the no-alpha cases rely on that.
  image.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE uses the format just set, so the buffer is width * height * 4 bytes.
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  *width = int(image.width);
  *height = int(image.height);
  return pixels;
}

TEST(PngWriterTest, WrittenFramesReadBackAsTheSamePixels) {
  // Three pixels a row, two rows, 16 bytes apart as a mapped texture's rows may be.
  const uint8_t rgba[2][3][4] = {{{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}},
                                 {{6, 222, 7, 255}, {255, 0, 255, 153}, {1, 2, 3, 4}}};
  struct Case {
    PixelOrder order;
    bool keepAlpha;
  };
  const Case cases[] = {{PixelOrder::Bgra8, true}, {PixelOrder::Bgra8, false}, {PixelOrder::Rgba8, true},
                        {PixelOrder::Rgba8, false}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bgra " << (c.order == PixelOrder::Bgra8) << " alpha " << c.keepAlpha);
    // Each row holds 12 bytes of pixels and 4 bytes of padding. The 0xEE filler stays in those
    // last four bytes, so a writer that read the padding would show it in the image.
    std::vector<uint8_t> frame(2 * 16, 0xEE);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        const uint8_t* p = rgba[y][x];
        // Each pixel is stored in the case's channel order; for Bgra8 the red and blue bytes swap
        // places.
        uint8_t* out = &frame[size_t(y) * 16 + size_t(x) * 4];
        const bool bgra = c.order == PixelOrder::Bgra8;
        out[0] = bgra ? p[2] : p[0];
        out[1] = p[1];
        out[2] = bgra ? p[0] : p[2];
        out[3] = p[3];
      }
    }
    const auto path = dir.path() / "frame.png";
    ASSERT_TRUE(WritePng(path, PngFrame{frame.data(), 3, 2, 16, c.order}, c.keepAlpha));

    int width = 0, height = 0;
    const std::vector<uint8_t> back = ReadPngRgba(path, &width, &height);
    // 24 bytes are expected, 3 x 2 pixels as RGBA, whatever channels the file itself has.
    ASSERT_EQ(back.size(), 3u * 2u * 4u);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    for (int i = 0; i < 6; ++i) {
      // Pixel i sits at row i / 3, column i % 3; for example, i = 4 is row 1, column 1.
      const uint8_t* want = rgba[i / 3][i % 3];
      const uint8_t* got = &back[size_t(i) * 4];
      EXPECT_EQ((std::vector<int>{got[0], got[1], got[2], got[3]}),
                (std::vector<int>{want[0], want[1], want[2], c.keepAlpha ? want[3] : 255}))
          << "pixel " << i;
    }
  }
}

TEST(PngWriterTest, RefusesFramesItCannotWrite) {
  TempDir dir;
  const std::vector<uint8_t> pixels(64, 0);
  // A frame without pixels is refused.
  EXPECT_FALSE(WritePng(dir.path() / "a.png", PngFrame{nullptr, 2, 2, 8, PixelOrder::Bgra8}, true));
  // A 4-pixel row needs 16 bytes, so a pitch of 12 is too short.
  EXPECT_FALSE(WritePng(dir.path() / "b.png", PngFrame{pixels.data(), 4, 2, 12, PixelOrder::Bgra8}, true))
      << "a row pitch shorter than a row";
  // A width of zero is refused.
  EXPECT_FALSE(WritePng(dir.path() / "c.png", PngFrame{pixels.data(), 0, 2, 8, PixelOrder::Bgra8}, true));
  // The parent folder does not exist, so libpng cannot create the file.
  EXPECT_FALSE(WritePng(dir.path() / "missing" / "d.png", PngFrame{pixels.data(), 2, 2, 8, PixelOrder::Bgra8}, true));
  // The refused frame leaves no file behind, because the writer returns before it touches the
  // path.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "a.png"));
}

}  // namespace
}  // namespace testing_support
