// alpha0: the first descriptor features of one pyramid level, at half its size H(i). Per texel
// (a 2x2 footprint of the level, seen through a 4x4 window): the mean luma, a fine
// centre-surround term, and the luma gradient projected on 0, 60 and 120 degrees and split into
// its positive and negative halves. The rectified halves turn fine detail into smooth envelopes,
// which later passes can sample between texels.
//   out0 = (mean luma, 0+, 0-, 60+), out1 = (60-, 120+, 120-, fine DoG)
// Gradient energies are stored square-root compressed, for precision where they are small.
#include "fg_common.hlsli"

Texture2D<float4> luma : register(t0);
RWTexture2D<unorm float4> out0 : register(u0);
RWTexture2D<unorm float4> out1 : register(u1);
SamplerState sampler0 : register(s0);

static const float kGradientScale = 4.0;  // a gradient of 0.25 per pixel fills the channel
static const float kDogScale = 16.0;      // centre-surround differences are small: stretch them

float2 Rectified(float g) { return sqrt(saturate(float2(g, -g) * kGradientScale)); }

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
  uint w, h;
  out0.GetDimensions(w, h);
  if (id.x >= w || id.y >= h) return;
  const float2 size = float2(SizeOf(luma));
  // Bilinear samples at pixel corners average 2x2 pixels. Keep every sample's footprint inside
  // the level: the sampler's border would otherwise read as black.
  const float2 lo = min(float2(1.0, 1.0), size * 0.5);
  const float2 hi = max(size - 1.0, size * 0.5);
  const float2 centre = float2(id.xy) * 2.0 + 1.0;
  // The 4x4 window is weighted [1 3 3 1] across each derivative and for the mean, which the
  // half-size grid can hold: a plain 2x2 mean lets detail just finer than the grid through as
  // coarser patterns that move at other speeds (a fast pan over fine stripes). Each tap is
  // bilinear: a pair of pixels weighted 1:3 (0.75 off a pixel corner) or 1:1 (on one).
  float mean = 0, gxSum = 0, gySum = 0, surround = 0;
  [unroll] for (int k = 0; k < 4; ++k) {
    const float2 sign = float2((k & 1) ? 1 : -1, (k & 2) ? 1 : -1);
    const float m = luma.SampleLevel(sampler0, clamp(centre + 0.75 * sign, lo, hi) / size, 0).r;
    const float x = luma.SampleLevel(sampler0, clamp(centre + sign * float2(1.0, 0.75), lo, hi) / size, 0).r;
    const float y = luma.SampleLevel(sampler0, clamp(centre + sign * float2(0.75, 1.0), lo, hi) / size, 0).r;
    mean += 0.25 * m;
    gxSum += sign.x * x;
    gySum += sign.y * y;
    surround += 0.125 * (x + y);
  }
  // Half-window means are two pixels apart.
  float gx = gxSum * 0.25;
  float gy = gySum * 0.25;
  float2 d0 = Rectified(gx);
  float2 d60 = Rectified(0.5 * gx + 0.8660254 * gy);
  float2 d120 = Rectified(-0.5 * gx + 0.8660254 * gy);
  float fine = saturate(0.5 + kDogScale * 2.0 * (mean - surround));
  out0[id.xy] = float4(mean, d0, d60.x);
  out1[id.xy] = float4(d60.y, d120, fine);
}
