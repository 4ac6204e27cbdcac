/*
 * Builds a Vulkan sampler from a SamplerDesc. When the mip and LOD settings cannot matter for
 * single-level views, it also builds a second sampler with those settings reset to neutral values.
 * Both samplers are destroyed through the device's Retire queue.
 */
#include "vk/GpuSampler.h"

#include "vk/VulkanDevice.h"

namespace winsim::gpu {

std::shared_ptr<GpuSampler> GpuSampler::Create(std::shared_ptr<VulkanDevice> device, const SamplerDesc& desc,
                                               std::string* error) {
  auto sampler = std::shared_ptr<GpuSampler>(new GpuSampler(device));
  VkSamplerCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  info.magFilter = desc.magFilter;
  info.minFilter = desc.minFilter;
  info.mipmapMode = desc.mipmapMode;
  info.addressModeU = desc.addressU;
  info.addressModeV = desc.addressV;
  info.addressModeW = desc.addressW;
  info.mipLodBias = desc.mipLodBias;
  // A positive maxAnisotropy turns anisotropy on; otherwise the neutral value 1.0 is passed.
  info.anisotropyEnable = desc.maxAnisotropy > 0.0f;
  info.maxAnisotropy = desc.maxAnisotropy > 0.0f ? desc.maxAnisotropy : 1.0f;
  info.compareEnable = desc.compareEnable;
  info.compareOp = desc.compareOp;
  info.minLod = desc.minLod;
  info.maxLod = desc.maxLod;

  const auto& c = desc.borderColor;
  VkSamplerCustomBorderColorCreateInfoEXT custom{};
  custom.sType = VK_STRUCTURE_TYPE_SAMPLER_CUSTOM_BORDER_COLOR_CREATE_INFO_EXT;
  // The comparisons are exact on floats. For example, {0,0,0,1} maps to opaque black, while
  // {0,0,0,0.5} takes the custom path.
  if (c[0] == 0 && c[1] == 0 && c[2] == 0 && c[3] == 0) {
    info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
  } else if (c[0] == 0 && c[1] == 0 && c[2] == 0 && c[3] == 1) {
    info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
  } else if (c[0] == 1 && c[1] == 1 && c[2] == 1 && c[3] == 1) {
    info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
  } else {
    info.borderColor = VK_BORDER_COLOR_FLOAT_CUSTOM_EXT;
    for (int i = 0; i < 4; ++i) custom.customBorderColor.float32[i] = c[i];
    custom.format = VK_FORMAT_UNDEFINED;
    // `custom` stays in scope until Create returns, so this pNext link also holds for the second
    // vkCreateSampler below.
    info.pNext = &custom;
  }
  if (vkCreateSampler(device->handle(), &info, nullptr, &sampler->sampler_) != VK_SUCCESS) {
    *error = "vkCreateSampler failed";
    return nullptr;
  }
  // For example, a LINEAR mip mode with minLod 0 and maxLod 0 counts as limiting, and the copy
  // then gets NEAREST, 0, VK_LOD_CLAMP_NONE and bias 0. Unequal min and mag filters, or
  // anisotropy, rule out the copy.
  const bool limitsLevels = info.mipmapMode != VK_SAMPLER_MIPMAP_MODE_NEAREST || info.minLod != 0.0f ||
                            info.maxLod != VK_LOD_CLAMP_NONE || info.mipLodBias != 0.0f;
  if (limitsLevels && desc.minFilter == desc.magFilter && !info.anisotropyEnable) {
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.minLod = 0.0f;
    info.maxLod = VK_LOD_CLAMP_NONE;
    info.mipLodBias = 0.0f;
    if (vkCreateSampler(device->handle(), &info, nullptr, &sampler->singleLevel_) != VK_SUCCESS) {
      *error = "vkCreateSampler failed";
      return nullptr;
    }
  }
  return sampler;
}

GpuSampler::~GpuSampler() {
  VkDevice vk = device_->handle();
  VkSampler sampler = sampler_;
  VkSampler singleLevel = singleLevel_;
  device_->Retire([vk, sampler, singleLevel] {
    if (sampler) vkDestroySampler(vk, sampler, nullptr);
    if (singleLevel) vkDestroySampler(vk, singleLevel, nullptr);
  });
}

}  // namespace winsim::gpu
