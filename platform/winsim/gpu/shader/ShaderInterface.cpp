/*
 * Reflects a SPIR-V module into a ShaderInterface by reading the words directly. FromSpirv walks
 * the instruction stream once and records the entry point, its LocalSize mode, binding and set
 * decorations, type instructions, 32-bit constants and variables, in maps keyed by result id. A
 * second pass resolves each UniformConstant or Uniform variable through its pointer type into a
 * ShaderBinding, unwrapping one level of fixed-size array. The binding's slot is its binding
 * number minus the base of its class in kRanges. The bindings are then sorted and checked for
 * overlap, and any construct that cannot be provided fails the whole reflection with a reason.
 */
#include "shader/ShaderInterface.h"

#include <algorithm>
#include <map>

namespace winsim::gpu {
namespace {

// SPIR-V numbers used below (from the SPIR-V unified headers' enumerations).
constexpr uint32_t kMagic = 0x07230203;
constexpr uint32_t kOpEntryPoint = 15;
constexpr uint32_t kOpExecutionMode = 16;
constexpr uint32_t kOpTypeImage = 25;
constexpr uint32_t kOpTypeSampler = 26;
constexpr uint32_t kOpTypeSampledImage = 27;
constexpr uint32_t kOpTypeArray = 28;
constexpr uint32_t kOpTypeRuntimeArray = 29;
constexpr uint32_t kOpTypeStruct = 30;
constexpr uint32_t kOpTypePointer = 32;
constexpr uint32_t kOpConstant = 43;
constexpr uint32_t kOpVariable = 59;
constexpr uint32_t kOpDecorate = 71;
constexpr uint32_t kExecutionModelVertex = 0;
constexpr uint32_t kExecutionModelFragment = 4;
constexpr uint32_t kExecutionModelGLCompute = 5;
constexpr uint32_t kExecutionModeLocalSize = 17;
constexpr uint32_t kDecorationBlock = 2;
constexpr uint32_t kDecorationBufferBlock = 3;
constexpr uint32_t kDecorationBinding = 33;
constexpr uint32_t kDecorationDescriptorSet = 34;
constexpr uint32_t kStorageClassUniformConstant = 0;
constexpr uint32_t kStorageClassUniform = 2;
constexpr uint32_t kStorageClassStorageBuffer = 12;
constexpr uint32_t kDim2D = 1;

// Keyed by result id in FromSpirv; opcode tells which kind of type the operands describe.
struct TypeInfo {
  uint32_t opcode = 0;
  std::vector<uint32_t> operands;  // words after the result id
};

// Binding range of one register class. letter is the HLSL register prefix, used only in error
// messages.
struct Range {
  DescriptorKind kind;
  uint32_t base;
  uint32_t slots;
  char letter;
};
constexpr Range kRanges[] = {
    {DescriptorKind::ConstantBuffer, kConstantBufferBindingBase, kConstantBufferSlots, 'b'},
    {DescriptorKind::Sampler, kSamplerBindingBase, kSamplerSlots, 's'},
    {DescriptorKind::StorageImage, kStorageImageBindingBase, kStorageImageSlots, 'u'},
    {DescriptorKind::SampledImage, kSampledImageBindingBase, kSampledImageSlots, 't'},
};

// Falls back to the constant-buffer range for a kind not listed in kRanges.
const Range& RangeOf(DescriptorKind kind) {
  for (const auto& r : kRanges) {
    if (r.kind == kind) return r;
  }
  return kRanges[0];
}

// Literal strings pack four characters per word, lowest byte first, and end at the first nul.
// consumed counts the words up to and including the nul: "main" fills one word and its nul is in
// the next, so consumed is 2. Without a nul, every word is taken.
std::string ReadLiteralString(std::span<const uint32_t> words, size_t* consumed) {
  std::string s;
  for (size_t i = 0; i < words.size(); ++i) {
    for (int b = 0; b < 4; ++b) {
      const char c = char((words[i] >> (8 * b)) & 0xFF);
      if (c == '\0') {
        *consumed = i + 1;
        return s;
      }
      s.push_back(c);
    }
  }
  *consumed = words.size();
  return s;
}

}  // namespace

// Base of the class plus the register number, e.g. a SampledImage at slot 3 gives 64 + 3 = 67.
uint32_t ShaderBinding::Binding() const { return RangeOf(kind).base + slot; }

const char* StageName(ShaderStage stage) {
  switch (stage) {
    case ShaderStage::Compute:
      return "compute";
    case ShaderStage::Vertex:
      return "vertex";
    case ShaderStage::Pixel:
      return "pixel";
  }
  return "?";
}

std::optional<ShaderInterface> ShaderInterface::FromSpirv(std::span<const uint32_t> words,
                                                          std::string* error) {
  auto fail = [&](std::string why) -> std::optional<ShaderInterface> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  // The header takes five words, with the magic number first, so instructions start at word 5.
  if (words.size() < 5 || words[0] != kMagic) return fail("not a SPIR-V module");

  ShaderInterface result;
  int entryPoints = 0;
  uint32_t entryId = 0;
  std::map<uint32_t, TypeInfo> types;
  std::map<uint32_t, uint32_t> constants;
  std::map<uint32_t, uint32_t> bindingOf, setOf;
  std::map<uint32_t, uint32_t> blockKind;  // struct id -> Block / BufferBlock decoration
  struct Variable {
    uint32_t id, pointerType, storageClass;
  };
  std::vector<Variable> variables;

  for (size_t pos = 5; pos < words.size();) {
    // Each instruction's first word holds its total word count, itself included, in the high 16
    // bits and the opcode in the low 16. A zero count is rejected because it would stop pos from
    // advancing.
    const uint32_t count = words[pos] >> 16;
    const uint32_t opcode = words[pos] & 0xFFFF;
    if (count == 0 || pos + count > words.size()) return fail("truncated SPIR-V instruction");
    // Operands only: the opcode word is dropped, so op[0] is the first operand.
    std::span<const uint32_t> op = words.subspan(pos + 1, count - 1);
    switch (opcode) {
      // Operands are execution model, function id, name, then interface ids. Each entry point
      // overwrites stage and name, and more than one is rejected after the walk.
      case kOpEntryPoint: {
        if (op.size() < 3) return fail("malformed OpEntryPoint");
        ++entryPoints;
        switch (op[0]) {
          case kExecutionModelGLCompute:
            result.stage = ShaderStage::Compute;
            break;
          case kExecutionModelVertex:
            result.stage = ShaderStage::Vertex;
            break;
          case kExecutionModelFragment:
            result.stage = ShaderStage::Pixel;
            break;
          default:
            return fail("unsupported shader stage");
        }
        entryId = op[1];
        size_t used = 0;
        result.entryPoint = ReadLiteralString(op.subspan(2), &used);
        break;
      }
      case kOpExecutionMode:
        // Operands are entry id, mode and literals. Only LocalSize on the chosen entry is kept, so
        // [numthreads(8, 8, 1)] becomes {8, 8, 1}; without it the default {1, 1, 1} remains.
        if (op.size() >= 5 && op[1] == kExecutionModeLocalSize && op[0] == entryId) {
          result.threadGroupSize = {op[2], op[3], op[4]};
        }
        break;
      case kOpDecorate:
        // Operands are target id, decoration and literal; a later decoration of the same kind on a
        // target replaces an earlier one.
        if (op.size() >= 3 && op[1] == kDecorationBinding) bindingOf[op[0]] = op[2];
        if (op.size() >= 3 && op[1] == kDecorationDescriptorSet) setOf[op[0]] = op[2];
        if (op.size() >= 2 && (op[1] == kDecorationBlock || op[1] == kDecorationBufferBlock)) {
          blockKind[op[0]] = op[1];
        }
        break;
      case kOpTypeImage:
      case kOpTypeSampler:
      case kOpTypeSampledImage:
      case kOpTypeArray:
      case kOpTypeRuntimeArray:
      case kOpTypeStruct:
      case kOpTypePointer:
        // op[0] is the type's result id; the remaining operands are kept for the second pass.
        if (!op.empty()) types[op[0]] = TypeInfo{opcode, {op.begin() + 1, op.end()}};
        break;
      case kOpConstant:
        // Operands are result type, result id, value. Only the first value word is kept, which is
        // enough for array lengths.
        if (op.size() >= 3) constants[op[1]] = op[2];
        break;
      case kOpVariable:
        // Operands are pointer type, result id, storage class.
        if (op.size() >= 3) variables.push_back({op[1], op[0], op[2]});
        break;
      default:
        break;
    }
    pos += count;
  }
  if (entryPoints != 1) return fail("a shader needs exactly one entry point");

  // Second pass, run only after every type, constant and decoration is known, because a variable's
  // types and decorations are looked up by id here.
  for (const Variable& v : variables) {
    if (v.storageClass == kStorageClassStorageBuffer) {
      return fail("structured and raw buffers are not supported");
    }
    // Input, output, private and other storage classes are not descriptors and are skipped.
    if (v.storageClass != kStorageClassUniformConstant && v.storageClass != kStorageClassUniform) continue;
    auto ptr = types.find(v.pointerType);
    if (ptr == types.end() || ptr->second.opcode != kOpTypePointer || ptr->second.operands.size() < 2) {
      return fail("malformed resource variable");
    }
    // OpTypePointer operands are storage class and pointee type, so the pointee is operands[1].
    uint32_t typeId = ptr->second.operands[1];
    uint32_t arraySize = 1;
    auto type = types.find(typeId);
    if (type != types.end() && type->second.opcode == kOpTypeRuntimeArray) {
      return fail("unbounded resource arrays are not supported");
    }
    // OpTypeArray operands are element type and length id; the length must be a recorded constant.
    // Only one level of array is unwrapped, so an array of 4 textures gives count 4 and the
    // element's image type.
    if (type != types.end() && type->second.opcode == kOpTypeArray) {
      auto length = constants.find(type->second.operands.at(1));
      if (length == constants.end()) return fail("resource array of unknown size");
      arraySize = length->second;
      typeId = type->second.operands.at(0);
      type = types.find(typeId);
    }
    if (type == types.end()) continue;  // not a resource (e.g. a plain uniform of basic type)

    ShaderBinding b;
    b.count = arraySize;
    const TypeInfo& t = type->second;
    // A Uniform struct decorated Block is a constant buffer; one decorated BufferBlock is a buffer
    // and is rejected. Uniform variables of other types are skipped.
    if (v.storageClass == kStorageClassUniform) {
      if (t.opcode != kOpTypeStruct) continue;
      auto block = blockKind.find(typeId);
      if (block != blockKind.end() && block->second == kDecorationBufferBlock) {
        return fail("structured and raw buffers are not supported");
      }
      b.kind = DescriptorKind::ConstantBuffer;
    } else if (t.opcode == kOpTypeSampler) {
      b.kind = DescriptorKind::Sampler;
    } else if (t.opcode == kOpTypeImage) {
      // Operands: sampled type, Dim, Depth, Arrayed, MS, Sampled, Format.
      if (t.operands.size() < 7) return fail("malformed image type");
      // Indices 1, 3 and 4 are Dim, Arrayed and MS, so only single-sample, non-array 2-D images
      // pass.
      if (t.operands[1] != kDim2D || t.operands[3] != 0 || t.operands[4] != 0) {
        return fail("only non-array 2-D textures are supported");
      }
      // Sampled value 2 means the image is used without a sampler, i.e. a storage image (u#); 0 or
      // 1 give a sampled image (t#).
      b.kind = t.operands[5] == 2 ? DescriptorKind::StorageImage : DescriptorKind::SampledImage;
    } else if (t.opcode == kOpTypeSampledImage) {
      return fail("combined texture-samplers are not supported");
    } else {
      continue;
    }

    auto set = setOf.find(v.id);
    // A variable with no DescriptorSet decoration counts as set 0.
    if (set != setOf.end() && set->second != 0) return fail("resources must be in descriptor set 0");
    auto bindingIt = bindingOf.find(v.id);
    if (bindingIt == bindingOf.end()) return fail("a resource has no binding");
    const Range& range = RangeOf(b.kind);
    const uint32_t binding = bindingIt->second;
    // The whole array must fit in its class. For u#, base 32 with 32 slots allows bindings 32 to
    // 63, so binding 60 with count 8 reaches 68 > 64 and fails.
    if (binding < range.base || binding + b.count > range.base + range.slots) {
      return fail(std::string("register of class '") + range.letter + "' outside its range (binding " +
                  std::to_string(binding) + ")");
    }
    b.slot = binding - range.base;
    result.bindings.push_back(b);
  }
  std::sort(result.bindings.begin(), result.bindings.end(),
            [](const ShaderBinding& a, const ShaderBinding& b) { return a.Binding() < b.Binding(); });
  // Sorted by binding, overlap shows between neighbours: t0 with count 4 covers 64..67, so a t2 at
  // 66 gives 64 + 4 > 66 and fails.
  for (size_t i = 1; i < result.bindings.size(); ++i) {
    const auto& prev = result.bindings[i - 1];
    if (prev.Binding() + prev.count > result.bindings[i].Binding()) {
      return fail("two resources share a register");
    }
  }
  return result;
}

}  // namespace winsim::gpu
