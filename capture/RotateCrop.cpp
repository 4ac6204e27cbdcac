/*
 * Draws the frames of rotated displays. EnsureRotateCropShaders loads the vertex and pixel shader
 * bytes from the program's embedded resources, or compiles them from an HLSL file on disk when
 * either is missing. CreateObjects then makes the shaders, a dynamic constant buffer and a
 * rasterizer state. Draw uploads one RotateCropConstants, binds everything to draw a four-vertex
 * strip into the target view, and afterwards unbinds the source view and the target. Shutdown
 * releases the objects, and EnsureRotateCropShaders returns at once while Ready() holds.
 */
#include "capture/RotateCrop.h"

#include <string>
#include <vector>

#include "app/Logger.h"
#include "interp/ShaderFiles.h"

using Microsoft::WRL::ComPtr;

namespace {

// Resource IDs of the embedded vertex and pixel shader bytecode.
constexpr uint16_t kVertexShaderResource = 301;
constexpr uint16_t kPixelShaderResource = 302;

// Compiler error blobs hold text; without a blob the caller's fallback text is used instead.
const char* BlobText(ID3DBlob* blob, const char* none) {
  return blob ? static_cast<const char*>(blob->GetBufferPointer()) : none;
}

}  // namespace

bool RotateCrop::EnsureRotateCropShaders(ID3D11Device* device) {
  if (Ready()) return true;
  const std::vector<uint8_t> vertexBytes = LoadScrambledShaderResource(kVertexShaderResource);
  const std::vector<uint8_t> pixelBytes = LoadScrambledShaderResource(kPixelShaderResource);
  // Both embedded blobs are needed; if either is empty, both shaders are compiled from disk, so
  // the pair always comes from one source.
  if (!vertexBytes.empty() && !pixelBytes.empty()) {
    return CreateObjects(device, vertexBytes.data(), vertexBytes.size(), pixelBytes.data(), pixelBytes.size());
  }
  ComPtr<ID3DBlob> vertexCode;
  ComPtr<ID3DBlob> pixelCode;
  if (!CompileFromDisk(vertexCode, pixelCode)) return false;
  // Logged only after the disk compile succeeded; compile failures are logged as errors inside
  // CompileFromDisk.
  LogWarn(
      "RotateCrop: embedded shader resource not found \u2014 compiled from disk rotate_crop.hlsl at runtime "
      "(dev/unpacked build?)");
  return CreateObjects(device, vertexCode->GetBufferPointer(), vertexCode->GetBufferSize(),
                       pixelCode->GetBufferPointer(), pixelCode->GetBufferSize());
}

bool RotateCrop::CompileFromDisk(ComPtr<ID3DBlob>& vertexCode, ComPtr<ID3DBlob>& pixelCode) {
  // Tried in order: next to the executable first, then relative to the working directory and two
  // of its parents.
  const std::wstring candidates[] = {
      ProgramDirectory() + L"shaders\\capture\\rotate_crop.hlsl",
      L"shaders/capture/rotate_crop.hlsl",
      L"../shaders/capture/rotate_crop.hlsl",
      L"../MirvaneFG/shaders/capture/rotate_crop.hlsl",
  };
  ComPtr<ID3DBlob> errors;
  const std::wstring* found = nullptr;
  // The first path whose vertex shader compiles is kept. errors holds only the last attempt's
  // message, and that message is logged if no path compiles.
  for (const std::wstring& path : candidates) {
    vertexCode.Reset();
    errors.Reset();
    const HRESULT hr = D3DCompileFromFile(path.c_str(), nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE, "VSMain",
                                          "vs_4_0", 0, 0, vertexCode.GetAddressOf(), errors.GetAddressOf());
    if (SUCCEEDED(hr)) {
      found = &path;
      break;
    }
  }
  if (!found) {
    LogError("RotateCrop VS compile failed (embedded resource missing, disk fallback also failed): %s",
             BlobText(errors.Get(), "(no msg, file not found?)"));
    return false;
  }
  errors.Reset();
  // The pixel shader is compiled from the same file the vertex shader came from; both use shader
  // model 4.0 profiles.
  const HRESULT hr = D3DCompileFromFile(found->c_str(), nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE, "PSMain", "ps_4_0",
                                        0, 0, pixelCode.GetAddressOf(), errors.GetAddressOf());
  if (FAILED(hr)) {
    LogError("RotateCrop PS compile failed: %s", BlobText(errors.Get(), "(no msg)"));
    return false;
  }
  return true;
}

