// gamma4 (and delta4): finishes a level's flow. Static texels (from the beta pyramid) whose zero
// vector matches as well as the regularised one keep still; the confidence says how safe the
// vector is to use (a good match, no sudden change of the picture); and on one small level the
// whole level votes on a scene cut: most textured texels unmatched while the picture changed
// suddenly. The cut score only grows towards finer levels, so the finest field carries it.
//   out = (vx, vy, confidence, cut) in this level's texels
#include "fg_common.hlsli"

Texture2D<float4> in0 : register(t0);  // v1
Texture2D<float4> in1 : register(t1);  // v2
Texture2D<float4> in2 : register(t2);  // (energy, zero cost, regularised cost, q)
Texture2D<float4> in3 : register(t3);  // regularised v
Texture2D<float4> coarser : register(t4);
Texture2D<float4> beta : register(t5);
RWTexture2D<float4> output : register(u0);
SamplerState borderBlack : register(s0);
SamplerState linearClamp : register(s1);

static const float kZeroMargin = 0.004;
static const float kGoodCost = 0.05;
static const float kBadCost = 0.25;
static const float kTexturedEnergy = 0.2;
// A textured texel is unmatched when even its best motion matches poorly. Between unrelated
// pictures the search still finds something several times better than no motion, so only the
// cost itself tells: real motion (even fast, zooming or turning) leaves a fifth of the texels or
// fewer above it, a cut nearly all.
static const float kUnmatchedCost = 0.04;
// The level that votes: small enough to count whole, large enough that a few texels are not a
// share (the levels below it are noise). The levels shrink four times at a step, so exactly one
// falls in this range once the finest is large enough.
static const uint kMinVotingTexels = 256;
static const uint kMaxVotingTexels = 1024;

groupshared float2 votes[64];  // (textured texels, unmatched ones)
groupshared float2 novelty[64];  // (sum of novelty, texels)

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID, uint index : SV_GroupIndex) {
  uint w, h;
  output.GetDimensions(w, h);
  const uint2 size = uint2(w, h);
  // The beta pyramid stops at level 5; the level above it reads level 5 at twice its coordinates.
  const uint2 betaSize = SizeOf(beta);
  const float betaScale = betaSize.x * 2 > w * 3 ? 2.0 : 1.0;

  // Scene-cut vote, shared by all texels of a small level: every group counts the whole level.
  float cut = 0.0;
  if (w * h >= kMinVotingTexels && w * h <= kMaxVotingTexels) {
    float2 vote = 0, nov = 0;
    for (uint i = index; i < w * h; i += 64) {
      const float4 c = in2.Load(int3(i % w, i / w, 0));
      const float cost = DecodeCost(c.z);
      if (c.x > kTexturedEnergy) vote += float2(1.0, cost > kUnmatchedCost ? 1.0 : 0.0);
    }
    for (uint j = index; j < betaSize.x * betaSize.y; j += 64) {
      nov += float2(saturate(1.0 - 2.0 * beta.Load(int3(j % betaSize.x, j / betaSize.x, 0)).r), 1.0);
    }
    votes[index] = vote;
    novelty[index] = nov;
    GroupMemoryBarrierWithGroupSync();
    [unroll] for (uint stride = 32; stride > 0; stride >>= 1) {
      if (index < stride) {
        votes[index] += votes[index + stride];
        novelty[index] += novelty[index + stride];
      }
      GroupMemoryBarrierWithGroupSync();
    }
    const float unmatched = votes[0].x > 0.0 ? votes[0].y / votes[0].x : 0.0;
    const float sudden = novelty[0].y > 0.0 ? novelty[0].x / novelty[0].y : 0.0;
    cut = max(smoothstep(0.5, 0.8, unmatched) * smoothstep(0.15, 0.4, sudden), smoothstep(0.85, 0.95, unmatched));
  }
  if (id.x >= w || id.y >= h) return;

  const float2 centre = float2(id.xy) + 0.5;
  const uint2 coarseSize = SizeOf(coarser);
  cut = max(cut, coarser.SampleLevel(linearClamp, centre * 0.5 / float2(coarseSize), 0).w);

  const float b = beta.SampleLevel(linearClamp, centre * betaScale / float2(betaSize), 0).r;
  const float still = saturate(2.0 * b - 1.0);
  const float sudden = saturate(1.0 - 2.0 * b);

  const float4 c = in2.Load(int3(id.xy, 0));
  const float zeroCost = DecodeCost(c.y);
  const float cost = DecodeCost(c.z);
  float2 v = UnpackVector(in3.Load(int3(id.xy, 0)));
  float conf = (1.0 - smoothstep(kGoodCost, kBadCost, cost)) * (1.0 - sudden);
  if (still >= 0.5 && zeroCost <= cost + kZeroMargin) {
    v = float2(0, 0);
    conf = max(conf, still);
  }
  output[id.xy] = float4(v, conf, cut);
}
