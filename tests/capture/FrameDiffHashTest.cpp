// Duplicate-frame detection: the mip level a frame is reduced to, the hash over the read-back rows,
// and the duplicate decision on winsim's GPU.
#include "capture/FrameDiffHash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/LogCapture.h"
#include "tests/winsim/gpu/GpuFixture.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/World.h"

using gpu_test::ComPtr;
using gpu_test::Image;
using gpu_test::Rgba;
using testing_support::LogCapture;

namespace {

// Start value of the running hash: Reference begins from it, and HashRows returns it unchanged
// when it is given no rows.
constexpr uint64_t kOffsetBasis = 0xCBF29CE484222325ull;
// Multiplier applied after each XOR, both for a whole 8-byte word and for a single tail byte.
constexpr uint64_t kPrime = 0x100000001B3ull;

// One expected outcome of ChooseMipLevel: a source size, the level it picks and that level's size.
struct MipCase {
  uint32_t width, height;
  uint32_t level, mipWidth, mipHeight;
};

// The width is halved until it is at most 192, and sizes are rounded down. For example, 1920
// becomes 120 after four halvings (1920/16), so the level is 4 and the height is 1080/16 = 67. A
// height of 1 stays 1 rather than dropping to 0. At 193 wide a single halving gives 96. The
// 4000000-wide case stops at 13, where 4000000>>13 = 488 is still above 192.
TEST(FrameDiffHashMipLevelTest, HalvesUntilAtMost192Wide) {
  const MipCase cases[] = {
      {1920, 1080, 4, 120, 67}, {2560, 1440, 4, 160, 90}, {3840, 2160, 5, 120, 67},
      {192, 108, 0, 192, 108},  {193, 1, 1, 96, 1},       {800, 1, 3, 100, 1},
      // Never past level 13, however wide.
      {4000000, 4, 13, 488, 1},
  };
  for (const MipCase& c : cases) {
    // The outputs start at values no case expects, so a call that leaves them unwritten fails.
    uint32_t level = 99, mw = 0, mh = 0;
    FrameDiffHash::ChooseMipLevel(c.width, c.height, &level, &mw, &mh);
    EXPECT_EQ(level, c.level) << c.width << "x" << c.height;
    EXPECT_EQ(mw, c.mipWidth) << c.width << "x" << c.height;
    EXPECT_EQ(mh, c.mipHeight) << c.width << "x" << c.height;
  }
}

// The hash built step by step: `words` little-endian 8-byte words, then `tail` single bytes.
uint64_t Reference(uint64_t h, const uint8_t* p, int words, int tail) {
  for (int w = 0; w < words; ++w) {
    uint64_t word = 0;
    // Byte b of the word goes to bits 8*b, so the first byte in memory is the lowest byte.
    for (int b = 0; b < 8; ++b) word |= uint64_t(p[w * 8 + b]) << (8 * b);
    h = (h ^ word) * kPrime;
  }
  // Bytes left over after the last whole word are folded in one at a time, in memory order.
  for (int b = 0; b < tail; ++b) h = (h ^ p[words * 8 + b]) * kPrime;
  return h;
}

// `words` and `tail` are the expected split of one row's pixels*4 bytes: whole 8-byte words, then
// the leftover bytes.
struct RowCase {
  uint32_t pixels;  // 4 bytes each
  int words, tail;
};

TEST(FrameDiffHashRowsTest, RowsAreHashedInWordsThenBytesWithoutThePadding) {
  // 10 pixels are 40 bytes, or 5 words with none left over. 3 pixels are 12 bytes, or 1 word plus
  // 4 bytes. 1 pixel is 4 bytes, all tail.
  const RowCase cases[] = {{10, 5, 0}, {3, 1, 4}, {1, 0, 4}};
  for (const RowCase& c : cases) {
    const uint32_t rowBytes = c.pixels * 4;
    // Each row carries 20 bytes of padding, so the pitch differs from the meaningful row length.
    const uint32_t pitch = rowBytes + 20;
    std::vector<uint8_t> rows(pitch * 2);
    // Every byte, padding included, gets a different non-zero pattern, so a hash that skipped or
    // misread bytes would not match.
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i * 37 + 11);
    // The two rows are chained: the second row's hash starts from the first row's result, not from
    // the start value.
    const uint64_t expected =
        Reference(Reference(kOffsetBasis, rows.data(), c.words, c.tail), rows.data() + pitch, c.words, c.tail);
    EXPECT_EQ(FrameDiffHash::HashRows(rows.data(), pitch, 2, rowBytes), expected) << c.pixels << " pixels";
    // The padding after each row's meaningful bytes is not part of the hash.
    for (uint32_t i = rowBytes; i < pitch; ++i) rows[i] ^= 0xFF;
    EXPECT_EQ(FrameDiffHash::HashRows(rows.data(), pitch, 2, rowBytes), expected) << c.pixels << " pixels";
  }
  const uint8_t any[8] = {};
  // With zero rows nothing is read and the start value comes back.
  EXPECT_EQ(FrameDiffHash::HashRows(any, 8, 0, 8), kOffsetBasis);
}

