// Map and Unmap: what can be mapped how, that reads wait for the GPU work before them, and that
// constants written between dispatches (WRITE_DISCARD, UpdateSubresource) reach exactly the
// dispatches recorded after them.
#include <cstring>

#include "tests/winsim/gpu/GpuFixture.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/World.h"

namespace gpu_test {
namespace {

// Fixture for the Map tests: adds a shader that stores one constant per dispatch and constant
// buffers whose size matches Constants.
class MapTest : public GpuFixture {
 protected:
  // A shader that writes the constant at b0 into texel (slot, 0) of u0.
  ComPtr<ID3D11ComputeShader> StoreConstant() {
    // The shader runs a single thread per dispatch and writes one texel chosen by slot, so tests
    // can give each dispatch its own slot and later dispatches never overwrite earlier results.
    return ComputeShader(R"(
      cbuffer Value : register(b0) { float4 value; uint slot; };
      RWTexture2D<float4> target : register(u0);
      [numthreads(1, 1, 1)]
      void CSMain() { target[uint2(slot, 0)] = value; })");
  }
  ComPtr<ID3D11Buffer> Buffer(D3D11_USAGE usage, UINT cpu) {
    D3D11_BUFFER_DESC desc{};
    // 32 bytes is sizeof(Constants): 16 for the float4 value, 4 for slot and 12 for pad, a
    // multiple of 16 as Direct3D requires for constant buffers.
    desc.ByteWidth = 32;
    desc.Usage = usage;
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    desc.CPUAccessFlags = cpu;
    ComPtr<ID3D11Buffer> buffer;
    // EXPECT rather than ASSERT because gtest's ASSERT cannot be used in a function that returns a
    // value; on failure the returned pointer is null.
    EXPECT_EQ(S_OK, device_->CreateBuffer(&desc, nullptr, &buffer));
    return buffer;
  }
  // CPU image of the shader's cbuffer: value at offset 0 and slot at 16. memcpy copies
  // sizeof(Constants), so the buffer is filled exactly.
  struct Constants {
    Rgba value;
    uint32_t slot;
    // Padding brings the struct to the 32 bytes of the buffer, so sizeof(c) never reads or writes
    // past either side.
    uint32_t pad[3];
  };
};

// Four map, write and dispatch rounds share one buffer. If a dispatch saw the buffer as it was
// when it ran rather than when it was recorded, every texel would hold the last constants; texel 2
// must instead be {2, 12, 0, 1}.
TEST_F(MapTest, WriteDiscardGivesEachDispatchTheConstantsOfItsTime) {
  auto shader = StoreConstant();
  auto cb = Buffer(D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE);
  auto target = Texture(4, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_BIND_UNORDERED_ACCESS);
  auto uav = Uav(target.Get());
  for (uint32_t i = 0; i < 4; ++i) {
    D3D11_MAPPED_SUBRESOURCE mapped;
    // WRITE_DISCARD hands out fresh contents on each Map, leaving the constants of dispatches
    // already recorded untouched.
    ASSERT_EQ(S_OK, context_->Map(cb.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
    const Constants c{{float(i), 10.0f + i, 0, 1}, i, {}};
    std::memcpy(mapped.pData, &c, sizeof(c));
    context_->Unmap(cb.Get(), 0);
    // One thread group, no SRVs or samplers, and cb bound at b0.
    Run(shader.Get(), {}, {uav.Get()}, 1, 1, {}, cb.Get());
  }
  const Image result = Read(target.Get());
  ASSERT_EQ(4u, result.texels.size());
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ((Rgba{float(i), 10.0f + i, 0, 1}), result.at(i, 0)) << "dispatch " << i;
}

// Same as above for a DEFAULT buffer written with UpdateSubresource, which has no CPU access and
// cannot be mapped. Texel i must be {0.5 i, 1, 2, 3}, for example {1, 1, 2, 3} for i = 2.
TEST_F(MapTest, UpdateSubresourceOfAConstantBufferTakesEffectInOrder) {
  auto shader = StoreConstant();
  auto cb = Buffer(D3D11_USAGE_DEFAULT, 0);
  auto target = Texture(3, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_BIND_UNORDERED_ACCESS);
  auto uav = Uav(target.Get());
  for (uint32_t i = 0; i < 3; ++i) {
    const Constants c{{0.5f * i, 1, 2, 3}, i, {}};
    // A null box replaces the whole subresource, so c must cover all 32 bytes of the buffer.
    context_->UpdateSubresource(cb.Get(), 0, nullptr, &c, 0, 0);
    Run(shader.Get(), {}, {uav.Get()}, 1, 1, {}, cb.Get());
  }
  const Image result = Read(target.Get());
  ASSERT_EQ(3u, result.texels.size());
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ((Rgba{0.5f * i, 1, 2, 3}), result.at(i, 0)) << "dispatch " << i;
}

// The copy is only queued, so mapping its destination with DO_NOT_WAIT must report that the GPU is
// still busy rather than block.
TEST_F(MapTest, DoNotWaitReportsStillDrawingUntilTheCopyIsDone) {
  auto source = Texture(64, 64, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
  const auto desc = TextureDesc(64, 64, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
  ComPtr<ID3D11Texture2D> staging;
  ASSERT_EQ(S_OK, device_->CreateTexture2D(&desc, nullptr, &staging));
  context_->CopyResource(staging.Get(), source.Get());
  D3D11_MAPPED_SUBRESOURCE mapped;
  EXPECT_EQ(DXGI_ERROR_WAS_STILL_DRAWING, context_->Map(staging.Get(), 0, D3D11_MAP_READ,
                                                        D3D11_MAP_FLAG_DO_NOT_WAIT, &mapped));
  // A refused Map must leave no pointer behind for the caller to write through.
  EXPECT_EQ(nullptr, mapped.pData);
  // Without DO_NOT_WAIT the same Map waits for the copy and succeeds.
  ASSERT_EQ(S_OK, context_->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped));
  context_->Unmap(staging.Get(), 0);
}

TEST_F(MapTest, StagingWritesReachTheGpuThroughCopies) {
  const auto desc = TextureDesc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_WRITE);
  ComPtr<ID3D11Texture2D> staging;
  ASSERT_EQ(S_OK, device_->CreateTexture2D(&desc, nullptr, &staging));
  auto target = Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
  // Twice through the same staging texture: the second Map waits until the first copy read it.
  for (uint8_t round = 1; round <= 2; ++round) {
    D3D11_MAPPED_SUBRESOURCE mapped;
    ASSERT_EQ(S_OK, context_->Map(staging.Get(), 0, D3D11_MAP_WRITE, 0, &mapped));
    // Each of the 4 rows gets 16 bytes (4 texels of 4 bytes) of value 50 * round + y, addressed
    // through RowPitch because mapped rows may be padded; round 2, row 3 holds 103.
    for (UINT y = 0; y < 4; ++y) std::memset(static_cast<uint8_t*>(mapped.pData) + y * mapped.RowPitch, 50 * round + y, 16);
    context_->Unmap(staging.Get(), 0);
    context_->CopyResource(target.Get(), staging.Get());
    // ReadBytes returns rows packed at 16 bytes, so row y starts at y * 16 and byte 5 is the green
    // byte of texel 1.
    const std::vector<uint8_t> bytes = ReadBytes(target.Get());
    ASSERT_EQ(64u, bytes.size());
    for (UINT y = 0; y < 4; ++y) EXPECT_EQ(50 * round + y, bytes[y * 16 + 5]) << "round " << int(round);
  }
}

// A DYNAMIC texture written through WRITE_DISCARD must read back with the new texels once Unmap
// returns.
TEST_F(MapTest, DynamicTexturesChangeOnUnmap) {
  const auto desc = TextureDesc(4, 2, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE,
                                D3D11_CPU_ACCESS_WRITE);
  ComPtr<ID3D11Texture2D> dynamic;
  ASSERT_EQ(S_OK, device_->CreateTexture2D(&desc, nullptr, &dynamic));
  D3D11_MAPPED_SUBRESOURCE mapped;
  ASSERT_EQ(S_OK, context_->Map(dynamic.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
  // A row is 4 texels of 4 bytes, so the pitch is at least 16; it may be larger, which is why
  // texels are addressed through RowPitch.
  EXPECT_GE(mapped.RowPitch, 16u);
  for (UINT y = 0; y < 2; ++y) {
    for (UINT x = 0; x < 4; ++x) {
      uint8_t* texel = static_cast<uint8_t*>(mapped.pData) + y * mapped.RowPitch + x * 4;
      texel[0] = uint8_t(10 * x);  // blue
      // B8G8R8A8 stores blue, green, red, alpha in that byte order, so byte 1 is green and byte 2
      // red. Texel (3, 1) is bytes {30, 101, 200, 255} and reads back as Rgba{200/255, 101/255,
      // 30/255, 1}.
      texel[1] = uint8_t(100 + y);
      texel[2] = 200;
      texel[3] = 255;
    }
  }
  context_->Unmap(dynamic.Get(), 0);
  const Image result = Read(dynamic.Get());
  const Image expected = MakeImage(4, 2, [](uint32_t x, uint32_t y) {
    return Rgba{200 / 255.0f, (100 + y) / 255.0f, 10 * x / 255.0f, 1};
  });
  // Zero tolerance: each byte must decode to exactly byte / 255.
  EXPECT_TRUE(ImagesNear(expected, result, 0.0f));
}

// One combination of usage, CPU access and map type that Map must refuse, together with the text
// ExpectViolation checks for it.
struct MapCase {
  const char* name;
  D3D11_USAGE usage;
  UINT cpuAccess;
  D3D11_MAP type;
  const char* violation;
};

// gtest prints parameters through PrintTo, so a failing case shows its name.
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

class MapRulesTest : public MapTest, public ::testing::WithParamInterface<MapCase> {};

TEST_P(MapRulesTest, RefusesWhatDirect3DRefuses) {
  const MapCase& c = GetParam();
  // STAGING textures may not carry bind flags in Direct3D, while the other usages get
  // SHADER_RESOURCE, so creation succeeds and only Map is refused.
  const UINT bind = c.usage == D3D11_USAGE_STAGING ? 0 : D3D11_BIND_SHADER_RESOURCE;
  const auto desc = TextureDesc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, c.usage, bind, c.cpuAccess);
  ComPtr<ID3D11Texture2D> texture;
  ASSERT_EQ(S_OK, device_->CreateTexture2D(&desc, nullptr, &texture));
  D3D11_MAPPED_SUBRESOURCE mapped;
  // A refused Map must return E_INVALIDARG and clear pData, as checked next.
  EXPECT_EQ(E_INVALIDARG, context_->Map(texture.Get(), 0, c.type, 0, &mapped));
  EXPECT_EQ(nullptr, mapped.pData);
  ExpectViolation(c.violation);
}

INSTANTIATE_TEST_SUITE_P(
    Usages, MapRulesTest,
    ::testing::Values(
        MapCase{"DefaultTexture", D3D11_USAGE_DEFAULT, 0, D3D11_MAP_READ, "only STAGING and DYNAMIC"},
        MapCase{"DynamicForReading", D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE, D3D11_MAP_READ, "WRITE_DISCARD"},
        MapCase{"StagingWithDiscard", D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_WRITE, D3D11_MAP_WRITE_DISCARD,
                "maps with READ, WRITE or READ_WRITE"},
        MapCase{"ReadWithoutReadAccess", D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_WRITE, D3D11_MAP_READ,
                "READ without CPU read access"},
        MapCase{"WriteWithoutWriteAccess", D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ, D3D11_MAP_READ_WRITE,
                "WRITE without CPU write access"}),
    [](const auto& info) { return std::string(info.param.name); });

// Unmapping something that is not mapped, then mapping it twice, must both be reported. The final
// Unmap releases the first mapping, which the refused second Map leaves in place.
TEST_F(MapTest, MappingTwiceOrUnmappingWhatIsNotMappedIsRefused) {
  const auto desc = TextureDesc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
  ComPtr<ID3D11Texture2D> staging;
  ASSERT_EQ(S_OK, device_->CreateTexture2D(&desc, nullptr, &staging));
  context_->Unmap(staging.Get(), 0);
  ExpectViolation("not mapped");
  D3D11_MAPPED_SUBRESOURCE mapped;
  ASSERT_EQ(S_OK, context_->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped));
  // Same subresource, still mapped from the line above.
  EXPECT_EQ(E_INVALIDARG, context_->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped));
  ExpectViolation("already mapped");
  context_->Unmap(staging.Get(), 0);
}

// The fault is registered under Map's interface name with DEVICE_REMOVED as its result. The test
// expects exactly the next Map to fail and the one after it to succeed.
TEST_F(MapTest, AnInjectedFaultFailsMap) {
  winsim::World::Get().faults().Add({"ID3D11DeviceContext::Map", int32_t(DXGI_ERROR_DEVICE_REMOVED), 0, 1});
  auto cb = Buffer(D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE);
  D3D11_MAPPED_SUBRESOURCE mapped;
  EXPECT_EQ(DXGI_ERROR_DEVICE_REMOVED, context_->Map(cb.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
  // The second Map succeeding shows that the injected failure affected that one call only.
  ASSERT_EQ(S_OK, context_->Map(cb.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
  context_->Unmap(cb.Get(), 0);
}

}  // namespace
}  // namespace gpu_test
