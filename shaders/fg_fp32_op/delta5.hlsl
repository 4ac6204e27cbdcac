// delta5: the decision at one fine level. The coarse stage's vector, the two most different
// vectors around it (the motion modes on either side of a motion edge), the finer chain's vectors
// from the level above and zero are scored against the descriptors; the best verified one wins.
// Where two modes meet and neither explains the texel, it lies in an occlusion band: content seen
// in one frame only. Converging modes cover something (visible in the previous frame only),
// diverging modes uncover something (visible in the new frame only). A band's content moves with
// the background, which two frames cannot name for certain: the mode that covers more of the
// neighbourhood is taken for it, with a confidence that says how clear that was.
//   out0 = decided vector (packed)
//   out1 = (0.5 + 0.5 * visibility, confidence, occlusion evidence, boundary strength)
//   visibility: -1 previous frame only, +1 new frame only, 0 both.
#include "matching.hlsli"

Texture2D<float4> coarseStage : register(t8);  // this level's (vx, vy, conf, cut)
Texture2D<float4> fineAbove : register(t9);    // the fine chain's (vx, vy, conf, cut) one level up, or zero
RWTexture2D<unorm float4> out0 : register(u0);
RWTexture2D<unorm float4> out1 : register(u1);
SamplerState borderWhite : register(s0);
SamplerState linearClamp : register(s1);

static const float kPrior = 0.005;       // cost per texel of leaving the coarse stage's vector
static const float kZeroMargin = 0.004;
static const float kNoiseCost = 0.04;    // what a correct match costs at most
static const float kOcclusionSpan = 0.1;
static const float kGoodCost = 0.05;
static const float kBadCost = 0.25;

float Cost(float2 v) { return Cost(v, linearClamp); }

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
  uint w, h;
  out0.GetDimensions(w, h);
  if (id.x >= w || id.y >= h) return;
  const uint2 size = uint2(w, h);
  BeginMatching(id.xy, float2(size));

  // The coarse stage's neighbourhood: its own vector and the most different pair.
  float2 ring[9];
  [unroll] for (int k = 0; k < 9; ++k) {
    ring[k] = LoadClamped(coarseStage, int2(id.xy) + int2(k % 3 - 1, k / 3 - 1), size).xy;
  }
  const float2 own = ring[4];
  int ia = 4, ib = 4;
  float spread = 0.0;
  [loop] for (int i = 0; i < 9; ++i) {
    [loop] for (int j = i + 1; j < 9; ++j) {
      const float d = length(ring[i] - ring[j]);
      if (d > spread) {
        spread = d;
        ia = i;
        ib = j;
      }
    }
  }
  const float2 modeA = ring[ia];
  const float2 modeB = ring[ib];

  // Candidates, each verified.
  float2 best = own;
  float bestCost = Cost(own);
  float bestScore = bestCost;
  const float costA = ia == 4 ? bestCost : Cost(modeA);
  const float costB = ib == 4 ? bestCost : Cost(modeB);
  const float zeroCost = Cost(float2(0, 0));
  float2 candidates[6];
  float costs[6];
  candidates[0] = modeA;
  costs[0] = costA;
  candidates[1] = modeB;
  costs[1] = costB;
  candidates[2] = float2(0, 0);
  costs[2] = zeroCost;
  const uint2 aboveSize = SizeOf(fineAbove);
  const int2 corner = int2(floor(gCentre * 0.5 - 0.5));
#ifdef FG_LIGHTWEIGHT
  const int kAbove = 1;
  candidates[3] = 2.0 * fineAbove.SampleLevel(linearClamp, gCentre * 0.5 / float2(aboveSize), 0).xy;
  costs[3] = Cost(candidates[3]);
#else
  const int kAbove = 3;
  [unroll] for (int a = 0; a < 3; ++a) {
    candidates[3 + a] = 2.0 * LoadClamped(fineAbove, corner + int2(a & 1, a >> 1), aboveSize).xy;
    costs[3 + a] = Cost(candidates[3 + a]);
  }
#endif
  [unroll] for (int c = 0; c < 3 + kAbove; ++c) {
    const float2 v = candidates[c];
    const float score = costs[c] + kPrior * min(abs(v.x - own.x) + abs(v.y - own.y), 4.0);
    if (score < bestScore) {
      best = v;
      bestCost = costs[c];
      bestScore = score;
    }
  }
  if (zeroCost <= bestCost + kZeroMargin) {
    best = float2(0, 0);
    bestCost = zeroCost;
  }

  // Occlusion analysis across a motion edge.
  const float boundary = saturate(spread / 4.0);
  const float evidence = boundary > 0.0625 ? saturate((min(costA, costB) - kNoiseCost) / kOcclusionSpan) : 0.0;
  float visibility = 0.0;
  float conf = 1.0 - smoothstep(kGoodCost, kBadCost, bestCost);
  if (evidence > 0.0) {
    const float2 pa = float2(ia % 3, ia / 3);
    const float2 pb = float2(ib % 3, ib / 3);
    const float2 n = normalize(pb - pa);
    const float closing = dot(modeA - modeB, n);
    visibility = closing > 0.0 ? -evidence : evidence;
    // Which mode is the background: the one more texels around follow.
    float votesA = 0.0, votesB = 0.0;
    [unroll] for (int k = 0; k < 9; ++k) {
      const float da = length(ring[k] - modeA);
      const float db = length(ring[k] - modeB);
      votesA += da < db ? 1.0 : 0.0;
      votesB += db < da ? 1.0 : 0.0;
    }
    // A weak tie-break: the slower mode is more often the background.
    const float lean = length(modeA) < length(modeB) ? 0.5 : -0.5;
    const float rho = saturate(0.5 + (votesA - votesB + lean) / 9.0);
    const float2 background = rho >= 0.5 ? modeA : modeB;
    if (evidence > 0.5) {
      best = background;
      conf = abs(2.0 * rho - 1.0);
    }
  }
  out0[id.xy] = PackVector(best);
  out1[id.xy] = float4(0.5 + 0.5 * visibility, conf, evidence, boundary);
}
