// alpha1: 3x3 binomial pooling ([1 2 1] x [1 2 1] / 16) of alpha0's eight channels at H(i), made
// of four bilinear samples half a texel off the centre.
#include "fg_common.hlsli"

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
  const float2 size = float2(w, h);
  const float2 lo = min(float2(1.0, 1.0), size * 0.5);
  const float2 hi = max(size - 1.0, size * 0.5);
  const float2 centre = float2(id.xy) + 0.5;
  float4 a = 0, b = 0;
  [unroll] for (int k = 0; k < 4; ++k) {
    const float2 offset = float2((k & 1) ? 0.5 : -0.5, (k & 2) ? 0.5 : -0.5);
    const float2 uv = clamp(centre + offset, lo, hi) / size;
    a += in0.SampleLevel(sampler0, uv, 0);
    b += in1.SampleLevel(sampler0, uv, 0);
  }
  out0[id.xy] = a * 0.25;
  out1[id.xy] = b * 0.25;
}
