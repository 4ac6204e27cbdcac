#pragma once

#include <cstddef>
#include <cstdint>

// The key with which compiled shaders are stored in the program's resources: byte i of a resource
// is byte i of the bytecode XOR ShaderScrambleKey[i mod 32]. The build step that embeds the shaders
// and every loader read this one definition, so they cannot drift apart.
inline constexpr uint8_t ShaderScrambleKey[32] = {
    0x5A, 0xC3, 0x17, 0x8E, 0x29, 0xF4, 0x61, 0xB0, 0x3D, 0x92, 0xE7, 0x4C, 0x05, 0xAB, 0x78, 0xD6,
    0x1F, 0x64, 0xC9, 0x32, 0x8B, 0xED, 0x50, 0x07, 0xA6, 0x3B, 0xF1, 0x9C, 0x44, 0x2E, 0xB7, 0x6D};

// Scrambles or unscrambles (the operation is its own inverse) `size` bytes from `in` into `out`.
inline void ScrambleShaderBytes(const uint8_t* in, uint8_t* out, size_t size) {
  for (size_t i = 0; i < size; ++i) out[i] = in[i] ^ ShaderScrambleKey[i % sizeof ShaderScrambleKey];
}
