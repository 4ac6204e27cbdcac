// A view of a range of an image's mip levels in a given format, as shader resource, storage image
// or render target.
#pragma once

#include <vulkan/vulkan.h>

#include <memory>
#include <string>

#include "vk/GpuImage.h"

namespace winsim::gpu {

class GpuImageView {
 public:
  // Null (reason in `error`) when the device cannot make the view.
  static std::shared_ptr<GpuImageView> Create(std::shared_ptr<GpuImage> image, VkFormat format,
                                              uint32_t baseMip, uint32_t mipCount, std::string* error);
  ~GpuImageView();
  GpuImageView(const GpuImageView&) = delete;
  GpuImageView& operator=(const GpuImageView&) = delete;

  VkImageView handle() const { return view_; }
  GpuImage& image() const { return *image_; }
  VkFormat format() const { return format_; }
  uint32_t baseMip() const { return baseMip_; }
  uint32_t mipCount() const { return mipCount_; }

 private:
  GpuImageView(std::shared_ptr<GpuImage> image, VkFormat format, uint32_t baseMip, uint32_t mipCount)
      : image_(std::move(image)), format_(format), baseMip_(baseMip), mipCount_(mipCount) {}

  std::shared_ptr<GpuImage> image_;
  VkFormat format_;
  uint32_t baseMip_;
  uint32_t mipCount_;
  VkImageView view_ = VK_NULL_HANDLE;
};

}  // namespace winsim::gpu
