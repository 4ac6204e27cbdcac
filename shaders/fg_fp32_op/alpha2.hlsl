// alpha2: from H(i) to the analysis grid Q(i). Per texel (2x2 of H): the inner pooling (the 2x2
// mean) and the outer pooling (the mean of four 2x2 blocks on a ring two texels out) of the six
// orientation energies, the inner mean luma and fine DoG, a coarse DoG (inner minus outer luma)
// and the raw texture energy (the length of the six inner energies).
//   out0 = inner (0+, 0-, 60+, 60-)        out1 = inner (120+, 120-), outer (0+, 0-)
//   out2 = outer (60+, 60-, 120+, 120-)    out3 = (luma, fine DoG, coarse DoG, energy)
#include "fg_common.hlsli"

Texture2D<float4> in0 : register(t0);  // (luma, 0+, 0-, 60+)
Texture2D<float4> in1 : register(t1);  // (60-, 120+, 120-, fine DoG)
RWTexture2D<unorm float4> out0 : register(u0);
RWTexture2D<unorm float4> out1 : register(u1);
RWTexture2D<unorm float4> out2 : register(u2);
RWTexture2D<unorm float4> out3 : register(u3);
SamplerState sampler0 : register(s0);

static const float kEnergyScale = 1.0 / 2.4494897;  // the length of six full channels

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
  uint w, h;
  out0.GetDimensions(w, h);
  if (id.x >= w || id.y >= h) return;
  const float2 size = float2(SizeOf(in0));
  const float2 lo = min(float2(1.0, 1.0), size * 0.5);
  const float2 hi = max(size - 1.0, size * 0.5);
  const float2 centre = float2(id.xy) * 2.0 + 1.0;
  const float2 uv = clamp(centre, lo, hi) / size;
  const float4 innerA = in0.SampleLevel(sampler0, uv, 0);
  const float4 innerB = in1.SampleLevel(sampler0, uv, 0);
  float4 outerA = 0, outerB = 0;
  [unroll] for (int k = 0; k < 4; ++k) {
    const float2 offset = float2((k & 1) ? 2.0 : -2.0, (k & 2) ? 2.0 : -2.0);
    const float2 ring = clamp(centre + offset, lo, hi) / size;
    outerA += in0.SampleLevel(sampler0, ring, 0);
    outerB += in1.SampleLevel(sampler0, ring, 0);
  }
  outerA *= 0.25;
  outerB *= 0.25;
  const float3 innerPos = float3(innerA.y, innerA.w, innerB.y);
  const float3 innerNeg = float3(innerA.z, innerB.x, innerB.z);
  const float energy = sqrt(dot(innerPos, innerPos) + dot(innerNeg, innerNeg)) * kEnergyScale;
  const float coarse = saturate(0.5 + 8.0 * (innerA.x - outerA.x));
  out0[id.xy] = float4(innerA.y, innerA.z, innerA.w, innerB.x);
  out1[id.xy] = float4(innerB.y, innerB.z, outerA.y, outerA.z);
  out2[id.xy] = float4(outerA.w, outerB.x, outerB.y, outerB.z);
  out3[id.xy] = float4(innerA.x, innerB.w, coarse, energy);
}
