// FGInterpolator's shader loading: the load order, the per-pass profile fallback and the three
// sources (embedded resource, compiled-object file, HLSL compiled at run time).
#include <string>
#include <vector>

#include "app/Logger.h"
#include "interp/FGInterpolator.h"
#include "interp/ShaderCatalogue.h"
#include "interp/ShaderFiles.h"

using Microsoft::WRL::ComPtr;

namespace {

struct ProfileDirectories {
  const wchar_t* compiled;   // compiled-object files
  const wchar_t* primary;    // HLSL sources of the profile
  const wchar_t* secondary;  // HLSL sources of the other profile
};

// Each profile has its own compiled-object directory, and its HLSL search tries its own source
// directory before the other profile's, so the two source directories swap roles between profiles.
ProfileDirectories DirectoriesOf(bool lightweight) {
  if (lightweight) return {L"fg_fp16_cso", L"fg", L"fg_fp32_op"};
  return {L"fg_fp32_op_cso", L"fg_fp32_op", L"fg"};
}

}  // namespace

bool FGInterpolator::LoadShaders() {
  LogInfo("FG: Loading ALL compute shaders...");
  // Stores the result in the slot even when it is null and reports whether the slot now holds a
  // shader; after a failed load, the slots later in the order stay untouched.
  auto load = [this](ComPtr<ID3D11ComputeShader>& slot, const wchar_t* name) {
    slot = LoadShaderWithFallback(name);
    return slot != nullptr;
  };
  // Each group stops at its first empty slot: a missing pass makes the chain unusable, so later
  // passes are not worth compiling.
  load(shaders_.mipmaps, L"mipmaps.hlsl");
  load(shaders_.generate, L"generate.hlsl");
  // Both passes of this first group are loaded before either is checked, so a failure in one still
  // lets the other's load be attempted and logged.
  if (!shaders_.mipmaps || !shaders_.generate) return false;
  static const wchar_t* const kAlpha[] = {L"alpha0.hlsl", L"alpha1.hlsl", L"alpha2.hlsl", L"alpha3.hlsl"};
  static const wchar_t* const kBeta[] = {L"beta0.hlsl", L"beta1.hlsl", L"beta2.hlsl", L"beta3.hlsl", L"beta4.hlsl"};
  static const wchar_t* const kGamma[] = {L"gamma0.hlsl", L"gamma1.hlsl", L"gamma2.hlsl", L"gamma3.hlsl",
                                          L"gamma4.hlsl"};
  static const wchar_t* const kDelta[] = {L"delta1.hlsl", L"delta2.hlsl", L"delta3.hlsl",
                                          L"delta4.hlsl", L"delta5.hlsl", L"delta6.hlsl",
                                          L"delta7.hlsl", L"delta8.hlsl", L"delta9.hlsl"};
  for (int i = 0; i < 4; ++i) {
    if (!load(shaders_.alpha[i], kAlpha[i])) return false;
  }
  for (int i = 0; i < 5; ++i) {
    if (!load(shaders_.beta[i], kBeta[i])) return false;
  }
  for (int i = 0; i < 5; ++i) {
    if (!load(shaders_.gamma[i], kGamma[i])) return false;
  }
  // The fine stage's first pass is the coarse stage's first pass.
  shaders_.delta[0] = shaders_.gamma[0];
  // Slot i reads kDelta[i - 1], so i = 1 loads delta1.hlsl and i = 9 loads delta9.hlsl, while slot
  // 0 already shares gamma0's shader.
  for (int i = 1; i < 10; ++i) {
    if (!load(shaders_.delta[i], kDelta[i - 1])) return false;
  }
  LogInfo("FG: ALL shaders loaded successfully");
  return true;
}

// Only the lightweight profile falls back, and only for the pass that failed, so other passes stay
// lightweight. The flag is cleared around the second call so that all three sources use the
// standard ids and directories, then set back to true, the value it must have held to get here.
ComPtr<ID3D11ComputeShader> FGInterpolator::LoadShaderWithFallback(std::wstring_view name) {
  ComPtr<ID3D11ComputeShader> shader = LoadShader(name);
  if (shader || !lightweight_) return shader;
  const std::wstring text(name);
  LogWarn("FG: %ls unavailable in the current shader profile, falling back to the standard profile for this shader",
          text.c_str());
  lightweight_ = false;
  shader = LoadShader(name);
  lightweight_ = true;
  if (!shader) LogError("FG: %ls also failed with the standard profile \u2014 no usable shader at all", text.c_str());
  return shader;
}

