// A sampler: filtering, addressing, LOD range, comparison and border colour. Border colours other
// than transparent black, opaque black and opaque white use custom border colours.
//
// With views of a single mip level, the LOD range and mip filter change nothing as long as
// minification and magnification filter alike; the CPU device samples markedly faster without
// them (a clamp of the LOD to 0, common in Direct3D samplers, costs it about half again). Such
// samplers get a second, equivalent Vulkan sampler for dispatches and draws that only sample
// single-level views.
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <memory>
#include <string>

namespace winsim::gpu {

class VulkanDevice;

struct SamplerDesc {
  VkFilter minFilter = VK_FILTER_LINEAR;
  VkFilter magFilter = VK_FILTER_LINEAR;
  VkSamplerMipmapMode mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
  VkSamplerAddressMode addressU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  VkSamplerAddressMode addressV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  VkSamplerAddressMode addressW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  float mipLodBias = 0.0f;
  float maxAnisotropy = 0.0f;  // 0: anisotropic filtering off
  bool compareEnable = false;
  VkCompareOp compareOp = VK_COMPARE_OP_NEVER;
  std::array<float, 4> borderColor{0, 0, 0, 0};
  float minLod = 0.0f;
  float maxLod = VK_LOD_CLAMP_NONE;
};

class GpuSampler {
 public:
  // Null (reason in `error`) when the device cannot make the sampler.
  static std::shared_ptr<GpuSampler> Create(std::shared_ptr<VulkanDevice> device, const SamplerDesc& desc,
                                            std::string* error);
  ~GpuSampler();
  GpuSampler(const GpuSampler&) = delete;
  GpuSampler& operator=(const GpuSampler&) = delete;

  VkSampler handle() const { return sampler_; }
  // Samples like handle() wherever every sampled view has one mip level.
  VkSampler singleLevelHandle() const { return singleLevel_ ? singleLevel_ : sampler_; }

 private:
  explicit GpuSampler(std::shared_ptr<VulkanDevice> device) : device_(std::move(device)) {}

  std::shared_ptr<VulkanDevice> device_;
  VkSampler sampler_ = VK_NULL_HANDLE;
  VkSampler singleLevel_ = VK_NULL_HANDLE;  // null when sampler_ is already as fast
};

}  // namespace winsim::gpu
