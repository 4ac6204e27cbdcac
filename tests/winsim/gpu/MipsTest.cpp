// Mip chains: GenerateMips against a CPU 2x2 box filter, and shader-resource views that start at a
// lower level.
#include "tests/winsim/gpu/GpuFixture.h"

namespace gpu_test {
namespace {

// GpuFixture as it is; the name groups the mip tests.
class MipsTest : public GpuFixture {};

// Each channel varies with its own period (64 steps, 16 steps, rows, checkerboard alpha), so
// neighbouring 2x2 blocks average to different values. Texel (1, 0) is {37/63, 1/15, 0, 1}.
Rgba Pattern(uint32_t x, uint32_t y) {
  return {Unorm8(((x * 37 + y * 11) % 64) / 63.0f), Unorm8(((x ^ y) % 16) / 15.0f), Unorm8(y / 15.0f),
          Unorm8(0.5f + 0.5f * ((x + y) % 2))};
}

// Each texel of the level below as the average of its 2x2 block (even sizes).
Image BoxDown(const Image& above) {
  Image below;
  // Integer halving drops an odd last row or column, which is why only even sizes are passed; 2x2
  // becomes 1x1.
  below.width = above.width / 2;
  below.height = above.height / 2;
  for (uint32_t y = 0; y < below.height; ++y) {
    for (uint32_t x = 0; x < below.width; ++x) {
      Rgba sum{};
      for (uint32_t dy = 0; dy < 2; ++dy) {
        for (uint32_t dx = 0; dx < 2; ++dx) {
          // Each of the four texels adds a quarter of its value; red values 0, 1, 1, 0 give 0.5.
          for (size_t c = 0; c < 4; ++c) sum[c] += above.at(2 * x + dx, 2 * y + dy)[c] / 4;
        }
      }
      below.texels.push_back(sum);
    }
  }
  return below;
}

class GenerateMipsTest : public MipsTest, public ::testing::WithParamInterface<DXGI_FORMAT> {};

// A 16x16 texture created with the GENERATE_MIPS flag; levels 1 to 4 (8x8, 4x4, 2x2, 1x1) are
// checked after one GenerateMips call.
TEST_P(GenerateMipsTest, EachLevelAveragesTheOneAbove) {
  const DXGI_FORMAT format = GetParam();
  const Image top = MakeImage(16, 16, Pattern);
  auto texture = Texture(16, 16, format, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, &top, 0,
                         D3D11_RESOURCE_MISC_GENERATE_MIPS);
  auto srv = Srv(texture.Get());
  context_->GenerateMips(srv.Get());
  // Each level is compared with the box filter of the level the GPU made above it, so that
  // rounding does not accumulate; 8-bit levels may round either way.
  Image above = Read(texture.Get(), 0);
  for (UINT mip = 1; mip <= 4; ++mip) {
    const Image level = Read(texture.Get(), mip);
    // 1.01/255 allows one 8-bit step either way, plus a little room for float error.
    EXPECT_TRUE(ImagesNear(BoxDown(above), level, 1.01f / 255)) << "mip " << mip;
    above = level;
  }
}

// One 8-bit and one 16-bit float frame format; FormatLabel gives each instance its name.
INSTANTIATE_TEST_SUITE_P(FrameFormats, GenerateMipsTest,
                         ::testing::Values(DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_R16G16B16A16_FLOAT),
                         [](const auto& info) { return FormatLabel(info.param); });

// GenerateMips on a view whose first level is 1 must take level 1 as its source and regenerate
// only the levels below it.
TEST_F(MipsTest, GenerateMipsFromAViewStartsAtItsFirstLevel) {
  // A view of levels 1..3: level 1 is the source and stays; level 0 is not touched either.
  const Image top = MakeImage(8, 8, Pattern);
  auto texture = Texture(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET,
                         &top, 0, D3D11_RESOURCE_MISC_GENERATE_MIPS);
  const Image level1 = MakeImage(4, 4, [](uint32_t x, uint32_t y) { return Rgba{x / 3.0f, y / 3.0f, 0, 1}; });
  std::vector<uint8_t> bytes(4 * 4 * 4);
  // Packs level1 into R8G8B8A8 bytes, 4 per texel, giving the 16-byte rows passed to
  // UpdateSubresource.
  for (uint32_t i = 0; i < 16; ++i) EncodeTexel(DXGI_FORMAT_R8G8B8A8_UNORM, level1.texels[i], &bytes[i * 4]);
  context_->UpdateSubresource(texture.Get(), 1, nullptr, bytes.data(), 16, 0);
  D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  desc.Texture2D.MostDetailedMip = 1;
  // UINT(-1) asks for every level from MostDetailedMip to the end of the chain.
  desc.Texture2D.MipLevels = UINT(-1);
  ComPtr<ID3D11ShaderResourceView> srv;
  ASSERT_EQ(S_OK, device_->CreateShaderResourceView(texture.Get(), &desc, &srv));
  context_->GenerateMips(srv.Get());
  // Half a step of tolerance: level 0 must still be the 8-bit form of top, untouched by the call.
  EXPECT_TRUE(ImagesNear(top, Read(texture.Get(), 0), 0.5f / 255));
  const Image read1 = Read(texture.Get(), 1);
  EXPECT_TRUE(ImagesNear(level1, read1, 0.5f / 255));
  // Level 2 is compared with the box filter of level 1 as read back, so a wrong source level shows
  // up here.
  EXPECT_TRUE(ImagesNear(BoxDown(read1), Read(texture.Get(), 2), 1.01f / 255));
}

// Each of 4 levels (8x8 down to 1x1) is filled with its own index in red, then read through a view
// that starts at level 2.
TEST_F(MipsTest, AViewFromALowerLevelLoadsThatLevel) {
  auto texture = Texture(8, 8, DXGI_FORMAT_R16G16B16A16_FLOAT,
                         D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS, nullptr, 4);
  auto fill = ComputeShader(R"(
    cbuffer Level : register(b0) { float4 value; };
    RWTexture2D<float4> target : register(u0);
    [numthreads(8, 8, 1)]
    void CSMain(uint3 id : SV_DispatchThreadID) { target[id.xy] = value; })");
  for (UINT mip = 0; mip < 4; ++mip) {
    const Rgba value{float(mip), 0, 0, 1};
    auto cb = ConstantBuffer(value.data(), 16);
    auto uav = Uav(texture.Get(), mip);
    // One group of 8x8 threads covers level 0; on the smaller levels the extra threads write
    // outside the UAV, and Direct3D discards such writes.
    Run(fill.Get(), {}, {uav.Get()}, 1, 1, {}, cb.Get());
  }
  D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
  desc.Format = DXGI_FORMAT_R16G16B16A16_FLOAT;
  desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  desc.Texture2D.MostDetailedMip = 2;
  // Two levels from level 2: the texture's 2x2 level 2 and 1x1 level 3.
  desc.Texture2D.MipLevels = 2;
  ComPtr<ID3D11ShaderResourceView> srv;
  ASSERT_EQ(S_OK, device_->CreateShaderResourceView(texture.Get(), &desc, &srv));
  // Load's level 0 and 1 are the view's, i.e. the texture's 2 and 3.
  auto load = ComputeShader(R"(
    Texture2D<float4> source : register(t0);
    RWTexture2D<float4> target : register(u0);
    [numthreads(1, 1, 1)]
    void CSMain() {
      target[uint2(0, 0)] = source.Load(int3(0, 0, 0));
      target[uint2(1, 0)] = source.Load(int3(0, 0, 1));
      uint width, height, levels;
      source.GetDimensions(0, width, height, levels);
      target[uint2(2, 0)] = float4(width, height, levels, 0);
    })");
  auto target = Texture(3, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_BIND_UNORDERED_ACCESS);
  auto uav = Uav(target.Get());
  Run(load.Get(), {srv.Get()}, {uav.Get()}, 1, 1);
  const Image result = Read(target.Get());
  ASSERT_EQ(3u, result.texels.size());
  EXPECT_EQ((Rgba{2, 0, 0, 1}), result.at(0, 0));
  EXPECT_EQ((Rgba{3, 0, 0, 1}), result.at(1, 0));
  // GetDimensions on view level 0 reports the 2x2 size of texture level 2 and the view's 2 levels,
  // hence {2, 2, 2, 0}.
  EXPECT_EQ((Rgba{2, 2, 2, 0}), result.at(2, 0));
}

}  // namespace
}  // namespace gpu_test
