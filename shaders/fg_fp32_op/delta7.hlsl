// delta7: makes the vectors inside an occlusion band consistent: a band texel takes the vector
// median of the band texels around it, which fills band interiors whose own tests were
// inconclusive.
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
  const float4 own = in1.Load(int3(id.xy, 0));
  float2 v = UnpackVector(in0.Load(int3(id.xy, 0)));
  if (abs(own.x * 2.0 - 1.0) > 0.5) {
    float2 taps[9];
    float weights[9];
    [unroll] for (int k = 0; k < 9; ++k) {
      const int2 p = ClampTexel(int2(id.xy) + int2(k % 3 - 1, k / 3 - 1), size);
      taps[k] = UnpackVector(in0.Load(int3(p, 0)));
      weights[k] = abs(in1.Load(int3(p, 0)).x * 2.0 - 1.0) > 0.5 ? 1.0 : 0.0;
    }
    v = taps[WeightedMedian(taps, weights)];
  }
  out0[id.xy] = PackVector(v);
  out1[id.xy] = own;
}
