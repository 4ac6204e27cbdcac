// beta2/beta3: one morphological step of the static channel (FG_STATIC_GROWS 1: spread by a
// texel; 0: shrink by one) and a wider pooling of the statistics (FG_POOL_SPREAD texels).
#include "beta_common.hlsli"

Texture2D<float4> in0 : register(t0);
Texture2D<float4> in1 : register(t1);
RWTexture2D<unorm float4> out0 : register(u0);
RWTexture2D<unorm float4> out1 : register(u1);
SamplerState sampler0 : register(s0);

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
  uint w, h;
  out0.GetDimensions(w, h);
  if (id.x >= w || id.y >= h) return;
  float maxS, minS, count;
  StaticNeighbourhood(in0, id.xy, maxS, minS, count);
  float4 mean0, mean1;
  PoolRegion(in0, in1, sampler0, id.xy, FG_POOL_SPREAD, mean0, mean1);
  out0[id.xy] = float4(mean0.xyz, FG_STATIC_GROWS ? maxS : minS);
  out1[id.xy] = float4(mean1.xyz, in1.Load(int3(id.xy, 0)).w);
}
