// FGInterpolator's per-frame GPU work: SubmitFrame's analysis of a captured frame and
// Interpolate's coarse-to-fine estimate and composition, with the pass binding convention.
#include <algorithm>
#include <cstring>

#include "interp/FGInterpolator.h"

namespace {

// The twelve 32-bit fields both constant buffers hold.
struct FGConstants {
  uint32_t reserved0[4];
  uint32_t hdr;       // 1 for scRGB frames
  uint32_t hdrAgain;  // the same flag
  float scale;
  float t;  // the generated frame's position; 0.5 while a frame is submitted
  float one;
  uint32_t reserved1[3];
};
// Must equal the ByteWidth of 48 that CreateConstantBuffer gives both buffers, because
// WriteConstants copies sizeof constants into the mapped memory.
static_assert(sizeof(FGConstants) == 48, "the constant buffers are 48 bytes");

// Rounds up, so edge groups run partly outside the texture: 1920 with tile 64 gives 30 groups, and
// 1080 gives 17 (16.875 rounded up).
UINT GroupsFor(uint32_t size, uint32_t tile) { return (size + tile - 1) / tile; }

}  // namespace

// Touches the context only when the cache records a sampler or a buffer. Views need no unbinding
// here because RunPass clears them after each dispatch.
void FGInterpolator::ReleaseBindings() {
  // The context keeps what is bound alive: hand back the last pass's shader, samplers and
  // constant buffer so that releasing our references really frees them.
  if (context_ && (samplerTag_ != SamplerTag::None || boundConstants_)) {
    ID3D11SamplerState* const noSamplers[2] = {};
    ID3D11Buffer* const noBuffer = nullptr;
    context_->CSSetShader(nullptr, nullptr, 0);
    context_->CSSetSamplers(0, 2, noSamplers);
    context_->CSSetConstantBuffers(0, 1, &noBuffer);
  }
  samplerTag_ = SamplerTag::None;
  boundSamplers_[0] = boundSamplers_[1] = nullptr;
  boundConstants_ = nullptr;
}

