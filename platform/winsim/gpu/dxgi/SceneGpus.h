// How the scene's GPUs appear through DXGI: their LUIDs and which optional interfaces they offer.
#pragma once

#include <string>

#include "winsim/sim/Scene.h"
#include "winsim/types.h"

namespace winsim {

// The scene GPU's LUID.
LUID SceneGpuLuid(size_t gpuIndex);
// Whether `interfaceName` of a numbered family ("IDXGIFactory6", "IDXGIOutput5") is offered:
// not when the GPU lists it, or a lower member of its family, as unsupported (a system without
// IDXGIOutput5 has no IDXGIOutput6 either).
bool SceneGpuOffers(const SceneGpu& gpu, const std::string& interfaceName);
// The same for the system as a whole (factory interfaces): offered only if every GPU offers it.
bool SceneOffers(const std::string& interfaceName);

}  // namespace winsim
