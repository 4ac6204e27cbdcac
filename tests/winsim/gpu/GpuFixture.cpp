/*
 * Implements the shared GPU test helpers: texel codecs that turn format bytes into RGBA floats and
 * back, and a fixture that starts a simulated scene with a Direct3D 11 device for each test.
 * Images reach the GPU through Texture, which packs them with EncodeTexel and uploads them with
 * UpdateSubresource. They come back through Read, which copies one mip into a staging texture in
 * ReadBytes, strips the row pitch and decodes with DecodeTexel, so ImagesNear can compare them
 * with a CPU reference. SetUp snapshots the global violation counter, and TearDown compares the
 * violations counted since then with those declared by ExpectViolation.
 */
#include "tests/winsim/gpu/GpuFixture.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "winsim/gpu/GpuViolations.h"

namespace gpu_test {

// These sizes must match the codecs below. Any format not listed counts as 4 bytes, which fits
// both 8-bit four-channel formats; the codecs then report a failure for any other format.
size_t BytesPerTexel(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_R8_UNORM:
      return 1;
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
      return 8;
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
      return 16;
    default:
      return 4;
  }
}

std::string FormatLabel(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_B8G8R8A8_UNORM: return "B8G8R8A8";
    case DXGI_FORMAT_R8G8B8A8_UNORM: return "R8G8B8A8";
    case DXGI_FORMAT_R8_UNORM: return "R8";
    case DXGI_FORMAT_R16G16B16A16_FLOAT: return "R16G16B16A16F";
    case DXGI_FORMAT_R32G32B32A32_FLOAT: return "R32G32B32A32F";
    default: return "Format" + std::to_string(int(format));
  }
}

// Splits the bits into 1 sign, 5 exponent and 10 mantissa bits. Example: 0x3C00 has exponent 15
// and mantissa 0, giving 0x400 * 2^(15-25) = 1024 * 2^-10 = 1.0.
float HalfToFloat(uint16_t half) {
  const int sign = half >> 15;
  const int exponent = (half >> 10) & 0x1F;
  const int mantissa = half & 0x3FF;
  float value;
  if (exponent == 0) {
    // A zero exponent means zero or a subnormal, which has no implicit leading one: mantissa 1
    // gives 2^-24, the smallest half.
    value = std::ldexp(float(mantissa), -24);
  } else if (exponent == 31) {
    value = mantissa ? NAN : INFINITY;
  } else {
    // Restores the implicit leading bit 0x400. The -25 is the exponent bias of 15 plus the 10
    // mantissa bits.
    value = std::ldexp(float(mantissa | 0x400), exponent - 25);
  }
  return sign ? -value : value;
}

// Rounds to the nearest half with std::lround, which sends exact ties away from zero, not to even.
// 65520 is the first magnitude whose rounding passes the largest finite half, 65504, so it and
// anything above become a signed infinity.
uint16_t FloatToHalf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  const uint16_t sign = uint16_t((bits >> 16) & 0x8000);
  const float magnitude = std::fabs(value);
  if (magnitude >= 65520.0f) return sign | 0x7C00;
  // Magnitudes under 2^-24, the smallest subnormal, become a zero that keeps the sign.
  if (magnitude < std::ldexp(1.0f, -24)) return sign;
  int exponent;
  std::frexp(magnitude, &exponent);  // magnitude = m * 2^exponent, m in [0.5, 1)
  // An exponent below -13 means a magnitude under 2^-14, the smallest normal half, so the value is
  // stored as magnitude * 2^24 with no exponent: 2^-20 gives 16. A rounded result of 1024 spills
  // into the exponent field and so is exactly the smallest normal half.
  if (exponent < -13) {              // subnormal half
    return sign | uint16_t(std::lround(std::ldexp(magnitude, 24)));
  }
  // With magnitude = m * 2^exponent and m in [0.5, 1), this scales it to [1024, 2048). Example
  // 1.0: frexp gives m 0.5 and exponent 1, so mantissa is 1024, the exponent field is 1 + 14 = 15,
  // and the result is 0x3C00.
  const long mantissa = std::lround(std::ldexp(magnitude, 11 - exponent));  // 11 bits with the leading one
  // Rounding up to 2048 means the value is exactly 2^exponent, so the exponent field goes one
  // higher and the mantissa is zero. The 65520 cutoff keeps this from reaching the infinity
  // exponent: with exponent 16, 2048 needs a magnitude of at least 65520.
  if (mantissa == 2048) return sign | uint16_t((exponent + 15) << 10);
  return sign | uint16_t(((exponent + 14) << 10) | (mantissa & 0x3FF));
}