// A frame filled with one colour. Only its size and format change between checks, so the duplicate
// decision rests on those alone.
Image Solid(uint32_t width, uint32_t height, const Rgba& color) {
  Image image{width, height, {}};
  image.texels.assign(size_t(width) * height, color);
  return image;
}

// A 400x200 frame with detail everywhere: level 2 (100x50) is what gets hashed.
Image Pattern(uint32_t width = 400, uint32_t height = 200) {
  // Each channel follows its own function of x and y, so neighbouring 2x2 and 4x4 blocks average
  // to different values.
  Image image{width, height, std::vector<Rgba>(size_t(width) * height)};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      image.at(x, y) = {float((x * 7 + y * 3) % 256) / 255.0f, float((x * y) % 256) / 255.0f,
                        float((x + 2 * y) % 256) / 255.0f, 1.0f};
    }
  }
  return image;
}

class FrameDiffHashTest : public gpu_test::GpuFixture {
 protected:
  // Uploads the image as a shader-readable texture in the given format, standing in for a captured
  // frame.
  ComPtr<ID3D11Texture2D> Frame(const Image& image, DXGI_FORMAT format = DXGI_FORMAT_B8G8R8A8_UNORM) {
    return Texture(image.width, image.height, format, D3D11_BIND_SHADER_RESOURCE, &image);
  }
  // Runs a single duplicate check of the image against whatever hash is stored at that moment. It
  // returns true only when the hash matches the stored hash for an equal size and format.
  bool Check(FrameDiffHash& hash, const Image& image, DXGI_FORMAT format = DXGI_FORMAT_B8G8R8A8_UNORM) {
    auto frame = Frame(image, format);
    return hash.CheckFrame(device_.Get(), context_.Get(), frame.Get(), image.width, image.height, format);
  }
};

TEST_F(FrameDiffHashTest, IdenticalFramesAreDuplicatesAgainstTheSameStoredHash) {
  FrameDiffHash hash(FrameDiffHash::Owner::DesktopDuplication);
  const Image a = Pattern();
  // The first check has no stored hash to compare with, so it is not a duplicate.
  EXPECT_FALSE(Check(hash, a));
  EXPECT_TRUE(Check(hash, a));
  EXPECT_TRUE(hash.IsDuplicate());
  EXPECT_TRUE(Check(hash, a));
  Image b = a;
  // An 8x8 white patch in the corner spans whole 4x4 blocks of the level-2 reduction, so the
  // hashed picture changes.
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 8; ++x) b.at(x, y) = {1, 1, 1, 1};
  }
  EXPECT_FALSE(Check(hash, b));
  // The check just before stored b's hash, so b is now the reference.
  EXPECT_TRUE(Check(hash, b));
  hash.ClearDuplicate();
  EXPECT_FALSE(hash.IsDuplicate());
}

TEST_F(FrameDiffHashTest, DetailAveragedAwayByTheReductionIsADuplicate) {
  FrameDiffHash hash(FrameDiffHash::Owner::DesktopDuplication);
  const Image a = Pattern();
  Image b = a;
  // Two pixels of one 2x2 block trade places: every level above 0 stays the same.
  std::swap(b.at(10, 20), b.at(11, 20));
  // Guards the premise: the swapped pixels must really differ, or the test would prove nothing.
  ASSERT_NE(std::memcmp(&a.at(10, 20), &b.at(10, 20), sizeof(Rgba)), 0);
  EXPECT_FALSE(Check(hash, a));
  // Pixels 10 and 11 on row 20 form one 2x2 block (x 10 is even), so its average, and every level
  // built from it, is unchanged.
  EXPECT_TRUE(Check(hash, b));
}

