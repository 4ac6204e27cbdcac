// A compiled shader on a device: its SPIR-V module, the descriptor-set layout of the resources it
// binds and, for compute shaders, the pipeline. Vertex shaders use descriptor set 0 and pixel
// shaders set 1, so that the two stages keep separate register spaces as in Direct3D (their
// SPIR-V is rewritten accordingly).
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shader/ShaderInterface.h"

namespace winsim::gpu {

class VulkanDevice;

class ShaderProgram {
 public:
  // Null (reason in `error`) when the device rejects the module or cannot build its pipeline.
  static std::shared_ptr<ShaderProgram> Create(std::shared_ptr<VulkanDevice> device,
                                               const ShaderInterface& shaderInterface,
                                               std::vector<uint32_t> spirv, std::string* error);
  ~ShaderProgram();
  ShaderProgram(const ShaderProgram&) = delete;
  ShaderProgram& operator=(const ShaderProgram&) = delete;

  // Unique for the process: graphics pipelines are cached by it.
  uint64_t id() const { return id_; }
  const ShaderInterface& shaderInterface() const { return interface_; }
  VkShaderModule module() const { return module_; }
  VkDescriptorSetLayout setLayout() const { return setLayout_; }
  // Compute shaders only.
  VkPipelineLayout computeLayout() const { return computeLayout_; }
  VkPipeline computePipeline() const { return computePipeline_; }

 private:
  ShaderProgram(std::shared_ptr<VulkanDevice> device, const ShaderInterface& shaderInterface);

  std::shared_ptr<VulkanDevice> device_;
  ShaderInterface interface_;
  uint64_t id_;
  VkShaderModule module_ = VK_NULL_HANDLE;
  VkDescriptorSetLayout setLayout_ = VK_NULL_HANDLE;
  VkPipelineLayout computeLayout_ = VK_NULL_HANDLE;
  VkPipeline computePipeline_ = VK_NULL_HANDLE;
};

// Vulkan's descriptor type for a register class.
VkDescriptorType DescriptorType(DescriptorKind kind);

}  // namespace winsim::gpu
