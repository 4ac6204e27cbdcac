// What is bound to one shader stage, register by register, as Vulkan handles. The Direct3D
// context keeps one per stage and updates it as slots are set; a dispatch or draw reads the
// registers its shader uses. Null handles read as zero (null descriptors), except samplers, which
// fall back to the default sampler as in Direct3D.
#pragma once

#include <vulkan/vulkan.h>

#include <array>

#include "shader/ShaderInterface.h"

namespace winsim::gpu {

struct ConstantBufferBinding {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceSize size = 0;
};

// A sampler and its variant for views of a single mip level (see GpuSampler).
struct SamplerBinding {
  VkSampler sampler = VK_NULL_HANDLE;
  VkSampler singleLevel = VK_NULL_HANDLE;
};

struct SampledImageBinding {
  VkImageView view = VK_NULL_HANDLE;
  bool multiLevel = false;  // the view has more than one mip level
};

struct StageResources {
  std::array<ConstantBufferBinding, kConstantBufferSlots> constantBuffers{};
  std::array<SamplerBinding, kSamplerSlots> samplers{};
  std::array<VkImageView, kStorageImageSlots> storageImages{};
  std::array<SampledImageBinding, kSampledImageSlots> sampledImages{};
};

}  // namespace winsim::gpu