// Both buffers get the same layout and differ only in t: 0.5 for cbFrame_, the clamped fraction
// for cbInterp_. Value-initialisation leaves the reserved words zero.
void FGInterpolator::WriteConstants(ID3D11Buffer* buffer, float t) {
  FGConstants constants{};
  constants.hdr = colorMode_ == ColorMode::HdrScRgb ? 1u : 0u;
  constants.hdrAgain = constants.hdr;
  constants.scale = scale_;
  constants.t = t;
  constants.one = 1.0f;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // A failed Map keeps the previous content: the passes still run with it.
  if (FAILED(context_->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return;
  std::memcpy(mapped.pData, &constants, sizeof constants);
  context_->Unmap(buffer, 0);
}

void FGInterpolator::RunPass(ID3D11ComputeShader* shader, const Srvs& srvs, const Uavs& uavs,
                             ID3D11SamplerState* sampler0, ID3D11SamplerState* sampler1, ID3D11Buffer* constants,
                             UINT groupsX, UINT groupsY) {
  context_->CSSetShader(shader, nullptr, 0);
  context_->CSSetShaderResources(0, srvs.count, srvs.views);
  context_->CSSetUnorderedAccessViews(0, uavs.count, uavs.views, nullptr);
  // The cache skips CSSetSamplers when the same sampler or pair is already bound. A one-sampler
  // pass that follows a two-sampler pass rebinds even with the same s0, because the tag differs.
  if (!sampler1) {
    if (samplerTag_ != SamplerTag::One || boundSamplers_[0] != sampler0) {
      context_->CSSetSamplers(0, 1, &sampler0);
      samplerTag_ = SamplerTag::One;
      boundSamplers_[0] = sampler0;
      boundSamplers_[1] = nullptr;
    }
  } else if (samplerTag_ != SamplerTag::Two || boundSamplers_[0] != sampler0 || boundSamplers_[1] != sampler1) {
    ID3D11SamplerState* const pair[2] = {sampler0, sampler1};
    context_->CSSetSamplers(0, 2, pair);
    samplerTag_ = SamplerTag::Two;
    boundSamplers_[0] = sampler0;
    boundSamplers_[1] = sampler1;
  }
  // A pass without a buffer leaves b0 bound on the context but clears the cache entry, so the next
  // pass that names a buffer binds it again.
  if (constants && constants != boundConstants_) context_->CSSetConstantBuffers(0, 1, &constants);
  boundConstants_ = constants;

  context_->Dispatch(groupsX, groupsY, 1);

  // Unbound at once, so that the next pass may read as SRV what this one wrote as UAV.
  static ID3D11UnorderedAccessView* const kNoUavs[8] = {};
  static ID3D11ShaderResourceView* const kNoSrvs[16] = {};
  // Clears only as many slots as this pass bound, and min keeps the count within the static arrays
  // of null views.
  context_->CSSetUnorderedAccessViews(0, std::min(uavs.count, 8u), kNoUavs, nullptr);
  context_->CSSetShaderResources(0, std::min(srvs.count, 16u), kNoSrvs);
}

void FGInterpolator::SubmitFrame(ID3D11Texture2D* frame) {
  if (!initialized_ || !frame) return;
  FGResources& r = textures_;
  const uint64_t k = frameCounter;
  const FGExtent base{flowWidth_, flowHeight_};
  ID3D11SamplerState* s0 = sampler0_.Get();

  // Frame k goes to slot k % 2, so the other slot still holds frame k - 1 for Interpolate.
  const size_t c = k % 2;
  context_->CopyResource(r.inputFrames[c].texture.Get(), frame);
  WriteConstants(cbFrame_.Get(), 0.5f);

  Uavs levels{};
  for (auto& level : r.pyramid) levels.Add(level.uav.Get());
  RunPass(shaders_.mipmaps.Get(), {r.inputFrames[c].srv.Get()}, levels, s0, nullptr, cbFrame_.Get(),
          GroupsFor(flowWidth_, 64), GroupsFor(flowHeight_, 64));

  // Per level, coarsest first: alpha0 writes two half-size textures, alpha1 turns them into two
  // more, and alpha2 reduces those to four quarter-size textures.
  for (int i = kFGLevels - 1; i >= 0; --i) {
    const FGExtent h = FGLevelH(base, i);
    const FGExtent q = FGLevelQ(base, i);
    auto& half = r.alphaHalf[i];
    auto& quarter = r.alphaQuarter[i];
    RunPass(shaders_.alpha[0].Get(), {r.pyramid[i].srv.Get()}, {half[0].uav.Get(), half[1].uav.Get()}, s0, nullptr,
            nullptr, GroupsFor(h.width, 8), GroupsFor(h.height, 8));
    RunPass(shaders_.alpha[1].Get(), {half[0].srv.Get(), half[1].srv.Get()}, {half[2].uav.Get(), half[3].uav.Get()},
            s0, nullptr, nullptr, GroupsFor(h.width, 8), GroupsFor(h.height, 8));
    RunPass(shaders_.alpha[2].Get(), {half[2].srv.Get(), half[3].srv.Get()},
            {quarter[0].uav.Get(), quarter[1].uav.Get(), quarter[2].uav.Get(), quarter[3].uav.Get()}, s0, nullptr,
            nullptr, GroupsFor(q.width, 8), GroupsFor(q.height, 8));
  }
  // alpha3 overwrites the oldest ring entry, k % length. Frame 5 writes entry 2 at level 0 and
  // entry 1 at the other levels.
  for (int i = kFGLevels - 1; i >= 0; --i) {
    const FGExtent q = FGLevelQ(base, i);
    auto& quarter = r.alphaQuarter[i];
    auto& entry = r.alphaHistory[i][k % FGHistoryLength(i)];
    RunPass(shaders_.alpha[3].Get(),
            {quarter[0].srv.Get(), quarter[1].srv.Get(), quarter[2].srv.Get(), quarter[3].srv.Get()},
            {entry[0].uav.Get(), entry[1].uav.Get(), entry[2].uav.Get(), entry[3].uav.Get()}, s0, nullptr, nullptr,
            GroupsFor(q.width, 8), GroupsFor(q.height, 8));
  }

  const FGExtent q0 = FGLevelQ(base, 0);
  const UINT gx = GroupsFor(q0.width, 8);
  const UINT gy = GroupsFor(q0.height, 8);
  // The three latest frames at level 0, oldest first: written two frames ago, one frame ago, now.
  Srvs three{};
  // Adding 1 and 2 modulo 3 steps back two frames and one frame. For k = 4 the entries are 2
  // (frame 2), 0 (frame 3) and 1 (frame 4): twelve views in all.
  for (uint64_t back : {k + 1, k + 2, k}) {
    for (const FGTexture& t : r.alphaHistory[0][back % 3]) three.Add(t.srv.Get());
  }
  RunPass(shaders_.beta[0].Get(), three, {r.betaA[0].uav.Get(), r.betaA[1].uav.Get()}, sampler1_.Get(), nullptr,
          nullptr, gx, gy);
  // beta1 to beta3 ping-pong between the two halves of betaB, so beta3's result lands back in
  // betaB[0] and betaB[1] for beta4.
  RunPass(shaders_.beta[1].Get(), {r.betaA[0].srv.Get(), r.betaA[1].srv.Get()},
          {r.betaB[0].uav.Get(), r.betaB[1].uav.Get()}, s0, nullptr, nullptr, gx, gy);
  RunPass(shaders_.beta[2].Get(), {r.betaB[0].srv.Get(), r.betaB[1].srv.Get()},
          {r.betaB[2].uav.Get(), r.betaB[3].uav.Get()}, s0, nullptr, nullptr, gx, gy);
  RunPass(shaders_.beta[3].Get(), {r.betaB[2].srv.Get(), r.betaB[3].srv.Get()},
          {r.betaB[0].uav.Get(), r.betaB[1].uav.Get()}, s0, nullptr, nullptr, gx, gy);
  Uavs betaLevels{};
  for (auto& level : r.betaPyramid) betaLevels.Add(level.uav.Get());
  // beta4 writes all six beta pyramid levels at once, with one group per 32 x 32 texels of level
  // 0's quarter size.
  RunPass(shaders_.beta[4].Get(), {r.betaB[0].srv.Get(), r.betaB[1].srv.Get()}, betaLevels, s0, nullptr,
          cbFrame_.Get(), GroupsFor(q0.width, 32), GroupsFor(q0.height, 32));

  ready_ = true;
}

// Adding n - 1 steps back one frame without going below zero. With n = 3 and k = 5 it reads entry
// 1 then entry 2; with n = 2 and k = 5, entry 0 then entry 1.
FGInterpolator::Srvs FGInterpolator::HistoryViews(int level) const {
  const uint64_t n = FGHistoryLength(level);
  const uint64_t k = frameCounter;
  const auto& ring = textures_.alphaHistory[level];
  Srvs views{};
  for (const FGTexture& t : ring[(k + n - 1) % n]) views.Add(t.srv.Get());
  for (const FGTexture& t : ring[k % n]) views.Add(t.srv.Get());
  return views;
}

void FGInterpolator::RunCoarseStage(int level) {
  FGResources& r = textures_;
  const FGExtent q = FGLevelQ({flowWidth_, flowHeight_}, level);
  const UINT gx = GroupsFor(q.width, 8);
  const UINT gy = GroupsFor(q.height, 8);
  ID3D11SamplerState* s0 = sampler0_.Get();
  ID3D11SamplerState* s2 = sampler2_.Get();
  ID3D11Buffer* cb = cbInterp_.Get();
  // The coarsest level has no coarser estimate and reads the all-zero texture. Every other level
  // reads gammaOut of the level above, which Interpolate's descending loop has just written.
  ID3D11ShaderResourceView* prevG = level == kFGLevels - 1 ? r.zeroTex.srv.Get() : r.gammaOut[level + 1].srv.Get();
  auto& a = r.gammaA[level];
  auto& b = r.gammaB[level];

  RunPass(shaders_.gamma[0].Get(), HistoryViews(level).Add(prevG), {a[0].uav.Get(), a[1].uav.Get(), a[2].uav.Get()},
          sampler1_.Get(), s2, cb, gx, gy);
  RunPass(shaders_.gamma[1].Get(), {a[0].srv.Get(), a[1].srv.Get(), a[2].srv.Get()},
          {b[0].uav.Get(), b[1].uav.Get(), b[2].uav.Get(), b[3].uav.Get()}, s0, nullptr, nullptr, gx, gy);
  RunPass(shaders_.gamma[2].Get(), {b[0].srv.Get(), b[1].srv.Get(), b[2].srv.Get(), b[3].srv.Get()},
          {b[4].uav.Get(), b[5].uav.Get(), b[6].uav.Get(), b[7].uav.Get()}, s0, nullptr, nullptr, gx, gy);
  RunPass(shaders_.gamma[3].Get(), {b[4].srv.Get(), b[5].srv.Get(), b[6].srv.Get(), b[7].srv.Get()},
          {b[0].uav.Get(), b[1].uav.Get(), b[2].uav.Get(), b[3].uav.Get()}, s0, nullptr, nullptr, gx, gy);
  // Level 6 has no beta level of its own and reads the coarsest one, index 5.
  RunPass(shaders_.gamma[4].Get(),
          {b[0].srv.Get(), b[1].srv.Get(), b[2].srv.Get(), b[3].srv.Get(), prevG,
           r.betaPyramid[std::min(level, kFGBetaLevels - 1)].srv.Get()},
          {r.gammaOut[level].uav.Get()}, s0, s2, cb, gx, gy);
}

void FGInterpolator::RunFineStage(int level) {
  FGResources& r = textures_;
  const FGExtent q = FGLevelQ({flowWidth_, flowHeight_}, level);
  const UINT gx = GroupsFor(q.width, 8);
  const UINT gy = GroupsFor(q.height, 8);
  ID3D11SamplerState* s0 = sampler0_.Get();
  ID3D11SamplerState* s1 = sampler1_.Get();
  ID3D11SamplerState* s2 = sampler2_.Get();
  ID3D11Buffer* cb = cbInterp_.Get();
  // Only levels below kFGFineLevels run here. Level 2 is the coarsest, and it seeds both outputs
  // from the zero texture.
  const bool coarsest = level == kFGFineLevels - 1;
  ID3D11ShaderResourceView* prevD0 = coarsest ? r.zeroTex.srv.Get() : r.deltaOut[level + 1][0].srv.Get();
  ID3D11ShaderResourceView* prevD1 = coarsest ? r.zeroTex.srv.Get() : r.deltaOut[level + 1][1].srv.Get();
  auto& a = r.deltaA[level];
  auto& b = r.deltaB[level];
  auto& out = r.deltaOut[level];

  RunPass(shaders_.delta[0].Get(), HistoryViews(level).Add(prevD0), {a[0].uav.Get(), a[1].uav.Get(), a[2].uav.Get()},
          s1, s2, cb, gx, gy);
  // delta5 reads gammaOut of this same level, so RunCoarseStage(level) must run first. Its results
  // in a[3] and a[4] wait until delta6, after the first chain.
  RunPass(shaders_.delta[5].Get(), HistoryViews(level).Add(r.gammaOut[level].srv.Get()).Add(prevD0),
          {a[3].uav.Get(), a[4].uav.Get()}, s1, s2, cb, gx, gy);
  RunPass(shaders_.delta[1].Get(), {a[0].srv.Get(), a[1].srv.Get(), a[2].srv.Get()},
          {b[0].uav.Get(), b[1].uav.Get(), b[2].uav.Get(), b[3].uav.Get()}, s0, nullptr, nullptr, gx, gy);
  RunPass(shaders_.delta[2].Get(), {b[0].srv.Get(), b[1].srv.Get(), b[2].srv.Get(), b[3].srv.Get()},
          {b[4].uav.Get(), b[5].uav.Get(), b[6].uav.Get(), b[7].uav.Get()}, s0, nullptr, nullptr, gx, gy);
  RunPass(shaders_.delta[3].Get(), {b[4].srv.Get(), b[5].srv.Get(), b[6].srv.Get(), b[7].srv.Get()},
          {b[0].uav.Get(), b[1].uav.Get(), b[2].uav.Get(), b[3].uav.Get()}, s0, nullptr, nullptr, gx, gy);
  RunPass(shaders_.delta[4].Get(),
          {b[0].srv.Get(), b[1].srv.Get(), b[2].srv.Get(), b[3].srv.Get(), prevD0, r.betaPyramid[level].srv.Get()},
          {out[0].uav.Get()}, s0, s2, cb, gx, gy);
  RunPass(shaders_.delta[6].Get(), {a[3].srv.Get(), a[4].srv.Get()}, {b[0].uav.Get(), b[1].uav.Get()}, s0, nullptr,
          nullptr, gx, gy);
  RunPass(shaders_.delta[7].Get(), {b[0].srv.Get(), b[1].srv.Get()}, {b[4].uav.Get(), b[5].uav.Get()}, s0, nullptr,
          nullptr, gx, gy);
  RunPass(shaders_.delta[8].Get(), {b[4].srv.Get(), b[5].srv.Get()}, {b[0].uav.Get(), b[1].uav.Get()}, s0, nullptr,
          nullptr, gx, gy);
  // delta9 writes the second output, seeded from the coarser level's second output just as delta4
  // was seeded from its first.
  RunPass(shaders_.delta[9].Get(), {b[0].srv.Get(), b[1].srv.Get(), prevD1}, {out[1].uav.Get()}, s0, s2, cb, gx, gy);
}

ID3D11Texture2D* FGInterpolator::Interpolate(float t) {
  if (!initialized_ || !ready_) return nullptr;
  // NaN counts as 0, like every value below the range.
  const float clamped = t > 1.0f ? 1.0f : (t >= 0.0f ? t : 0.0f);
  WriteConstants(cbInterp_.Get(), clamped);

  // Coarsest to finest, with each level's coarse stage before its fine stage, because the stages
  // read the level above and the fine stage reads this level's gammaOut.
  for (int level = kFGLevels - 1; level >= 0; --level) {
    RunCoarseStage(level);
    if (level < kFGFineLevels) RunFineStage(level);
  }

  FGResources& r = textures_;
  const uint64_t k = frameCounter;
  // For k = 3 this reads slot 0 (frame 2) and then slot 1 (frame 3), earlier frame first. The 16 x
  // 16 groups cover the full frame size, not the flow size.
  RunPass(shaders_.generate.Get(),
          {r.inputFrames[(k + 1) % 2].srv.Get(), r.inputFrames[k % 2].srv.Get(), r.gammaOut[0].srv.Get(),
           r.deltaOut[0][0].srv.Get(), r.deltaOut[0][1].srv.Get()},
          {r.output.uav.Get()}, sampler0_.Get(), sampler2_.Get(), cbInterp_.Get(), GroupsFor(width_, 16),
          GroupsFor(height_, 16));
  return r.output.texture.Get();
}
