// A buffer in device memory (constant buffers) or in mapped host memory (staging resources that
// the CPU reads and writes). Created zero-filled. Remembers the serial of the last batch that used
// it, so that the CPU waits exactly as long as needed before touching its memory.
#pragma once

#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace winsim::gpu {

class VulkanDevice;

struct BufferDesc {
  VkDeviceSize size = 0;
  VkBufferUsageFlags usage = 0;
  bool hostVisible = false;
};

class GpuBuffer {
 public:
  // Null (reason in `error`) when the device cannot make the buffer.
  static std::shared_ptr<GpuBuffer> Create(std::shared_ptr<VulkanDevice> device, const BufferDesc& desc,
                                           std::string* error);
  ~GpuBuffer();
  GpuBuffer(const GpuBuffer&) = delete;
  GpuBuffer& operator=(const GpuBuffer&) = delete;

  VkBuffer handle() const { return buffer_; }
  VkDeviceSize size() const { return desc_.size; }
  // The mapped memory of a host-visible buffer; null otherwise.
  uint8_t* data() const { return data_; }
  VulkanDevice& device() const { return *device_; }

  void MarkUse(uint64_t serial) { lastUse_.store(serial); }
  uint64_t lastUse() const { return lastUse_.load(); }

 private:
  GpuBuffer(std::shared_ptr<VulkanDevice> device, const BufferDesc& desc) : device_(std::move(device)), desc_(desc) {}

  std::shared_ptr<VulkanDevice> device_;
  BufferDesc desc_;
  VkBuffer buffer_ = VK_NULL_HANDLE;
  VkDeviceMemory memory_ = VK_NULL_HANDLE;
  uint8_t* data_ = nullptr;
  std::atomic<uint64_t> lastUse_{0};
};

}  // namespace winsim::gpu
