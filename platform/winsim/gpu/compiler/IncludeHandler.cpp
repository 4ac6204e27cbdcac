/*
 * Resolves #include for the compiler in one of two ways. The standard handler reads files relative
 * to the includer's folder. An application ID3DInclude is opened for each header, and its data is
 * remembered under the name given to the compiler so a nested include can pass its parent's data.
 * Every buffer it opened is closed in the destructor.
 */
#include "compiler/IncludeHandler.h"

#include <fstream>
#include <sstream>

#include "winsim/d3dcompiler.h"
#include "winsim/sim/Paths.h"
#include "winsim/sim/Text.h"

namespace winsim {

std::optional<std::string> ReadWindowsFile(const std::wstring& path) {
  std::ifstream file(HostPath(path), std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

IncludeHandler::~IncludeHandler() {
  // toClose_ is filled only on the ID3DInclude path, so include_ is a real handler here; buffers
  // are closed in the order they were opened.
  for (const void* data : toClose_) include_->Close(data);
}

std::optional<gpu::HlslCompiler::IncludedFile> IncludeHandler::Resolve(const std::string& header,
                                                                       const std::string& includer, bool system) {
  if (!include_) return std::nullopt;
  if (include_ == D3D_COMPILE_STANDARD_FILE_INCLUDE) {
    // Relative to the folder of the including file (a Windows path, either separator).
    const size_t slash = includer.find_last_of("\\/");
    // A drive letter at index 1 or a leading separator counts as absolute; e.g. includer
    // "shaders\a.hlsl" and header "common.hlsli" give "shaders\common.hlsli".
    const bool absolute = header.size() > 1 && (header[1] == ':' || header[0] == '\\' || header[0] == '/');
    const std::string path = absolute || slash == std::string::npos ? header : includer.substr(0, slash + 1) + header;
    auto text = ReadWindowsFile(Utf8ToWide(path));
    if (!text) return std::nullopt;
    return gpu::HlslCompiler::IncludedFile{path, std::move(*text)};
  }
  auto parent = opened_.find(includer);
  const void* parentData = parent == opened_.end() ? nullptr : parent->second;
  const void* data = nullptr;
  UINT bytes = 0;
  if (FAILED(include_->Open(system ? D3D_INCLUDE_SYSTEM : D3D_INCLUDE_LOCAL, header.c_str(), parentData, &data,
                            &bytes)) ||
      !data) {
    return std::nullopt;
  }
  toClose_.push_back(data);
  // Names must tell apart the same header opened from different parents.
  std::string name = header;
  // A repeated header gets a suffix from the count of opened buffers, e.g. "b.hlsli#3", so each
  // opening keeps its own data for its nested includes.
  if (opened_.count(name)) name += "#" + std::to_string(toClose_.size());
  opened_[name] = data;
  return gpu::HlslCompiler::IncludedFile{name, std::string(static_cast<const char*>(data), bytes)};
}

}  // namespace winsim
