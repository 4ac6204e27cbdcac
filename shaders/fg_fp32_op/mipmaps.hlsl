// mipmaps: the frame's luma as a seven-level pyramid, S(0) (the frame's size) to S(6), each level
// the 2x2 mean of the one below. One group makes a 64x64 tile of level 0 and everything above it
// (32x32 of level 1 ... 1x1 of level 6), so no group waits for another.
#define FG_PYRAMID_TILE float
#define FG_PYRAMID_SCALE 0.25
#include "fg_common.hlsli"

Texture2D<float4> frame : register(t0);
RWTexture2D<unorm float> level0 : register(u0);
RWTexture2D<unorm float> level1 : register(u1);
RWTexture2D<unorm float> level2 : register(u2);
RWTexture2D<unorm float> level3 : register(u3);
RWTexture2D<unorm float> level4 : register(u4);
RWTexture2D<unorm float> level5 : register(u5);
RWTexture2D<unorm float> level6 : register(u6);

// Luma on a perceptual scale in [0, 1]: Rec.709 weights on the encoded values for SDR; for scRGB,
// the linear luminance through the PQ curve (so thresholds do not depend on exposure). NaN and
// negative values count as black.
float Luma(float3 rgb) {
  float y = dot(rgb, float3(0.2126, 0.7152, 0.0722));
  y = y >= 0.0 ? y : 0.0;
  if (fgHdr == 0) return min(y, 1.0);
  return PqEncode(y).x;
}

void Store(RWTexture2D<unorm float> level, uint2 p, float value) {
  uint w, h;
  level.GetDimensions(w, h);
  if (p.x < w && p.y < h) level[p] = value;
}

void StorePyramidLevel(uint level, uint2 p, float value) {
  if (level == 3) Store(level3, p, value);
  if (level == 4) Store(level4, p, value);
  if (level == 5) Store(level5, p, value);
  if (level == 6) Store(level6, p, value);
}

[numthreads(16, 16, 1)]
void CSMain(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID) {
  const uint2 origin = group.xy * 64 + thread.xy * 4;
  float quad[2][2] = {{0, 0}, {0, 0}};
  [unroll] for (uint y = 0; y < 4; ++y) {
    [unroll] for (uint x = 0; x < 4; ++x) {
      const uint2 p = origin + uint2(x, y);
      const float l = Luma(frame.Load(int3(p, 0)).rgb);
      Store(level0, p, l);
      quad[y >> 1][x >> 1] += 0.25 * l;
    }
  }
  [unroll] for (uint qy = 0; qy < 2; ++qy) {
    [unroll] for (uint qx = 0; qx < 2; ++qx) Store(level1, origin / 2 + uint2(qx, qy), quad[qy][qx]);
  }
  const float l2 = 0.25 * (quad[0][0] + quad[0][1] + quad[1][0] + quad[1][1]);
  Store(level2, origin / 4, l2);
  tile[thread.y][thread.x] = l2;
  GroupMemoryBarrierWithGroupSync();
  ReducePyramidTile(group.xy, thread.xy, 2);
}
