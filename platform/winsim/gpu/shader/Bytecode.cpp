/*
 * Encode asks ShaderInterface to reflect the SPIR-V, then writes a word stream: the fixed header,
 * three words per binding, the padded entry-point name and the module itself. Decode reads the
 * same stream back, checking its bounds as it goes. It then reflects the SPIR-V it found and
 * accepts the bytecode only when that reflection equals the parsed header, so the header can never
 * disagree with its module.
 */
#include "shader/Bytecode.h"

#include <cstring>

namespace winsim::gpu {
namespace {

// Header words before the bindings: magic, version, stage, three thread-group sizes, binding count
// and name length.
constexpr size_t kFixedWords = 8;

}  // namespace

std::vector<uint8_t> Bytecode::Encode(const std::vector<uint32_t>& spirv, std::string* error) {
  auto reflected = ShaderInterface::FromSpirv(spirv, error);
  if (!reflected) return {};
  const ShaderInterface& si = *reflected;

  std::vector<uint32_t> words = {kMagic,
                                 kVersion,
                                 uint32_t(si.stage),
                                 si.threadGroupSize[0],
                                 si.threadGroupSize[1],
                                 si.threadGroupSize[2],
                                 uint32_t(si.bindings.size()),
                                 uint32_t(si.entryPoint.size())};
  for (const auto& b : si.bindings) {
    words.push_back(uint32_t(b.kind));
    words.push_back(b.slot);
    words.push_back(b.count);
  }
  // The name is rounded up to whole words with zero fill: "main" (4 bytes) takes (4+3)/4 = 1 word,
  // "CSMain" (6 bytes) takes 2.
  std::vector<uint32_t> name((si.entryPoint.size() + 3) / 4, 0);
  std::memcpy(name.data(), si.entryPoint.data(), si.entryPoint.size());
  words.insert(words.end(), name.begin(), name.end());
  words.insert(words.end(), spirv.begin(), spirv.end());

  std::vector<uint8_t> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

std::optional<Bytecode> Bytecode::Decode(const void* data, size_t size, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<Bytecode> {
    if (error) *error = why;
    return std::nullopt;
  };
  // This size check comes before any of the fixed words are read.
  if (!data || size % 4 != 0 || size < kFixedWords * 4) return fail("not winsim bytecode");
  std::vector<uint32_t> words(size / 4);
  std::memcpy(words.data(), data, size);
  if (words[0] != kMagic) return fail("not winsim bytecode");
  if (words[1] != kVersion) return fail("winsim bytecode of another format version");

  ShaderInterface header;
  if (words[2] > uint32_t(ShaderStage::Pixel)) return fail("unknown shader stage");
  header.stage = ShaderStage(words[2]);
  header.threadGroupSize = {words[3], words[4], words[5]};
  const size_t bindingCount = words[6];
  const size_t nameBytes = words[7];
  const size_t nameWords = (nameBytes + 3) / 4;
  // The caps keep spirvStart small enough that a corrupt count cannot overflow it.
  if (bindingCount > 1024 || nameBytes > 1024) return fail("corrupt bytecode header");
  const size_t spirvStart = kFixedWords + 3 * bindingCount + nameWords;
  // ">=" rejects bytecode with no SPIR-V words. It also ensures the binding and name reads below
  // stay inside `words`.
  if (spirvStart >= words.size()) return fail("truncated bytecode");
  for (size_t i = 0; i < bindingCount; ++i) {
    const uint32_t* b = &words[kFixedWords + 3 * i];
    if (b[0] > uint32_t(DescriptorKind::SampledImage)) return fail("corrupt bytecode header");
    header.bindings.push_back({DescriptorKind(b[0]), b[1], b[2]});
  }
  // Exactly nameBytes are taken, so the zero padding is left out of the name.
  header.entryPoint.assign(reinterpret_cast<const char*>(&words[kFixedWords + 3 * bindingCount]),
                           nameBytes);

  Bytecode result;
  result.spirv.assign(words.begin() + ptrdiff_t(spirvStart), words.end());
  std::string reflectError;
  auto reflected = ShaderInterface::FromSpirv(result.spirv, &reflectError);
  if (!reflected) {
    if (error) *error = "bytecode holds unusable SPIR-V: " + reflectError;
    return std::nullopt;
  }
  // Only a header equal to the reflection of its own module is accepted.
  if (!(*reflected == header)) return fail("bytecode header does not match its SPIR-V");
  result.shaderInterface = std::move(*reflected);
  return result;
}

}  // namespace winsim::gpu
