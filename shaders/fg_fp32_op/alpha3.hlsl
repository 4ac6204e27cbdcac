// alpha3: normalises alpha2's descriptor by the local texture energy (pooled over 3x3 texels) and
// writes it into the history entry of this frame. Normalising by the neighbourhood rather than
// the texel alone keeps weak texels beside strong edges weak; the noise floor makes flat areas
// map to a near-zero descriptor, whose costs carry no preference. The DoG channels are moved into
// [0.05, 0.95] so that an entry no frame has written (all zero) can be recognised.
#include "fg_common.hlsli"

Texture2D<float4> in0 : register(t0);
Texture2D<float4> in1 : register(t1);
Texture2D<float4> in2 : register(t2);
Texture2D<float4> in3 : register(t3);
RWTexture2D<unorm float4> out0 : register(u0);
RWTexture2D<unorm float4> out1 : register(u1);
RWTexture2D<unorm float4> out2 : register(u2);
RWTexture2D<unorm float4> out3 : register(u3);
SamplerState sampler0 : register(s0);

static const float kEnergyFloor = 0.06;  // raw energy of sensor-level noise

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
  uint w, h;
  out0.GetDimensions(w, h);
  if (id.x >= w || id.y >= h) return;
  const float2 size = float2(w, h);
  const float2 lo = min(float2(1.0, 1.0), size * 0.5);
  const float2 hi = max(size - 1.0, size * 0.5);
  const float2 centre = float2(id.xy) + 0.5;
  float pooled = 0.0;
  [unroll] for (int k = 0; k < 4; ++k) {
    const float2 offset = float2((k & 1) ? 0.5 : -0.5, (k & 2) ? 0.5 : -0.5);
    pooled += in3.SampleLevel(sampler0, clamp(centre + offset, lo, hi) / size, 0).w;
  }
  pooled *= 0.25;
  const float own = in3.Load(int3(id.xy, 0)).w;
  // The raw energy is the length of six channels scaled into [0, 1]; a single channel's share of
  // it is up to 2.45 times that.
  const float norm = 1.0 / (2.4494897 * max(pooled, own * 0.5) + kEnergyFloor);
  const float4 d = in3.Load(int3(id.xy, 0));
  out0[id.xy] = saturate(in0.Load(int3(id.xy, 0)) * norm);
  out1[id.xy] = saturate(in1.Load(int3(id.xy, 0)) * norm);
  out2[id.xy] = saturate(in2.Load(int3(id.xy, 0)) * norm);
  const float energy = saturate(pooled * 2.0);
  out3[id.xy] = float4(d.x, 0.05 + 0.9 * d.y, 0.05 + 0.9 * d.z, energy);
}
