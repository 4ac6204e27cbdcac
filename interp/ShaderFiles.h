#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where compiled shaders come from besides the compiler: the program's own resources (stored
// scrambled with ShaderScrambleKey) and compiled-object files on disk. Shared by every part of the
// program that loads shaders.

// The bytecode of RT_RCDATA resource `id` of the program's own module, unscrambled. Empty when
// the resource is missing, cannot be loaded or is empty.
std::vector<uint8_t> LoadScrambledShaderResource(uint16_t id);

// The program's directory: its file's full path up to and including the last "\" or "/"; empty
// when the path has neither.
std::wstring ProgramDirectory();

// The whole content of the file at `path`, read in one go. Empty when the file cannot be opened,
// is empty, or yields fewer bytes than its size.
std::vector<uint8_t> ReadShaderObjectFile(const std::wstring& path);
