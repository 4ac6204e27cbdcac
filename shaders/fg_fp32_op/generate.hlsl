// generate: composes the output frame at time t from the two frames and the three Q(0) fields
// (one group: 16x16 pixels, 4x4 field texels). Per pixel, a few candidate vectors (the decided
// field, bilinear and nearest; the fine chain's local flow; zero) each fetch the previous frame at
// x - t*v and the new frame at x + (1-t)*v; candidates whose two samples agree get the weight
// (soft, so the choice does not flicker from frame to frame). In occlusion bands the decided
// vector is used with the frame that sees the content. The result leans back to the plain blend
// (1-t)*prev + t*new where the motion is uncertain, where the picture was cut, and wherever the
// chosen motion explains the pixel worse than no motion does: never worse than the blend. It
// also leans to the blend under a pixel of motion, and for static pixels (a HUD) over moving
// content. Everything is composed on a perceptual scale (scRGB through the PQ curve and back).
#include "fg_common.hlsli"

Texture2D<float4> prevFrame : register(t0);
Texture2D<float4> nextFrame : register(t1);
Texture2D<float4> coarseField : register(t2);  // (vx, vy, conf, cut)
Texture2D<float4> localField : register(t3);   // (vx, vy, conf, cut)
Texture2D<float4> decision : register(t4);     // (vx, vy, visibility, conf)
RWTexture2D<float4> output : register(u0);
SamplerState borderBlack : register(s0);
SamplerState linearClamp : register(s1);

static const float kSoftness = 0.007;      // residual difference that halves a candidate's weight
static const float kPriorPerPixel = 0.012;  // residual per pixel of leaving the decided field
// Residual of no motion (per channel, on the working scale) below which a pixel is unchanged.
static const float kStillResidual = 0.5 / 255.0;
static const float kTravelResidual = 0.03;
static const float kTinyMotion = 1.0;  // pixels over the whole interval
static const float kGuardMargin = 0.01;
static const float kGuardSpan = 0.04;
// Mean residual over a field texel's 4x4 pixels at which the motion explains nothing any more.
static const float kExplainedResidual = 0.03;
static const float kUnexplainedResidual = 0.08;

// The 6x6 field texels around the group's 4x4.
groupshared float4 tileDecision[6][6];
groupshared float4 tileLocal[6][6];
groupshared float tileCut[6][6];
// Per pixel: (residual of the chosen motion, residual of no motion), summed per 4x4 block.
groupshared float2 blockResidual[16][16];
// Per pixel, for the refinement: the luma of both frames along the decided vector, then the terms
// of the block's least-squares system.
groupshared float2 warpedLuma[16][16];
groupshared float3 normalTerms[16][16];
groupshared float3 mismatchTerms[16][16];  // (j * e, e * e)
groupshared float2 blockCorrection[4][4];

static const float kMaxRefinement = 1.5;  // pixels a refinement may move the decided vector
static const float kMaxCorrection = 0.5;  // pixels a step after the first may add
#ifdef FG_LIGHTWEIGHT
static const int kRefinementSteps = 1;
#else
static const int kRefinementSteps = 3;
#endif

float4 Bilinear4(uint which, float2 q, int2 origin) {
  const float2 f = q - 0.5 - float2(origin);
  const int2 i = clamp(int2(floor(f)), int2(0, 0), int2(4, 4));
  const float2 a = saturate(f - float2(i));
  float4 t00, t10, t01, t11;
  if (which == 0) {
    t00 = tileDecision[i.y][i.x];
    t10 = tileDecision[i.y][i.x + 1];
    t01 = tileDecision[i.y + 1][i.x];
    t11 = tileDecision[i.y + 1][i.x + 1];
  } else {
    t00 = tileLocal[i.y][i.x];
    t10 = tileLocal[i.y][i.x + 1];
    t01 = tileLocal[i.y + 1][i.x];
    t11 = tileLocal[i.y + 1][i.x + 1];
  }
  return lerp(lerp(t00, t10, a.x), lerp(t01, t11, a.x), a.y);
}

