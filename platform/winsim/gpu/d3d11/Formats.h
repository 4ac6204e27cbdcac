// The DXGI formats winsim's GPU supports, with their Vulkan formats and what they can be used as.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

#include "winsim/dxgiformat.h"

namespace winsim {

struct FormatInfo {
  DXGI_FORMAT format;
  VkFormat vkFormat;
  uint32_t bytesPerTexel;
  bool unorderedAccess;  // usable as UAV (storage image)
  const char* name;
};

// Null for formats winsim does not support.
const FormatInfo* FindFormat(DXGI_FORMAT format);
// "DXGI_FORMAT_..." or the number, for messages.
const char* FormatName(DXGI_FORMAT format);

}  // namespace winsim
