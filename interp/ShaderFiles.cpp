/*
 * Supplies raw shader bytes to the loaders: it copies and unscrambles a resource of the running
 * executable, reads compiled-object files whole, and gives the executable's directory that search
 * paths are built on.
 */
#include "interp/ShaderFiles.h"

#include <cstdio>

#include "interp/ShaderScrambleKey.h"
#include "platform/platform.h"

std::vector<uint8_t> LoadScrambledShaderResource(uint16_t id) {
  // A null name gives the executable's own module, so resources are looked up there even when this
  // code runs from a DLL.
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), RT_RCDATA);
  if (!resource) return {};
  HGLOBAL loaded = LoadResource(module, resource);
  if (!loaded) return {};
  const void* stored = LockResource(loaded);
  const DWORD size = SizeofResource(module, resource);
  if (!stored || size == 0) return {};
  // The resource data is read-only: unscramble into a private copy.
  std::vector<uint8_t> bytecode(size);
  ScrambleShaderBytes(static_cast<const uint8_t*>(stored), bytecode.data(), size);
  return bytecode;
}

std::wstring ProgramDirectory() {
  wchar_t path[260] = {};
  // The length is capped at the buffer's 260 characters, the value the call returns when the path
  // does not fit; for example C:\app\fg.exe yields C:\app\.
  const DWORD length = GetModuleFileNameW(nullptr, path, 260);
  const std::wstring full(path, length < 260 ? length : 260);
  const size_t slash = full.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : full.substr(0, slash + 1);
}

std::vector<uint8_t> ReadShaderObjectFile(const std::wstring& path) {
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (!file) return {};
  std::vector<uint8_t> bytes;
  // The size comes from seeking to the end; a failed seek, a size of 0 or below, or a short read
  // leaves the result empty, and the file is closed on every path.
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long size = std::ftell(file);
    if (size > 0 && std::fseek(file, 0, SEEK_SET) == 0) {
      bytes.resize(size_t(size));
      if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) bytes.clear();
    }
  }
  std::fclose(file);
  return bytes;
}
