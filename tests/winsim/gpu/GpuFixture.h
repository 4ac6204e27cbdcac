// A simulated desktop with one GPU and a Direct3D 11 device on it, plus the small tools GPU tests
// share: compiling HLSL, making textures and views, reading texels back through a staging copy,
// and converting texels between formats and RGBA floats for CPU references.
//
// Tests that break a Direct3D rule on purpose say so with ExpectViolation; any other violation
// fails the test when it ends.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestWorld.h"
#include "winsim/d3d11.h"
#include "winsim/d3dcompiler.h"
#include "winsim/dxgi.h"

namespace gpu_test {

using Microsoft::WRL::ComPtr;
using Rgba = std::array<float, 4>;

// Texel codecs for the formats tests use (R8, RGBA8, BGRA8, RGBA16F, RGBA32F).
size_t BytesPerTexel(DXGI_FORMAT format);
Rgba DecodeTexel(DXGI_FORMAT format, const uint8_t* texel);
void EncodeTexel(DXGI_FORMAT format, const Rgba& value, uint8_t* texel);
// A short name for test labels: "B8G8R8A8", "R16G16B16A16F", ...
std::string FormatLabel(DXGI_FORMAT format);
float HalfToFloat(uint16_t half);
uint16_t FloatToHalf(float value);
// The value an 8-bit UNORM channel stores for `value`.
float Unorm8(float value);

// An image on the CPU: RGBA floats, row-major.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<Rgba> texels;
  Rgba& at(uint32_t x, uint32_t y) { return texels[size_t(y) * width + x]; }
  const Rgba& at(uint32_t x, uint32_t y) const { return texels[size_t(y) * width + x]; }
};

D3D11_TEXTURE2D_DESC TextureDesc(UINT width, UINT height, DXGI_FORMAT format, D3D11_USAGE usage, UINT bindFlags,
                                 UINT cpuAccess = 0, UINT mipLevels = 1, UINT miscFlags = 0);

// The scene GPU tests run on: one 1080p monitor, one GPU driving it.
winsim::Scene GpuScene();

class GpuFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The scene to start; tests of other desktops override it.
  virtual winsim::Scene MakeScene() const { return GpuScene(); }

  // Compiles `hlsl` with D3DCompile; fails the test (and returns null) on compiler errors.
  ComPtr<ID3DBlob> Compile(const std::string& hlsl, const char* entry, const char* target);
  ComPtr<ID3D11ComputeShader> ComputeShader(const std::string& hlsl, const char* entry = "CSMain");
  ComPtr<ID3D11VertexShader> VertexShader(const std::string& hlsl, const char* entry = "VSMain");
  ComPtr<ID3D11PixelShader> PixelShader(const std::string& hlsl, const char* entry = "PSMain");

  // A DEFAULT texture; with `contents` its mip 0 starts as that image.
  ComPtr<ID3D11Texture2D> Texture(uint32_t width, uint32_t height, DXGI_FORMAT format, UINT bindFlags,
                                  const Image* contents = nullptr, UINT mipLevels = 1, UINT miscFlags = 0);
  ComPtr<ID3D11ShaderResourceView> Srv(ID3D11Texture2D* texture);
  ComPtr<ID3D11UnorderedAccessView> Uav(ID3D11Texture2D* texture, UINT mip = 0);
  ComPtr<ID3D11RenderTargetView> Rtv(ID3D11Texture2D* texture, UINT mip = 0);
  ComPtr<ID3D11Buffer> ConstantBuffer(const void* data, UINT bytes);
  ComPtr<ID3D11SamplerState> Sampler(D3D11_FILTER filter, D3D11_TEXTURE_ADDRESS_MODE address,
                                     const Rgba& border = {0, 0, 0, 0});

  // Mip `mip` of `texture`, read through a staging copy: the bytes (rows packed) or the texels.
  std::vector<uint8_t> ReadBytes(ID3D11Texture2D* texture, UINT mip = 0);
  Image Read(ID3D11Texture2D* texture, UINT mip = 0);

  // Binds `srvs` (t0...), `uavs` (u0...), `samplers` (s0...) and `cb` (b0), dispatches, unbinds.
  void Run(ID3D11ComputeShader* shader, std::vector<ID3D11ShaderResourceView*> srvs,
           std::vector<ID3D11UnorderedAccessView*> uavs, UINT groupsX, UINT groupsY,
           std::vector<ID3D11SamplerState*> samplers = {}, ID3D11Buffer* cb = nullptr);

  // The call just made broke a rule: exactly one more violation, whose description contains `text`.
  void ExpectViolation(const std::string& text);
  uint64_t ViolationsSinceStart() const;

  std::unique_ptr<testing_support::TestWorld> world_;
  ComPtr<ID3D11Device> device_;
  ComPtr<ID3D11DeviceContext> context_;

 private:
  uint64_t violationsAtStart_ = 0;
  uint64_t expectedViolations_ = 0;
};

// Images for CPU references.
Image MakeImage(uint32_t width, uint32_t height, Rgba (*texel)(uint32_t x, uint32_t y));
// Whether every texel of `actual` is within `tolerance` of `expected`; names the first that is not.
::testing::AssertionResult ImagesNear(const Image& expected, const Image& actual, float tolerance);

}  // namespace gpu_test
