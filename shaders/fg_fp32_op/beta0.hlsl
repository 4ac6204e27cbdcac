// beta0: compares the three latest frames' descriptors at each Q(0) texel. Static means
// unchanged over both intervals and textured; the per-frame luma and energy go on to be pooled.
// A history entry no frame has written yet stands in as a copy of the next newer one, so the
// first frames neither look static nor like a sudden change.
#include "beta_common.hlsli"

Texture2D<float4> old0 : register(t0);  // two frames ago
Texture2D<float4> old1 : register(t1);
Texture2D<float4> old2 : register(t2);
Texture2D<float4> old3 : register(t3);
Texture2D<float4> prev0 : register(t4);  // one frame ago
Texture2D<float4> prev1 : register(t5);
Texture2D<float4> prev2 : register(t6);
Texture2D<float4> prev3 : register(t7);
Texture2D<float4> now0 : register(t8);  // this frame
Texture2D<float4> now1 : register(t9);
Texture2D<float4> now2 : register(t10);
Texture2D<float4> now3 : register(t11);
RWTexture2D<unorm float4> out0 : register(u0);
RWTexture2D<unorm float4> out1 : register(u1);

// Cost below which a texel counts as unchanged, and above which as changed.
static const float kStillCost = 0.03;
static const float kChangedCost = 0.08;
// Texture energy that makes "unchanged" meaningful.
static const float kFlatEnergy = 0.08;
static const float kTexturedEnergy = 0.25;

Descriptor LoadDescriptor(Texture2D<float4> t0, Texture2D<float4> t1, Texture2D<float4> t2, Texture2D<float4> t3,
                          int2 p) {
  Descriptor d;
  d.a = t0.Load(int3(p, 0));
  d.b = t1.Load(int3(p, 0));
  d.c = t2.Load(int3(p, 0));
  d.d = t3.Load(int3(p, 0));
  return d;
}

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
  uint w, h;
  out0.GetDimensions(w, h);
  if (id.x >= w || id.y >= h) return;
  const int2 p = int2(id.xy);
  const Descriptor now = LoadDescriptor(now0, now1, now2, now3, p);
  Descriptor prev = LoadDescriptor(prev0, prev1, prev2, prev3, p);
  if (!IsWritten(prev)) prev = now;
  Descriptor old = LoadDescriptor(old0, old1, old2, old3, p);
  if (!IsWritten(old)) old = prev;
  const float recent = DescriptorCost(now, prev);
  const float earlier = DescriptorCost(prev, old);
  const float still = smoothstep(kChangedCost, kStillCost, max(recent, earlier));
  const float textured = smoothstep(kFlatEnergy, kTexturedEnergy, min(now.d.w, min(prev.d.w, old.d.w)));
  // A first frame has nothing to compare with: never static.
  const float known = IsWritten(LoadDescriptor(prev0, prev1, prev2, prev3, p)) ? 1.0 : 0.0;
  out0[id.xy] = float4(now.d.x, prev.d.x, old.d.x, still * textured * known);
  out1[id.xy] = float4(now.d.w, prev.d.w, old.d.w, still * (1.0 - textured) * known);
}
