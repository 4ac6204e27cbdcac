// Shared by every interpolation pass of both profiles.
//
// Geometry: a texel of the analysis grid Q(L) covers 2^(L+2) x 2^(L+2) pixels of the frame,
// anchored at the top-left corner, so a continuous coordinate (in texels, texel j spanning
// [j, j+1)) at level L is twice the coordinate at level L+1. Levels are always mapped through
// these coordinates, never through each texture's own normalised coordinates, because the
// rounded-up sizes of neighbouring levels do not nest exactly.
//
// Vectors are full-interval displacements (previous frame to new frame) of the motion through a
// texel centre at time t, in texels of the level they live in.
#ifndef FG_COMMON_HLSLI
#define FG_COMMON_HLSLI

// The lightweight profile computes in reduced precision where the driver can, and searches less.
#ifdef FG_LIGHTWEIGHT
typedef min16float real;
typedef min16float2 real2;
typedef min16float3 real3;
typedef min16float4 real4;
#else
typedef float real;
typedef float2 real2;
typedef float3 real3;
typedef float4 real4;
#endif

cbuffer FGConstants : register(b0) {
  uint4 fgReserved;
  uint fgHdr;       // 1: the frames are scRGB (linear, 1.0 = 80 nits)
  uint fgHdrAgain;  // the same flag
  float fgScale;    // 1.0
  float fgT;        // position of the generated frame; 0.5 during SubmitFrame
  float fgOne;      // 1.0
};

// ---- Packing a vector into two 8-bit UNORM channels per component ----------------------------
// q = round(v * 256) + 32768: +-128 texels at 1/256 texel. Read these channels with Load only:
// filtering split bytes is meaningless.
float2 PackComponent(float v) {
  float q = clamp(round(v * 256.0) + 32768.0, 0.0, 65535.0);
  float hi = floor(q / 256.0);
  return float2(hi, q - hi * 256.0) / 255.0;
}
float UnpackComponent(float2 hiLo) {
  float2 b = round(hiLo * 255.0);
  return (b.x * 256.0 + b.y - 32768.0) / 256.0;
}
float4 PackVector(float2 v) { return float4(PackComponent(v.x), PackComponent(v.y)); }
float2 UnpackVector(float4 p) { return float2(UnpackComponent(p.xy), UnpackComponent(p.zw)); }

// ---- Perceptual scale ---------------------------------------------------------------------------
// scRGB (linear, 1.0 = 80 nits) through the ST 2084 PQ curve, into [0, 1]: equal steps are about
// equally visible from deep shadows to highlights, so thresholds do not depend on exposure.
// Negative (out-of-gamut) values count as black.
float3 PqEncode(float3 scRgb) {
  const float3 n = pow(clamp(scRgb * (80.0 / 10000.0), 0.0, 1.0), 0.1593017578125);
  return pow((0.8359375 + 18.8515625 * n) / (1.0 + 18.6875 * n), 78.84375);
}

// ---- Sizes and coordinates -------------------------------------------------------------------
uint2 SizeOf(Texture2D<float4> t) {
  uint w, h;
  t.GetDimensions(w, h);
  return uint2(w, h);
}
int2 ClampTexel(int2 p, uint2 size) { return clamp(p, int2(0, 0), int2(size) - 1); }
float4 LoadClamped(Texture2D<float4> t, int2 p, uint2 size) { return t.Load(int3(ClampTexel(p, size), 0)); }

// ---- Descriptors -----------------------------------------------------------------------------
// Four RGBA8 planes per texel (alpha3 writes them into the history):
//   a = inner orientation energies (0+, 0-, 60+, 60-)
//   b = (120+, 120-) inner, (0+, 0-) outer
//   c = outer (60+, 60-, 120+, 120-)
//   d = (mean luma, fine DoG, coarse DoG, texture energy)
// The DoG channels live in [0.05, 0.95], so a texel no frame has written (all zero) is told
// apart by d.y == 0.
struct Descriptor {
  real4 a;
  real4 b;
  real4 c;
  real4 d;
};

bool IsWritten(Descriptor x) { return x.d.y > 0.01; }

// Weight of the absolute luma term: it breaks ties in flat, shaded areas.
static const real kLumaWeight = 0.15;

// Matching cost of two descriptors: the mean absolute difference of the 12 orientation channels
// (robust, but smooth: they find the right neighbourhood) and of the two centre-surround
// channels (which place it precisely), plus the luma term.
real DescriptorCost(Descriptor p, Descriptor n) {
  real4 s = abs(p.a - n.a) + abs(p.b - n.b) + abs(p.c - n.c);
  real2 dog = abs(p.d.yz - n.d.yz);
  return dot(s, real4(1, 1, 1, 1)) * (real)(0.5 / 12.0) + (dog.x + dog.y) * (real)0.25 +
         kLumaWeight * abs(p.d.x - n.d.x);
}

// Bits of noise: costs below this carry no preference.
static const float kCostNoise = 0.02;

// Encodes a cost (>= 0) into a UNORM channel: finer steps near zero, where decisions are made.
float EncodeCost(float c) { return sqrt(saturate(c * 2.0)); }
float DecodeCost(float e) { return e * e * 0.5; }

// ---- One-dispatch pyramids (mipmaps, beta4) ----------------------------------------------------
// A pass that defines FG_PYRAMID_TILE (the texel type) and FG_PYRAMID_SCALE (0.25 for means, 1 for
// sums) before including this file gets the group's 16x16 tile and the reduction of that tile into
// the four levels above it. The pass defines StorePyramidLevel, which knows its level textures.
// No group ever waits for another: each reduces only what it made itself.
#ifdef FG_PYRAMID_TILE
groupshared FG_PYRAMID_TILE tile[16][16];

void StorePyramidLevel(uint level, uint2 p, FG_PYRAMID_TILE value);

// `tile` holds this group's texels of level `first`; makes levels first + 1 to first + 4,
// halving the active threads each time.
void ReducePyramidTile(uint2 group, uint2 thread, uint first) {
  [unroll] for (uint step = 1; step <= 4; ++step) {
    const uint side = 16u >> step;
    const bool active = all(thread < side);
    FG_PYRAMID_TILE value = 0;
    if (active) {
      value = FG_PYRAMID_SCALE * (tile[2 * thread.y][2 * thread.x] + tile[2 * thread.y][2 * thread.x + 1] +
                                  tile[2 * thread.y + 1][2 * thread.x] + tile[2 * thread.y + 1][2 * thread.x + 1]);
      StorePyramidLevel(first + step, group * side + thread, value);
    }
    GroupMemoryBarrierWithGroupSync();
    if (active) tile[thread.y][thread.x] = value;
    GroupMemoryBarrierWithGroupSync();
  }
}
#endif

#endif
