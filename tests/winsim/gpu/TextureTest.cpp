// Textures: what CreateTexture2D accepts and rejects, full mip chains, initial data and
// UpdateSubresource, read back through staging textures in every frame format.
#include <cstring>

#include "tests/winsim/gpu/GpuFixture.h"

namespace gpu_test {
namespace {

// Groups the texture tests; `device_`, `context_` and helpers such as `TextureDesc`, `Texture`,
// `Read` and `ImagesNear` are reached through the included `GpuFixture.h`.
class TextureTest : public GpuFixture {};

// One row of the creation table: a label, the exact description handed to `CreateTexture2D`, and
// the violation text expected when the description must be refused.
struct CreateCase {
  const char* name;
  D3D11_TEXTURE2D_DESC desc;
  const char* violation;  // null: the texture is made
};

// Makes gtest print only the case label in failure output, rather than the raw bytes of the whole
// description.
void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.name; }

class TextureCreationTest : public TextureTest, public ::testing::WithParamInterface<CreateCase> {};

// A valid description must yield S_OK and a texture. An invalid one must yield E_INVALIDARG, leave
// the pointer empty and record the expected violation. The early return keeps the refusal checks
// from running on valid cases.
TEST_P(TextureCreationTest, FollowsDirect3DRules) {
  const CreateCase& c = GetParam();
  ComPtr<ID3D11Texture2D> texture;
  const HRESULT hr = device_->CreateTexture2D(&c.desc, nullptr, &texture);
  if (!c.violation) {
    EXPECT_EQ(S_OK, hr);
    EXPECT_TRUE(texture);
    return;
  }
  EXPECT_EQ(E_INVALIDARG, hr);
  EXPECT_FALSE(texture);
  ExpectViolation(c.violation);
}

// Short aliases keep each table row to one or two lines.
constexpr UINT kSrv = D3D11_BIND_SHADER_RESOURCE;
constexpr UINT kUav = D3D11_BIND_UNORDERED_ACCESS;
constexpr UINT kRtv = D3D11_BIND_RENDER_TARGET;
constexpr UINT kRead = D3D11_CPU_ACCESS_READ;
constexpr UINT kWrite = D3D11_CPU_ACCESS_WRITE;
constexpr DXGI_FORMAT kBgra = DXGI_FORMAT_B8G8R8A8_UNORM;

// The lambda turns each case's label into the test name, so every label must be unique and usable
// as a gtest identifier.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, TextureCreationTest,
    ::testing::Values(
        CreateCase{"DefaultShaderResourceAndUav",
                   TextureDesc(64, 32, DXGI_FORMAT_R8_UNORM, D3D11_USAGE_DEFAULT, kSrv | kUav), nullptr},
        CreateCase{"StagingForReading", TextureDesc(64, 32, kBgra, D3D11_USAGE_STAGING, 0, kRead), nullptr},
        CreateCase{"DynamicShaderResource", TextureDesc(64, 32, kBgra, D3D11_USAGE_DYNAMIC, kSrv, kWrite),
                   nullptr},
        CreateCase{"MipsForGeneration",
                   TextureDesc(64, 32, kBgra, D3D11_USAGE_DEFAULT, kSrv | kRtv, 0, 0,
                                     D3D11_RESOURCE_MISC_GENERATE_MIPS),
                   nullptr},
        CreateCase{"StagingWithBindFlags", TextureDesc(8, 8, kBgra, D3D11_USAGE_STAGING, kSrv, kRead),
                   "STAGING texture cannot have bind flags"},
        CreateCase{"StagingWithoutCpuAccess", TextureDesc(8, 8, kBgra, D3D11_USAGE_STAGING, 0, 0),
                   "STAGING texture needs CPU access"},
        CreateCase{"DefaultWithCpuAccess", TextureDesc(8, 8, kBgra, D3D11_USAGE_DEFAULT, kSrv, kRead),
                   "DEFAULT texture cannot have CPU access"},
        CreateCase{"DynamicUav", TextureDesc(8, 8, kBgra, D3D11_USAGE_DYNAMIC, kSrv | kUav, kWrite),
                   "DYNAMIC texture cannot be a render target"},
        CreateCase{"DynamicForReading", TextureDesc(8, 8, kBgra, D3D11_USAGE_DYNAMIC, kSrv, kRead),
                   "DYNAMIC texture needs CPU write access only"},
        CreateCase{"ImmutableWithoutData", TextureDesc(8, 8, kBgra, D3D11_USAGE_IMMUTABLE, kSrv),
                   "IMMUTABLE texture needs initial data"},
        CreateCase{"GenerateMipsWithoutRenderTarget",
                   TextureDesc(8, 8, kBgra, D3D11_USAGE_DEFAULT, kSrv, 0, 0, D3D11_RESOURCE_MISC_GENERATE_MIPS),
                   "GENERATE_MIPS needs shader-resource and render-target binding"},
        CreateCase{"SrgbUav", TextureDesc(8, 8, DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, D3D11_USAGE_DEFAULT, kUav),
                   "cannot be bound for unordered access"},
        CreateCase{"ConstantBufferBinding",
                   TextureDesc(8, 8, kBgra, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER),
                   "buffer bind flags on a texture"},
        CreateCase{"ZeroWidth", TextureDesc(0, 8, kBgra, D3D11_USAGE_DEFAULT, kSrv), "out of range"},
        CreateCase{"TooManyMips", TextureDesc(8, 8, kBgra, D3D11_USAGE_DEFAULT, kSrv, 0, 5),
                   "more mip levels than the size allows"}),
    [](const auto& info) { return std::string(info.param.name); });

