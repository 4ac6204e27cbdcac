// generate: composes the output frame at time t from the two frames and the three Q(0) fields
// (one group: 16x16 pixels, 4x4 field texels). Per pixel, a few candidate vectors (the decided
// field, bilinear and nearest; the fine chain's local flow; zero) each fetch the previous frame at
// x - t*v and the new frame at x + (1-t)*v; candidates whose two samples agree get the weight
// (soft, so the choice does not flicker from frame to frame). In occlusion bands the decided
// vector is used with the frame that sees the content. The result leans back to the plain blend
// (1-t)*prev + t*new where the motion is uncertain, where the picture was cut, and wherever the
// chosen motion explains the pixel worse than no motion does: never worse than the blend.
// Colours are blended in the frames' own space (linear for scRGB); decisions are made on a
// perceptual scale.
#include "fg_common.hlsli"

Texture2D<float4> prevFrame : register(t0);
Texture2D<float4> nextFrame : register(t1);
Texture2D<float4> coarseField : register(t2);  // (vx, vy, conf, cut)
Texture2D<float4> localField : register(t3);   // (vx, vy, conf, cut)
Texture2D<float4> decision : register(t4);     // (vx, vy, visibility, conf)
RWTexture2D<float4> output : register(u0);
SamplerState borderBlack : register(s0);
SamplerState linearClamp : register(s1);

static const float kSoftness = 0.03;      // residual difference that halves a candidate's weight
static const float kPriorPerPixel = 0.004;  // residual per pixel of leaving the decided field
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
groupshared float2 mismatchTerms[16][16];

static const float kMaxRefinement = 1.5;  // pixels a refinement may move the decided vector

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

float4 Sanitise(float4 c) { return c == c ? c : 0.0; }

// A perceptual view of a colour for comparing two of them.
float3 Perceptual(float3 c) { return fgHdr != 0 ? c / (1.0 + abs(c)) : c; }

float Residual(float4 a, float4 b) {
  const float3 d = abs(Perceptual(a.rgb) - Perceptual(b.rgb));
  return (d.r + d.g + d.b) * (1.0 / 3.0);
}

float Inside(float2 p, float2 size) { return all(p >= 0.0) && all(p <= size) ? 1.0 : 0.0; }

