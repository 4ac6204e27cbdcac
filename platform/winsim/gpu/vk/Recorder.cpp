/*
 * Records GPU work on the device's shared command stream: compute dispatches, single-target draws,
 * copies between images and buffers, clears and mip generation by blits. Each public method takes
 * the device lock, brackets its commands with BeforeAccess and AfterWrite, and ends with
 * SubmitIfLong, leaving the stream to decide when to submit the batch. WriteSet fills a descriptor
 * set for a shader from the per-stage resource tables, using member scratch arrays reused across
 * calls. Copies that touch a GpuBuffer mark it with the serial of the batch being recorded.
 */
#include "vk/Recorder.h"

#include "vk/GpuBuffer.h"
#include "vk/GpuImage.h"
#include "vk/GpuImageView.h"
#include "vk/ShaderProgram.h"
#include "vk/VulkanDevice.h"

namespace winsim::gpu {
namespace {

// Addresses one colour layer at mip level `mip`, as copies and blits take it.
VkImageSubresourceLayers Layers(uint32_t mip) { return {VK_IMAGE_ASPECT_COLOR_BIT, mip, 0, 1}; }

}  // namespace

// Callers hold the device lock, which also covers the scratch members writes_, images_ and
// buffers_. Returns VK_NULL_HANDLE when the stream cannot allocate a set. Each binding becomes one
// write of b.count descriptors, read from slots b.slot onwards.
VkDescriptorSet Recorder::WriteSet(const ShaderProgram& shader, const StageResources& resources) {
  CommandStream& stream = device_.stream();
  VkDescriptorSet set = stream.AllocateSet(shader.setLayout());
  if (!set) return VK_NULL_HANDLE;

  size_t imageCount = 0, bufferCount = 0;
  bool singleLevel = true;  // every view the shader samples has one mip level
  // The counts are taken first so the reserves below are exact; every kind except constant buffers
  // uses an image info.
  for (const ShaderBinding& b : shader.shaderInterface().bindings) {
    (b.kind == DescriptorKind::ConstantBuffer ? bufferCount : imageCount) += b.count;
    // A single multi-level sampled view makes every sampler of this shader use its full handle
    // instead of the single-level one.
    for (uint32_t i = 0; b.kind == DescriptorKind::SampledImage && i < b.count; ++i) {
      if (resources.sampledImages[b.slot + i].multiLevel) singleLevel = false;
    }
  }
  writes_.clear();
  images_.clear();
  buffers_.clear();
  // Reserved up front: the writes point into these arrays.
  images_.reserve(imageCount);
  buffers_.reserve(bufferCount);
  for (const ShaderBinding& b : shader.shaderInterface().bindings) {
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = set;
    write.dstBinding = b.Binding();
    write.descriptorCount = b.count;
    write.descriptorType = DescriptorType(b.kind);
    if (b.kind == DescriptorKind::ConstantBuffer) {
      write.pBufferInfo = buffers_.data() + buffers_.size();
      for (uint32_t i = 0; i < b.count; ++i) {
        const ConstantBufferBinding& cb = resources.constantBuffers[b.slot + i];
        // An empty slot with a null buffer gets the range VK_WHOLE_SIZE instead of its size.
        buffers_.push_back({cb.buffer, 0, cb.buffer ? cb.size : VK_WHOLE_SIZE});
      }
    } else {
      write.pImageInfo = images_.data() + images_.size();
      for (uint32_t i = 0; i < b.count; ++i) {
        VkDescriptorImageInfo info{};
        const uint32_t slot = b.slot + i;
        switch (b.kind) {
          case DescriptorKind::Sampler: {
            const SamplerBinding& sampler = resources.samplers[slot];
            // An unset sampler falls back to the device's default sampler, with no single-level
            // choice.
            info.sampler = !sampler.sampler ? device_.defaultSampler()
                           : singleLevel    ? sampler.singleLevel
                                            : sampler.sampler;
            break;
          }
          case DescriptorKind::StorageImage:
            info.imageView = resources.storageImages[slot];
            info.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
            break;
          case DescriptorKind::SampledImage:
            info.imageView = resources.sampledImages[slot].view;
            info.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
            break;
          // Not reached: constant buffers take the branch above.
          case DescriptorKind::ConstantBuffer:
            break;
        }
        images_.push_back(info);
      }
    }
    writes_.push_back(write);
  }
  vkUpdateDescriptorSets(device_.handle(), uint32_t(writes_.size()), writes_.data(), 0, nullptr);
  return set;
}

void Recorder::Dispatch(const ShaderProgram& shader, const StageResources& resources, uint32_t x, uint32_t y,
                        uint32_t z) {
  auto lock = device_.Lock();
  CommandStream& stream = device_.stream();
  VkDescriptorSet set = WriteSet(shader, resources);
  // Without a set, nothing is recorded and the dispatch is dropped without an error.
  if (!set) return;
  stream.BeforeAccess();
  VkCommandBuffer commands = stream.Record();
  vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, shader.computePipeline());
  vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, shader.computeLayout(), 0, 1, &set, 0,
                          nullptr);
  vkCmdDispatch(commands, x, y, z);
  stream.AfterWrite();
  stream.SubmitIfLong();
}

