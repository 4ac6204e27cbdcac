// delta6: geometric plausibility of the occlusion decision. A band can only lie near a strong
// motion edge (within two texels of one), and a lone band texel whose neighbours do not share its
// sign is speckle.
#define FG_DECISION_PASS 1
#include "regularise.hlsli"

void Decide(uint2 id, uint2 size, float4 own) {
  float vis = own.x * 2.0 - 1.0;
  float edge = 0.0;
  float same = 0.0;
  [unroll] for (int k = 0; k < 9; ++k) {
    const int2 offset = int2(k % 3 - 1, k / 3 - 1);
    edge = max(edge, LoadClamped(in1, int2(id) + 2 * offset, size).w);
    const float neighbour = LoadClamped(in1, int2(id) + offset, size).x * 2.0 - 1.0;
    same += (k != 4 && neighbour * vis > 0.0625) ? 1.0 : 0.0;
  }
  if (edge < 0.25 || same < 2.0) vis = 0.0;
  out0[id] = in0.Load(int3(id, 0));
  out1[id] = float4(0.5 + 0.5 * vis, own.yzw);
}
