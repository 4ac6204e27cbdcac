/*
 * Creates the logical device on the shared CPU physical device and initialises the command stream.
 * The device gets a feature chain for robust access, null descriptors, custom border colors and
 * Vulkan 1.2/1.3 features, plus a default sampler and an empty descriptor-set layout. Allocate
 * takes the first memory type that matches a request. Retire tags each destroy callback with the
 * serial of the last batch that may use the object, and CollectRetired runs every callback whose
 * serial has completed. The destructor drains all of them once the device is idle.
 */
#include "vk/VulkanDevice.h"

#include <algorithm>

namespace winsim::gpu {

std::shared_ptr<VulkanDevice> VulkanDevice::Create(std::string* error) {
  // The constructor is private, so devices only come from here and always live inside a
  // shared_ptr. A failed Init destroys the half-built device through the destructor.
  auto device = std::shared_ptr<VulkanDevice>(new VulkanDevice());
  if (!device->Init(error)) return nullptr;
  return device;
}

bool VulkanDevice::Init(std::string* error) {
  instance_ = VulkanInstance::Get(error);
  if (!instance_) return false;

  VkPhysicalDeviceRobustness2FeaturesEXT robustness2{};

  robustness2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT;
  robustness2.robustBufferAccess2 = VK_TRUE;
  robustness2.robustImageAccess2 = VK_TRUE;
  robustness2.nullDescriptor = VK_TRUE;
  VkPhysicalDeviceCustomBorderColorFeaturesEXT borderColor{};
  borderColor.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CUSTOM_BORDER_COLOR_FEATURES_EXT;
  borderColor.customBorderColors = VK_TRUE;
  borderColor.customBorderColorWithoutFormat = VK_TRUE;
  // The pNext chain runs features → 1.2 → 1.3 → custom border color → robustness2; a struct left
  // out of the chain is not requested.
  borderColor.pNext = &robustness2;
  VkPhysicalDeviceVulkan13Features features13{};
  features13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  features13.robustImageAccess = VK_TRUE;
  features13.dynamicRendering = VK_TRUE;
  features13.synchronization2 = VK_TRUE;
  features13.pNext = &borderColor;
  VkPhysicalDeviceVulkan12Features features12{};
  features12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
  features12.timelineSemaphore = VK_TRUE;
  features12.pNext = &features13;
  VkPhysicalDeviceFeatures2 features{};
  features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
  features.features.robustBufferAccess = VK_TRUE;
  features.features.shaderStorageImageWriteWithoutFormat = VK_TRUE;
  features.features.samplerAnisotropy = VK_TRUE;
  features.features.fillModeNonSolid = VK_TRUE;
  features.features.depthClamp = VK_TRUE;
  features.features.independentBlend = VK_TRUE;
  features.pNext = &features12;

  const char* extensions[] = {VK_EXT_ROBUSTNESS_2_EXTENSION_NAME, VK_EXT_CUSTOM_BORDER_COLOR_EXTENSION_NAME};
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queueInfo{};
  queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queueInfo.queueFamilyIndex = instance_->queueFamily();
  queueInfo.queueCount = 1;
  queueInfo.pQueuePriorities = &priority;
  VkDeviceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  info.pNext = &features;
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queueInfo;
  info.enabledExtensionCount = uint32_t(std::size(extensions));
  info.ppEnabledExtensionNames = extensions;
  // Creation fails as a whole if any requested feature or either extension is missing.
  if (vkCreateDevice(instance_->physicalDevice(), &info, nullptr, &device_) != VK_SUCCESS) {
    *error = "vkCreateDevice failed (the CPU device lacks a feature winsim needs)";
    return false;
  }
  vkGetDeviceQueue(device_, instance_->queueFamily(), 0, &queue_);

  // Direct3D's default sampler: trilinear, clamped, border white, no LOD limits.
  VkSamplerCreateInfo sampler{};
  sampler.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  sampler.magFilter = VK_FILTER_LINEAR;
  sampler.minFilter = VK_FILTER_LINEAR;
  sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
  sampler.addressModeU = sampler.addressModeV = sampler.addressModeW =
      VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  sampler.minLod = -1000.0f;
  sampler.maxLod = VK_LOD_CLAMP_NONE;
  sampler.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
  if (vkCreateSampler(device_, &sampler, nullptr, &defaultSampler_) != VK_SUCCESS) {
    *error = "vkCreateSampler failed";
    return false;
  }
  VkDescriptorSetLayoutCreateInfo empty{};
  empty.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  if (vkCreateDescriptorSetLayout(device_, &empty, nullptr, &emptySetLayout_) != VK_SUCCESS) {
    *error = "vkCreateDescriptorSetLayout failed";
    return false;
  }
  // The stream is initialised last, after the device, queue, sampler and layout exist.
  return stream_.Init(error);
}

VulkanDevice::~VulkanDevice() {
  // If Init fails before vkCreateDevice, device_ stays null and there is nothing to destroy. A
  // later failure still reaches the cleanup below, which skips null handles.
  if (!device_) return;
  // Waiting first means no batch is still running, so the retirements run below and the pipeline
  // clearing cannot destroy objects the GPU is using.
  vkDeviceWaitIdle(device_);
  stream_.Shutdown();
  // Everything retired is finished now; shutting the stream down may have retired more.
  CollectRetired(UINT64_MAX);
  // Pipelines are cleared while the device handle is still valid.
  pipelines_.Clear();
  if (emptySetLayout_) vkDestroyDescriptorSetLayout(device_, emptySetLayout_, nullptr);
  if (defaultSampler_) vkDestroySampler(device_, defaultSampler_, nullptr);
  vkDestroyDevice(device_, nullptr);
}

bool VulkanDevice::Allocate(const VkMemoryRequirements& requirements, bool hostVisible,
                            VkDeviceMemory* memory, void** mapped) {
  // Host-visible memory must also be coherent, so writes through the mapping need no flush. Device
  // memory only needs DEVICE_LOCAL.
  const VkMemoryPropertyFlags wanted =
      hostVisible ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT
                  : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
  const auto& props = instance_->memory();
  uint32_t type = UINT32_MAX;
  for (uint32_t i = 0; i < props.memoryTypeCount; ++i) {
    // Takes the first type that memoryTypeBits allows and that has every wanted flag. For example,
    // bits 0b110 allow only types 1 and 2, and type 1 wins if it matches.
    if ((requirements.memoryTypeBits & (1u << i)) && (props.memoryTypes[i].propertyFlags & wanted) == wanted) {
      type = i;
      break;
    }
  }
  if (type == UINT32_MAX) return false;
  VkMemoryAllocateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  info.allocationSize = requirements.size;
  info.memoryTypeIndex = type;
  if (vkAllocateMemory(device_, &info, nullptr, memory) != VK_SUCCESS) return false;
  // The whole allocation is mapped once. If mapping fails, the memory is freed and the handle
  // reset, so the caller is left holding nothing.
  if (hostVisible && vkMapMemory(device_, *memory, 0, VK_WHOLE_SIZE, 0, mapped) != VK_SUCCESS) {
    vkFreeMemory(device_, *memory, nullptr);
    *memory = VK_NULL_HANDLE;
    return false;
  }
  return true;
}

void VulkanDevice::Retire(std::function<void()> destroy) {
  // The last batch that may use the object: the one being recorded, or else the last submitted.
  const uint64_t serial = stream_.HasRecordedCommands() ? stream_.recordingSerial()
                                                        : stream_.recordingSerial() - 1;
  // No pending batch can use the object, so it is destroyed on the caller's thread without
  // queueing.
  if (serial <= stream_.CompletedSerial()) {
    destroy();
    return;
  }
  // retireMutex_ guards only the list.
  std::lock_guard lock(retireMutex_);
  retired_.push_back({serial, std::move(destroy)});
}

void VulkanDevice::CollectRetired(uint64_t completedSerial) {
  std::vector<Retirement> due;
  {
    std::lock_guard lock(retireMutex_);
    // stable_partition keeps the pending entries first, in their original order, and moves the due
    // ones to the tail, which is then moved out and erased.
    auto split = std::stable_partition(retired_.begin(), retired_.end(),
                                       [&](const Retirement& r) { return r.serial > completedSerial; });
    due.assign(std::make_move_iterator(split), std::make_move_iterator(retired_.end()));
    retired_.erase(split, retired_.end());
  }
  // The callbacks run after the lock is released, so a callback that calls Retire does not
  // deadlock on the non-recursive retireMutex_.
  for (auto& r : due) r.destroy();
}

}  // namespace winsim::gpu