// Uses the same clamp and round-half-away rounding as EncodeTexel, so references match what the
// encoder stores. Example: 0.5 becomes round(127.5) = 128, and 128 / 255 is about 0.50196.
float Unorm8(float value) { return std::round(std::clamp(value, 0.0f, 1.0f) * 255.0f) / 255.0f; }

// R8 fills green and blue with zero and alpha with one. BGRA reads byte 2 as red and byte 0 as
// blue. An unknown format adds a non-fatal failure and returns all zeros.
Rgba DecodeTexel(DXGI_FORMAT format, const uint8_t* t) {
  switch (format) {
    case DXGI_FORMAT_R8_UNORM:
      return {t[0] / 255.0f, 0, 0, 1};
    case DXGI_FORMAT_R8G8B8A8_UNORM:
      return {t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f, t[3] / 255.0f};
    case DXGI_FORMAT_B8G8R8A8_UNORM:
      return {t[2] / 255.0f, t[1] / 255.0f, t[0] / 255.0f, t[3] / 255.0f};
    case DXGI_FORMAT_R16G16B16A16_FLOAT: {
      uint16_t h[4];
      std::memcpy(h, t, 8);
      return {HalfToFloat(h[0]), HalfToFloat(h[1]), HalfToFloat(h[2]), HalfToFloat(h[3])};
    }
    case DXGI_FORMAT_R32G32B32A32_FLOAT: {
      Rgba v;
      std::memcpy(v.data(), t, 16);
      return v;
    }
    default:
      ADD_FAILURE() << "no texel codec for format " << format;
      return {};
  }
}

// Mirrors DecodeTexel. 8-bit channels are clamped to [0, 1] and rounded to the nearest of 255
// steps, R8 writes only red, and half channels go through FloatToHalf. An unknown format writes
// nothing and fails the test.
void EncodeTexel(DXGI_FORMAT format, const Rgba& v, uint8_t* t) {
  auto u8 = [](float f) { return uint8_t(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); };
  switch (format) {
    case DXGI_FORMAT_R8_UNORM:
      t[0] = u8(v[0]);
      break;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
      for (int i = 0; i < 4; ++i) t[i] = u8(v[size_t(i)]);
      break;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
      t[0] = u8(v[2]);
      t[1] = u8(v[1]);
      t[2] = u8(v[0]);
      t[3] = u8(v[3]);
      break;
    case DXGI_FORMAT_R16G16B16A16_FLOAT: {
      const uint16_t h[4] = {FloatToHalf(v[0]), FloatToHalf(v[1]), FloatToHalf(v[2]), FloatToHalf(v[3])};
      std::memcpy(t, h, 8);
      break;
    }
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
      std::memcpy(t, v.data(), 16);
      break;
    default:
      ADD_FAILURE() << "no texel codec for format " << format;
  }
}

// Always gives one array slice and one sample; the zero-initialised struct leaves the sample
// quality at 0.
D3D11_TEXTURE2D_DESC TextureDesc(UINT width, UINT height, DXGI_FORMAT format, D3D11_USAGE usage, UINT bindFlags,
                                 UINT cpuAccess, UINT mipLevels, UINT miscFlags) {
  D3D11_TEXTURE2D_DESC d{};
  d.Width = width;
  d.Height = height;
  d.MipLevels = mipLevels;
  d.ArraySize = 1;
  d.Format = format;
  d.SampleDesc.Count = 1;
  d.Usage = usage;
  d.BindFlags = bindFlags;
  d.CPUAccessFlags = cpuAccess;
  d.MiscFlags = miscFlags;
  return d;
}

// Expects BasicScene to hold at least one GPU, since it renames the first.
winsim::Scene GpuScene() {
  winsim::Scene scene = testing_support::BasicScene();
  scene.name = "gpu";
  scene.gpus[0].description = "Simulated GPU for tests";
  return scene;
}

