/*
 * Creates a Vulkan buffer, has the device allocate and bind its memory, and zero-fills it. Mapped
 * memory is filled with memset, while device-local memory gets a recorded fill command. The
 * destructor hands both handles to the device's Retire queue rather than destroying them at once.
 */
#include "vk/GpuBuffer.h"

#include <cstring>

#include "vk/VulkanDevice.h"

namespace winsim::gpu {

std::shared_ptr<GpuBuffer> GpuBuffer::Create(std::shared_ptr<VulkanDevice> device, const BufferDesc& desc,
                                             std::string* error) {
  auto buffer = std::shared_ptr<GpuBuffer>(new GpuBuffer(device, desc));
  VkDevice vk = device->handle();
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = desc.size;
  // Transfer source and destination are always added, so any buffer can be copied from or into,
  // and can take the vkCmdFillBuffer below.
  info.usage = desc.usage | VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  if (vkCreateBuffer(vk, &info, nullptr, &buffer->buffer_) != VK_SUCCESS) {
    *error = "vkCreateBuffer failed";
    // Returning drops `buffer`; its destructor retires whatever handles were already made and
    // skips the null ones.
    return nullptr;
  }
  VkMemoryRequirements requirements;
  vkGetBufferMemoryRequirements(vk, buffer->buffer_, &requirements);
  void* mapped = nullptr;
  if (!device->Allocate(requirements, desc.hostVisible, &buffer->memory_, &mapped)) {
    *error = "out of memory for a buffer";
    return nullptr;
  }
  vkBindBufferMemory(vk, buffer->buffer_, buffer->memory_, 0);
  if (desc.hostVisible) {
    buffer->data_ = static_cast<uint8_t*>(mapped);
    std::memset(buffer->data_, 0, desc.size);
  } else {
    // The device lock guards the shared command stream; the fill is only recorded here, not
    // submitted.
    auto lock = device->Lock();
    CommandStream& stream = device->stream();
    stream.BeforeAccess();
    vkCmdFillBuffer(stream.Record(), buffer->buffer_, 0, VK_WHOLE_SIZE, 0);
    stream.AfterWrite();
  }
  return buffer;
}

GpuBuffer::~GpuBuffer() {
  VkDevice vk = device_->handle();
  VkBuffer buffer = buffer_;
  VkDeviceMemory memory = memory_;
  device_->Retire([vk, buffer, memory] {
    if (buffer) vkDestroyBuffer(vk, buffer, nullptr);
    if (memory) vkFreeMemory(vk, memory, nullptr);
  });
}

}  // namespace winsim::gpu
