/*
 * Creates a single-layer, optimally tiled 2-D image with the requested mip count and binds
 * device-local memory to it. Under the device lock it then records a barrier from UNDEFINED to
 * GENERAL and a clear to zero of every mip level. Recorder passes GENERAL as the layout in every
 * command it records on images. Destruction goes through the device's Retire queue, as for
 * buffers.
 */
#include "vk/GpuImage.h"

#include "vk/VulkanDevice.h"

namespace winsim::gpu {

std::shared_ptr<GpuImage> GpuImage::Create(std::shared_ptr<VulkanDevice> device, const ImageDesc& desc,
                                           std::string* error) {
  auto image = std::shared_ptr<GpuImage>(new GpuImage(device, desc));
  VkDevice vk = device->handle();

  VkImageCreateInfo info{};

  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = desc.format;
  info.extent = {desc.width, desc.height, 1};
  info.mipLevels = desc.mipLevels;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  // Every image can be copied, cleared and mip-mapped by blits, whatever it is bound as.
  info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  // Each flag adds one usage bit; an image with none of them set can only be copied, cleared and
  // blitted.
  if (desc.sampled) info.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
  if (desc.storage) info.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
  if (desc.renderTarget) info.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (vkCreateImage(vk, &info, nullptr, &image->image_) != VK_SUCCESS) {
    *error = "vkCreateImage failed";
    return nullptr;
  }
  VkMemoryRequirements requirements;
  vkGetImageMemoryRequirements(vk, image->image_, &requirements);
  void* unused = nullptr;
  // false asks for memory that is not host-visible, so nothing is mapped and `unused` is ignored.
  if (!device->Allocate(requirements, false, &image->memory_, &unused)) {
    *error = "out of memory for an image";
    return nullptr;
  }
  vkBindImageMemory(vk, image->image_, image->memory_, 0);

  // Into GENERAL for good, and zero-filled so that runs do not depend on stale memory.
  auto lock = device->Lock();
  CommandStream& stream = device->stream();
  stream.BeforeAccess();
  VkCommandBuffer commands = stream.Record();
  // Covers mip levels 0 through mipLevels-1 of the one layer; the transition and the zero clear
  // both use it.
  const VkImageSubresourceRange all{VK_IMAGE_ASPECT_COLOR_BIT, 0, desc.mipLevels, 0, 1};
  VkImageMemoryBarrier2 toGeneral{};
  toGeneral.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
  // NONE as the source stage: there is no earlier work on the new image to wait for, and the
  // UNDEFINED old layout lets its prior contents be discarded.
  toGeneral.srcStageMask = VK_PIPELINE_STAGE_2_NONE;
  toGeneral.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  toGeneral.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  toGeneral.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  toGeneral.newLayout = VK_IMAGE_LAYOUT_GENERAL;
  toGeneral.srcQueueFamilyIndex = toGeneral.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toGeneral.image = image->image_;
  toGeneral.subresourceRange = all;
  VkDependencyInfo dependency{};
  dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dependency.imageMemoryBarrierCount = 1;
  dependency.pImageMemoryBarriers = &toGeneral;
  vkCmdPipelineBarrier2(commands, &dependency);
  const VkClearColorValue zero{};
  vkCmdClearColorImage(commands, image->image_, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &all);
  stream.AfterWrite();
  return image;
}

// The handles are copied into the lambda because the object is gone by the time the retired work
// runs.
GpuImage::~GpuImage() {
  VkDevice vk = device_->handle();
  VkImage image = image_;
  VkDeviceMemory memory = memory_;
  device_->Retire([vk, image, memory] {
    if (image) vkDestroyImage(vk, image, nullptr);
    if (memory) vkFreeMemory(vk, memory, nullptr);
  });
}

}  // namespace winsim::gpu
