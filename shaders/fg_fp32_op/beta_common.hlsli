// The static/novelty passes' shared layout (two RGBA8 planes at Q(0)):
//   plane 0 = (luma now, luma one frame ago, luma two frames ago, static)
//   plane 1 = (energy now, energy one frame ago, energy two frames ago, still-but-flat)
// "static" is the probability that the texel shows the same thing over the last three frames
// and has texture to prove it (a HUD, a border, paused content); still-but-flat texels cannot
// prove it alone. The luma and energy columns become regional means, from which beta4 tells a
// sudden change of the whole picture (a cut, a flash) from motion.
#ifndef FG_BETA_COMMON_HLSLI
#define FG_BETA_COMMON_HLSLI

#include "fg_common.hlsli"

// Mean of the two planes over a sparse 4x4 grid of 2x2 blocks, `spread` texels apart: each
// bilinear sample at a texel corner averages a 2x2 block.
void PoolRegion(Texture2D<float4> plane0, Texture2D<float4> plane1, SamplerState s, uint2 id, float spread,
                out float4 mean0, out float4 mean1) {
  const float2 size = float2(SizeOf(plane0));
  const float2 lo = min(float2(1.0, 1.0), size * 0.5);
  const float2 hi = max(size - 1.0, size * 0.5);
  const float2 centre = float2(id) + 0.5;
  mean0 = 0;
  mean1 = 0;
  [unroll] for (int k = 0; k < 4; ++k) {
    const float2 offset = float2((k & 1) ? 1.0 : -1.0, (k & 2) ? 1.0 : -1.0) * spread;
    const float2 uv = clamp(centre + offset, lo, hi) / size;
    mean0 += plane0.SampleLevel(s, uv, 0);
    mean1 += plane1.SampleLevel(s, uv, 0);
  }
  mean0 *= 0.25;
  mean1 *= 0.25;
}

// The static channel's 3x3 neighbourhood: its maximum, minimum and how many texels are static.
void StaticNeighbourhood(Texture2D<float4> plane0, uint2 id, out float maxS, out float minS, out float count) {
  const uint2 size = SizeOf(plane0);
  maxS = 0.0;
  minS = 1.0;
  count = 0.0;
  [unroll] for (int y = -1; y <= 1; ++y) {
    [unroll] for (int x = -1; x <= 1; ++x) {
      const float s = LoadClamped(plane0, int2(id) + int2(x, y), size).w;
      maxS = max(maxS, s);
      minS = min(minS, s);
      count += s > 0.5 ? 1.0 : 0.0;
    }
  }
}

#endif
