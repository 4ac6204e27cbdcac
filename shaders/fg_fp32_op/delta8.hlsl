// delta8: outside occlusion bands, a confidence-weighted vector median of the decided vectors
// (the centre keeps a self-weight); everywhere, a 3x3 tent over visibility and confidence, so
// that the composition never sees hard per-texel switches.
#define FG_DECISION_PASS 1
#include "regularise.hlsli"

void Decide(uint2 id, uint2 size, float4 own) {
  float2 taps[9];
  float4 decisions[9];
  DecisionTaps(id, size, taps, decisions);
  float weights[9];
  float4 smooth = 0;
  [unroll] for (int k = 0; k < 9; ++k) {
    const int2 offset = int2(k % 3 - 1, k / 3 - 1);
    weights[k] = (k == 4 ? 3.0 : 1.0) * (decisions[k].y + 0.05);
    smooth += decisions[k] * ((offset.x == 0 ? 2.0 : 1.0) * (offset.y == 0 ? 2.0 : 1.0) / 16.0);
  }
  float2 v = taps[4];
  if (abs(own.x * 2.0 - 1.0) <= 0.5) v = taps[WeightedMedian(taps, weights)];
  out0[id] = PackVector(v);
  out1[id] = float4(smooth.x, smooth.y, own.z, own.w);
}
