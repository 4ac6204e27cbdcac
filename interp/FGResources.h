#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/platform.h"

inline constexpr int kFGLevels = 7;      // pyramid levels, 0 the finest
inline constexpr int kFGFineLevels = 3;  // the levels that also run the fine stage
inline constexpr int kFGBetaLevels = 6;  // levels of the static/novelty pyramid

// A width and height in texels.
struct FGExtent {
  uint32_t width;
  uint32_t height;
  bool operator==(const FGExtent&) const = default;
};

// The pyramid over a flow base size: S(i) halves the base with a floor (never below 1), H(i)
// halves S(i) and Q(i) halves H(i), both with a ceiling.
inline FGExtent FGLevelS(FGExtent base, int i) {
  return {std::max(base.width >> i, 1u), std::max(base.height >> i, 1u)};
}
inline FGExtent FGLevelH(FGExtent base, int i) {
  const FGExtent s = FGLevelS(base, i);
  return {(s.width + 1) >> 1, (s.height + 1) >> 1};
}
inline FGExtent FGLevelQ(FGExtent base, int i) {
  const FGExtent h = FGLevelH(base, i);
  return {(h.width + 1) >> 1, (h.height + 1) >> 1};
}
// Level k of the static/novelty pyramid: Q(0) halved k times with a floor, never below 1.
inline FGExtent FGBetaLevel(FGExtent base, int k) {
  const FGExtent q = FGLevelQ(base, 0);
  return {std::max(q.width >> k, 1u), std::max(q.height >> k, 1u)};
}
// Bytes of one texel in the formats the interpolator uses (R8, RGBA8/BGRA8, RGBA16F).
inline uint32_t FGBytesPerTexel(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_R8_UNORM: return 1;
    case DXGI_FORMAT_R16G16B16A16_FLOAT: return 8;
    default: return 4;
  }
}

// History ring length per level: three frames at the finest level, two elsewhere.
inline uint32_t FGHistoryLength(int level) { return level == 0 ? 3 : 2; }

// One texture of the interpolator with its views; a view the texture does not need stays empty.
struct FGTexture {
  Microsoft::WRL::ComPtr<ID3D11Texture2D> texture;
  Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> srv;
  Microsoft::WRL::ComPtr<ID3D11UnorderedAccessView> uav;

  void Reset() {
    uav.Reset();
    srv.Reset();
    texture.Reset();
  }
};

// Every texture the interpolator works on, for one frame size. The members are named after the
// passes that write them; SubmitFrame and Interpolate say who reads what.
struct FGResources {
  FGTexture inputFrames[2];
  FGTexture pyramid[kFGLevels];
  FGTexture alphaHalf[kFGLevels][4];
  FGTexture alphaQuarter[kFGLevels][4];
  std::vector<std::array<FGTexture, 4>> alphaHistory[kFGLevels];  // ring of FGHistoryLength(i)
  FGTexture betaA[2];
  FGTexture betaB[4];
  FGTexture betaPyramid[kFGBetaLevels];
  FGTexture gammaA[kFGLevels][3];
  FGTexture gammaB[kFGLevels][8];
  FGTexture gammaOut[kFGLevels];
  FGTexture deltaA[kFGFineLevels][5];
  FGTexture deltaB[kFGFineLevels][8];
  FGTexture deltaOut[kFGFineLevels][2];
  FGTexture zeroTex;
  FGTexture output;

  // Calls fn(texture) for every texture, in member order.
  template <typename Fn>
  void ForEach(Fn&& fn) { Visit(*this, fn); }
  template <typename Fn>
  void ForEach(Fn&& fn) const { Visit(*this, fn); }

  // The memory of every texture's texels (all mip levels), as the formats need it.
  uint64_t TexelBytes() const {
    uint64_t bytes = 0;
    ForEach([&](const FGTexture& t) {
      if (!t.texture) return;
      D3D11_TEXTURE2D_DESC desc;
      t.texture->GetDesc(&desc);
      for (UINT mip = 0; mip < desc.MipLevels; ++mip) {
        bytes += uint64_t(std::max(desc.Width >> mip, 1u)) * std::max(desc.Height >> mip, 1u) *
                 FGBytesPerTexel(desc.Format) * desc.ArraySize;
      }
    });
    return bytes;
  }

  // Releases every texture and view in member order and empties the history rings.
  void Release() {
    ForEach([](FGTexture& t) { t.Reset(); });
    for (auto& ring : alphaHistory) ring.clear();
  }

 private:
  template <typename Self, typename Fn>
  static void Visit(Self& self, Fn& fn) {
    for (auto& t : self.inputFrames) fn(t);
    for (auto& t : self.pyramid) fn(t);
    for (auto& level : self.alphaHalf) for (auto& t : level) fn(t);
    for (auto& level : self.alphaQuarter) for (auto& t : level) fn(t);
    for (auto& ring : self.alphaHistory) for (auto& entry : ring) for (auto& t : entry) fn(t);
    for (auto& t : self.betaA) fn(t);
    for (auto& t : self.betaB) fn(t);
    for (auto& t : self.betaPyramid) fn(t);
    for (auto& level : self.gammaA) for (auto& t : level) fn(t);
    for (auto& level : self.gammaB) for (auto& t : level) fn(t);
    for (auto& t : self.gammaOut) fn(t);
    for (auto& level : self.deltaA) for (auto& t : level) fn(t);
    for (auto& level : self.deltaB) for (auto& t : level) fn(t);
    for (auto& level : self.deltaOut) for (auto& t : level) fn(t);
    fn(self.zeroTex);
    fn(self.output);
  }
};