// MipLevels 0 asks for the full chain: halve the larger side, rounding down, until it reaches 1.
// For 13x7 that is 13, 6, 3, 1, or 4 levels. For 480x270 it is 480 down to 1 in 9 steps. For
// 1920x1080 it is 11.
TEST_F(TextureTest, MipLevelsZeroMakesTheFullChain) {
  const struct {
    UINT width, height, levels;
  } cases[] = {{1, 1, 1}, {8, 8, 4}, {13, 7, 4}, {480, 270, 9}, {1920, 1080, 11}};
  for (const auto& c : cases) {
    // The seventh argument is the mip count, so 0 here asks for the full chain. The refused
    // TooManyMips case passes 5 for 8x8, which allows only 8, 4, 2, 1.
    auto desc = TextureDesc(c.width, c.height, kBgra, D3D11_USAGE_DEFAULT, kSrv | kRtv, 0, 0);
    ComPtr<ID3D11Texture2D> texture;
    ASSERT_EQ(S_OK, device_->CreateTexture2D(&desc, nullptr, &texture));
    D3D11_TEXTURE2D_DESC made;
    texture->GetDesc(&made);
    EXPECT_EQ(c.levels, made.MipLevels) << c.width << "x" << c.height;
  }
}

class FormatRoundTripTest : public TextureTest, public ::testing::WithParamInterface<DXGI_FORMAT> {};

