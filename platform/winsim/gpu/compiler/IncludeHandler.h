// Resolves #include for D3DCompile: through the application's ID3DInclude, or, for
// D3D_COMPILE_STANDARD_FILE_INCLUDE, from files relative to the including file's folder (Windows
// paths, read through winsim's path mapping). Files opened through ID3DInclude are closed when the
// handler goes away, after the compile, so that nested includes can name their parent's data.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shader/HlslCompiler.h"
#include "winsim/d3dcommon.h"

namespace winsim {

class IncludeHandler {
 public:
  // `include` may be null (every include then fails) or D3D_COMPILE_STANDARD_FILE_INCLUDE.
  explicit IncludeHandler(ID3DInclude* include) : include_(include) {}
  ~IncludeHandler();
  IncludeHandler(const IncludeHandler&) = delete;
  IncludeHandler& operator=(const IncludeHandler&) = delete;

  std::optional<gpu::HlslCompiler::IncludedFile> Resolve(const std::string& header, const std::string& includer,
                                                        bool system);

 private:
  ID3DInclude* include_;
  std::map<std::string, const void*> opened_;  // name given to the compiler -> the application's data
  std::vector<const void*> toClose_;
};

// The contents of the file at a Windows path, or nullopt when it cannot be read.
std::optional<std::string> ReadWindowsFile(const std::wstring& path);

}  // namespace winsim