[numthreads(16, 16, 1)]
void CSMain(uint3 id : SV_DispatchThreadID, uint3 group : SV_GroupID, uint index : SV_GroupIndex) {
  const uint2 fieldSize = SizeOf(decision);
  const int2 origin = int2(group.xy) * 4 - 1;
  if (index < 36) {
    const int2 p = origin + int2(index % 6, index / 6);
    tileDecision[index / 6][index % 6] = LoadClamped(decision, p, fieldSize);
    tileLocal[index / 6][index % 6] = LoadClamped(localField, p, fieldSize);
    tileCut[index / 6][index % 6] = LoadClamped(coarseField, p, fieldSize).w;
  }
  GroupMemoryBarrierWithGroupSync();

  uint w, h;
  output.GetDimensions(w, h);
  const bool inside = id.x < w && id.y < h;
  const float2 size = float2(w, h);
  const float t = saturate(fgT);
  const float4 prev0 = Sanitise(prevFrame.Load(int3(id.xy, 0)));
  const float4 next0 = Sanitise(nextFrame.Load(int3(id.xy, 0)));
  const float4 blend = lerp(prev0, next0, t);

  const float2 x = float2(id.xy) + 0.5;
  const float2 q = x * 0.25;  // field coordinates: a field texel is 4x4 pixels
  const float4 d = Bilinear4(0, q, origin);
  const int2 own = clamp(int2(floor(q)) - origin, int2(0, 0), int2(5, 5));
  const float cut = tileCut[own.y][own.x];

  // Sub-pixel refinement of the decided vector per field texel (4x4 pixels): one Gauss-Newton
  // step on the luma of both frames sampled along it, where the field's 4-pixel grid and the
  // descriptors' pooling leave it a fraction of a pixel off.
  const uint2 local = uint2(index % 16, index / 16);
  const uint2 block = local & ~3u;
  float2 decided = d.xy * 4.0;
  {
    const float4 a = Sanitise(prevFrame.SampleLevel(linearClamp, (x - t * decided) / size, 0));
    const float4 b = Sanitise(nextFrame.SampleLevel(linearClamp, (x + (1.0 - t) * decided) / size, 0));
    const float3 weights = float3(0.25, 0.5, 0.25);
    warpedLuma[local.y][local.x] = float2(dot(Perceptual(a.rgb), weights), dot(Perceptual(b.rgb), weights));
    GroupMemoryBarrierWithGroupSync();
    const uint2 lo = uint2(local.x > 0 ? local.x - 1 : 0, local.y > 0 ? local.y - 1 : 0);
    const uint2 hi = uint2(min(local.x + 1, 15u), min(local.y + 1, 15u));
    const float2 dx = (warpedLuma[local.y][hi.x] - warpedLuma[local.y][lo.x]) / float(hi.x - lo.x);
    const float2 dy = (warpedLuma[hi.y][local.x] - warpedLuma[lo.y][local.x]) / float(hi.y - lo.y);
    // d(next - prev)/dv = (1 - t) * grad(next) + t * grad(prev).
    const float2 j = float2((1.0 - t) * dx.y + t * dx.x, (1.0 - t) * dy.y + t * dy.x);
    const float e = warpedLuma[local.y][local.x].y - warpedLuma[local.y][local.x].x;
    normalTerms[local.y][local.x] = inside ? float3(j.x * j.x, j.x * j.y, j.y * j.y) : float3(0, 0, 0);
    mismatchTerms[local.y][local.x] = inside ? j * e : float2(0, 0);
    GroupMemoryBarrierWithGroupSync();
    float3 n = float3(1e-5, 0, 1e-5);
    float2 m = 0;
    [unroll] for (uint k = 0; k < 16; ++k) {
      n += normalTerms[block.y + k / 4][block.x + k % 4];
      m += mismatchTerms[block.y + k / 4][block.x + k % 4];
    }
    const float det = n.x * n.z - n.y * n.y;
    if (det > 1e-8) {
      const float2 step = -float2(n.z * m.x - n.y * m.y, n.x * m.y - n.y * m.x) / det;
      decided += clamp(step, -kMaxRefinement, kMaxRefinement);
    }
  }

  float4 moved;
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
    const float4 a = Sanitise(prevFrame.SampleLevel(linearClamp, pa / size, 0));
    const float4 b = Sanitise(nextFrame.SampleLevel(linearClamp, pb / size, 0));
    moved = wa + wb > 1e-4 ? (wa * a + wb * b) / (wa + wb) : blend;
    residuals = float2(abs(warpedLuma[local.y][local.x].y - warpedLuma[local.y][local.x].x), Residual(prev0, next0));
  } else {
#ifdef FG_LIGHTWEIGHT
    const int kCandidates = 2;
#else
    const int kCandidates = 4;
#endif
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
        a = Sanitise(prevFrame.SampleLevel(linearClamp, pa / size, 0));
        b = Sanitise(nextFrame.SampleLevel(linearClamp, pb / size, 0));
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
    float weightSum = 0.0, chosenResidual = 0.0;
    [unroll] for (int k = 0; k < kCandidates; ++k) {
      const float weight = exp2(-(score[k] - lowest) / kSoftness);
      sum += weight * colour[k];
      chosenResidual += weight * residual[k];
      weightSum += weight;
    }
    moved = sum / weightSum;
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
  if (!inside) return;
  if (t <= 0.0 || t >= 1.0) {
    output[id.xy] = t <= 0.0 ? prev0 : next0;
    return;
  }
  output[id.xy] = lerp(blend, moved, saturate(conf));
}
