// D3DCompile, D3DCompileFromFile and D3DCreateBlob over glslang. Targets name the stage
// (cs_*, vs_*, ps_* of shader models 4.0 to 5.0); the optimisation and strictness flags do not
// change the result, which is always what the build step makes of the same source.
#include <filesystem>
#include <string>

#include "compiler/D3DBlob.h"
#include "compiler/IncludeHandler.h"
#include "shader/Bytecode.h"
#include "shader/HlslCompiler.h"
#include "winsim/d3dcompiler.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/Paths.h"
#include "winsim/sim/Text.h"

namespace {

using winsim::gpu::ShaderStage;

// Exact match against the table, e.g. "cs_5_0" gives Compute while "cs_5_1" returns false and
// leaves *stage untouched.
bool StageOfTarget(const std::string& target, ShaderStage* stage) {
  static const struct {
    const char* target;
    ShaderStage stage;
  } kTargets[] = {
      {"cs_4_0", ShaderStage::Compute}, {"cs_4_1", ShaderStage::Compute}, {"cs_5_0", ShaderStage::Compute},
      {"vs_4_0", ShaderStage::Vertex},  {"vs_4_1", ShaderStage::Vertex},  {"vs_5_0", ShaderStage::Vertex},
      {"ps_4_0", ShaderStage::Pixel},   {"ps_4_1", ShaderStage::Pixel},   {"ps_5_0", ShaderStage::Pixel},
  };
  for (const auto& t : kTargets) {
    if (target == t.target) {
      *stage = t.stage;
      return true;
    }
  }
  return false;
}

// Shared by both entry points: outputs are cleared first, the request is filled from the
// arguments, the SPIR-V result is encoded as bytecode, and each failure returns E_FAIL with its
// message in *errors when the caller passed that pointer.
HRESULT Compile(const std::string& source, const std::string& sourceName, const D3D_SHADER_MACRO* defines,
                ID3DInclude* include, LPCSTR entryPoint, LPCSTR target, ID3DBlob** code, ID3DBlob** errors) {
  if (code) *code = nullptr;
  if (errors) *errors = nullptr;
  auto fail = [&](const std::string& message) {
    if (errors) *errors = winsim::D3DBlob::FromText(message);
    return E_FAIL;
  };
  // Missing entry point, target or code pointer gives E_INVALIDARG with no error blob; errors
  // itself may be null.
  if (!entryPoint || !target || !code) return E_INVALIDARG;

  winsim::gpu::HlslCompiler::Request request;
  if (!StageOfTarget(target, &request.stage)) {
    return fail(sourceName + ": error: invalid or unsupported target '" + target + "'");
  }
  request.source = source;
  request.sourceName = sourceName;
  request.entryPoint = entryPoint;
  // The macro array ends at the first entry whose Name is null; a null Definition becomes an empty
  // one, as for a bare #define.
  for (const D3D_SHADER_MACRO* d = defines; d && d->Name; ++d) {
    request.defines.emplace_back(d->Name, d->Definition ? d->Definition : "");
  }
  winsim::IncludeHandler includes(include);
  // The handler lives on the stack until return, so buffers opened through ID3DInclude stay valid
  // for the whole compile and are closed afterwards.
  request.include = [&includes](const std::string& header, const std::string& includer, bool system) {
    return includes.Resolve(header, includer, system);
  };

  const auto result = winsim::gpu::HlslCompiler::Compile(request);
  // When the compiler gives no messages, a generic one is made so the caller still gets an error
  // blob.
  if (!result.ok) return fail(result.messages.empty() ? sourceName + ": error: compilation failed" : result.messages);
  std::string error;
  std::vector<uint8_t> bytecode = winsim::gpu::Bytecode::Encode(result.spirv, &error);
  // An empty encoding counts as failure, with Encode's explanation in the error blob.
  if (bytecode.empty()) return fail(sourceName + ": error: " + error);
  *code = new winsim::D3DBlob(std::move(bytecode));
  // Warnings come back with the bytecode, as they do on Windows.
  if (errors && !result.messages.empty()) *errors = winsim::D3DBlob::FromText(result.messages);
  return S_OK;
}

}  // namespace

HRESULT WINAPI D3DCompile(LPCVOID pSrcData, SIZE_T SrcDataSize, LPCSTR pSourceName, const D3D_SHADER_MACRO* pDefines,
                          ID3DInclude* pInclude, LPCSTR pEntrypoint, LPCSTR pTarget, UINT, UINT, ID3DBlob** ppCode,
                          ID3DBlob** ppErrorMsgs) {
  // An injected fault returns before any argument check and, unlike D3DCompileFromFile, leaves the
  // output pointers untouched.
  if (auto fault = winsim::FaultFor("D3DCompile")) return fault->result;
  if (!pSrcData) return E_INVALIDARG;
  // The size is taken as given, so the source need not end in a zero and may contain zero bytes.
  const std::string source(static_cast<const char*>(pSrcData), SrcDataSize);
  return Compile(source, pSourceName ? pSourceName : "", pDefines, pInclude, pEntrypoint, pTarget, ppCode,
                 ppErrorMsgs);
}

HRESULT WINAPI D3DCompileFromFile(LPCWSTR pFileName, const D3D_SHADER_MACRO* pDefines, ID3DInclude* pInclude,
                                  LPCSTR pEntrypoint, LPCSTR pTarget, UINT, UINT, ID3DBlob** ppCode,
                                  ID3DBlob** ppErrorMsgs) {
  if (ppCode) *ppCode = nullptr;
  if (ppErrorMsgs) *ppErrorMsgs = nullptr;
  if (auto fault = winsim::FaultFor("D3DCompileFromFile")) return fault->result;
  if (!pFileName) return E_INVALIDARG;
  auto source = winsim::ReadWindowsFile(pFileName);
  // A missing file in an existing folder gives ERROR_FILE_NOT_FOUND, a missing folder gives
  // ERROR_PATH_NOT_FOUND; an empty parent means the current folder.
  if (!source) {
    std::error_code ec;
    std::filesystem::path folder = winsim::HostPath(pFileName).parent_path();
    if (folder.empty()) folder = ".";
    const bool folderExists = std::filesystem::is_directory(folder, ec);
    return HRESULT_FROM_WIN32(folderExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
  }
  // The path, converted to UTF-8, becomes the source name that prefixes the messages made here.
  return Compile(*source, winsim::WideToUtf8(pFileName), pDefines, pInclude, pEntrypoint, pTarget, ppCode,
                 ppErrorMsgs);
}

// The blob is zero-filled to the requested size, and a size of zero gives an empty buffer.
HRESULT WINAPI D3DCreateBlob(SIZE_T Size, ID3DBlob** ppBlob) {
  if (!ppBlob) return E_INVALIDARG;
  *ppBlob = new winsim::D3DBlob(std::vector<uint8_t>(Size));
  return S_OK;
}