// The world is built before the device so the device comes from this test's scene. The counter
// snapshot makes TearDown count only this test's violations. Feature level 11_1 is asked for first
// and 11_0 second; a failure here stops the test.
void GpuFixture::SetUp() {
  world_ = std::make_unique<testing_support::TestWorld>(MakeScene());
  violationsAtStart_ = winsim::GpuViolations();
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
  ASSERT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 2, D3D11_SDK_VERSION,
                                    &device_, nullptr, &context_));
}

// The context and device are released before the check, so violations raised while releasing them
// still count. The world goes last, after the check.
void GpuFixture::TearDown() {
  context_.Reset();
  device_.Reset();
  EXPECT_EQ(expectedViolations_, ViolationsSinceStart())
      << "unexpected Direct3D rule violation; the last one: " << winsim::LastGpuViolation();
  world_.reset();
}

uint64_t GpuFixture::ViolationsSinceStart() const { return winsim::GpuViolations() - violationsAtStart_; }

// Raises the expected count first, then requires the total to match exactly, so a call that raised
// none or more than one fails here. The text is then matched against the newest violation only.
void GpuFixture::ExpectViolation(const std::string& text) {
  ++expectedViolations_;
  EXPECT_EQ(expectedViolations_, ViolationsSinceStart()) << "expected exactly one new violation about: " << text;
  EXPECT_THAT(winsim::LastGpuViolation(), ::testing::HasSubstr(text));
}

// The compiler's error blob, if any, becomes the failure message. The returned blob is null when
// compiling failed, and the shader helpers below check for that.
ComPtr<ID3DBlob> GpuFixture::Compile(const std::string& hlsl, const char* entry, const char* target) {
  ComPtr<ID3DBlob> code, errors;
  const HRESULT hr = D3DCompile(hlsl.data(), hlsl.size(), "test.hlsl", nullptr, nullptr, entry, target, 0, 0, &code,
                                &errors);
  EXPECT_EQ(S_OK, hr) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
  return code;
}

// Creation is skipped when compiling gave no code, so only the compile error is reported. Compute
// shaders use cs_5_0, and the vertex and pixel helpers use the 4_0 profiles.
ComPtr<ID3D11ComputeShader> GpuFixture::ComputeShader(const std::string& hlsl, const char* entry) {
  ComPtr<ID3D11ComputeShader> shader;
  if (auto code = Compile(hlsl, entry, "cs_5_0")) {
    EXPECT_EQ(S_OK, device_->CreateComputeShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, &shader));
  }
  return shader;
}

ComPtr<ID3D11VertexShader> GpuFixture::VertexShader(const std::string& hlsl, const char* entry) {
  ComPtr<ID3D11VertexShader> shader;
  if (auto code = Compile(hlsl, entry, "vs_4_0")) {
    EXPECT_EQ(S_OK, device_->CreateVertexShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, &shader));
  }
  return shader;
}

ComPtr<ID3D11PixelShader> GpuFixture::PixelShader(const std::string& hlsl, const char* entry) {
  ComPtr<ID3D11PixelShader> shader;
  if (auto code = Compile(hlsl, entry, "ps_4_0")) {
    EXPECT_EQ(S_OK, device_->CreatePixelShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, &shader));
  }
  return shader;
}

// The texture is created empty, then mip 0 is filled through UpdateSubresource with tightly packed
// rows: an 8-wide RGBA16F image has a 64-byte row pitch. `contents` must cover width x height
// texels, because at() does no bounds check. Other mips are never filled.
ComPtr<ID3D11Texture2D> GpuFixture::Texture(uint32_t width, uint32_t height, DXGI_FORMAT format, UINT bindFlags,
                                            const Image* contents, UINT mipLevels, UINT miscFlags) {
  const auto desc = TextureDesc(width, height, format, D3D11_USAGE_DEFAULT, bindFlags, 0, mipLevels, miscFlags);
  ComPtr<ID3D11Texture2D> texture;
  EXPECT_EQ(S_OK, device_->CreateTexture2D(&desc, nullptr, &texture));
  if (texture && contents) {
    const size_t bpp = BytesPerTexel(format);
    std::vector<uint8_t> bytes(size_t(width) * height * bpp);
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) EncodeTexel(format, contents->at(x, y), &bytes[(size_t(y) * width + x) * bpp]);
    }
    context_->UpdateSubresource(texture.Get(), 0, nullptr, bytes.data(), UINT(width * bpp), 0);
  }
  return texture;
}

