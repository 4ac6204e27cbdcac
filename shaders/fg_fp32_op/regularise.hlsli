// Regularisation of a level's vectors by a weighted vector median: among vectors that some
// texel verified, pick the one closest (in weighted L1 distance) to the neighbourhood's vectors.
// It never invents motion and keeps motion edges, which averaging would blur. Weights favour
// confident, well-matched neighbours, and the centre keeps a self-weight that grows with its own
// confidence, so small confident objects are not eroded.
#ifndef FG_REGULARISE_HLSLI
#define FG_REGULARISE_HLSLI

#include "fg_common.hlsli"

static const float kCostScale = 0.05;  // costs this far apart halve a neighbour's weight

float TapWeight(float q, float cost, bool centre) {
  return (centre ? 2.0 + 4.0 * q : 1.0) * (q + 0.05) * exp2(-cost / kCostScale);
}

// The prior confidence of a texel's own match: texture to match on, a good match, and no other
// motion mode that matches nearly as well.
float PriorConfidence(float cost, float otherCost, float energy) {
  const float textured = smoothstep(0.04, 0.2, energy);
  const float matched = 1.0 - smoothstep(0.03, 0.15, cost);
  const float unique = smoothstep(0.0, 0.3, (otherCost - cost) / max(otherCost, 1e-3));
  return textured * matched * (0.3 + 0.7 * unique);
}

// Index of the tap whose vector has the least weighted L1 distance to all taps.
int WeightedMedian(float2 taps[9], float weights[9]) {
  int winner = 4;
  float winnerScore = 1e30;
  [loop] for (int i = 0; i < 9; ++i) {
    float score = 0.0;
    [unroll] for (int j = 0; j < 9; ++j) score += weights[j] * (abs(taps[i].x - taps[j].x) + abs(taps[i].y - taps[j].y));
    if (score < winnerScore) {
      winnerScore = score;
      winner = i;
    }
  }
  return winner;
}

// ---- The decision passes (delta6 to delta8) ----------------------------------------------------
// A pass that defines FG_DECISION_PASS before including this file gets their shared layout and
// entry point, and defines Decide for one texel.
//   in/out: (decided vector), (0.5 + 0.5 * visibility, confidence, evidence, boundary strength)
#ifdef FG_DECISION_PASS
Texture2D<float4> in0 : register(t0);
Texture2D<float4> in1 : register(t1);
RWTexture2D<unorm float4> out0 : register(u0);
RWTexture2D<unorm float4> out1 : register(u1);

// Writes out0 and out1 at `id` of a level of `size` texels, whose own decision texel is `own`.
void Decide(uint2 id, uint2 size, float4 own);

// The 3x3 neighbourhood's vectors and decision texels, clamped at the level's edges.
void DecisionTaps(uint2 id, uint2 size, out float2 taps[9], out float4 decisions[9]) {
  [unroll] for (int k = 0; k < 9; ++k) {
    const int2 p = ClampTexel(int2(id) + int2(k % 3 - 1, k / 3 - 1), size);
    taps[k] = UnpackVector(in0.Load(int3(p, 0)));
    decisions[k] = in1.Load(int3(p, 0));
  }
}

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
  uint w, h;
  out0.GetDimensions(w, h);
  if (id.x >= w || id.y >= h) return;
  Decide(id.xy, uint2(w, h), in1.Load(int3(id.xy, 0)));
}
#endif

#endif
