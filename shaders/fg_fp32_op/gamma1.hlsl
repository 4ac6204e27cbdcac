// gamma1 (and delta1): the first regularisation of gamma0's result. Candidates are the 3x3
// neighbours' best and second-mode vectors and zero; the distance is measured to the neighbours'
// best vectors.
//   in:  (v1), (v2), (cost 1, cost 2, zero cost, energy)
//   out: (v1), (v2), (energy, zero cost, regularised cost, prior confidence q), (regularised v)
#include "regularise.hlsli"

Texture2D<float4> in0 : register(t0);
Texture2D<float4> in1 : register(t1);
Texture2D<float4> in2 : register(t2);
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
  float2 best[9], other[9];
  float weight[9], bestCost[9], otherCost[9];
  float zeroCost = 0.0, ownQ = 0.0, ownEnergy = 0.0;
  [unroll] for (int k = 0; k < 9; ++k) {
    const int2 p = ClampTexel(int2(id.xy) + int2(k % 3 - 1, k / 3 - 1), size);
    best[k] = UnpackVector(in0.Load(int3(p, 0)));
    other[k] = UnpackVector(in1.Load(int3(p, 0)));
    const float4 c = in2.Load(int3(p, 0));
    bestCost[k] = DecodeCost(c.x);
    otherCost[k] = DecodeCost(c.y);
    const float q = PriorConfidence(bestCost[k], otherCost[k], c.w);
    weight[k] = TapWeight(q, bestCost[k], k == 4);
    if (k == 4) {
      zeroCost = DecodeCost(c.z);
      ownQ = q;
      ownEnergy = c.w;
    }
  }
  float2 winner = float2(0, 0);
  float winnerCost = zeroCost;
  float winnerScore = 1e30;
  [loop] for (int candidate = 0; candidate < 19; ++candidate) {
    const float2 v = candidate < 9 ? best[candidate] : (candidate < 18 ? other[candidate - 9] : float2(0, 0));
    float score = 0.0;
    [unroll] for (int j = 0; j < 9; ++j) score += weight[j] * (abs(v.x - best[j].x) + abs(v.y - best[j].y));
    if (score < winnerScore) {
      winnerScore = score;
      winner = v;
      winnerCost = candidate < 9 ? bestCost[candidate] : (candidate < 18 ? otherCost[candidate - 9] : zeroCost);
    }
  }
  out0[id.xy] = PackVector(best[4]);
  out1[id.xy] = PackVector(other[4]);
  out2[id.xy] = float4(ownEnergy, EncodeCost(zeroCost), EncodeCost(winnerCost), ownQ);
  out3[id.xy] = PackVector(winner);
}