TEST_F(FrameDiffHashTest, FirstFrameAfterASizeOrFormatChangeIsNeverADuplicate) {
  FrameDiffHash hash(FrameDiffHash::Owner::DesktopDuplication);
  const Rgba grey = {0.5f, 0.5f, 0.5f, 1.0f};
  EXPECT_FALSE(Check(hash, Solid(64, 32, grey)));
  EXPECT_TRUE(Check(hash, Solid(64, 32, grey)));
  // Same colour, new width: the stored hash belongs to a different size and is not compared.
  EXPECT_FALSE(Check(hash, Solid(32, 32, grey)));
  EXPECT_TRUE(Check(hash, Solid(32, 32, grey)));
  // A capture that falls back from HDR to 8-bit frames keeps its size but not its format.
  EXPECT_FALSE(Check(hash, Solid(32, 32, grey), DXGI_FORMAT_R16G16B16A16_FLOAT));
  EXPECT_TRUE(Check(hash, Solid(32, 32, grey), DXGI_FORMAT_R16G16B16A16_FLOAT));
}

// At 64x16 the frame is hashed at level 0. Rows are 512 bytes at 8 bytes a pixel; at 4 bytes a
// pixel only the first 256 bytes, the left 32 pixels, would count.
TEST_F(FrameDiffHashTest, HdrRowsAreHashedAtEightBytesAPixel) {
  FrameDiffHash hash(FrameDiffHash::Owner::DesktopDuplication);
  const Image a = Pattern(64, 16);
  Image b = a;
  // Only the right half changes: hashing 4 bytes a pixel would read just the left half.
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 32; x < 64; ++x) b.at(x, y) = {2.0f, 0.25f, 0.0f, 1.0f};
  }
  EXPECT_FALSE(Check(hash, a, DXGI_FORMAT_R16G16B16A16_FLOAT));
  EXPECT_FALSE(Check(hash, b, DXGI_FORMAT_R16G16B16A16_FLOAT));
}

// Two checks at one size must produce a single set-up line, so the resources are not rebuilt for
// every frame. The WindowsGraphicsCapture owner logs nothing on success, and both owners pick
// level 2 for 400x200.
TEST_F(FrameDiffHashTest, ResourcesAreBuiltOncePerSizeAndReportedByDesktopDuplicationOnly) {
  const std::pair<FrameDiffHash::Owner, std::vector<std::string>> cases[] = {
      {FrameDiffHash::Owner::DesktopDuplication, {"[INFO]  Frame-diff hash: region=400x200, mip=2, hashRes=100x50"}},
      {FrameDiffHash::Owner::WindowsGraphicsCapture, {}},
  };
  for (const auto& [owner, expected] : cases) {
    FrameDiffHash hash(owner);
    const Image a = Pattern();
    LogCapture log;
    Check(hash, a);
    Check(hash, a);
    EXPECT_EQ(log.Messages(), expected);
    EXPECT_EQ(hash.MipLevel(), 2u);
  }
}

// `call` is the device method to fail, `skip` is how many of its calls succeed before the failure,
// and `warning` is the first line expected in the log.
struct FailureCase {
  FrameDiffHash::Owner owner;
  const char* call;
  int32_t skip;
  const char* warning;
};

