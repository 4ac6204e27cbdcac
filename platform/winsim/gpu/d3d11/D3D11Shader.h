// A compute, vertex or pixel shader made from winsim bytecode (see shader/Bytecode.h). The
// bytecode must be of the stage the creating call asks for.
#pragma once

#include <memory>
#include <string>

#include "com/DeviceChild.h"
#include "com/Violations.h"
#include "d3d11/D3D11Device.h"
#include "shader/Bytecode.h"
#include "vk/ShaderProgram.h"
#include "winsim/d3d11.h"
#include "winsim/sim/Faults.h"

namespace winsim {

// One template serves compute, vertex and pixel shaders. Interface is the COM interface handed
// out, and kStage is the stage the decoded bytecode must declare.
template <typename Interface, gpu::ShaderStage kStage>
class D3D11Shader final : public DeviceChild<Interface> {
 public:
  // `call` names the creating method in messages and faults ("CreateComputeShader").
  static HRESULT Create(D3D11Device* device, const char* call, const void* bytecode, SIZE_T length,
                        ID3D11ClassLinkage* linkage, Interface** out);

  // Answers IUnknown, ID3D11DeviceChild and the stage's own interface, each with the same pointer
  // and one AddRef. Any other IID leaves *ppvObject null and returns E_NOINTERFACE.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (!ppvObject) return E_POINTER;
    *ppvObject = nullptr;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(ID3D11DeviceChild) || riid == __uuidof(Interface)) {
      *ppvObject = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  // Dereferences without a check; Create constructs an object only after ShaderProgram::Create has
  // returned a program.
  const gpu::ShaderProgram& program() const { return *program_; }

 private:
  D3D11Shader(D3D11Device* device, std::shared_ptr<gpu::ShaderProgram> program)
      : DeviceChild<Interface>(device, device->asInterface()), program_(std::move(program)) {}

  std::shared_ptr<gpu::ShaderProgram> program_;
};

using D3D11ComputeShader = D3D11Shader<ID3D11ComputeShader, gpu::ShaderStage::Compute>;
using D3D11VertexShader = D3D11Shader<ID3D11VertexShader, gpu::ShaderStage::Vertex>;
using D3D11PixelShader = D3D11Shader<ID3D11PixelShader, gpu::ShaderStage::Pixel>;

template <typename Interface, gpu::ShaderStage kStage>
HRESULT D3D11Shader<Interface, kStage>::Create(D3D11Device* device, const char* call, const void* bytecode,
                                               SIZE_T length, ID3D11ClassLinkage* linkage, Interface** out) {
  // The fault key is the full device method name, for example "ID3D11Device::CreatePixelShader".
  if (auto fault = FaultFor((std::string("ID3D11Device::") + call).c_str())) return fault->result;
  // Any class linkage is refused as unsupported before the bytecode is even decoded.
  if (linkage) {
    ReportGpuUnsupported(std::string(call) + ": class linkage");
    return E_INVALIDARG;
  }
  std::string error;
  auto decoded = gpu::Bytecode::Decode(bytecode, length, &error);
  if (!decoded) {
    ReportGpuViolation(std::string(call) + ": " + error);
    return E_INVALIDARG;
  }
  // Bytecode that decodes but belongs to another stage is a violation whose message names that
  // stage, for example vertex bytecode passed to CreatePixelShader.
  if (decoded->shaderInterface.stage != kStage) {
    ReportGpuViolation(std::string(call) + ": bytecode of a " + gpu::StageName(decoded->shaderInterface.stage) +
                       " shader");
    return E_INVALIDARG;
  }
  // A null out pointer stops after decoding and the stage check, so validation-only calls never
  // build a Vulkan program.
  if (!out) return S_FALSE;
  auto program =
      gpu::ShaderProgram::Create(device->vulkan(), decoded->shaderInterface, std::move(decoded->spirv), &error);
  // A failure to build the program is reported as unsupported but still returned as E_INVALIDARG.
  if (!program) {
    ReportGpuUnsupported(std::string(call) + ": " + error);
    return E_INVALIDARG;
  }
  *out = new D3D11Shader(device, std::move(program));
  return S_OK;
}

}  // namespace winsim
