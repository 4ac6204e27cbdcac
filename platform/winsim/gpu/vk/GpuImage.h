// A 2-D image with its mip chain in device memory. Images are created zero-filled and stay in the
// GENERAL layout for their whole life (see CommandStream); the Vulkan objects are destroyed once
// the GPU no longer uses them.
#pragma once

#include <vulkan/vulkan.h>

#include <memory>
#include <string>

namespace winsim::gpu {

class VulkanDevice;

struct ImageDesc {
  VkFormat format = VK_FORMAT_UNDEFINED;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t mipLevels = 1;
  bool sampled = false;
  bool storage = false;
  bool renderTarget = false;
};

class GpuImage {
 public:
  // Null (reason in `error`) when the device cannot make the image.
  static std::shared_ptr<GpuImage> Create(std::shared_ptr<VulkanDevice> device, const ImageDesc& desc,
                                          std::string* error);
  ~GpuImage();
  GpuImage(const GpuImage&) = delete;
  GpuImage& operator=(const GpuImage&) = delete;

  VkImage handle() const { return image_; }
  const ImageDesc& desc() const { return desc_; }
  VulkanDevice& device() const { return *device_; }
  uint32_t MipWidth(uint32_t mip) const { return desc_.width >> mip ? desc_.width >> mip : 1; }
  uint32_t MipHeight(uint32_t mip) const { return desc_.height >> mip ? desc_.height >> mip : 1; }

 private:
  GpuImage(std::shared_ptr<VulkanDevice> device, const ImageDesc& desc) : device_(std::move(device)), desc_(desc) {}

  std::shared_ptr<VulkanDevice> device_;
  ImageDesc desc_;
  VkImage image_ = VK_NULL_HANDLE;
  VkDeviceMemory memory_ = VK_NULL_HANDLE;
};

}  // namespace winsim::gpu
