// gamma2/gamma3 (and delta2/delta3): the regularisation repeated on the regularised vectors at a
// wider spacing (FG_DILATION texels), so that the support grows each pass. Candidates are the
// taps' regularised vectors and the texel's own best, second-mode and zero vectors.
//   in/out: (v1), (v2), (energy, zero cost, regularised cost, q), (regularised v)
// A texel whose taps disagree with the winner (the weighted share within half a texel of it) is
// less certain: q goes down with the agreement.
#include "regularise.hlsli"

Texture2D<float4> in0 : register(t0);
Texture2D<float4> in1 : register(t1);
Texture2D<float4> in2 : register(t2);
Texture2D<float4> in3 : register(t3);
RWTexture2D<unorm float4> out0 : register(u0);
RWTexture2D<unorm float4> out1 : register(u1);
RWTexture2D<unorm float4> out2 : register(u2);
RWTexture2D<unorm float4> out3 : register(u3);

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
  uint w, h;
  out0.GetDimensions(w, h);
  if (id.x >= w || id.y >= h) return;
  const uint2 size = uint2(w, h);
  float2 tap[9];
  float weight[9], tapCost[9];
  [unroll] for (int k = 0; k < 9; ++k) {
    const int2 p = ClampTexel(int2(id.xy) + FG_DILATION * int2(k % 3 - 1, k / 3 - 1), size);
    tap[k] = UnpackVector(in3.Load(int3(p, 0)));
    const float4 c = in2.Load(int3(p, 0));
    tapCost[k] = DecodeCost(c.z);
    weight[k] = TapWeight(c.w, tapCost[k], k == 4);
  }
  const float4 own2 = in2.Load(int3(id.xy, 0));
  const float4 own0 = in0.Load(int3(id.xy, 0));
  const float4 own1 = in1.Load(int3(id.xy, 0));
  const float2 ownBest = UnpackVector(own0);
  const float2 ownOther = UnpackVector(own1);
  const float zeroCost = DecodeCost(own2.y);
  float2 winner = tap[4];
  float winnerCost = tapCost[4];
  float winnerScore = 1e30;
  [loop] for (int candidate = 0; candidate < 12; ++candidate) {
    const float2 v = candidate < 9 ? tap[candidate]
                                   : (candidate == 9 ? ownBest : (candidate == 10 ? ownOther : float2(0, 0)));
    float score = 0.0;
    [unroll] for (int j = 0; j < 9; ++j) score += weight[j] * (abs(v.x - tap[j].x) + abs(v.y - tap[j].y));
    if (score < winnerScore) {
      winnerScore = score;
      winner = v;
      winnerCost = candidate < 9 ? tapCost[candidate] : (candidate == 11 ? zeroCost : tapCost[4]);
    }
  }
  float agreeing = 0.0, total = 0.0;
  [unroll] for (int j = 0; j < 9; ++j) {
    total += weight[j];
    agreeing += length(tap[j] - winner) < 0.5 ? weight[j] : 0.0;
  }
  out0[id.xy] = own0;
  out1[id.xy] = own1;
  out2[id.xy] = float4(own2.x, own2.y, EncodeCost(winnerCost), own2.w * (0.25 + 0.75 * agreeing / max(total, 1e-6)));
  out3[id.xy] = PackVector(winner);
}
