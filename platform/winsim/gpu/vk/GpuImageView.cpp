/*
 * Creates a 2-D view over a mip range of an image in a caller-chosen format. The view keeps a
 * shared reference to the image, so the image and its device outlive every view of it.
 */
#include "vk/GpuImageView.h"

#include "vk/VulkanDevice.h"

namespace winsim::gpu {

std::shared_ptr<GpuImageView> GpuImageView::Create(std::shared_ptr<GpuImage> image, VkFormat format,
                                                   uint32_t baseMip, uint32_t mipCount, std::string* error) {
  auto view = std::shared_ptr<GpuImageView>(new GpuImageView(image, format, baseMip, mipCount));
  VkImageViewCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  info.image = image->handle();
  info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  info.format = format;
  info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, baseMip, mipCount, 0, 1};
  if (vkCreateImageView(image->device().handle(), &info, nullptr, &view->view_) != VK_SUCCESS) {
    *error = "vkCreateImageView failed";
    return nullptr;
  }
  return view;
}

GpuImageView::~GpuImageView() {
  VkDevice vk = image_->device().handle();
  VkImageView view = view_;
  // A failed Create leaves view_ null, and then nothing is retired.
  if (view) image_->device().Retire([vk, view] { vkDestroyImageView(vk, view, nullptr); });
}

}  // namespace winsim::gpu