// Colours are composed on a perceptual scale: SDR values are already gamma encoded; scRGB goes
// through the PQ curve (odd-extended, so wide-gamut negatives survive) and back at the end. Mixing
// two hypotheses in linear light would let the brighter one dominate and make every dark region
// look matched. NaN becomes black and infinities the largest finite half on the way in.
float4 Sanitise(float4 c) { return c == c ? clamp(c, -65504.0, 65504.0) : 0.0; }
float4 ToWorking(float4 c) {
  c = Sanitise(c);
  return fgHdr != 0 ? float4(sign(c.rgb) * PqEncode(abs(c.rgb)), c.a) : c;
}
float4 FromWorking(float4 c) {
  // 8-bit output: round explicitly (halves up, with room for float error), since drivers may
  // round ties either way; a blend of two 8-bit frames is then the same bytes everywhere.
  if (fgHdr == 0) return floor(saturate(c) * 255.0 + 0.501) / 255.0;
  const float3 e = pow(saturate(abs(c.rgb)), 1.0 / 78.84375);
  const float3 n = max(e - 0.8359375, 0.0) / (18.8515625 - 18.6875 * e);
  return float4(sign(c.rgb) * pow(n, 1.0 / 0.1593017578125) * (10000.0 / 80.0), c.a);
}
// The frame at pixel position p (pixel centres at +0.5), filtered bilinearly on the working scale.
float4 Fetch(Texture2D<float4> frame, float2 p, float2 size) {
  if (fgHdr == 0) return ToWorking(frame.SampleLevel(linearClamp, p / size, 0));
  const float2 f = p - 0.5;
  const int2 i = int2(floor(f));
  const float2 a = f - float2(i);
  const int2 hi = int2(size) - 1;
  const float4 c00 = ToWorking(frame.Load(int3(clamp(i, int2(0, 0), hi), 0)));
  const float4 c10 = ToWorking(frame.Load(int3(clamp(i + int2(1, 0), int2(0, 0), hi), 0)));
  const float4 c01 = ToWorking(frame.Load(int3(clamp(i + int2(0, 1), int2(0, 0), hi), 0)));
  const float4 c11 = ToWorking(frame.Load(int3(clamp(i + int2(1, 1), int2(0, 0), hi), 0)));
  return lerp(lerp(c00, c10, a.x), lerp(c01, c11, a.x), a.y);
}

// The same, filtered with Catmull-Rom splines from nine bilinear taps (per axis the middle two
// weights share one tap): the colours the output is made of. Bilinear filtering low-passes every
// fractional position, which a blend of the unmoved frames beats on slow motion. scRGB, and the
// lightweight profile, keep the bilinear filter on the working scale.
float4 FetchSharp(Texture2D<float4> frame, float2 p, float2 size) {
#ifdef FG_LIGHTWEIGHT
  const bool sharp = false;
#else
  const bool sharp = fgHdr == 0;
#endif
  if (!sharp) return Fetch(frame, p, size);
  const float2 i = floor(p - 0.5);
  const float2 a = p - 0.5 - i;
  const float2 w0 = a * (-0.5 + a * (1.0 - 0.5 * a));
  const float2 w1 = 1.0 + a * a * (-2.5 + 1.5 * a);
  const float2 w2 = a * (0.5 + a * (2.0 - 1.5 * a));
  const float2 w3 = a * a * (-0.5 + 0.5 * a);
  const float2 w12 = w1 + w2;
  const float2 tap[3] = {(i - 0.5) / size, (i + 0.5 + w2 / w12) / size, (i + 2.5) / size};
  const float2 weight[3] = {w0, w12, w3};
  // The four corner taps weigh a few percent at most: left out, and the rest renormalised.
  float4 sum = 0;
  float total = 0;
  [unroll] for (int y = 0; y < 3; ++y) {
    [unroll] for (int x = 0; x < 3; ++x) {
      if (x != 1 && y != 1) continue;
      const float w = weight[x].x * weight[y].y;
      sum += frame.SampleLevel(linearClamp, float2(tap[x].x, tap[y].y), 0) * w;
      total += w;
    }
  }
  return ToWorking(sum / total);
}

float Residual(float4 a, float4 b) {
  const float3 d = abs(a.rgb - b.rgb);
  return (d.r + d.g + d.b) * (1.0 / 3.0);
}

float Inside(float2 p, float2 size) { return all(p >= 0.0) && all(p <= size) ? 1.0 : 0.0; }

