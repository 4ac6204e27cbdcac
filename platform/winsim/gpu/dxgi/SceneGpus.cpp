#include "dxgi/SceneGpus.h"

#include <cctype>

#include "winsim/sim/World.h"

namespace winsim {
namespace {

// Splits "IDXGIOutput5" into "IDXGIOutput" and 5 (no number: 0).
std::pair<std::string, int> Family(const std::string& name) {
  size_t digits = name.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
  const int number = digits < name.size() ? std::stoi(name.substr(digits)) : 0;
  return {name.substr(0, digits), number};
}

}  // namespace

LUID SceneGpuLuid(size_t gpuIndex) {
  // The world gives every GPU of a scene a distinct LUID when it starts.
  const SceneGpu& gpu = World::Get().scene().gpus.at(gpuIndex);
  return LUID{DWORD(gpu.luidLow), LONG(gpu.luidHigh)};
}

bool SceneGpuOffers(const SceneGpu& gpu, const std::string& interfaceName) {
  const auto [family, number] = Family(interfaceName);
  for (const std::string& missing : gpu.unsupported) {
    const auto [missingFamily, missingNumber] = Family(missing);
    if (missingFamily == family && missingNumber <= number) return false;
  }
  return true;
}

bool SceneOffers(const std::string& interfaceName) {
  for (const SceneGpu& gpu : World::Get().scene().gpus) {
    if (!SceneGpuOffers(gpu, interfaceName)) return false;
  }
  return true;
}

}  // namespace winsim