ComPtr<ID3D11ShaderResourceView> GpuFixture::Srv(ID3D11Texture2D* texture) {
  ComPtr<ID3D11ShaderResourceView> view;
  EXPECT_EQ(S_OK, device_->CreateShaderResourceView(texture, nullptr, &view));
  return view;
}

// Uses an explicit description, unlike Srv, to pick one mip slice; the format is copied from the
// texture. Rtv below works the same way.
ComPtr<ID3D11UnorderedAccessView> GpuFixture::Uav(ID3D11Texture2D* texture, UINT mip) {
  D3D11_TEXTURE2D_DESC td;
  texture->GetDesc(&td);
  D3D11_UNORDERED_ACCESS_VIEW_DESC desc{};
  desc.Format = td.Format;
  desc.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2D;
  desc.Texture2D.MipSlice = mip;
  ComPtr<ID3D11UnorderedAccessView> view;
  EXPECT_EQ(S_OK, device_->CreateUnorderedAccessView(texture, &desc, &view));
  return view;
}

ComPtr<ID3D11RenderTargetView> GpuFixture::Rtv(ID3D11Texture2D* texture, UINT mip) {
  D3D11_TEXTURE2D_DESC td;
  texture->GetDesc(&td);
  D3D11_RENDER_TARGET_VIEW_DESC desc{};
  desc.Format = td.Format;
  desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
  desc.Texture2D.MipSlice = mip;
  ComPtr<ID3D11RenderTargetView> view;
  EXPECT_EQ(S_OK, device_->CreateRenderTargetView(texture, &desc, &view));
  return view;
}

// The data is given at creation, and a DEFAULT buffer keeps it unless it is updated later.
// Direct3D requires `bytes` to be a multiple of 16 for constant buffers, so one float4 takes 16.
ComPtr<ID3D11Buffer> GpuFixture::ConstantBuffer(const void* data, UINT bytes) {
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = bytes;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  D3D11_SUBRESOURCE_DATA init{data, 0, 0};
  ComPtr<ID3D11Buffer> buffer;
  EXPECT_EQ(S_OK, device_->CreateBuffer(&desc, &init, &buffer));
  return buffer;
}

// MinLOD stays 0 and MaxLOD is set to the maximum, so every mip can be reached. The border colour
// only matters with BORDER addressing.
ComPtr<ID3D11SamplerState> GpuFixture::Sampler(D3D11_FILTER filter, D3D11_TEXTURE_ADDRESS_MODE address,
                                               const Rgba& border) {
  D3D11_SAMPLER_DESC desc{};
  desc.Filter = filter;
  desc.AddressU = desc.AddressV = desc.AddressW = address;
  desc.ComparisonFunc = D3D11_COMPARISON_NEVER;
  for (int i = 0; i < 4; ++i) desc.BorderColor[i] = border[size_t(i)];
  desc.MaxLOD = D3D11_FLOAT32_MAX;
  ComPtr<ID3D11SamplerState> sampler;
  EXPECT_EQ(S_OK, device_->CreateSamplerState(&desc, &sampler));
  return sampler;
}

// Mip sizes are halved per level and floored at one: a 5x3 texture at mip 2 reads as 1x1. A null
// box copies the whole mip into the staging texture's mip 0. Rows are copied one at a time because
// RowPitch can be wider than a packed row. Failures return an empty vector.
std::vector<uint8_t> GpuFixture::ReadBytes(ID3D11Texture2D* texture, UINT mip) {
  D3D11_TEXTURE2D_DESC desc;
  texture->GetDesc(&desc);
  const UINT width = std::max(desc.Width >> mip, 1u);
  const UINT height = std::max(desc.Height >> mip, 1u);
  const auto stagingDesc = TextureDesc(width, height, desc.Format, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
  ComPtr<ID3D11Texture2D> staging;
  EXPECT_EQ(S_OK, device_->CreateTexture2D(&stagingDesc, nullptr, &staging));
  if (!staging) return {};
  context_->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, texture, mip, nullptr);
  D3D11_MAPPED_SUBRESOURCE mapped;
  EXPECT_EQ(S_OK, context_->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped));
  if (!mapped.pData) return {};
  const size_t rowBytes = width * BytesPerTexel(desc.Format);
  std::vector<uint8_t> bytes(rowBytes * height);
  for (UINT y = 0; y < height; ++y) {
    std::memcpy(&bytes[y * rowBytes], static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch, rowBytes);
  }
  context_->Unmap(staging.Get(), 0);
  return bytes;
}