// Tries the sources in a fixed order and returns the first shader created; null only when all
// three fail.
ComPtr<ID3D11ComputeShader> FGInterpolator::LoadShader(std::wstring_view name) {
  if (ComPtr<ID3D11ComputeShader> shader = LoadEmbeddedShader(name)) return shader;
  if (ComPtr<ID3D11ComputeShader> shader = LoadCsoShader(name)) return shader;
  return CompileHlslShader(name);
}

// Null, without logging, when the pass is not in the catalogue, has id 0 in the current profile,
// its resource yields no bytes or the device rejects the bytecode.
ComPtr<ID3D11ComputeShader> FGInterpolator::LoadEmbeddedShader(std::wstring_view name) {
  const ShaderCatalogueRow* row = FindShaderCatalogueRow(name);
  if (!row) return nullptr;
  const uint16_t id = lightweight_ ? row->lightweightId : row->standardId;
  if (id == 0) return nullptr;
  const std::vector<uint8_t> bytecode = LoadScrambledShaderResource(id);
  if (bytecode.empty()) return nullptr;
  ComPtr<ID3D11ComputeShader> shader;
  if (FAILED(device_->CreateComputeShader(bytecode.data(), bytecode.size(), nullptr, &shader))) return nullptr;
  return shader;
}

ComPtr<ID3D11ComputeShader> FGInterpolator::LoadCsoShader(std::wstring_view name) {
  // Swaps the extension: "alpha0.hlsl" becomes "alpha0.cso"; a name without a dot gives npos,
  // which substr treats as the whole name, so "x" becomes "x.cso".
  const size_t dot = name.rfind(L'.');
  const std::wstring file = std::wstring(name.substr(0, dot)) + L".cso";
  const std::wstring dir = DirectoriesOf(lightweight_).compiled;
  // The program's directory is tried before the path relative to the current directory; a file the
  // device rejects moves on to the next path.
  const std::wstring paths[] = {
      ProgramDirectory() + L"shaders\\" + dir + L"\\" + file,
      L"shaders/" + dir + L"/" + file,
  };
  for (const std::wstring& path : paths) {
    const std::vector<uint8_t> bytecode = ReadShaderObjectFile(path);
    if (bytecode.empty()) continue;
    ComPtr<ID3D11ComputeShader> shader;
    if (SUCCEEDED(device_->CreateComputeShader(bytecode.data(), bytecode.size(), nullptr, &shader))) return shader;
  }
  return nullptr;
}

ComPtr<ID3D11ComputeShader> FGInterpolator::CompileHlslShader(std::wstring_view name) {
  const ProfileDirectories dirs = DirectoriesOf(lightweight_);
  const std::wstring file(name);
  const std::wstring program = ProgramDirectory();
  const std::wstring primary = dirs.primary;
  const std::wstring secondary = dirs.secondary;
  // Four locations for the profile's own sources, then three for the other profile's, each
  // compiled with entry point CSMain for cs_5_0; the first that compiles wins.
  const std::wstring candidates[] = {
      program + L"shaders\\" + primary + L"\\" + file,
      L"shaders/" + primary + L"/" + file,
      L"../shaders/" + primary + L"/" + file,
      L"../MirvaneFG/shaders/" + primary + L"/" + file,
      program + L"shaders\\" + secondary + L"\\" + file,
      L"shaders/" + secondary + L"/" + file,
      L"../shaders/" + secondary + L"/" + file,
  };
  ComPtr<ID3DBlob> code;
  ComPtr<ID3DBlob> errors;
  for (const std::wstring& path : candidates) {
    code.Reset();
    errors.Reset();
    if (SUCCEEDED(D3DCompileFromFile(path.c_str(), nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE, "CSMain", "cs_5_0",
                                     D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &errors))) {
      ComPtr<ID3D11ComputeShader> shader;
      const HRESULT hr =
          device_->CreateComputeShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, &shader);
      // A compiled shader the device rejects ends the search with null; the remaining candidates
      // are not tried.
      if (FAILED(hr)) {
        LogError("FG: CreateCS %ls: 0x%08X", file.c_str(), unsigned(hr));
        return nullptr;
      }
      return shader;
    }
  }
  // Both blobs are cleared per attempt, so this text comes from the last candidate alone; without
  // a blob the last attempt left no diagnostics and the message reports that nothing was found.
  if (errors) {
    std::string text(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
    // The compiler's text ends with a terminator and a line end; the log adds its own.
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n' || text.back() == '\r')) text.pop_back();
    LogError("FG: Compile %ls: %s", file.c_str(), text.c_str());
  } else {
    LogError("FG: Load %ls failed (no DLL/CSO/HLSL found)", file.c_str());
  }
  return nullptr;
}
