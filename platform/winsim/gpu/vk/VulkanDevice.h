// One simulated GPU device: a VkDevice on the CPU device with the features that give Direct3D's
// rules (robust access: out-of-range loads read 0 and stores are dropped; null descriptors for
// unbound slots; storage-image writes without a declared format), its queue and command stream,
// and deferred destruction of Vulkan objects the GPU may still use.
//
// Thread-safety: recording holds Lock(); Retire may be called from any thread at any time.
#pragma once

#include <vulkan/vulkan.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vk/CommandStream.h"
#include "vk/GraphicsPipelines.h"
#include "vk/VulkanInstance.h"

namespace winsim::gpu {

class VulkanDevice : public std::enable_shared_from_this<VulkanDevice> {
 public:
  // A new device; null when Vulkan is unavailable (the reason is in `error`).
  static std::shared_ptr<VulkanDevice> Create(std::string* error);
  ~VulkanDevice();
  VulkanDevice(const VulkanDevice&) = delete;
  VulkanDevice& operator=(const VulkanDevice&) = delete;

  VkDevice handle() const { return device_; }
  VkQueue queue() const { return queue_; }
  const VulkanInstance& instance() const { return *instance_; }

  // Memory for `requirements`; mapped (into `mapped`) when `hostVisible`. False when out of memory.
  bool Allocate(const VkMemoryRequirements& requirements, bool hostVisible, VkDeviceMemory* memory,
                void** mapped);

  // Serialises recording and submission on this device.
  std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock(mutex_); }
  CommandStream& stream() { return stream_; }
  GraphicsPipelines& graphicsPipelines() { return pipelines_; }

  // Runs `destroy` once the GPU has finished all work recorded so far (at once if there is none).
  void Retire(std::function<void()> destroy);
  // Runs the retirements whose work has finished; called by the stream as batches complete.
  void CollectRetired(uint64_t completedSerial);

  // What an unbound sampler slot samples with: Direct3D's default sampler state.
  VkSampler defaultSampler() const { return defaultSampler_; }
  // The layout of a stage that binds nothing (a draw without pixel shader).
  VkDescriptorSetLayout emptySetLayout() const { return emptySetLayout_; }

 private:
  VulkanDevice() = default;
  bool Init(std::string* error);

  const VulkanInstance* instance_ = nullptr;
  VkDevice device_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  VkSampler defaultSampler_ = VK_NULL_HANDLE;
  VkDescriptorSetLayout emptySetLayout_ = VK_NULL_HANDLE;
  std::recursive_mutex mutex_;
  CommandStream stream_{*this};
  GraphicsPipelines pipelines_{*this};

  struct Retirement {
    uint64_t serial;
    std::function<void()> destroy;
  };
  std::mutex retireMutex_;
  std::vector<Retirement> retired_;
};

}  // namespace winsim::gpu