TEST_F(FrameDiffHashTest, AResourceFailureDisablesTheTestForThatFrameOnly) {
  // With skip 1 the first CreateTexture2D call (the mip texture) goes through and the second, the
  // staging texture, fails. Each owner's warnings carry its own prefix.
  const FailureCase cases[] = {
      {FrameDiffHash::Owner::DesktopDuplication, "ID3D11Device::CreateTexture2D", 0,
       "[WARN]  Hash mip tex create failed: 0x80004005 (diff disabled)"},
      {FrameDiffHash::Owner::DesktopDuplication, "ID3D11Device::CreateShaderResourceView", 0,
       "[WARN]  Hash mip SRV create failed: 0x80004005 (diff disabled)"},
      {FrameDiffHash::Owner::DesktopDuplication, "ID3D11Device::CreateTexture2D", 1,
       "[WARN]  Hash staging create failed: 0x80004005 (diff disabled)"},
      {FrameDiffHash::Owner::WindowsGraphicsCapture, "ID3D11Device::CreateTexture2D", 0,
       "[WARN]  WGC hash mip tex create failed: 0x80004005 (diff disabled)"},
      {FrameDiffHash::Owner::WindowsGraphicsCapture, "ID3D11Device::CreateShaderResourceView", 0,
       "[WARN]  WGC hash mip SRV create failed: 0x80004005 (diff disabled)"},
      {FrameDiffHash::Owner::WindowsGraphicsCapture, "ID3D11Device::CreateTexture2D", 1,
       "[WARN]  WGC hash staging create failed: 0x80004005 (diff disabled)"},
  };
  const Image a = Pattern();
  for (const FailureCase& c : cases) {
    FrameDiffHash hash(c.owner);
    // Stores a hash for 400x200, so that its loss after the failure can be observed.
    EXPECT_FALSE(Check(hash, a));
    const Image smaller = Pattern(200, 200);
    // The frame texture is created before the fault is armed. Otherwise the test's own
    // CreateTexture2D would consume the single failure.
    auto frame = Frame(smaller);
    winsim::SceneFault fault;
    fault.call = c.call;
    fault.times = 1;
    fault.skip = c.skip;
    LogCapture log;
    // A size change rebuilds the resources, and that fails: nothing is kept, not even the old hash.
    winsim::World::Get().faults().Add(fault);
    const bool duplicate = hash.CheckFrame(device_.Get(), context_.Get(), frame.Get(), 200, 200,
                                           DXGI_FORMAT_B8G8R8A8_UNORM);
    const std::vector<std::string> messages = log.Messages();
    EXPECT_FALSE(duplicate) << c.warning;
    ASSERT_FALSE(messages.empty()) << c.warning;
    EXPECT_EQ(messages.front(), c.warning);
    // The next frame tries again and succeeds; with the hash forgotten it is not a duplicate.
    EXPECT_FALSE(Check(hash, a)) << c.warning;
    EXPECT_TRUE(Check(hash, a)) << c.warning;
  }
}

TEST_F(FrameDiffHashTest, AFailedReadBackKeepsTheStoredHash) {
  FrameDiffHash hash(FrameDiffHash::Owner::DesktopDuplication);
  const Image a = Pattern();
  EXPECT_FALSE(Check(hash, a));
  winsim::SceneFault fault;
  fault.call = "ID3D11DeviceContext::Map";
  fault.times = 1;
  winsim::World::Get().faults().Add(fault);
  // Map fails once: the frame is not a duplicate, and the hash stored by the previous check stays
  // in place.
  EXPECT_FALSE(Check(hash, a));
  // The kept hash from the first check matches, so the frame after the failed read-back counts as
  // a duplicate.
  EXPECT_TRUE(Check(hash, a));
}

TEST_F(FrameDiffHashTest, NothingIsHashedWithoutAFrameOrAnArea) {
  FrameDiffHash hash(FrameDiffHash::Owner::DesktopDuplication);
  uint64_t h = 7;
  // No resources have been built yet, so there is nothing to hash into.
  EXPECT_FALSE(hash.ComputeFrameHash(context_.Get(), Frame(Pattern()).Get(), &h));
  // A zero width leaves no area to reduce, so set-up is refused.
  EXPECT_FALSE(hash.EnsureHashResources(device_.Get(), 0, 100, DXGI_FORMAT_B8G8R8A8_UNORM));
  ASSERT_TRUE(hash.EnsureHashResources(device_.Get(), 400, 200, DXGI_FORMAT_B8G8R8A8_UNORM));
  EXPECT_FALSE(hash.ComputeFrameHash(context_.Get(), nullptr, &h));
  // The failed calls leave the output untouched.
  EXPECT_EQ(h, 7u);
  hash.Release();
  // Release drops the resources, so hashing fails again until they are rebuilt.
  EXPECT_FALSE(hash.ComputeFrameHash(context_.Get(), Frame(Pattern()).Get(), &h));
}

}  // namespace