bool RotateCrop::CreateObjects(ID3D11Device* device, const void* vertexCode, size_t vertexSize,
                               const void* pixelCode, size_t pixelSize) {
  // Each object is reset before it is re-created, so a later call builds fresh objects. A failure
  // returns at once and keeps the objects already made.
  rcVertexShader.Reset();
  HRESULT hr = device->CreateVertexShader(vertexCode, vertexSize, nullptr, rcVertexShader.GetAddressOf());
  if (FAILED(hr)) {
    LogError("RotateCrop CreateVertexShader failed: 0x%08X", unsigned(hr));
    return false;
  }
  rcPixelShader.Reset();
  hr = device->CreatePixelShader(pixelCode, pixelSize, nullptr, rcPixelShader.GetAddressOf());
  if (FAILED(hr)) {
    LogError("RotateCrop CreatePixelShader failed: 0x%08X", unsigned(hr));
    return false;
  }
  D3D11_BUFFER_DESC buffer = {};
  // Sized by the constants struct; D3D11 requires constant buffer byte widths to be multiples of
  // 16, so RotateCropConstants has to keep that size rule.
  buffer.ByteWidth = sizeof(RotateCropConstants);
  buffer.Usage = D3D11_USAGE_DYNAMIC;
  buffer.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  buffer.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  rcConstants.Reset();
  hr = device->CreateBuffer(&buffer, nullptr, rcConstants.GetAddressOf());
  if (FAILED(hr)) {
    LogError("RotateCrop CB create failed: 0x%08X", unsigned(hr));
    return false;
  }
  D3D11_RASTERIZER_DESC raster = {};
  raster.FillMode = D3D11_FILL_SOLID;
  // No culling, so the strip is drawn whatever its winding.
  raster.CullMode = D3D11_CULL_NONE;
  raster.FrontCounterClockwise = FALSE;
  raster.DepthClipEnable = TRUE;
  rcRasterizer.Reset();
  hr = device->CreateRasterizerState(&raster, rcRasterizer.GetAddressOf());
  if (FAILED(hr)) {
    LogError("RotateCrop RasterizerState failed: 0x%08X", unsigned(hr));
    return false;
  }
  LogInfo("RotateCrop shaders ready");
  return true;
}

bool RotateCrop::Draw(ID3D11DeviceContext* context, ID3D11ShaderResourceView* desktop, ID3D11RenderTargetView* target,
                      const RotateCropConstants& constants, uint32_t width, uint32_t height) {
  D3D11_MAPPED_SUBRESOURCE mapped = {};
  // WRITE_DISCARD hands out a fresh buffer on each call, so the update does not wait for an
  // earlier draw that may still be reading the constants.
  const HRESULT hr = context->Map(rcConstants.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
  if (FAILED(hr)) {
    LogError("RotateCrop: Map CB failed: 0x%08X", unsigned(hr));
    return false;
  }
  *static_cast<RotateCropConstants*>(mapped.pData) = constants;
  context->Unmap(rcConstants.Get(), 0);

  D3D11_VIEWPORT viewport = {};
  // The viewport spans width by height from the target's top-left corner.
  viewport.Width = float(width);
  viewport.Height = float(height);
  viewport.MaxDepth = 1.0f;
  context->RSSetViewports(1, &viewport);
  context->OMSetRenderTargets(1, &target, nullptr);
  context->VSSetShader(rcVertexShader.Get(), nullptr, 0);
  context->PSSetShader(rcPixelShader.Get(), nullptr, 0);
  context->RSSetState(rcRasterizer.Get());
  ID3D11Buffer* buffers[] = {rcConstants.Get()};
  context->PSSetConstantBuffers(0, 1, buffers);
  context->PSSetShaderResources(0, 1, &desktop);
  // No input layout or vertex buffer is bound, so the vertex shader builds its four strip vertices
  // from the vertex index alone.
  context->IASetInputLayout(nullptr);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  // The default blend state writes the shader's output unblended.
  context->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFF);
  context->Draw(4, 0);

  // The desktop texture goes back to the duplication and the frame texture to the pipeline: leave
  // neither bound.
  ID3D11ShaderResourceView* none = nullptr;
  context->PSSetShaderResources(0, 1, &none);
  context->OMSetRenderTargets(0, nullptr, nullptr);
  return true;
}

void RotateCrop::Shutdown() {
  rcRasterizer.Reset();
  rcConstants.Reset();
  rcPixelShader.Reset();
  rcVertexShader.Reset();
}
