// The device's graphics pipelines, one per combination of vertex and pixel shader, blend and
// rasterizer state, render-target format and topology, made on first use (as Direct3D drivers do
// behind state objects). Pipelines of a shader are destroyed with it.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace winsim::gpu {

class VulkanDevice;
class ShaderProgram;

struct BlendTarget {
  bool enable = false;
  VkBlendFactor srcColor = VK_BLEND_FACTOR_ONE;
  VkBlendFactor dstColor = VK_BLEND_FACTOR_ZERO;
  VkBlendOp colorOp = VK_BLEND_OP_ADD;
  VkBlendFactor srcAlpha = VK_BLEND_FACTOR_ONE;
  VkBlendFactor dstAlpha = VK_BLEND_FACTOR_ZERO;
  VkBlendOp alphaOp = VK_BLEND_OP_ADD;
  VkColorComponentFlags writeMask = 0xF;
  bool operator==(const BlendTarget&) const = default;
};

struct RasterState {
  VkPolygonMode polygonMode = VK_POLYGON_MODE_FILL;
  VkCullModeFlags cullMode = VK_CULL_MODE_BACK_BIT;
  VkFrontFace frontFace = VK_FRONT_FACE_CLOCKWISE;
  bool depthClamp = false;
  int32_t depthBias = 0;
  float depthBiasClamp = 0.0f;
  float slopeScaledDepthBias = 0.0f;
  bool operator==(const RasterState&) const = default;
};

struct GraphicsPipelineKey {
  uint64_t vertexShader = 0;
  uint64_t pixelShader = 0;  // 0: no pixel shader
  BlendTarget blend;
  RasterState raster;
  VkFormat targetFormat = VK_FORMAT_UNDEFINED;
  VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  bool operator==(const GraphicsPipelineKey&) const = default;
};

class GraphicsPipelines {
 public:
  explicit GraphicsPipelines(VulkanDevice& device) : device_(device) {}

  struct Pipeline {
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
  };
  // The pipeline for `key` (whose shader ids are those of `vs` and `ps`); a null pipeline when
  // the device cannot build it.
  Pipeline Get(const GraphicsPipelineKey& key, const ShaderProgram& vs, const ShaderProgram* ps);
  // Destroys (once unused) the pipelines made with the shader of id `shaderId`.
  void Forget(uint64_t shaderId);
  // Destroys every pipeline at once; the device is idle.
  void Clear();

 private:
  struct Entry {
    GraphicsPipelineKey key;
    Pipeline pipeline;
  };

  VulkanDevice& device_;
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace winsim::gpu
