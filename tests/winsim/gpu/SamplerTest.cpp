// Samplers against a CPU reference of Direct3D's filtering: the border colours (0,0,0,0) and
// (1,1,1,1), clamping and wrapping, point and bilinear filters, and the default sampler an unbound
// slot stands for.
#include <cmath>

#include "tests/winsim/gpu/GpuFixture.h"

namespace gpu_test {
namespace {

// A 4x4 texture whose texels all differ.
Rgba Source(uint32_t x, uint32_t y) {
  // Every channel depends on position, so each of the 16 texels differs. Texel (1, 2) is {1/3,
  // 2/3, 0.5, 0.25} before Unorm8.
  return {Unorm8(x / 3.0f), Unorm8(y / 3.0f), Unorm8((x + y) / 6.0f), Unorm8(0.25f + 0.25f * ((x + y) % 3))};
}

// One sampler configuration: filter, address mode for all axes, and the border colour used in
// BORDER mode.
struct SamplerCase {
  const char* name;
  D3D11_FILTER filter;
  D3D11_TEXTURE_ADDRESS_MODE address;
  Rgba border;
};

// gtest prints parameters through PrintTo, so a failing case shows its name.
void PrintTo(const SamplerCase& c, std::ostream* os) { *os << c.name; }

// Texel (x, y) of the source as the address mode and border colour make it, for any x and y.
Rgba Fetch(const SamplerCase& c, int x, int y) {
  // Maps one coordinate into the 4-texel range. WRAP adds 4 before the second modulo because C++ %
  // keeps the sign, so -1 gives 3. BORDER leaves the coordinate and sets the shared flag, so
  // either axis outside yields the border colour. Any other mode clamps to 0..3.
  auto address = [&](int v, bool* outside) {
    switch (c.address) {
      case D3D11_TEXTURE_ADDRESS_WRAP:
        return ((v % 4) + 4) % 4;
      case D3D11_TEXTURE_ADDRESS_BORDER:
        *outside = *outside || v < 0 || v > 3;
        return v;
      default:
        return std::clamp(v, 0, 3);
    }
  };
  bool outside = false;
  const int ax = address(x, &outside);
  const int ay = address(y, &outside);
  return outside ? c.border : Source(uint32_t(ax), uint32_t(ay));
}

// Direct3D's point and bilinear filters at normalized (u, v) of a 4x4 texture.
Rgba Filter(const SamplerCase& c, float u, float v) {
  // Texel i has its centre at (i + 0.5) / 4; subtracting 0.5 makes x0 the texel left of the sample
  // and fx the weight of the one right of it.
  const float x = u * 4 - 0.5f;
  const float y = v * 4 - 0.5f;
  if (c.filter == D3D11_FILTER_MIN_MAG_MIP_POINT) {
    // Point sampling takes the texel that contains u: u = 0.3 gives 1.2, texel 1.
    return Fetch(c, int(std::floor(u * 4)), int(std::floor(v * 4)));
  }
  // u = 0.3 gives x = 0.7, x0 = 0, fx = 0.7: weight 0.3 on texel 0 and 0.7 on texel 1. u = -0.1
  // gives x0 = -1, a texel that only the address mode can resolve.
  const int x0 = int(std::floor(x));
  const int y0 = int(std::floor(y));
  const float fx = x - x0;
  const float fy = y - y0;
  Rgba r{};
  for (int i = 0; i < 4; ++i) {
    const size_t k = size_t(i);
    const float top = Fetch(c, x0, y0)[k] * (1 - fx) + Fetch(c, x0 + 1, y0)[k] * fx;
    const float bottom = Fetch(c, x0, y0 + 1)[k] * (1 - fx) + Fetch(c, x0 + 1, y0 + 1)[k] * fx;
    // Blends the two rows by fy, per channel.
    r[k] = top * (1 - fy) + bottom * fy;
  }
  return r;
}

constexpr uint32_t kGrid = 24;  // sample positions per axis, from u = -0.48 to 1.48

// Must match the uv formula in kSampleShader so each thread samples where Reference evaluates; i =
// 6 gives 13/24 - 0.5, about 0.042.
float Coordinate(uint32_t i) { return (i + 0.5f) / kGrid * 2 - 0.5f; }

// With 8x8 threads per group and 3 groups per axis, thread ids cover the 24x24 grid exactly.
const char* kSampleShader = R"(
  Texture2D<float4> source : register(t0);
  SamplerState sampler0 : register(s0);
  RWTexture2D<float4> target : register(u0);
  [numthreads(8, 8, 1)]
  void CSMain(uint3 id : SV_DispatchThreadID) {
    float2 uv = (float2(id.xy) + 0.5) / 24.0 * 2.0 - 0.5;
    target[id.xy] = source.SampleLevel(sampler0, uv, 0);
  })";

class SamplerTest : public GpuFixture, public ::testing::WithParamInterface<SamplerCase> {
 protected:
  // The source sampled at every grid position with `sampler` (null: nothing bound at s0).
  Image SampleGrid(ID3D11SamplerState* sampler) {
    const Image source = MakeImage(4, 4, Source);
    auto texture = Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, &source);
    auto target = Texture(kGrid, kGrid, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_BIND_UNORDERED_ACCESS);
    auto srv = Srv(texture.Get());
    auto uav = Uav(target.Get());
    auto shader = ComputeShader(kSampleShader);
    std::vector<ID3D11SamplerState*> samplers;
    // With no sampler the list stays empty, so nothing is bound at s0.
    if (sampler) samplers.push_back(sampler);
    // kGrid / 8 = 3 groups per axis.
    Run(shader.Get(), {srv.Get()}, {uav.Get()}, kGrid / 8, kGrid / 8, samplers);
    return Read(target.Get());
  }

