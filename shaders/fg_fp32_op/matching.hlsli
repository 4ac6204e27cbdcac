// Matching at time t, shared by the passes that bind the two frames' descriptors (t0-t7: the
// previous frame's four planes, then the new frame's). Call BeginMatching first.
#ifndef FG_MATCHING_HLSLI
#define FG_MATCHING_HLSLI

#include "fg_common.hlsli"

Texture2D<float4> prevA : register(t0);
Texture2D<float4> prevB : register(t1);
Texture2D<float4> prevC : register(t2);
Texture2D<float4> prevD : register(t3);
Texture2D<float4> nextA : register(t4);
Texture2D<float4> nextB : register(t5);
Texture2D<float4> nextC : register(t6);
Texture2D<float4> nextD : register(t7);

static const float kEdgePenalty = 0.04;  // per texel that a sample lies outside the frame

static float2 gSize;
static float2 gInvSize;
static float2 gCentre;

// Matching for the texel `id` of a level of `size` texels.
void BeginMatching(uint2 id, float2 size) {
  gSize = size;
  gInvSize = 1.0 / size;
  gCentre = float2(id) + 0.5;
}

// The cost of vector v at the current texel: the previous frame's descriptor at p - t*v against
// the new frame's at p + (1-t)*v, plus a penalty for samples outside the frame.
float Cost(float2 v, SamplerState linearClamp) {
  const float2 y0 = gCentre - fgT * v;
  const float2 y1 = gCentre + (1.0 - fgT) * v;
  const float2 uv0 = y0 * gInvSize;
  const float2 uv1 = y1 * gInvSize;
  Descriptor p, n;
  p.a = prevA.SampleLevel(linearClamp, uv0, 0);
  p.b = prevB.SampleLevel(linearClamp, uv0, 0);
  p.c = prevC.SampleLevel(linearClamp, uv0, 0);
  p.d = prevD.SampleLevel(linearClamp, uv0, 0);
  n.a = nextA.SampleLevel(linearClamp, uv1, 0);
  n.b = nextB.SampleLevel(linearClamp, uv1, 0);
  n.c = nextC.SampleLevel(linearClamp, uv1, 0);
  n.d = nextD.SampleLevel(linearClamp, uv1, 0);
  const float2 outside0 = max(max(-y0, y0 - gSize), 0.0);
  const float2 outside1 = max(max(-y1, y1 - gSize), 0.0);
  const float outside = min(outside0.x + outside0.y + outside1.x + outside1.y, 4.0);
  return DescriptorCost(p, n) + kEdgePenalty * outside;
}

// The texture energy both ends of v's trajectory share.
float Energy(float2 v, SamplerState linearClamp) {
  const float2 uv0 = (gCentre - fgT * v) * gInvSize;
  const float2 uv1 = (gCentre + (1.0 - fgT) * v) * gInvSize;
  return min(prevD.SampleLevel(linearClamp, uv0, 0).w, nextD.SampleLevel(linearClamp, uv1, 0).w);
}

#endif
