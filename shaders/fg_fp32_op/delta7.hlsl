// delta7: makes the vectors inside an occlusion band consistent: a band texel takes the vector
// median of the band texels around it, which fills band interiors whose own tests were
// inconclusive.
#define FG_DECISION_PASS 1
#include "regularise.hlsli"

void Decide(uint2 id, uint2 size, float4 own) {
  float2 v = UnpackVector(in0.Load(int3(id, 0)));
  if (abs(own.x * 2.0 - 1.0) > 0.5) {
    float2 taps[9];
    float4 decisions[9];
    DecisionTaps(id, size, taps, decisions);
    float weights[9];
    [unroll] for (int k = 0; k < 9; ++k) weights[k] = abs(decisions[k].x * 2.0 - 1.0) > 0.5 ? 1.0 : 0.0;
    v = taps[WeightedMedian(taps, weights)];
  }
  out0[id] = PackVector(v);
  out1[id] = own;
}