  // Evaluates the CPU filter at the same 24x24 positions, row by row in the order Read returns
  // texels.
  static Image Reference(const SamplerCase& c) {
    Image expected;
    expected.width = expected.height = kGrid;
    for (uint32_t y = 0; y < kGrid; ++y) {
      for (uint32_t x = 0; x < kGrid; ++x) expected.texels.push_back(Filter(c, Coordinate(x), Coordinate(y)));
    }
    return expected;
  }
};

// Bilinear weights have 8 fractional bits on GPUs (and on the CPU device).
constexpr float kFilterTolerance = 1.0f / 256;

TEST_P(SamplerTest, SamplesLikeTheCpuReference) {
  const SamplerCase c = GetParam();
  // The Sampler helper builds the state from the case's filter, address mode and border colour.
  auto sampler = Sampler(c.filter, c.address, c.border);
  EXPECT_TRUE(ImagesNear(Reference(c), SampleGrid(sampler.Get()), kFilterTolerance));
}

INSTANTIATE_TEST_SUITE_P(
    AddressModes, SamplerTest,
    ::testing::Values(
        SamplerCase{"LinearBorderTransparentBlack", D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_BORDER,
                    {0, 0, 0, 0}},
        SamplerCase{"LinearBorderOpaqueWhite", D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_BORDER,
                    {1, 1, 1, 1}},
        SamplerCase{"LinearBorderCustom", D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_BORDER,
                    {0.25f, 0.5f, 0.75f, 1}},
        SamplerCase{"LinearClamp", D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_CLAMP, {0, 0, 0, 0}},
        SamplerCase{"LinearWrap", D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_WRAP, {0, 0, 0, 0}},
        SamplerCase{"PointClamp", D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP, {0, 0, 0, 0}},
        SamplerCase{"PointBorderOpaqueWhite", D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_BORDER,
                    {1, 1, 1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing bound at s0 must sample like a bilinear, clamped sampler.
TEST_F(SamplerTest, AnUnboundSlotSamplesWithTheDefaultSampler) {
  // Direct3D's default: bilinear, clamped.
  const SamplerCase linearClamp{"", D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_CLAMP, {0, 0, 0, 0}};
  EXPECT_TRUE(ImagesNear(Reference(linearClamp), SampleGrid(nullptr), kFilterTolerance));
}

// A MaxLOD of 0 clamps the request for level 2 down to level 0, which holds 0; the unclamped
// sampler reaches level 2, which holds 2.
TEST_F(SamplerTest, TheLodRangeClampsSamplingOfAMipChain) {
  // Level L of an 8x8 chain holds L everywhere; the shader asks for level 2.
  auto texture = Texture(8, 8, DXGI_FORMAT_R16G16B16A16_FLOAT,
                         D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS, nullptr, 4);
  auto fill = ComputeShader(R"(
    cbuffer Level : register(b0) { float4 value; };
    RWTexture2D<float4> target : register(u0);
    [numthreads(8, 8, 1)]
    void CSMain(uint3 id : SV_DispatchThreadID) { target[id.xy] = value; })");
  // Fills each of the four levels with its index, as in the mip tests; out-of-range threads on
  // smaller levels write nothing.
  for (UINT mip = 0; mip < 4; ++mip) {
    const Rgba value{float(mip), 0, 0, 1};
    auto cb = ConstantBuffer(value.data(), 16);
    auto uav = Uav(texture.Get(), mip);
    Run(fill.Get(), {}, {uav.Get()}, 1, 1, {}, cb.Get());
  }
  auto sample = ComputeShader(R"(
    Texture2D<float4> source : register(t0);
    SamplerState clamped : register(s0);
    SamplerState unclamped : register(s1);
    RWTexture2D<float4> target : register(u0);
    [numthreads(1, 1, 1)]
    void CSMain() {
      target[uint2(0, 0)] = source.SampleLevel(clamped, float2(0.5, 0.5), 2);
      target[uint2(1, 0)] = source.SampleLevel(unclamped, float2(0.5, 0.5), 2);
    })");
  D3D11_SAMPLER_DESC desc{};
  desc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  desc.AddressU = desc.AddressV = desc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  desc.MaxLOD = 0;  // as the interpolator's samplers have it
  ComPtr<ID3D11SamplerState> clamped, unclamped;
  ASSERT_EQ(S_OK, device_->CreateSamplerState(&desc, &clamped));
  // The same description with the LOD range left open.
  desc.MaxLOD = D3D11_FLOAT32_MAX;
  ASSERT_EQ(S_OK, device_->CreateSamplerState(&desc, &unclamped));
  auto target = Texture(2, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_BIND_UNORDERED_ACCESS);
  auto srv = Srv(texture.Get());
  auto uav = Uav(target.Get());
  // clamped goes to s0 and unclamped to s1, matching the shader's registers.
  Run(sample.Get(), {srv.Get()}, {uav.Get()}, 1, 1, {clamped.Get(), unclamped.Get()});
  const Image result = Read(target.Get());
  ASSERT_EQ(2u, result.texels.size());
  EXPECT_EQ((Rgba{0, 0, 0, 1}), result.at(0, 0));
  EXPECT_EQ((Rgba{2, 0, 0, 1}), result.at(1, 0));
}

}  // namespace
}  // namespace gpu_test
