// beta4: per Q(0) texel, beta = 0.5 + 0.5 * static - 0.5 * novelty * (1 - static), written to
// level 0 of the beta pyramid and averaged into levels 1 to 5 (one group: a 32x32 tile of Q(0)).
// Novelty is a spike in the regional luma and energy change between the last two frames,
// compared with the change one frame earlier: a cut or a flash, not sustained motion, an ongoing
// fade or content that is always hard to match. Consumers decode static = saturate(2b - 1) and
// novelty = saturate(1 - 2b).
#define FG_PYRAMID_TILE float2  // (sum of beta, number of valid texels)
#define FG_PYRAMID_SCALE 1.0
#include "beta_common.hlsli"

Texture2D<float4> in0 : register(t0);
Texture2D<float4> in1 : register(t1);
RWTexture2D<unorm float> level0 : register(u0);
RWTexture2D<unorm float> level1 : register(u1);
RWTexture2D<unorm float> level2 : register(u2);
RWTexture2D<unorm float> level3 : register(u3);
RWTexture2D<unorm float> level4 : register(u4);
RWTexture2D<unorm float> level5 : register(u5);

static const float kLumaSpread = 0.04;
static const float kEnergySpread = 0.08;
static const float kSpikeRatio = 2.0;
static const float kChangeFloor = 0.5;

float Beta(uint2 p, uint2 size) {
  if (p.x >= size.x || p.y >= size.y) return 0.0;
  const float4 a = in0.Load(int3(p, 0));
  const float4 b = in1.Load(int3(p, 0));
  const float now = abs(a.x - a.y) / kLumaSpread + abs(b.x - b.y) / kEnergySpread;
  const float before = abs(a.y - a.z) / kLumaSpread + abs(b.y - b.z) / kEnergySpread;
  const float novelty = saturate((now - kSpikeRatio * max(before, kChangeFloor)) / 2.0);
  const float s = a.w;
  return 0.5 + 0.5 * s - 0.5 * novelty * (1.0 - s);
}

void Store(RWTexture2D<unorm float> level, uint2 p, float2 sumCount) {
  uint w, h;
  level.GetDimensions(w, h);
  if (p.x < w && p.y < h && sumCount.y > 0.0) level[p] = sumCount.x / sumCount.y;
}

void StorePyramidLevel(uint level, uint2 p, float2 sumCount) {
  if (level == 2) Store(level2, p, sumCount);
  if (level == 3) Store(level3, p, sumCount);
  if (level == 4) Store(level4, p, sumCount);
  if (level == 5) Store(level5, p, sumCount);
}

[numthreads(16, 16, 1)]
void CSMain(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID) {
  const uint2 size = SizeOf(in0);
  const uint2 origin = group.xy * 32 + thread.xy * 2;
  float2 quad = 0;
  [unroll] for (uint k = 0; k < 4; ++k) {
    const uint2 p = origin + uint2(k & 1, k >> 1);
    const float b = Beta(p, size);
    const bool valid = p.x < size.x && p.y < size.y;
    Store(level0, p, float2(b, valid ? 1.0 : 0.0));
    quad += valid ? float2(b, 1.0) : float2(0.0, 0.0);
  }
  Store(level1, group.xy * 16 + thread.xy, quad);
  tile[thread.y][thread.x] = quad;
  GroupMemoryBarrierWithGroupSync();
  ReducePyramidTile(group.xy, thread.xy, 1);
}
