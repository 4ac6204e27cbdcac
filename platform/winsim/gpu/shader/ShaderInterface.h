// What a compiled shader asks of the pipeline: its stage, entry point, thread-group size and the
// resources it binds. Read from the SPIR-V that glslang makes of our HLSL, where every resource is
// in descriptor set 0 at binding = base of its register class + register number.
//
// Part of winsim's GPU core: no Windows types here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace winsim::gpu {

enum class ShaderStage : uint32_t { Compute = 0, Vertex = 1, Pixel = 2 };

// The register classes of HLSL, as Vulkan descriptor kinds.
enum class DescriptorKind : uint32_t {
  ConstantBuffer = 0,  // b#: uniform buffer
  Sampler = 1,         // s#: sampler
  StorageImage = 2,    // u#: storage image (write-only in our shaders)
  SampledImage = 3,    // t#: sampled image
};

// Binding numbers: base of each register class (the build step's --shift-*-binding values).
constexpr uint32_t kConstantBufferBindingBase = 0;
constexpr uint32_t kSamplerBindingBase = 16;
constexpr uint32_t kStorageImageBindingBase = 32;
constexpr uint32_t kSampledImageBindingBase = 64;
// Register counts per class, as D3D11 has them (UAVs stop where textures start).
constexpr uint32_t kConstantBufferSlots = 14;
constexpr uint32_t kSamplerSlots = 16;
constexpr uint32_t kStorageImageSlots = 32;
constexpr uint32_t kSampledImageSlots = 128;

struct ShaderBinding {
  DescriptorKind kind = DescriptorKind::ConstantBuffer;
  uint32_t slot = 0;   // register number: b#, s#, u# or t#
  uint32_t count = 1;  // array size (registers slot .. slot + count - 1)

  uint32_t Binding() const;
  bool operator==(const ShaderBinding&) const = default;
};

class ShaderInterface {
 public:
  // Reflects a SPIR-V module. Fails (nullopt, reason in `error`) for modules that are not SPIR-V,
  // have no single entry point of a supported stage, or bind resources winsim cannot provide
  // (buffers other than constant buffers, combined image-samplers, other descriptor sets, registers
  // outside their class's range).
  static std::optional<ShaderInterface> FromSpirv(std::span<const uint32_t> words, std::string* error);

  ShaderStage stage = ShaderStage::Compute;
  std::string entryPoint;
  std::array<uint32_t, 3> threadGroupSize{1, 1, 1};  // compute only
  std::vector<ShaderBinding> bindings;               // sorted by binding number

  bool operator==(const ShaderInterface&) const = default;
};

const char* StageName(ShaderStage stage);

}  // namespace winsim::gpu