// The decided field at texel p, clamped to the field. The outermost texels' vectors are carried
// on linearly from the two texels inside them: there one end of most trajectories leaves the
// frame, and the matching, which sees only the end inside, holds them back towards no motion.
float4 EdgeDecision(int2 p, uint2 fieldSize) {
  const int2 q = ClampTexel(p, fieldSize);
  float4 d = decision.Load(int3(q, 0));
  const int2 last = int2(fieldSize) - 1;
  const int2 inward = int2(q.x == 0 ? 1 : (q.x == last.x ? -1 : 0), q.y == 0 ? 1 : (q.y == last.y ? -1 : 0));
  if (any(inward != 0) && all(last >= 2)) {
    d.xy = 2.0 * decision.Load(int3(q + inward, 0)).xy - decision.Load(int3(q + 2 * inward, 0)).xy;
  }
  return d;
}

[numthreads(16, 16, 1)]
void CSMain(uint3 id : SV_DispatchThreadID, uint3 group : SV_GroupID, uint index : SV_GroupIndex) {
  const uint2 fieldSize = SizeOf(decision);
  const int2 origin = int2(group.xy) * 4 - 1;
  if (index < 36) {
    const int2 p = origin + int2(index % 6, index / 6);
    tileDecision[index / 6][index % 6] = EdgeDecision(p, fieldSize);
    tileLocal[index / 6][index % 6] = LoadClamped(localField, p, fieldSize);
    tileCut[index / 6][index % 6] = LoadClamped(coarseField, p, fieldSize).w;
  }
  GroupMemoryBarrierWithGroupSync();

  uint w, h;
  output.GetDimensions(w, h);
  const bool inside = id.x < w && id.y < h;
  const float2 size = float2(w, h);
  const float t = saturate(fgT);
  const float4 prevRaw = Sanitise(prevFrame.Load(int3(id.xy, 0)));
  const float4 nextRaw = Sanitise(nextFrame.Load(int3(id.xy, 0)));
  const float4 prev0 = ToWorking(prevRaw);
  const float4 next0 = ToWorking(nextRaw);
  const float4 blend = lerp(prev0, next0, t);

  const float2 x = float2(id.xy) + 0.5;
  const float2 q = x * 0.25;  // field coordinates: a field texel is 4x4 pixels
  const float4 d = Bilinear4(0, q, origin);
  const int2 own = clamp(int2(floor(q)) - origin, int2(0, 0), int2(5, 5));
  const float cut = tileCut[own.y][own.x];

  // Sub-pixel refinement of the decided vector per field texel (4x4 pixels): Gauss-Newton steps
  // on the luma of both frames sampled along it, where the field's 4-pixel grid and the
  // descriptors' pooling leave it a fraction of a pixel off. The luma is linearised around the
  // vector of the step before, so later steps (at most half a pixel each: between unrelated
  // pictures a further fit only finds chance agreement) recover what the first one's
  // linearisation missed on zooms and turns; all steps together stay within a pixel and a half.
  const uint2 local = uint2(index % 16, index / 16);
  const uint2 block = local & ~3u;
  const float2 start = d.xy * 4.0;
  float2 decided = start;
  float startMismatch = 0.0;  // luma residual along the unrefined vector, which bands follow
  // A step that leaves the block's luma agreeing worse than before is taken back, and the
  // refinement ends there: on fine detail such as text the linearisation holds for less than a
  // pixel, and a full step can land on another stroke.
  float2 previous = decided;
  float previousMismatch = 1e30;
  bool settled = false;
  [loop] for (int iteration = 0; iteration < kRefinementSteps; ++iteration) {
    const float4 a = Fetch(prevFrame, x - t * decided, size);
    const float4 b = Fetch(nextFrame, x + (1.0 - t) * decided, size);
    const float3 weights = float3(0.25, 0.5, 0.25);
    warpedLuma[local.y][local.x] = float2(dot(a.rgb, weights), dot(b.rgb, weights));
    GroupMemoryBarrierWithGroupSync();
    const uint2 lo = uint2(local.x > 0 ? local.x - 1 : 0, local.y > 0 ? local.y - 1 : 0);
    const uint2 hi = uint2(min(local.x + 1, 15u), min(local.y + 1, 15u));
    const float2 dx = (warpedLuma[local.y][hi.x] - warpedLuma[local.y][lo.x]) / float(hi.x - lo.x);
    const float2 dy = (warpedLuma[hi.y][local.x] - warpedLuma[lo.y][local.x]) / float(hi.y - lo.y);
    // d(next - prev)/dv = (1 - t) * grad(next) + t * grad(prev).
    const float2 j = float2((1.0 - t) * dx.y + t * dx.x, (1.0 - t) * dy.y + t * dy.x);
    const float e = warpedLuma[local.y][local.x].y - warpedLuma[local.y][local.x].x;
    if (iteration == 0) startMismatch = abs(e);
    normalTerms[local.y][local.x] = inside ? float3(j.x * j.x, j.x * j.y, j.y * j.y) : float3(0, 0, 0);
    mismatchTerms[local.y][local.x] = inside ? float3(j * e, e * e) : float3(0, 0, 0);
    GroupMemoryBarrierWithGroupSync();
    float3 n = float3(1e-5, 0, 1e-5);
    float3 m = 0;
    [unroll] for (uint k = 0; k < 16; ++k) {
      n += normalTerms[block.y + k / 4][block.x + k % 4];
      m += mismatchTerms[block.y + k / 4][block.x + k % 4];
    }
    const float det = n.x * n.z - n.y * n.y;
    if (!settled && m.z > previousMismatch) {
      decided = previous;
      settled = true;
    }
    if (!settled && det > 1e-8) {
      previous = decided;
      previousMismatch = m.z;
      const float2 step = -float2(n.z * m.x - n.y * m.y, n.x * m.y - n.y * m.x) / det;
      const float reach = iteration == 0 ? kMaxRefinement : kMaxCorrection;
      decided = start + clamp(decided + clamp(step, -reach, reach) - start, -kMaxRefinement, kMaxRefinement);
    }
  }
  // Each block's correction is one offset; interpolated between the block centres, the refined
  // motion has no steps at the block edges inside the group.
  if (all((local & 3u) == 0u)) blockCorrection[local.y / 4][local.x / 4] = decided - start;
  GroupMemoryBarrierWithGroupSync();
  {
    const float2 f = clamp((float2(local) - 1.5) * 0.25, 0.0, 3.0);
    const uint2 i = min(uint2(f), 2u);
    const float2 a = f - float2(i);
    decided = start + lerp(lerp(blockCorrection[i.y][i.x], blockCorrection[i.y][i.x + 1], a.x),
                           lerp(blockCorrection[i.y + 1][i.x], blockCorrection[i.y + 1][i.x + 1], a.x), a.y);
  }

  // A pixel both frames show unchanged, whose colour leaves with none of the motions at hand (it
  // is not found both at x + v in the new frame and at x - v in the previous one), is static: a
  // HUD or a border on top of whatever moves behind it. The background's motion explains such a
  // pixel as well as no motion does, so it would otherwise be dragged along. Between the two
  // positions of a thin moving stroke (text) the background is unchanged too, but it travels.
  float travels = 1.0;
  {
    float2 motions[3];
    motions[0] = decided;
    motions[1] = Bilinear4(1, q, origin).xy * 4.0;
    motions[2] = tileDecision[own.y][own.x].xy * 4.0;
    [unroll] for (int k = 0; k < 3; ++k) {
      if (length(motions[k]) >= kTinyMotion) {
        travels = min(travels, max(Residual(prev0, Fetch(nextFrame, x + motions[k], size)),
                                   Residual(next0, Fetch(prevFrame, x - motions[k], size))));
      }
    }
  }
  const float hold = smoothstep(kTravelResidual, 2.0 * kTravelResidual, travels) *
                     (1.0 - smoothstep(kStillResidual, 2.0 * kStillResidual, Residual(prev0, next0)));

  float4 moved;
  float2 chosen = decided;  // the motion the composition follows, in pixels
  float conf = d.w;
  float2 residuals = float2(0, 0);
  const bool band = abs(d.z) > 0.5;
  if (band) {
    // Occlusion band: the content is in one frame only; follow the decided (background) vector.
    const float2 v = d.xy * 4.0;
    const float2 pa = x - t * v;
    const float2 pb = x + (1.0 - t) * v;
    const float wa = (1.0 - t) * (1.0 - max(d.z, 0.0)) * Inside(pa, size);
    const float wb = t * (1.0 + min(d.z, 0.0)) * Inside(pb, size);
    const float4 a = FetchSharp(prevFrame, pa, size);
    const float4 b = FetchSharp(nextFrame, pb, size);
    moved = wa + wb > 1e-4 ? (wa * a + wb * b) / (wa + wb) : blend;
    residuals = float2(startMismatch, Residual(prev0, next0));
  } else {
    const int kCandidates = 4;
    float2 candidates[4];
    candidates[0] = float2(0, 0);
    candidates[1] = decided * 0.25;
    candidates[2] = tileDecision[own.y][own.x].xy;
    candidates[3] = Bilinear4(1, q, origin).xy;
    float4 colour[4];
    float score[4];
    float residual[4];
    float lowest = 1e30;
    [unroll] for (int c = 0; c < kCandidates; ++c) {
      const float2 v = candidates[c] * 4.0;
      float4 a = prev0, b = next0;
      float wa = 1.0 - t, wb = t;
      if (c > 0) {
        const float2 pa = x - t * v;
        const float2 pb = x + (1.0 - t) * v;
        a = Fetch(prevFrame, pa, size);
        b = Fetch(nextFrame, pb, size);
        // An end outside the frame is content entering or leaving: use the other frame.
        wa *= Inside(pa, size);
        wb *= Inside(pb, size);
      }
      // With one end outside the frame there is nothing to compare: neither good nor bad.
      residual[c] = wa > 0.0 && wb > 0.0 ? Residual(a, b) : kExplainedResidual;
      colour[c] = wa + wb > 1e-4 ? (wa * a + wb * b) / (wa + wb) : blend;
      score[c] = residual[c] + kPriorPerPixel * length(v - decided);
      lowest = min(lowest, score[c]);
    }
    float4 sum = 0;
    float2 motionSum = 0;
    float weightSum = 0.0, chosenResidual = 0.0, bestWeight = 0.0;
    int best = 0;
    [unroll] for (int k = 0; k < kCandidates; ++k) {
      const float weight = exp2(-(score[k] - lowest) / kSoftness);
      sum += weight * colour[k];
      motionSum += weight * candidates[k] * 4.0;
      chosenResidual += weight * residual[k];
      weightSum += weight;
      if (weight > bestWeight) {
        bestWeight = weight;
        best = k;
      }
    }
    // The leading candidate's colour again, sharply filtered (the others only soften the choice).
    if (best > 0) {
      const float2 v = candidates[best] * 4.0;
      const float2 pa = x - t * v;
      const float2 pb = x + (1.0 - t) * v;
      const float wa = (1.0 - t) * Inside(pa, size), wb = t * Inside(pb, size);
      if (wa + wb > 1e-4) {
        const float4 sharp = (wa * FetchSharp(prevFrame, pa, size) + wb * FetchSharp(nextFrame, pb, size)) / (wa + wb);
        sum += bestWeight * (sharp - colour[best]);
      }
    }
    moved = sum / weightSum;
    chosen = motionSum / weightSum;
    // The block test judges the decided motion itself: a per-pixel choice among candidates finds
    // some agreement even between unrelated pictures.
    residuals = float2(max(chosenResidual / weightSum, residual[1]), residual[0]);
  }
  // Judge the motion per field texel (4x4 pixels), where single pixels would be noise: if the two
  // frames do not agree along it, or agree worse than without motion, trust the blend.
  blockResidual[local.y][local.x] = inside ? residuals : float2(0, 0);
  GroupMemoryBarrierWithGroupSync();
  float2 mean = 0;
  [unroll] for (uint k = 0; k < 16; ++k) mean += blockResidual[block.y + k / 4][block.x + k % 4];
  mean *= 1.0 / 16.0;
  conf *= 1.0 - smoothstep(kExplainedResidual, kUnexplainedResidual, mean.x);
  if (!band) conf *= saturate(1.0 - (mean.x - mean.y - kGuardMargin) / kGuardSpan);
  conf *= 1.0 - saturate(cut);
  // Under a pixel of motion, the blend's softening costs less than a vector a fraction off.
  conf *= smoothstep(kTinyMotion, 2.0 * kTinyMotion, length(chosen));
  if (!inside) return;
  // The frames themselves, and unchanged pixels left to the blend, are copied: the working
  // scale's round trip is exact for 8-bit values only.
  if (t <= 0.0 || t >= 1.0) {
    output[id.xy] = t <= 0.0 ? prevRaw : nextRaw;
    return;
  }
  const float mix = saturate(conf) * (1.0 - hold);
  output[id.xy] = mix <= 0.0 && all(prevRaw == nextRaw) ? prevRaw : FromWorking(lerp(blend, moved, mix));
}
