/*
 * Builds a shader program from SPIR-V: the module, a descriptor-set layout with one binding per
 * interface entry, and for compute shaders also a pipeline layout and pipeline. Before the module
 * is created, a pixel shader's DescriptorSet decorations are rewritten to set 1, so its layout
 * must be bound at set 1 when graphics pipelines are built. Each program takes a process-wide id
 * at construction. The destructor drops that id from the graphics pipeline cache and hands its
 * Vulkan handles to the device for deferred destruction.
 */
#include "vk/ShaderProgram.h"

#include <atomic>

#include "vk/VulkanDevice.h"

namespace winsim::gpu {
namespace {

// Starts at 1 and is incremented atomically, so ids stay distinct across threads and 0 is never
// issued.
std::atomic<uint64_t> g_nextId{1};

constexpr uint32_t kOpDecorate = 71;
constexpr uint32_t kDecorationDescriptorSet = 34;

// Moves every resource of the module from descriptor set 0 to `set`.
void MoveToSet(std::vector<uint32_t>& words, uint32_t set) {
  // Word 5 is the first instruction after the SPIR-V header. Each instruction's first word holds
  // its word count in the high 16 bits and its opcode in the low 16.
  for (size_t pos = 5; pos < words.size();) {
    const uint32_t count = words[pos] >> 16;
    // A zero count would never advance pos, so the scan stops here instead of looping forever.
    if (count == 0) break;
    // An OpDecorate is laid out as target, decoration, literal; count >= 4 guarantees that the
    // literal at pos + 3 exists. Every DescriptorSet decoration is overwritten with `set`,
    // whatever its former value.
    if ((words[pos] & 0xFFFF) == kOpDecorate && count >= 4 && words[pos + 2] == kDecorationDescriptorSet) {
      words[pos + 3] = set;
    }
    pos += count;
  }
}

// Any value other than Vertex or Pixel, including out-of-range ones, falls through to compute.
VkShaderStageFlags StageFlags(ShaderStage stage) {
  switch (stage) {
    case ShaderStage::Vertex:
      return VK_SHADER_STAGE_VERTEX_BIT;
    case ShaderStage::Pixel:
      return VK_SHADER_STAGE_FRAGMENT_BIT;
    case ShaderStage::Compute:
      break;
  }
  return VK_SHADER_STAGE_COMPUTE_BIT;
}

}  // namespace

// Same shape as StageFlags: any kind not listed, including out-of-range values, yields the
// sampled-image type.
VkDescriptorType DescriptorType(DescriptorKind kind) {
  switch (kind) {
    case DescriptorKind::ConstantBuffer:
      return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case DescriptorKind::Sampler:
      return VK_DESCRIPTOR_TYPE_SAMPLER;
    case DescriptorKind::StorageImage:
      return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    case DescriptorKind::SampledImage:
      break;
  }
  return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
}

ShaderProgram::ShaderProgram(std::shared_ptr<VulkanDevice> device, const ShaderInterface& shaderInterface)
    : device_(std::move(device)), interface_(shaderInterface), id_(g_nextId.fetch_add(1)) {}

std::shared_ptr<ShaderProgram> ShaderProgram::Create(std::shared_ptr<VulkanDevice> device,
                                                     const ShaderInterface& shaderInterface,
                                                     std::vector<uint32_t> spirv, std::string* error) {
  // The program is held in a shared_ptr before any Vulkan call. An early return then destroys it,
  // and the destructor retires whichever handles were created, skipping null ones.
  auto program = std::shared_ptr<ShaderProgram>(new ShaderProgram(device, shaderInterface));
  VkDevice vk = device->handle();
  if (shaderInterface.stage == ShaderStage::Pixel) MoveToSet(spirv, 1);

  VkShaderModuleCreateInfo moduleInfo{};

  moduleInfo.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  moduleInfo.codeSize = spirv.size() * sizeof(uint32_t);
  moduleInfo.pCode = spirv.data();
  // `error` is written on every failure path, so callers must pass a valid pointer.
  if (vkCreateShaderModule(vk, &moduleInfo, nullptr, &program->module_) != VK_SUCCESS) {
    *error = "vkCreateShaderModule failed";
    return nullptr;
  }

  std::vector<VkDescriptorSetLayoutBinding> bindings;
  for (const ShaderBinding& b : shaderInterface.bindings) {
    VkDescriptorSetLayoutBinding binding{};
    binding.binding = b.Binding();
    binding.descriptorType = DescriptorType(b.kind);
    binding.descriptorCount = b.count;
    // Each binding is visible to the program's own stage only.
    binding.stageFlags = StageFlags(shaderInterface.stage);
    bindings.push_back(binding);
  }
  VkDescriptorSetLayoutCreateInfo layoutInfo{};
  layoutInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  layoutInfo.bindingCount = uint32_t(bindings.size());
  layoutInfo.pBindings = bindings.data();
  if (vkCreateDescriptorSetLayout(vk, &layoutInfo, nullptr, &program->setLayout_) != VK_SUCCESS) {
    *error = "vkCreateDescriptorSetLayout failed";
    return nullptr;
  }
  // Vertex and pixel programs stop here; their pipelines depend on draw state and are cached by
  // program id.
  if (shaderInterface.stage != ShaderStage::Compute) return program;

  VkPipelineLayoutCreateInfo pipelineLayout{};

  pipelineLayout.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  // Compute programs keep set 0, since only pixel shaders are moved, so a single-set layout is
  // enough.
  pipelineLayout.setLayoutCount = 1;
  pipelineLayout.pSetLayouts = &program->setLayout_;
  if (vkCreatePipelineLayout(vk, &pipelineLayout, nullptr, &program->computeLayout_) != VK_SUCCESS) {
    *error = "vkCreatePipelineLayout failed";
    return nullptr;
  }
  VkComputePipelineCreateInfo pipeline{};
  pipeline.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
  pipeline.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  pipeline.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  pipeline.stage.module = program->module_;
  pipeline.stage.pName = program->interface_.entryPoint.c_str();
  pipeline.layout = program->computeLayout_;
  if (vkCreateComputePipelines(vk, VK_NULL_HANDLE, 1, &pipeline, nullptr, &program->computePipeline_) !=
      VK_SUCCESS) {
    *error = "vkCreateComputePipelines failed";
    return nullptr;
  }
  return program;
}

ShaderProgram::~ShaderProgram() {
  device_->graphicsPipelines().Forget(id_);
  VkDevice vk = device_->handle();
  // The handles are copied into locals so that the callback never refers to this object, which may
  // be gone by the time it runs. Retire runs it at once when no pending batch can use them. The
  // pipeline is destroyed before the layouts it was built with.
  VkShaderModule module = module_;
  VkDescriptorSetLayout setLayout = setLayout_;
  VkPipelineLayout layout = computeLayout_;
  VkPipeline pipeline = computePipeline_;
  device_->Retire([vk, module, setLayout, layout, pipeline] {
    if (pipeline) vkDestroyPipeline(vk, pipeline, nullptr);
    if (layout) vkDestroyPipelineLayout(vk, layout, nullptr);
    if (setLayout) vkDestroyDescriptorSetLayout(vk, setLayout, nullptr);
    if (module) vkDestroyShaderModule(vk, module, nullptr);
  });
}

}  // namespace winsim::gpu
