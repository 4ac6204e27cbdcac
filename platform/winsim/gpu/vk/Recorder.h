// Records the Direct3D 11 context's GPU commands into the device's command stream: dispatches,
// draws, copies between images and buffers, clears, mip generation and uploads. Knows nothing of
// Direct3D's rules (the API layer checks them); it only turns valid requests into Vulkan commands.
//
// Each method takes the device lock itself.
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <vector>

#include "vk/GraphicsPipelines.h"
#include "vk/StageResources.h"

namespace winsim::gpu {

class VulkanDevice;
class ShaderProgram;
class GpuImage;
class GpuImageView;
class GpuBuffer;

// A rectangle of texels in one mip level of an image.
struct ImageRegion {
  uint32_t mip = 0;
  uint32_t x = 0;
  uint32_t y = 0;
};

// Texels laid out in rows in a buffer (staging textures, uploads).
struct BufferTexels {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceSize offset = 0;       // of the first texel copied
  uint32_t rowLengthTexels = 0;  // row pitch in texels
};

struct DrawRequest {
  const ShaderProgram* vertexShader = nullptr;
  const ShaderProgram* pixelShader = nullptr;  // may be null
  const StageResources* vertexResources = nullptr;
  const StageResources* pixelResources = nullptr;
  BlendTarget blend;
  std::array<float, 4> blendFactor{};
  RasterState raster;
  VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
  const GpuImageView* target = nullptr;
  // Direct3D's viewport (y down, origin top-left) and the scissor rectangle (already clipped).
  float viewportX = 0, viewportY = 0, viewportWidth = 0, viewportHeight = 0;
  float minDepth = 0, maxDepth = 1;
  VkRect2D scissor{};
  uint32_t vertexCount = 0;
  uint32_t firstVertex = 0;
};

class Recorder {
 public:
  explicit Recorder(VulkanDevice& device) : device_(device) {}

  void Dispatch(const ShaderProgram& shader, const StageResources& resources, uint32_t x, uint32_t y,
                uint32_t z);
  void Draw(const DrawRequest& request);

  void CopyImage(GpuImage& dst, ImageRegion dstAt, GpuImage& src, ImageRegion srcAt, uint32_t width,
                 uint32_t height);
  // Image texels into a staging buffer (marked as used by this batch).
  void CopyImageToBuffer(GpuBuffer& dst, const BufferTexels& dstAt, GpuImage& src, ImageRegion srcAt,
                         uint32_t width, uint32_t height);
  // Buffer texels (a staging buffer, marked as used, or upload space when `owner` is null) into an
  // image.
  void CopyBufferToImage(GpuImage& dst, ImageRegion dstAt, const BufferTexels& srcAt, GpuBuffer* owner,
                         uint32_t width, uint32_t height);
  // `rows` rows of `rowBytes` between buffers with their own pitches. A null `srcOwner` means
  // upload space.
  void CopyBufferRows(GpuBuffer& dst, VkDeviceSize dstOffset, VkDeviceSize dstPitch, VkBuffer src,
                      GpuBuffer* srcOwner, VkDeviceSize srcOffset, VkDeviceSize srcPitch,
                      VkDeviceSize rowBytes, uint32_t rows);

  void ClearImage(GpuImage& image, uint32_t mip, const std::array<float, 4>& color);
  // Fills levels base+1 .. base+count-1 from level base, each from the one above by a 2×2 box
  // (linear blits).
  void GenerateMips(GpuImage& image, uint32_t baseMip, uint32_t count);

 private:
  VkDescriptorSet WriteSet(const ShaderProgram& shader, const StageResources& resources);

  VulkanDevice& device_;
  // Reused across calls to avoid allocating per dispatch.
  std::vector<VkWriteDescriptorSet> writes_;
  std::vector<VkDescriptorImageInfo> images_;
  std::vector<VkDescriptorBufferInfo> buffers_;
};

}  // namespace winsim::gpu
