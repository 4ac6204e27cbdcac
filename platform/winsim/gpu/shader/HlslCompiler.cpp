/*
 * Compiles one HLSL entry point to SPIR-V through glslang, under a process-wide mutex so that only
 * one compile runs at a time. Compile turns the requested defines into a preamble and shifts each
 * register class onto its binding base. It parses with an Includer that forwards each #include
 * lookup to the request's resolver, then links, maps I/O and generates SPIR-V. Logs from every
 * stage that ran are gathered into the result, and ok is set only when SPIR-V words were produced.
 */
#include "shader/HlslCompiler.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <memory>
#include <mutex>

namespace winsim::gpu {
namespace {

// Held for the whole of Compile, including glslang's one-time process initialisation.
std::mutex g_compileMutex;

// Compute, and any value outside the enumeration, map to the compute stage.
EShLanguage Language(ShaderStage stage) {
  switch (stage) {
    case ShaderStage::Vertex:
      return EShLangVertex;
    case ShaderStage::Pixel:
      return EShLangFragment;
    case ShaderStage::Compute:
      break;
  }
  return EShLangCompute;
}

// Bridges glslang's include callbacks to the request's IncludeResolver. It holds only a reference
// to that resolver, so it must not outlive the Request it came from.
class Includer : public glslang::TShader::Includer {
 public:
  explicit Includer(const HlslCompiler::IncludeResolver& resolve) : resolve_(resolve) {}

  IncludeResult* includeLocal(const char* header, const char* includer, size_t) override {
    return Resolve(header, includer, false);
  }
  IncludeResult* includeSystem(const char* header, const char* includer, size_t) override {
    return Resolve(header, includer, true);
  }
  // The IncludedFile stored in userData owns the text the result points at, so both are freed
  // together here, once glslang has finished with the include.
  void releaseInclude(IncludeResult* result) override {
    if (!result) return;
    delete static_cast<HlslCompiler::IncludedFile*>(result->userData);
    delete result;
  }

 private:
  // An empty resolver or a nullopt answer returns null, which glslang reports as a failed include.
  // A null includer name reaches the resolver as an empty string.
  IncludeResult* Resolve(const char* header, const char* includer, bool system) {
    if (!resolve_) return nullptr;
    auto file = resolve_(header, includer ? includer : "", system);
    if (!file) return nullptr;
    // Moved to the heap so that the name and text stay valid until releaseInclude frees them.
    auto* owned = new HlslCompiler::IncludedFile(std::move(*file));
    return new IncludeResult(owned->name, owned->text.data(), owned->text.size(), owned);
  }

  const HlslCompiler::IncludeResolver& resolve_;
};

// Skips null log pointers, so a missing log adds nothing.
void Append(std::string& to, const char* text) {
  if (!text) return;
  to += text;
}

}  // namespace

HlslCompiler::Result HlslCompiler::Compile(const Request& request) {
  std::lock_guard lock(g_compileMutex);
  // glslang's process-wide tables, made once and kept: compiles may happen until the process ends.
  static std::once_flag initialized;
  std::call_once(initialized, [] { glslang::InitializeProcess(); });

  Result result;
  const EShLanguage language = Language(request.stage);
  glslang::TShader shader(language);
  const char* text = request.source.data();
  const int length = int(request.source.size());
  const char* name = request.sourceName.c_str();
  // The source is passed as one string with its length, so it need not be nul-terminated.
  shader.setStringsWithLengthsAndNames(&text, &length, &name, 1);
  shader.setEntryPoint(request.entryPoint.c_str());

  std::string preamble;
  // Each pair becomes a line such as "#define X 1". A pair with an empty value still defines the
  // macro, as "#define X ".
  for (const auto& [macro, value] : request.defines) preamble += "#define " + macro + " " + value + "\n";
  if (!preamble.empty()) shader.setPreamble(preamble.c_str());

  // The binding is the register number plus its class base, so t3 becomes binding 67 with the
  // sampled-image base of 64. ShaderInterface::FromSpirv uses the same bases to recover the
  // register.
  shader.setShiftBinding(glslang::EResUbo, kConstantBufferBindingBase);
  shader.setShiftBinding(glslang::EResSampler, kSamplerBindingBase);
  shader.setShiftBinding(glslang::EResUav, kStorageImageBindingBase);
  shader.setShiftBinding(glslang::EResTexture, kSampledImageBindingBase);
  shader.setNoStorageFormat(true);
  shader.setHlslIoMapping(true);
  shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_1);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_3);

  const auto messages = EShMessages(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl);
  Includer includer(request.include);
  const bool parsed = shader.parse(GetDefaultResources(), 100, false, messages, includer);
  Append(result.messages, shader.getInfoLog());
  // On a parse failure result.ok stays false and spirv stays empty; only the info log is returned.
  if (!parsed) return result;

  glslang::TProgram program;
  program.addShader(&shader);
  // mapIO assigns the final bindings once linking has succeeded. A failure in either step returns
  // only the program's log.
  if (!program.link(messages) || !program.mapIO()) {
    Append(result.messages, program.getInfoLog());
    return result;
  }

  // The optimiser must run as in glslangValidator: it is what legalises HLSL for SPIR-V.
  glslang::SpvOptions options;
  options.disableOptimizer = false;
  spv::SpvBuildLogger logger;
  glslang::GlslangToSpv(*program.getIntermediate(language), result.spirv, &logger, &options);
  // Generator messages follow the parse log in result.messages.
  result.messages += logger.getAllMessages();
  result.ok = !result.spirv.empty();
  return result;
}

}  // namespace winsim::gpu
