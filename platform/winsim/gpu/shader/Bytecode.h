// winsim's shader bytecode: SPIR-V behind a small header that names the stage, the entry point,
// the thread-group size and the resources the shader binds. D3DCompile and the build step
// (cmake/HlslShaders.cmake) both write it; CreateComputeShader/CreateVertexShader/CreatePixelShader
// accept exactly it.
//
// Layout, all little-endian 32-bit words:
//   magic "WSBC", format version, stage, thread-group x, y, z, binding count n, entry-point length e,
//   n × (descriptor kind, register, array size), the entry-point name (e bytes, zero-padded to a
//   word), then the SPIR-V module up to the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shader/ShaderInterface.h"

namespace winsim::gpu {

class Bytecode {
 public:
  static constexpr uint32_t kMagic = 0x43425357;  // "WSBC"
  static constexpr uint32_t kVersion = 1;

  // Wraps a SPIR-V module; fails (empty result, reason in `error`) when ShaderInterface cannot
  // reflect it.
  static std::vector<uint8_t> Encode(const std::vector<uint32_t>& spirv, std::string* error);

  // Reads bytecode. Fails for data that is not winsim bytecode, is truncated, or whose header does
  // not describe the SPIR-V behind it.
  static std::optional<Bytecode> Decode(const void* data, size_t size, std::string* error);

  ShaderInterface shaderInterface;
  std::vector<uint32_t> spirv;
};

}  // namespace winsim::gpu
