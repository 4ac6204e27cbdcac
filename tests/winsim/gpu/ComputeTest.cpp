// Compute shaders against CPU references: UAV stores in every frame format and channel order,
// groupshared memory with barriers, constant buffers, out-of-range loads and stores, and chains
// of dispatches that read what the previous one wrote.
#include <cmath>

#include "tests/winsim/gpu/GpuFixture.h"

namespace gpu_test {
namespace {

class ComputeTest : public GpuFixture {};

Rgba Gradient(uint32_t x, uint32_t y) { return {x / 15.0f, y / 15.0f, 0.25f, 0.75f}; }

struct StoreCase {
  DXGI_FORMAT format;
  float tolerance;
};

void PrintTo(const StoreCase& c, std::ostream* os) { *os << FormatLabel(c.format); }

class UavStoreTest : public GpuFixture, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(UavStoreTest, WritesEachChannelWhereTheFormatKeepsIt) {
  const StoreCase c = GetParam();
  auto shader = ComputeShader(R"(
    RWTexture2D<float4> target : register(u0);
    [numthreads(8, 8, 1)]
    void CSMain(uint3 id : SV_DispatchThreadID) {
      target[id.xy] = float4(id.x / 15.0, id.y / 15.0, 0.25, 0.75);
    })");
  auto texture = Texture(16, 16, c.format, D3D11_BIND_UNORDERED_ACCESS);
  auto uav = Uav(texture.Get());
  Run(shader.Get(), {}, {uav.Get()}, 2, 2);