void Recorder::Draw(const DrawRequest& request) {
  auto lock = device_.Lock();
  CommandStream& stream = device_.stream();
  const GpuImageView& target = *request.target;
  GraphicsPipelineKey key;
  key.vertexShader = request.vertexShader->id();
  key.pixelShader = request.pixelShader ? request.pixelShader->id() : 0;
  key.blend = request.blend;
  key.raster = request.raster;
  key.targetFormat = target.format();
  key.topology = request.topology;
  const auto pipeline = device_.graphicsPipelines().Get(key, *request.vertexShader, request.pixelShader);
  // A pipeline that cannot be built drops the draw before anything is recorded.
  if (!pipeline.pipeline) return;

  VkDescriptorSet sets[2];
  sets[0] = WriteSet(*request.vertexShader, *request.vertexResources);
  // Without a pixel shader, an empty set is still bound as set 1 to match the two-set layout.
  sets[1] = request.pixelShader ? WriteSet(*request.pixelShader, *request.pixelResources)
                                : stream.AllocateSet(device_.emptySetLayout());
  // Both sets are written before BeforeAccess, so a failed allocation returns with nothing
  // recorded.
  if (!sets[0] || !sets[1]) return;

  stream.BeforeAccess();
  VkCommandBuffer commands = stream.Record();
  // The render area is the whole of the view's base mip level; for example, mip 1 of a 512x256
  // image gives 256x128.
  const uint32_t width = target.image().MipWidth(target.baseMip());
  const uint32_t height = target.image().MipHeight(target.baseMip());
  VkRenderingAttachmentInfo color{};
  color.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  color.imageView = target.handle();
  color.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
  // LOAD and STORE keep what the target already holds; the draw does not clear it.
  color.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
  color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  VkRenderingInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  rendering.renderArea = {{0, 0}, {width, height}};
  rendering.layerCount = 1;
  rendering.colorAttachmentCount = 1;
  rendering.pColorAttachments = &color;
  vkCmdBeginRendering(commands, &rendering);
  vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline);
  vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout, 0, 2, sets, 0, nullptr);
  // Direct3D's clip space has y up and Vulkan's y down: a viewport of negative height (origin at
  // its bottom edge) maps both to the same pixels.
  VkViewport viewport{request.viewportX,     request.viewportY + request.viewportHeight,
                      request.viewportWidth, -request.viewportHeight,
                      request.minDepth,      request.maxDepth};
  // For example, a viewport at y 0 with height 600 is set as y 600 with height -600.
  vkCmdSetViewport(commands, 0, 1, &viewport);
  vkCmdSetScissor(commands, 0, 1, &request.scissor);
  vkCmdSetBlendConstants(commands, request.blendFactor.data());
  // Draws a single instance, starting at firstVertex.
  vkCmdDraw(commands, request.vertexCount, 1, request.firstVertex, 0);
  vkCmdEndRendering(commands);
  stream.AfterWrite();
  stream.SubmitIfLong();
}

void Recorder::CopyImage(GpuImage& dst, ImageRegion dstAt, GpuImage& src, ImageRegion srcAt, uint32_t width,
                         uint32_t height) {
  auto lock = device_.Lock();
  CommandStream& stream = device_.stream();
  stream.BeforeAccess();
  VkImageCopy region{};
  region.srcSubresource = Layers(srcAt.mip);
  region.srcOffset = {int32_t(srcAt.x), int32_t(srcAt.y), 0};
  region.dstSubresource = Layers(dstAt.mip);
  region.dstOffset = {int32_t(dstAt.x), int32_t(dstAt.y), 0};
  region.extent = {width, height, 1};
  // Both images are addressed in GENERAL, as in every command recorded here.
  vkCmdCopyImage(stream.Record(), src.handle(), VK_IMAGE_LAYOUT_GENERAL, dst.handle(), VK_IMAGE_LAYOUT_GENERAL,
                 1, &region);
  stream.AfterWrite();
  stream.SubmitIfLong();
}

void Recorder::CopyImageToBuffer(GpuBuffer& dst, const BufferTexels& dstAt, GpuImage& src, ImageRegion srcAt,
                                 uint32_t width, uint32_t height) {
  auto lock = device_.Lock();
  CommandStream& stream = device_.stream();
  stream.BeforeAccess();
  VkBufferImageCopy region{};
  region.bufferOffset = dstAt.offset;
  // bufferRowLength is in texels, and 0 means tightly packed rows as wide as `width`.
  region.bufferRowLength = dstAt.rowLengthTexels;
  region.imageSubresource = Layers(srcAt.mip);
  region.imageOffset = {int32_t(srcAt.x), int32_t(srcAt.y), 0};
  region.imageExtent = {width, height, 1};
  vkCmdCopyImageToBuffer(stream.Record(), src.handle(), VK_IMAGE_LAYOUT_GENERAL, dst.handle(), 1, &region);
  // The CPU may read dst once this batch completes, and the serial records which batch that is.
  dst.MarkUse(stream.recordingSerial());
  stream.AfterWrite();
  stream.SubmitIfLong();
}

