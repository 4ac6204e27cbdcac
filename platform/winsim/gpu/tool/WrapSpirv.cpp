// winsim_bytecode: wraps a SPIR-V module that glslangValidator made from our HLSL into winsim
// bytecode (shader/Bytecode.h), the build-time half of cmake/HlslShaders.cmake.
//
//   winsim_bytecode <input.spv> <output>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shader/Bytecode.h"

// Exits with 2 on wrong usage, 1 on any read, encode or write failure and 0 on success.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: winsim_bytecode <input.spv> <output>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  // Reads the whole input file as raw bytes.
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in.eof() && !in.good()) {
    std::fprintf(stderr, "winsim_bytecode: cannot read %s\n", argv[1]);
    return 1;
  }
  // A SPIR-V module is a stream of 32-bit words, so the byte count must be a nonzero multiple of
  // 4.
  if (bytes.empty() || bytes.size() % 4 != 0) {
    std::fprintf(stderr, "winsim_bytecode: %s is not a SPIR-V module\n", argv[1]);
    return 1;
  }
  std::vector<uint32_t> words(bytes.size() / 4);
  // Bytes are copied into the words in host byte order.
  std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(words.data()));
  std::string error;
  // An empty result means failure, with the reason in error.
  const std::vector<uint8_t> bytecode = winsim::gpu::Bytecode::Encode(words, &error);
  if (bytecode.empty()) {
    std::fprintf(stderr, "winsim_bytecode: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  // Truncates any existing output before writing the bytecode.
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytecode.data()), std::streamsize(bytecode.size()));
  if (!out) {
    std::fprintf(stderr, "winsim_bytecode: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