// For BGRA, bpp is 4, so a row holds 52 texel bytes, and the pitch is 64. The extra 12 bytes stay
// 0xEE and must never reach the texture. The fill value depends on the row, so reading a row at
// the wrong offset shows up as a mismatch.
TEST_P(FormatRoundTripTest, InitialDataComesBackThroughStaging) {
  const DXGI_FORMAT format = GetParam();
  const UINT width = 13, height = 5;
  const size_t bpp = BytesPerTexel(format);
  // Rows of initial data padded beyond their texels, which must be skipped.
  const UINT pitch = UINT(width * bpp + 12);
  std::vector<uint8_t> data(pitch * height, 0xEE);
  for (UINT y = 0; y < height; ++y) {
    for (size_t i = 0; i < width * bpp; ++i) data[y * pitch + i] = uint8_t(y * 31 + i * 7 + 1);
  }
  auto desc = TextureDesc(width, height, format, D3D11_USAGE_DEFAULT, kSrv);
  // SysMemSlicePitch is 0 because a 2D texture has only one slice.
  const D3D11_SUBRESOURCE_DATA init{data.data(), pitch, 0};
  ComPtr<ID3D11Texture2D> texture;
  ASSERT_EQ(S_OK, device_->CreateTexture2D(&desc, &init, &texture));

  auto stagingDesc = TextureDesc(width, height, format, D3D11_USAGE_STAGING, 0, kRead);
  ComPtr<ID3D11Texture2D> staging;
  ASSERT_EQ(S_OK, device_->CreateTexture2D(&stagingDesc, nullptr, &staging));
  // A DEFAULT texture cannot be mapped, as the creation table's DefaultWithCpuAccess case shows.
  // Its contents are therefore copied into a STAGING texture with read access before mapping.
  context_->CopyResource(staging.Get(), texture.Get());
  D3D11_MAPPED_SUBRESOURCE mapped;
  ASSERT_EQ(S_OK, context_->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped));
  // The mapped rows may be wider than the tight rows. The comparison steps by RowPitch and checks
  // only the `width * bpp` texel bytes of each row.
  EXPECT_GE(mapped.RowPitch, width * bpp);
  for (UINT y = 0; y < height; ++y) {
    EXPECT_EQ(0, std::memcmp(&data[y * pitch], static_cast<uint8_t*>(mapped.pData) + y * mapped.RowPitch, width * bpp))
        << "row " << y;
  }
  context_->Unmap(staging.Get(), 0);
}

INSTANTIATE_TEST_SUITE_P(FrameFormats, FormatRoundTripTest,
                         ::testing::Values(DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8_UNORM,
                                           DXGI_FORMAT_R16G16B16A16_FLOAT),
                         [](const auto& info) { return FormatLabel(info.param); });

// D3D11_BOX has exclusive right and bottom edges, so {2,1,0,5,3,1} covers x 2..4 and y 1..2, a 3x2
// block. A source pitch of 5*4 = 20 bytes makes each block row skip two unused texels.
TEST_F(TextureTest, UpdateSubresourceWritesOnlyItsBox) {
  const Image grey = MakeImage(8, 6, [](uint32_t, uint32_t) { return Rgba{0.5f, 0.5f, 0.5f, 1}; });
  auto texture = Texture(8, 6, DXGI_FORMAT_R8G8B8A8_UNORM, kSrv, &grey);
  // A 3x2 block at (2, 1), from rows of 5 texels of which 3 are used.
  std::vector<uint32_t> block(5 * 2, 0xFF0000FFu);  // opaque red
  const D3D11_BOX box{2, 1, 0, 5, 3, 1};
  context_->UpdateSubresource(texture.Get(), 0, &box, block.data(), 5 * 4, 0);
  const Image expected = MakeImage(8, 6, [](uint32_t x, uint32_t y) {
    const bool inBox = x >= 2 && x < 5 && y >= 1 && y < 3;
    // The grey outside the box goes through Unorm8 because the texture holds 8 bits per channel
    // and the comparison allows no difference at all.
    return inBox ? Rgba{1, 0, 0, 1} : Rgba{Unorm8(0.5f), Unorm8(0.5f), Unorm8(0.5f), 1};
  });
  EXPECT_TRUE(ImagesNear(expected, Read(texture.Get()), 0.0f));
}

// A texture created without initial data must read back as all zeros, here in a 16-bit float
// format that is also bound for unordered access.
TEST_F(TextureTest, NewTexturesAreZeroFilled) {
  auto texture = Texture(16, 16, DXGI_FORMAT_R16G16B16A16_FLOAT, kSrv | kUav);
  EXPECT_TRUE(ImagesNear(MakeImage(16, 16, [](uint32_t, uint32_t) { return Rgba{0, 0, 0, 0}; }), Read(texture.Get()),
                         0.0f));
}

}  // namespace
}  // namespace gpu_test
