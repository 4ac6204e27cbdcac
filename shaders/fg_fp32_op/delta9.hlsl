// delta9: merges a fine level's decision with the one from the level above (zero above level 2:
// confidence 0, no information). A texel much less confident than the level above takes the
// nearest of the four coarser vectors that is closest to its own; where the current match is
// poor, an occlusion band found on the coarser level survives refinement.
//   out = (vx, vy, visibility, confidence) in this level's texels
#include "fg_common.hlsli"

Texture2D<float4> in0 : register(t0);  // decided vector
Texture2D<float4> in1 : register(t1);  // (0.5 + 0.5 * visibility, confidence, evidence, boundary)
Texture2D<float4> above : register(t2);  // (vx, vy, visibility, confidence) one level up, or zero
RWTexture2D<float4> output : register(u0);
SamplerState borderBlack : register(s0);
SamplerState linearClamp : register(s1);

static const float kDeferRatio = 0.7;

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
  uint w, h;
  output.GetDimensions(w, h);
  if (id.x >= w || id.y >= h) return;
  const float2 centre = float2(id.xy) + 0.5;
  const uint2 aboveSize = SizeOf(above);
  const float4 coarse = above.SampleLevel(linearClamp, centre * 0.5 / float2(aboveSize), 0);
  const float4 own = in1.Load(int3(id.xy, 0));
  float2 v = UnpackVector(in0.Load(int3(id.xy, 0)));
  float vis = own.x * 2.0 - 1.0;
  float conf = own.y;
  if (conf < kDeferRatio * coarse.w) {
    const int2 corner = int2(floor(centre * 0.5 - 0.5));
    float2 closest = v;
    float distance = 1e30;
    [unroll] for (int k = 0; k < 4; ++k) {
      const float2 c = 2.0 * LoadClamped(above, corner + int2(k & 1, k >> 1), aboveSize).xy;
      const float d = length(c - v);
      if (d < distance) {
        distance = d;
        closest = c;
      }
    }
    v = closest;
    conf = max(conf, kDeferRatio * coarse.w);
  }
  if (own.z > 0.3 && abs(coarse.z) > abs(vis)) vis = coarse.z;
  output[id.xy] = float4(v, vis, conf);
}
