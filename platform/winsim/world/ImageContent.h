#pragma once

#include "winsim/sim/ContentSource.h"

namespace winsim {

// An image file: shown scaled to the window ("image"), or as a window-sized view that moves over
// the image by (panX, panY) pixels per second, wrapping around ("pan").
class ImageContent : public ContentSource {
 public:
  // Throws SceneError when the file cannot be read as an image.
  explicit ImageContent(const SceneContent& content);

 protected:
  void Draw(uint64_t image, double seconds, Image& out) const override;

 private:
  // Bilinear sample of the image at a point, wrapping around its edges.
  uint32_t Sample(double x, double y) const;

  Image image_;
};

// Reads PNG, JPEG, PPM, BMP... into BGRA; throws SceneError naming the file.
Image LoadImageFile(const std::string& path);

}  // namespace winsim
