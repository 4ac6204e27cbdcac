// The process's Vulkan instance and the CPU device (lavapipe) that every simulated GPU runs on.
// Created on first use and kept for the life of the process: device creation then costs only the
// VkDevice.
#pragma once

#include <vulkan/vulkan.h>

#include <string>

namespace winsim::gpu {

class VulkanInstance {
 public:
  // The instance; null when Vulkan or lavapipe is unavailable (the reason is in `error`).
  static const VulkanInstance* Get(std::string* error);

  VkInstance instance() const { return instance_; }
  VkPhysicalDevice physicalDevice() const { return physicalDevice_; }
  uint32_t queueFamily() const { return queueFamily_; }
  const VkPhysicalDeviceMemoryProperties& memory() const { return memory_; }

  ~VulkanInstance();
  VulkanInstance(const VulkanInstance&) = delete;
  VulkanInstance& operator=(const VulkanInstance&) = delete;

 private:
  VulkanInstance() = default;
  bool Init(std::string* error);

  VkInstance instance_ = VK_NULL_HANDLE;
  VkPhysicalDevice physicalDevice_ = VK_NULL_HANDLE;
  uint32_t queueFamily_ = 0;
  VkPhysicalDeviceMemoryProperties memory_{};
};

}  // namespace winsim::gpu