  // The CPU reference stores the same values through the format's own codec.
  Image expected = MakeImage(16, 16, Gradient);
  for (Rgba& t : expected.texels) {
    uint8_t bytes[16];
    EncodeTexel(c.format, t, bytes);
    t = DecodeTexel(c.format, bytes);
  }
  EXPECT_TRUE(ImagesNear(expected, Read(texture.Get()), c.tolerance));
  if (c.format == DXGI_FORMAT_B8G8R8A8_UNORM) {
    // In memory: blue, green, red, alpha.
    const std::vector<uint8_t> bytes = ReadBytes(texture.Get());
    const size_t texel = (size_t(3) * 16 + 15) * 4;  // (15, 3): red 255, green 51
    EXPECT_EQ(64, bytes[texel + 0]);
    EXPECT_EQ(51, bytes[texel + 1]);
    EXPECT_EQ(255, bytes[texel + 2]);
    EXPECT_EQ(191, bytes[texel + 3]);
  }
}

INSTANTIATE_TEST_SUITE_P(FrameFormats, UavStoreTest,
                         ::testing::Values(StoreCase{DXGI_FORMAT_B8G8R8A8_UNORM, 0.0f},
                                           StoreCase{DXGI_FORMAT_R8G8B8A8_UNORM, 0.0f},
                                           StoreCase{DXGI_FORMAT_R8_UNORM, 0.0f},
                                           // Float-to-half conversion may round either way.
                                           StoreCase{DXGI_FORMAT_R16G16B16A16_FLOAT, 1.0f / 1024}),
                         [](const auto& info) { return FormatLabel(info.param.format); });

TEST_F(ComputeTest, GroupSharedMemoryIsVisibleAfterTheBarrier) {
  // Each thread publishes its index, then reads its mirror image's: without the barrier, early
  // threads read slots that later threads have not written yet.
  auto shader = ComputeShader(R"(
    RWTexture2D<float4> target : register(u0);
    groupshared float slots[64];
    [numthreads(64, 1, 1)]
    void CSMain(uint3 id : SV_DispatchThreadID, uint index : SV_GroupIndex) {
      slots[index] = index + 1;
      GroupMemoryBarrierWithGroupSync();
      target[id.xy] = float4(slots[63 - index], 0, 0, 1);
    })");
  auto texture = Texture(64, 1, DXGI_FORMAT_R16G16B16A16_FLOAT, D3D11_BIND_UNORDERED_ACCESS);
  auto uav = Uav(texture.Get());
  Run(shader.Get(), {}, {uav.Get()}, 1, 1);
  const Image result = Read(texture.Get());
  ASSERT_EQ(64u, result.texels.size());
  for (uint32_t x = 0; x < 64; ++x) EXPECT_EQ(float(64 - x), result.at(x, 0)[0]) << "thread " << x;
}

TEST_F(ComputeTest, OutOfRangeLoadsReadZeroAndStoresAreDropped) {
  // 8x8 source of ones; the shader runs 16x16 threads and loads at (x-4, y-4). Threads whose
  // (x-4, y-4) lies outside the 8x8 target (filled with 0.5) store there: clamped or wrapped
  // stores would land on its texels.
  Image ones = MakeImage(8, 8, [](uint32_t, uint32_t) { return Rgba{1, 1, 1, 1}; });
  Image half = MakeImage(8, 8, [](uint32_t, uint32_t) { return Rgba{0.5f, 0.5f, 0.5f, 0.5f}; });
  auto source = Texture(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, &ones);
  auto loaded = Texture(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_UNORDERED_ACCESS);
  auto stored = Texture(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_UNORDERED_ACCESS, &half);
  auto shader = ComputeShader(R"(
    Texture2D<float4> source : register(t0);
    RWTexture2D<float4> loaded : register(u0);
    RWTexture2D<float4> stored : register(u1);
    [numthreads(8, 8, 1)]
    void CSMain(uint3 id : SV_DispatchThreadID) {
      int2 at = int2(id.xy) - 4;
      loaded[id.xy] = source.Load(int3(at, 0));
      if (any(at < 0) || any(at >= 8)) stored[at] = float4(0, 0, 1, 1);
    })");
  auto srv = Srv(source.Get());
  auto loadedUav = Uav(loaded.Get());
  auto storedUav = Uav(stored.Get());
  Run(shader.Get(), {srv.Get()}, {loadedUav.Get(), storedUav.Get()}, 2, 2);

  Image expectLoaded = MakeImage(16, 16, [](uint32_t x, uint32_t y) {
    const bool inside = x >= 4 && x < 12 && y >= 4 && y < 12;
    return inside ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 0};
  });
  EXPECT_TRUE(ImagesNear(expectLoaded, Read(loaded.Get()), 0.0f));
  Image expectStored = MakeImage(8, 8, [](uint32_t, uint32_t) {
    return Rgba{Unorm8(0.5f), Unorm8(0.5f), Unorm8(0.5f), Unorm8(0.5f)};
  });
  EXPECT_TRUE(ImagesNear(expectStored, Read(stored.Get()), 0.0f));
}

TEST_F(ComputeTest, EachDispatchReadsWhatThePreviousOneWrote) {
  // Five passes ping-pong between two textures, each adding 1: the last one holds 5 everywhere
  // only if every pass waited for the one before.
  auto shader = ComputeShader(R"(
    Texture2D<float4> source : register(t0);
    RWTexture2D<float4> target : register(u0);
    [numthreads(8, 8, 1)]
    void CSMain(uint3 id : SV_DispatchThreadID) { target[id.xy] = source[id.xy] + 1; })");
  const UINT bind = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS;
  ComPtr<ID3D11Texture2D> textures[2] = {Texture(64, 64, DXGI_FORMAT_R16G16B16A16_FLOAT, bind),
                                         Texture(64, 64, DXGI_FORMAT_R16G16B16A16_FLOAT, bind)};
  ComPtr<ID3D11ShaderResourceView> srvs[2] = {Srv(textures[0].Get()), Srv(textures[1].Get())};
  ComPtr<ID3D11UnorderedAccessView> uavs[2] = {Uav(textures[0].Get()), Uav(textures[1].Get())};
  for (int pass = 0; pass < 5; ++pass) {
    Run(shader.Get(), {srvs[pass % 2].Get()}, {uavs[(pass + 1) % 2].Get()}, 8, 8);
  }
  const Image result = Read(textures[1].Get());
  EXPECT_TRUE(ImagesNear(MakeImage(64, 64, [](uint32_t, uint32_t) { return Rgba{5, 5, 5, 5}; }), result, 0.0f));
}

TEST_F(ComputeTest, ConstantBuffersFollowHlslPacking) {
  // A float3 followed by a float packs into one register; a float2 then starts a new one only
  // when it would straddle a 16-byte boundary.
  struct Params {
    float scale[3];
    float bias;
    float offset[2];
    uint32_t mode;
    float pad;
  } params{{2, 3, 4}, 0.5f, {0.25f, 0.125f}, 7, 0};
  auto cb = ConstantBuffer(&params, sizeof(params));
  auto shader = ComputeShader(R"(
    cbuffer Params : register(b0) { float3 scale; float bias; float2 offset; uint mode; };
    RWTexture2D<float4> target : register(u0);
    [numthreads(1, 1, 1)]
    void CSMain(uint3 id : SV_DispatchThreadID) {
      target[uint2(0, 0)] = float4(scale, bias);
      target[uint2(1, 0)] = float4(offset, mode, 1);
    })");
  auto texture = Texture(2, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_BIND_UNORDERED_ACCESS);
  auto uav = Uav(texture.Get());
  Run(shader.Get(), {}, {uav.Get()}, 1, 1, {}, cb.Get());
  const Image result = Read(texture.Get());
  ASSERT_EQ(2u, result.texels.size());
  EXPECT_EQ((Rgba{2, 3, 4, 0.5f}), result.at(0, 0));
  EXPECT_EQ((Rgba{0.25f, 0.125f, 7, 1}), result.at(1, 0));
}

}  // namespace
}  // namespace gpu_test
