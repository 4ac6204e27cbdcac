/*
 * Caches graphics pipelines by GraphicsPipelineKey in a vector guarded by one mutex. Get searches
 * linearly and builds on a miss: a pipeline layout of two descriptor sets, and a dynamic-rendering
 * pipeline with one colour attachment and no vertex attributes, with viewport, scissor and blend
 * constants left dynamic. Forget removes the entries that use one shader id and retires their
 * objects, while Clear destroys everything at once.
 */
#include "vk/GraphicsPipelines.h"

#include <algorithm>

#include "vk/ShaderProgram.h"
#include "vk/VulkanDevice.h"

namespace winsim::gpu {

GraphicsPipelines::Pipeline GraphicsPipelines::Get(const GraphicsPipelineKey& key, const ShaderProgram& vs,
                                                   const ShaderProgram* ps) {
  // The mutex stays held while a pipeline is built, so concurrent callers wait and the same key is
  // not built twice.
  std::lock_guard lock(mutex_);
  for (const Entry& e : entries_) {
    // Keys compare with the defaulted ==, member by member, so any difference in shaders, blend,
    // raster, format or topology gives a separate entry.
    if (e.key == key) return e.pipeline;
  }

  VkDevice vk = device_.handle();
  Pipeline made;
  // Set 0 belongs to the vertex shader and set 1 to the pixel shader; without a pixel shader, the
  // device's empty layout keeps set 1 present so the numbering stays fixed.
  const VkDescriptorSetLayout setLayouts[] = {vs.setLayout(), ps ? ps->setLayout() : device_.emptySetLayout()};
  VkPipelineLayoutCreateInfo layoutInfo{};
  layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  layoutInfo.setLayoutCount = 2;
  layoutInfo.pSetLayouts = setLayouts;
  // A failed layout returns a null pipeline and caches nothing, so the next Get with this key
  // tries again.
  if (vkCreatePipelineLayout(vk, &layoutInfo, nullptr, &made.layout) != VK_SUCCESS) return {};

  VkPipelineShaderStageCreateInfo stages[2]{};
  stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = vs.module();
  // pName points into the shader interface's own string, which must stay alive until
  // vkCreateGraphicsPipelines returns.
  stages[0].pName = vs.shaderInterface().entryPoint.c_str();
  if (ps) {
    stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = ps->module();
    stages[1].pName = ps->shaderInterface().entryPoint.c_str();
  }
  // Left empty: the pipeline reads no vertex buffers, and Recorder's draws pass only a vertex
  // count and a first vertex.
  VkPipelineVertexInputStateCreateInfo vertexInput{};
  vertexInput.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  VkPipelineInputAssemblyStateCreateInfo assembly{};
  assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  assembly.topology = key.topology;
  VkPipelineViewportStateCreateInfo viewport{};
  viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo raster{};
  raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  raster.depthClampEnable = key.raster.depthClamp;
  raster.polygonMode = key.raster.polygonMode;
  raster.cullMode = key.raster.cullMode;
  raster.frontFace = key.raster.frontFace;
  // Bias is enabled when either the constant or the slope factor is nonzero; for example,
  // depthBias 2 with slope 0 still enables it. The integer constant is passed on as a float.
  raster.depthBiasEnable = key.raster.depthBias != 0 || key.raster.slopeScaledDepthBias != 0.0f;
  raster.depthBiasConstantFactor = float(key.raster.depthBias);
  raster.depthBiasClamp = key.raster.depthBiasClamp;
  raster.depthBiasSlopeFactor = key.raster.slopeScaledDepthBias;
  raster.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo multisample{};
  multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineColorBlendAttachmentState attachment{};
  attachment.blendEnable = key.blend.enable;
  attachment.srcColorBlendFactor = key.blend.srcColor;
  attachment.dstColorBlendFactor = key.blend.dstColor;
  attachment.colorBlendOp = key.blend.colorOp;
  attachment.srcAlphaBlendFactor = key.blend.srcAlpha;
  attachment.dstAlphaBlendFactor = key.blend.dstAlpha;
  attachment.alphaBlendOp = key.blend.alphaOp;
  attachment.colorWriteMask = key.blend.writeMask;
  VkPipelineColorBlendStateCreateInfo blend{};
  blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  blend.attachmentCount = 1;
  blend.pAttachments = &attachment;
  const VkDynamicState dynamics[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                     VK_DYNAMIC_STATE_BLEND_CONSTANTS};
  VkPipelineDynamicStateCreateInfo dynamic{};
  dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  dynamic.dynamicStateCount = uint32_t(std::size(dynamics));
  dynamic.pDynamicStates = dynamics;
  VkPipelineRenderingCreateInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
  rendering.colorAttachmentCount = 1;
  // The target format is part of the key because dynamic rendering fixes it when the pipeline is
  // created.
  rendering.pColorAttachmentFormats = &key.targetFormat;

  VkGraphicsPipelineCreateInfo info{};

  info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  info.pNext = &rendering;
  info.stageCount = ps ? 2 : 1;
  info.pStages = stages;
  info.pVertexInputState = &vertexInput;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pColorBlendState = &blend;
  info.pDynamicState = &dynamic;
  info.layout = made.layout;
  if (vkCreateGraphicsPipelines(vk, VK_NULL_HANDLE, 1, &info, nullptr, &made.pipeline) != VK_SUCCESS) {
    // The layout made above is destroyed so that a failed build leaks nothing; as with a failed
    // layout, nothing is cached.
    vkDestroyPipelineLayout(vk, made.layout, nullptr);
    return {};
  }
  entries_.push_back({key, made});
  return made;
}

void GraphicsPipelines::Forget(uint64_t shaderId) {
  std::vector<Pipeline> dead;
  {
    std::lock_guard lock(mutex_);
    // Moves the entries that use neither shader to the front; the rest, from `split` on, are
    // collected and then erased. The order of the kept entries may change, which the linear lookup
    // does not depend on.
    auto split = std::partition(entries_.begin(), entries_.end(), [&](const Entry& e) {
      return e.key.vertexShader != shaderId && e.key.pixelShader != shaderId;
    });
    for (auto it = split; it != entries_.end(); ++it) dead.push_back(it->pipeline);
    entries_.erase(split, entries_.end());
  }
  // Retiring happens outside the mutex, and each pipeline and its layout are destroyed together
  // once the GPU no longer uses them.
  VkDevice vk = device_.handle();
  for (const Pipeline& p : dead) {
    device_.Retire([vk, p] {
      vkDestroyPipeline(vk, p.pipeline, nullptr);
      vkDestroyPipelineLayout(vk, p.layout, nullptr);
    });
  }
}

void GraphicsPipelines::Clear() {
  std::lock_guard lock(mutex_);
  for (const Entry& e : entries_) {
    // Destroyed at once, with no retiring, unlike Forget.
    vkDestroyPipeline(device_.handle(), e.pipeline.pipeline, nullptr);
    vkDestroyPipelineLayout(device_.handle(), e.pipeline.layout, nullptr);
  }
  entries_.clear();
}

}  // namespace winsim::gpu
