// Build step: stores a compiled shader scrambled with ShaderScrambleKey, as the program's loaders
// expect to find it in the resources.
//
//   mirvane_scramble <bytecode file> <scrambled file>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "interp/ShaderScrambleKey.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mirvane_scramble <bytecode file> <scrambled file>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "mirvane_scramble: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::vector<uint8_t> bytecode((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytecode.empty()) {
    std::fprintf(stderr, "mirvane_scramble: %s is empty\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> scrambled(bytecode.size());
  ScrambleShaderBytes(bytecode.data(), scrambled.data(), bytecode.size());
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(scrambled.data()), std::streamsize(scrambled.size()));
  if (!out) {
    std::fprintf(stderr, "mirvane_scramble: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
