#include "vk/VulkanInstance.h"

#include <memory>
#include <mutex>
#include <vector>

namespace winsim::gpu {

const VulkanInstance* VulkanInstance::Get(std::string* error) {
  static std::once_flag once;
  // Never destroyed: devices of leaked objects may still use it at exit, and unloading the driver
  // then would only hide where its own allocations came from.
  static VulkanInstance* instance = nullptr;
  static std::string failure;
  std::call_once(once, [] {
    auto created = std::unique_ptr<VulkanInstance>(new VulkanInstance());
    if (created->Init(&failure)) instance = created.release();
  });
  if (!instance && error) *error = failure;
  return instance;
}

VulkanInstance::~VulkanInstance() {
  if (instance_) vkDestroyInstance(instance_, nullptr);
}

bool VulkanInstance::Init(std::string* error) {
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "winsim";
  app.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  if (vkCreateInstance(&info, nullptr, &instance_) != VK_SUCCESS) {
    *error = "vkCreateInstance failed";
    return false;
  }

  uint32_t count = 0;
  vkEnumeratePhysicalDevices(instance_, &count, nullptr);
  std::vector<VkPhysicalDevice> devices(count);
  vkEnumeratePhysicalDevices(instance_, &count, devices.data());
  // The simulated GPUs are all the CPU device: results must not depend on which hardware the
  // machine happens to have.
  for (VkPhysicalDevice candidate : devices) {
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(candidate, &props);
    if (props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU && props.apiVersion >= VK_API_VERSION_1_3) {
      physicalDevice_ = candidate;
      break;
    }
  }
  if (!physicalDevice_) {
    *error = "no Vulkan 1.3 CPU device (lavapipe) found";
    return false;
  }
  vkGetPhysicalDeviceMemoryProperties(physicalDevice_, &memory_);

  vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice_, &count, nullptr);
  std::vector<VkQueueFamilyProperties> families(count);
  vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice_, &count, families.data());
  const VkQueueFlags wanted = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
  for (uint32_t i = 0; i < count; ++i) {
    if ((families[i].queueFlags & wanted) == wanted) {
      queueFamily_ = i;
      return true;
    }
  }
  *error = "the CPU device has no graphics and compute queue";
  return false;
}

}  // namespace winsim::gpu