void Recorder::CopyBufferToImage(GpuImage& dst, ImageRegion dstAt, const BufferTexels& srcAt, GpuBuffer* owner,
                                 uint32_t width, uint32_t height) {
  auto lock = device_.Lock();
  CommandStream& stream = device_.stream();
  stream.BeforeAccess();
  VkBufferImageCopy region{};
  region.bufferOffset = srcAt.offset;
  region.bufferRowLength = srcAt.rowLengthTexels;
  region.imageSubresource = Layers(dstAt.mip);
  region.imageOffset = {int32_t(dstAt.x), int32_t(dstAt.y), 0};
  region.imageExtent = {width, height, 1};
  vkCmdCopyBufferToImage(stream.Record(), srcAt.buffer, dst.handle(), VK_IMAGE_LAYOUT_GENERAL, 1, &region);
  // Only a given owner is marked; a bare srcAt.buffer carries no serial.
  if (owner) owner->MarkUse(stream.recordingSerial());
  stream.AfterWrite();
  stream.SubmitIfLong();
}

void Recorder::CopyBufferRows(GpuBuffer& dst, VkDeviceSize dstOffset, VkDeviceSize dstPitch, VkBuffer src,
                              GpuBuffer* srcOwner, VkDeviceSize srcOffset, VkDeviceSize srcPitch,
                              VkDeviceSize rowBytes, uint32_t rows) {
  // Zero rows or zero-byte rows record nothing and do not take the lock.
  if (rows == 0 || rowBytes == 0) return;
  auto lock = device_.Lock();
  CommandStream& stream = device_.stream();
  stream.BeforeAccess();
  std::vector<VkBufferCopy> regions;
  // For example, 64-byte rows with both pitches at 64 give one region of 64*rows bytes, while a
  // source pitch of 256 gives one 64-byte region per row.
  if (dstPitch == rowBytes && srcPitch == rowBytes) {
    regions.push_back({srcOffset, dstOffset, rowBytes * rows});
  } else {
    // The multiplication widens r to VkDeviceSize, so the offsets do not wrap at 32 bits.
    for (uint32_t r = 0; r < rows; ++r) regions.push_back({srcOffset + r * srcPitch, dstOffset + r * dstPitch, rowBytes});
  }
  vkCmdCopyBuffer(stream.Record(), src, dst.handle(), uint32_t(regions.size()), regions.data());
  // Both buffers are marked, since the CPU has to wait before touching either one.
  dst.MarkUse(stream.recordingSerial());
  if (srcOwner) srcOwner->MarkUse(stream.recordingSerial());
  stream.AfterWrite();
  stream.SubmitIfLong();
}

void Recorder::ClearImage(GpuImage& image, uint32_t mip, const std::array<float, 4>& color) {
  auto lock = device_.Lock();
  CommandStream& stream = device_.stream();
  stream.BeforeAccess();
  VkClearColorValue value;
  for (int i = 0; i < 4; ++i) value.float32[i] = color[size_t(i)];
  // Clears exactly one mip level of the single layer.
  const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, mip, 1, 0, 1};
  vkCmdClearColorImage(stream.Record(), image.handle(), VK_IMAGE_LAYOUT_GENERAL, &value, 1, &range);
  stream.AfterWrite();
  stream.SubmitIfLong();
}

void Recorder::GenerateMips(GpuImage& image, uint32_t baseMip, uint32_t count) {
  auto lock = device_.Lock();
  CommandStream& stream = device_.stream();
  // Levels baseMip+1 through baseMip+count-1 are each made from the level before, and a count of 0
  // or 1 records nothing. For example, baseMip 0 with count 3 blits 0 to 1, then 1 to 2.
  for (uint32_t mip = baseMip + 1; mip < baseMip + count; ++mip) {
    stream.BeforeAccess();  // each level reads the one written just before
    VkImageBlit blit{};
    blit.srcSubresource = Layers(mip - 1);
    // Sizes come from MipWidth and MipHeight, which never go below 1; a 100-wide image is 1 wide
    // at mip 6 and stays 1 after that.
    blit.srcOffsets[1] = {int32_t(image.MipWidth(mip - 1)), int32_t(image.MipHeight(mip - 1)), 1};
    blit.dstSubresource = Layers(mip);
    blit.dstOffsets[1] = {int32_t(image.MipWidth(mip)), int32_t(image.MipHeight(mip)), 1};
    vkCmdBlitImage(stream.Record(), image.handle(), VK_IMAGE_LAYOUT_GENERAL, image.handle(),
                   VK_IMAGE_LAYOUT_GENERAL, 1, &blit, VK_FILTER_LINEAR);
    stream.AfterWrite();
  }
  // Submission is checked once after all the levels, not after each one.
  stream.SubmitIfLong();
}

}  // namespace winsim::gpu
