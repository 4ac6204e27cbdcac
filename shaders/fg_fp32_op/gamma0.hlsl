// gamma0 (also the fine stage's first pass): block matching at time t on one level. For each
// texel centre p and candidate vector d, the previous frame's descriptors at p - t*d are compared
// with the new frame's at p + (1-t)*d (bilinear samples: every trajectory through p is tested,
// so the result has neither holes nor overlaps). Candidates: the coarser level's vector (bilinear
// and its four nearest texels, which keep motion edges sharp) and zero; then a local search
// around the best one and a parabolic sub-texel fit.
//   out0 = best vector v1 (packed), out1 = best vector of another motion mode v2 (packed),
//   out2 = (cost of v1, cost of v2, cost of zero, texture energy), costs encoded.
#include "matching.hlsli"

Texture2D<float4> coarser : register(t8);  // (vx, vy, conf, cut) of the next coarser level, or zero
RWTexture2D<unorm float4> out0 : register(u0);
RWTexture2D<unorm float4> out1 : register(u1);
RWTexture2D<unorm float4> out2 : register(u2);
SamplerState borderWhite : register(s0);
SamplerState linearClamp : register(s1);

static const float kSeedPrior = 0.005;    // cost per texel of leaving the coarser level's vector
static const float kOtherMode = 1.5;      // texels between two motion modes

float Cost(float2 v) { return Cost(v, linearClamp); }

// The best candidate so far, the runner-up of another mode, and what selection adds.
struct Search {
  float2 seed;
  float2 best;
  float bestCost;   // plain cost
  float bestScore;  // cost plus the seed prior
  float2 other;
  float otherCost;
};

void Consider(inout Search s, float2 v, float cost) {
  const float score = cost + kSeedPrior * min(abs(v.x - s.seed.x) + abs(v.y - s.seed.y), 4.0);
  if (score < s.bestScore) {
    if (length(s.best - v) >= kOtherMode && s.bestCost < s.otherCost) {
      s.other = s.best;
      s.otherCost = s.bestCost;
    }
    s.best = v;
    s.bestCost = cost;
    s.bestScore = score;
  } else if (length(s.best - v) >= kOtherMode && cost < s.otherCost) {
    s.other = v;
    s.otherCost = cost;
  }
}

// The offset (within half a spacing) of the minimum of the parabolas through three costs `spacing`
// apart along x and along y.
float2 ParabolaMinimum(float left, float right, float up, float down, float centre, float spacing) {
  const float2 curvature = float2(left + right, up + down) - 2.0 * centre;
  const float2 slope = float2(left - right, up - down);
  const float2 offset = slope / (2.0 * max(curvature, 1e-5));
  return curvature > 1e-5 ? clamp(offset, -0.5, 0.5) * spacing : 0.0;
}

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
  uint w, h;
  out0.GetDimensions(w, h);
  if (id.x >= w || id.y >= h) return;
  BeginMatching(id.xy, float2(w, h));

  // Seeds from the coarser level, whose texel coordinates are half of ours.
  const uint2 coarseSize = SizeOf(coarser);
  const float2 coarseCentre = gCentre * 0.5;
  const float2 seed = 2.0 * coarser.SampleLevel(linearClamp, coarseCentre / float2(coarseSize), 0).xy;

  Search s;
  s.seed = seed;
  s.best = seed;
  s.bestCost = Cost(seed);
  s.bestScore = s.bestCost;
  s.other = seed;
  s.otherCost = 4.0;

  float2 tried[5];
  tried[0] = seed;
  uint count = 1;
  const float zeroCost = Cost(float2(0, 0));
  if (length(seed) >= 0.25) {
    Consider(s, float2(0, 0), zeroCost);
    tried[count++] = float2(0, 0);
  }
  const int2 corner = int2(floor(coarseCentre - 0.5));
  [unroll] for (int k = 0; k < 4; ++k) {
    const float2 v = 2.0 * LoadClamped(coarser, corner + int2(k & 1, k >> 1), coarseSize).xy;
    bool fresh = true;
    for (uint i = 0; i < count; ++i) fresh = fresh && length(v - tried[i]) >= 0.25;
    if (fresh) {
      Consider(s, v, Cost(v));
      if (count < 5) tried[count++] = v;
    }
  }

  // Local search on the texel grid around the best candidate, then a parabola through the
  // costs around the final centre.
  float2 centre = s.best;
  float centreCost = s.bestCost;
  float left = 0, right = 0, up = 0, down = 0;
  const int kRounds = 2;
  [loop] for (int round = 0; round < kRounds; ++round) {
    centre = s.best;
    centreCost = s.bestCost;
    left = Cost(centre + float2(-1, 0));
    right = Cost(centre + float2(1, 0));
    up = Cost(centre + float2(0, -1));
    down = Cost(centre + float2(0, 1));
    Consider(s, centre + float2(-1, 0), left);
    Consider(s, centre + float2(1, 0), right);
    Consider(s, centre + float2(0, -1), up);
    Consider(s, centre + float2(0, 1), down);
#ifndef FG_LIGHTWEIGHT
    [unroll] for (int k = 0; k < 4; ++k) {
      const float2 v = centre + float2((k & 1) ? 1 : -1, (k & 2) ? 1 : -1);
      Consider(s, v, Cost(v));
    }
#endif
    if (all(s.best == centre)) break;
  }
  float2 v1 = s.best;
  float c1 = s.bestCost;
  if (all(s.best == centre)) {
    // Parabolas through the costs one texel either side, then (standard profile) again a quarter
    // texel either side of that: a cost curve is parabolic only near its minimum.
    float2 step = ParabolaMinimum(left, right, up, down, centreCost, 1.0);
    if (any(step != 0.0)) {
      const float refined = Cost(centre + step);
      if (refined <= centreCost) {
        v1 = centre + step;
        c1 = refined;
      }
    }
#ifndef FG_LIGHTWEIGHT
    const float q = 0.25;
    const float l2 = Cost(v1 + float2(-q, 0)), r2 = Cost(v1 + float2(q, 0));
    const float u2 = Cost(v1 + float2(0, -q)), d2 = Cost(v1 + float2(0, q));
    step = ParabolaMinimum(l2, r2, u2, d2, c1, q);
    if (any(step != 0.0)) {
      const float refined = Cost(v1 + step);
      if (refined <= c1) {
        v1 += step;
        c1 = refined;
      }
    }
#endif
  }

  float2 v2 = s.other;
  float c2 = s.otherCost;
  const float energy = Energy(v1, linearClamp);
  out0[id.xy] = PackVector(v1);
  out1[id.xy] = PackVector(v2);
  out2[id.xy] = float4(EncodeCost(c1), EncodeCost(c2), EncodeCost(zeroCost), energy);
}