// If the bytes are not the expected size, for example after a failed read, the image keeps its
// width and height but has no texels. ImagesNear then reports it as a size mismatch.
Image GpuFixture::Read(ID3D11Texture2D* texture, UINT mip) {
  D3D11_TEXTURE2D_DESC desc;
  texture->GetDesc(&desc);
  Image image;
  image.width = std::max(desc.Width >> mip, 1u);
  image.height = std::max(desc.Height >> mip, 1u);
  const std::vector<uint8_t> bytes = ReadBytes(texture, mip);
  const size_t bpp = BytesPerTexel(desc.Format);
  if (bytes.size() != size_t(image.width) * image.height * bpp) return image;
  for (size_t i = 0; i < size_t(image.width) * image.height; ++i) {
    image.texels.push_back(DecodeTexel(desc.Format, &bytes[i * bpp]));
  }
  return image;
}

// Everything binds from slot 0. Afterwards the same number of SRV and UAV slots are set to null,
// so a later step can bind these textures in another role without breaking Direct3D's read/write
// binding rule. The shader, samplers and constant buffer stay bound.
void GpuFixture::Run(ID3D11ComputeShader* shader, std::vector<ID3D11ShaderResourceView*> srvs,
                     std::vector<ID3D11UnorderedAccessView*> uavs, UINT groupsX, UINT groupsY,
                     std::vector<ID3D11SamplerState*> samplers, ID3D11Buffer* cb) {
  context_->CSSetShader(shader, nullptr, 0);
  if (!srvs.empty()) context_->CSSetShaderResources(0, UINT(srvs.size()), srvs.data());
  if (!uavs.empty()) context_->CSSetUnorderedAccessViews(0, UINT(uavs.size()), uavs.data(), nullptr);
  if (!samplers.empty()) context_->CSSetSamplers(0, UINT(samplers.size()), samplers.data());
  if (cb) context_->CSSetConstantBuffers(0, 1, &cb);
  context_->Dispatch(groupsX, groupsY, 1);
  std::vector<ID3D11ShaderResourceView*> noSrvs(srvs.size(), nullptr);
  std::vector<ID3D11UnorderedAccessView*> noUavs(uavs.size(), nullptr);
  if (!srvs.empty()) context_->CSSetShaderResources(0, UINT(noSrvs.size()), noSrvs.data());
  if (!uavs.empty()) context_->CSSetUnorderedAccessViews(0, UINT(noUavs.size()), noUavs.data(), nullptr);
}

// Fills the image row by row. A plain function pointer takes only lambdas without captures.
Image MakeImage(uint32_t width, uint32_t height, Rgba (*texel)(uint32_t x, uint32_t y)) {
  Image image;
  image.width = width;
  image.height = height;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) image.texels.push_back(texel(x, y));
  }
  return image;
}

::testing::AssertionResult ImagesNear(const Image& expected, const Image& actual, float tolerance) {
  // The texel count check catches an image from a failed Read, which has its size set but no
  // texels.
  if (expected.width != actual.width || expected.height != actual.height ||
      actual.texels.size() != size_t(actual.width) * actual.height) {
    return ::testing::AssertionFailure() << "size " << actual.width << "x" << actual.height << " (" << actual.texels.size()
                                         << " texels), expected " << expected.width << "x" << expected.height;
  }
  for (uint32_t y = 0; y < expected.height; ++y) {
    for (uint32_t x = 0; x < expected.width; ++x) {
      const Rgba& e = expected.at(x, y);
      const Rgba& a = actual.at(x, y);
      for (int c = 0; c < 4; ++c) {
        // Written as !(difference <= tolerance) so that a NaN on either side fails.
        if (!(std::fabs(e[size_t(c)] - a[size_t(c)]) <= tolerance)) {
          return ::testing::AssertionFailure()
                 << "texel (" << x << "," << y << ") is (" << a[0] << "," << a[1] << "," << a[2] << "," << a[3]
                 << "), expected (" << e[0] << "," << e[1] << "," << e[2] << "," << e[3] << ")";
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace gpu_test
