// beta1: first clean-up of the static channel and first pooling of the statistics. A static
// texel needs static neighbours (isolated coincidental matches inside moving texture go away);
// static texels spread by one texel, which also closes thin HUD strokes; still-but-flat texels
// surrounded by static ones become static (the inside of a HUD panel).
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
  const float4 own1 = in1.Load(int3(id.xy, 0));
  float s = maxS * saturate((count - 1.0) * 0.5);
  if (own1.w > 0.5 && count >= 4.0) s = max(s, own1.w);
  float4 mean0, mean1;
  PoolRegion(in0, in1, sampler0, id.xy, 1.0, mean0, mean1);
  out0[id.xy] = float4(mean0.xyz, s);
  out1[id.xy] = float4(mean1.xyz, own1.w);
}
