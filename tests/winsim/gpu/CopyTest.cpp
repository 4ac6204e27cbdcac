// Copies between textures (GPU images and staging textures, in all four directions) with and
// without boxes, whole-resource copies with every mip, and the copies Direct3D refuses.
#include "tests/winsim/gpu/GpuFixture.h"

namespace gpu_test {
namespace {

// Every texture made through Make is 8x8 in this one format. Each texel is 4 bytes, so a row is 32
// bytes.
constexpr DXGI_FORMAT kFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
constexpr UINT kSize = 8;

// Every texel different, so that a copy from the wrong place shows.
Rgba SourceTexel(uint32_t x, uint32_t y) { return {x / 7.0f, y / 7.0f, Unorm8(0.2f), 1}; }
// Solid blue with full alpha. Any destination texel that no copy wrote keeps this colour, which
// differs from every source texel, since source blue is Unorm8(0.2f).
Rgba TargetTexel(uint32_t, uint32_t) { return {0, 0, 1, 1}; }

class CopyTest : public GpuFixture {
 protected:
  // An 8x8 texture holding `image`, as a GPU image or a staging texture.
  ComPtr<ID3D11Texture2D> Make(bool staging, const Image& image) {
    // Texels are encoded in row order, four bytes each. The row pitch below is therefore kSize * 4
    // = 32 bytes, and the slice pitch is unused for a 2D texture.
    std::vector<uint8_t> bytes(kSize * kSize * 4);
    for (uint32_t i = 0; i < kSize * kSize; ++i) EncodeTexel(kFormat, image.texels[i], &bytes[i * 4]);
    const D3D11_SUBRESOURCE_DATA init{bytes.data(), kSize * 4, 0};
    // Staging textures take no bind flags and need CPU read and write access, so they can be
    // filled at creation and read back directly. GPU images are default-usage shader resources.
    const auto desc = staging ? TextureDesc(kSize, kSize, kFormat, D3D11_USAGE_STAGING, 0,
                                            D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE)
                              : TextureDesc(kSize, kSize, kFormat, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE);
    ComPtr<ID3D11Texture2D> texture;
    EXPECT_EQ(S_OK, device_->CreateTexture2D(&desc, &init, &texture));
    return texture;
  }
};

// One copy shape. With hasBox false a null box is passed, which copies the whole source. Otherwise
// box is {left, top, front, right, bottom, back} with right and bottom exclusive, and dstX/dstY
// place the box's top-left corner in the destination.
struct BoxCase {
  const char* name;
  bool hasBox;
  D3D11_BOX box;
  UINT dstX, dstY;
};

// Makes gtest print the case by its name rather than its raw bytes.
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

struct Direction {
  const char* name;
  bool srcStaging, dstStaging;
};

void PrintTo(const Direction& c, std::ostream* os) { *os << c.name; }

// Runs every BoxCase against every Direction: 5 x 4 = 20 tests.
class CopyRegionTest : public CopyTest, public ::testing::WithParamInterface<std::tuple<BoxCase, Direction>> {};

TEST_P(CopyRegionTest, CopiesTheBoxToTheDestinationPoint) {
  const auto& [c, direction] = GetParam();
  const Image source = MakeImage(kSize, kSize, SourceTexel);
  auto src = Make(direction.srcStaging, source);
  auto dst = Make(direction.dstStaging, MakeImage(kSize, kSize, TargetTexel));
  // Copies from mip 0 of the source to mip 0 of the destination at (dstX, dstY, 0).
  context_->CopySubresourceRegion(dst.Get(), 0, c.dstX, c.dstY, 0, src.Get(), 0, c.hasBox ? &c.box : nullptr);

  // A null box stands for the whole 8x8 source, so the same loop builds the expected image for
  // every case.
  const D3D11_BOX box = c.hasBox ? c.box : D3D11_BOX{0, 0, 0, kSize, kSize, 1};
  Image expected = MakeImage(kSize, kSize, TargetTexel);
  for (UINT y = box.top; y < box.bottom; ++y) {
    // Texel (x, y) of the box lands at (dstX + x - left, dstY + y - top). For BoxToPoint, box
    // {1,1,0,4,4,1} sent to (5,2) moves the 3x3 block at x 1..3, y 1..3 to x 5..7, y 2..4.
    for (UINT x = box.left; x < box.right; ++x) expected.at(c.dstX + x - box.left, c.dstY + y - box.top) = source.at(x, y);
  }
  // Staging textures are read back directly, GPU images through a copy.
  EXPECT_TRUE(ImagesNear(expected, Read(dst.Get()), 0.5f / 255));
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, CopyRegionTest,
    ::testing::Combine(::testing::Values(BoxCase{"Whole", false, {}, 0, 0},
                                         BoxCase{"BoxToOrigin", true, {2, 3, 0, 7, 5, 1}, 0, 0},
                                         BoxCase{"BoxToPoint", true, {1, 1, 0, 4, 4, 1}, 5, 2},
                                         BoxCase{"SingleTexelToCorner", true, {7, 0, 0, 8, 1, 1}, 0, 7},
                                         BoxCase{"FullRows", true, {0, 6, 0, 8, 8, 1}, 0, 0}),
                       ::testing::Values(Direction{"ImageToImage", false, false},
                                         Direction{"ImageToStaging", false, true},
                                         Direction{"StagingToImage", true, false},
                                         Direction{"StagingToStaging", true, true})),
    [](const auto& info) {
      // Produces test names such as BoxToPoint_StagingToImage.
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

TEST_F(CopyTest, CopyResourceCopiesEveryMipLevel) {
  // Unordered access lets the compute shader write each mip level of the source directly.
  const UINT bind = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS;
  auto src = Texture(8, 8, kFormat, bind, nullptr, 0);
  auto dst = Texture(8, 8, kFormat, bind, nullptr, 0);
  auto fill = ComputeShader(R"(
    cbuffer Level : register(b0) { float4 value; };
    RWTexture2D<float4> target : register(u0);
    [numthreads(8, 8, 1)]
    void CSMain(uint3 id : SV_DispatchThreadID) { target[id.xy] = value; })");
  // Each of the four levels (8, 4, 2 and 1 texels wide) gets its own colour, so a copy from the
  // wrong level would differ. One 8x8 thread group covers level 0; on the smaller levels the
  // writes that fall outside the texture are dropped.
  for (UINT mip = 0; mip < 4; ++mip) {
    const Rgba value{mip / 4.0f, 1 - mip / 4.0f, 0.5f, 1};
    auto cb = ConstantBuffer(value.data(), 16);
    auto uav = Uav(src.Get(), mip);
    Run(fill.Get(), {}, {uav.Get()}, 1, 1, {}, cb.Get());
  }
  context_->CopyResource(dst.Get(), src.Get());
  // Each level is compared with the source as read back, not with a computed colour, so the exact
  // match tests only the copy itself.
  for (UINT mip = 0; mip < 4; ++mip) {
    EXPECT_TRUE(ImagesNear(Read(src.Get(), mip), Read(dst.Get(), mip), 0.0f)) << "mip " << mip;
  }
}

struct RefusedCopy {
  const char* name;
  UINT dstWidth;
  DXGI_FORMAT dstFormat;
  bool whole;  // CopyResource; otherwise CopySubresourceRegion with box and point
  D3D11_BOX box;
  UINT dstX, dstY;
  const char* violation;
};

void PrintTo(const RefusedCopy& c, std::ostream* os) { *os << c.name; }

class RefusedCopyTest : public CopyTest, public ::testing::WithParamInterface<RefusedCopy> {};

TEST_P(RefusedCopyTest, LeavesTheDestinationUnchanged) {
  const RefusedCopy& c = GetParam();
  auto src = Make(false, MakeImage(kSize, kSize, SourceTexel));
  // Created without initial data. Its contents are read first, so the test makes no assumption
  // about what they are.
  auto dst = Texture(c.dstWidth, kSize, c.dstFormat, D3D11_BIND_SHADER_RESOURCE);
  const Image before = Read(dst.Get());
  if (c.whole) {
    context_->CopyResource(dst.Get(), src.Get());
  } else {
    context_->CopySubresourceRegion(dst.Get(), 0, c.dstX, c.dstY, 0, src.Get(), 0, &c.box);
  }
  ExpectViolation(c.violation);
  EXPECT_TRUE(ImagesNear(before, Read(dst.Get()), 0.0f));
}

// The cases cover a 16-wide destination for a size mismatch, and BGRA against RGBA for a format
// mismatch. They also cover a box whose right edge of 9 passes the 8-texel source, a 4-wide box at
// dstX 6 that reaches x 10, and back = 2, which gives depth to a one-deep source. When whole is
// set, box and point are not used.
INSTANTIATE_TEST_SUITE_P(
    Direct3DRules, RefusedCopyTest,
    ::testing::Values(RefusedCopy{"ResourceOfOtherSize", 16, kFormat, true, {}, 0, 0, "sizes differ"},
                      RefusedCopy{"ResourceOfOtherFormat", kSize, DXGI_FORMAT_B8G8R8A8_UNORM, true, {}, 0, 0,
                                  "formats differ"},
                      RefusedCopy{"RegionOfOtherFormat", kSize, DXGI_FORMAT_B8G8R8A8_UNORM, false,
                                  {0, 0, 0, 2, 2, 1}, 0, 0, "formats differ"},
                      RefusedCopy{"BoxOutsideTheSource", kSize, kFormat, false, {4, 4, 0, 9, 6, 1}, 0, 0,
                                  "outside the 8x8 source"},
                      RefusedCopy{"RegionPastTheDestination", kSize, kFormat, false, {0, 0, 0, 4, 4, 1}, 6, 0,
                                  "reaches outside the destination"},
                      RefusedCopy{"BoxWithDepth", kSize, kFormat, false, {0, 0, 0, 4, 4, 2}, 0, 0,
                                  "outside the 8x8 source"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CopyTest, AnEmptyBoxCopiesNothing) {
  auto src = Make(false, MakeImage(kSize, kSize, SourceTexel));
  auto dst = Make(false, MakeImage(kSize, kSize, TargetTexel));
  // left equals right (3), so the box is zero texels wide even though it spans rows 3 to 5, and
  // the destination keeps its target colour.
  const D3D11_BOX empty{3, 3, 0, 3, 5, 1};
  context_->CopySubresourceRegion(dst.Get(), 0, 0, 0, 0, src.Get(), 0, &empty);
  EXPECT_TRUE(ImagesNear(MakeImage(kSize, kSize, TargetTexel), Read(dst.Get()), 0.0f));
}

}  // namespace
}  // namespace gpu_test
