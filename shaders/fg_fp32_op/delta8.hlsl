// delta8: outside occlusion bands, a confidence-weighted vector median of the decided vectors
// (the centre keeps a self-weight); everywhere, a 3x3 tent over visibility and confidence, so
// that the composition never sees hard per-texel switches.
//   in/out: (decided vector), (0.5 + 0.5 * visibility, confidence, evidence, boundary strength)
#include "regularise.hlsli"

Texture2D<float4> in0 : register(t0);
Texture2D<float4> in1 : register(t1);
RWTexture2D<unorm float4> out0 : register(u0);
RWTexture2D<unorm float4> out1 : register(u1);

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
  uint w, h;
  out0.GetDimensions(w, h);
  if (id.x >= w || id.y >= h) return;
  const uint2 size = uint2(w, h);
  float2 taps[9];
  float weights[9];
  float4 smooth = 0;
  [unroll] for (int k = 0; k < 9; ++k) {
    const int2 offset = int2(k % 3 - 1, k / 3 - 1);
    const int2 p = ClampTexel(int2(id.xy) + offset, size);
    taps[k] = UnpackVector(in0.Load(int3(p, 0)));
    const float4 d = in1.Load(int3(p, 0));
    weights[k] = (k == 4 ? 3.0 : 1.0) * (d.y + 0.05);
    smooth += d * ((offset.x == 0 ? 2.0 : 1.0) * (offset.y == 0 ? 2.0 : 1.0) / 16.0);
  }
  const float4 own = in1.Load(int3(id.xy, 0));
  float2 v = taps[4];
  if (abs(own.x * 2.0 - 1.0) <= 0.5) v = taps[WeightedMedian(taps, weights)];
  out0[id.xy] = PackVector(v);
  out1[id.xy] = float4(smooth.x, smooth.y, own.z, own.w);
}
