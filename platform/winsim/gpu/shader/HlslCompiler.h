// Compiles HLSL to SPIR-V with the glslang library, exactly as the build step runs
// glslangValidator (-V -D --target-env vulkan1.1 --hlsl-iomap --nsf and the register shifts of
// ShaderInterface.h), so that run-time and build-time compiles give the same module.
//
// Part of winsim's GPU core: no Windows types here. Thread-safe (compiles are serialised).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shader/ShaderInterface.h"

namespace winsim::gpu {

class HlslCompiler {
 public:
  struct IncludedFile {
    std::string name;  // what later includes from inside it are resolved against
    std::string text;
  };
  // Resolves `#include "header"` (system = false) or `#include <header>` (system = true) found in
  // the file named `includer`; nullopt when there is no such file.
  using IncludeResolver = std::function<std::optional<IncludedFile>(
      const std::string& header, const std::string& includer, bool system)>;

  struct Request {
    std::string source;
    std::string sourceName;  // appears in messages; the root `includer`
    std::string entryPoint;
    ShaderStage stage = ShaderStage::Compute;
    std::vector<std::pair<std::string, std::string>> defines;
    IncludeResolver include;  // may be empty: every #include then fails
  };

  struct Result {
    bool ok = false;
    std::vector<uint32_t> spirv;
    std::string messages;  // the compiler's errors and warnings, empty when there were none
  };

  static Result Compile(const Request& request);
};

}  // namespace winsim::gpu
