// delta6: geometric plausibility of the occlusion decision. A band can only lie near a strong
// motion edge (within two texels of one), and a lone band texel whose neighbours do not share its
// sign is speckle.
//   in/out: (decided vector), (0.5 + 0.5 * visibility, confidence, evidence, boundary strength)
#include "fg_common.hlsli"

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
  float vis = own.x * 2.0 - 1.0;
  float edge = 0.0;
  float same = 0.0;
  [unroll] for (int k = 0; k < 9; ++k) {
    const int2 offset = int2(k % 3 - 1, k / 3 - 1);
    edge = max(edge, LoadClamped(in1, int2(id.xy) + 2 * offset, size).w);
    const float neighbour = LoadClamped(in1, int2(id.xy) + offset, size).x * 2.0 - 1.0;
    same += (k != 4 && neighbour * vis > 0.0625) ? 1.0 : 0.0;
  }
  if (edge < 0.25 || same < 2.0) vis = 0.0;
  out0[id.xy] = in0.Load(int3(id.xy, 0));
  out1[id.xy] = float4(0.5 + 0.5 * vis, own.yzw);
}
