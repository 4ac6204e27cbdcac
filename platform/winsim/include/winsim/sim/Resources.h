// Resources embedded into the simulated program. The build's resource step (winsim_rc) turns the
// program's resource script into a source file that registers them before main() runs; the
// resource and version functions then find them in the main module.
#pragma once

#include <cstddef>
#include <cstdint>

namespace winsim {

struct EmbeddedResource {
  uint16_t type;  // RT_RCDATA, RT_VERSION, ...
  uint16_t id;
  const unsigned char* data;
  size_t size;
};

// Registers `count` resources of the main module; `list` must stay valid for the process's life.
void RegisterEmbeddedResources(const EmbeddedResource* list, size_t count);
const EmbeddedResource* FindEmbeddedResource(uint16_t type, uint16_t id);

// The RT_VERSION resource's data as winsim_rc writes it: this magic, then the file version and the
// product version as four 16-bit parts each, most significant first.
constexpr uint32_t kVersionResourceMagic = 0x49565357;  // "WSVI"

}  // namespace winsim
