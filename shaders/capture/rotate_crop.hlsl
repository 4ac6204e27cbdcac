// Rotate-crop: turns a duplicated desktop image of a rotated display, which arrives in the
// display's unrotated scan-out orientation, into the upright image of a region of the desktop as
// the user sees it. One full-viewport quad; each output pixel loads exactly one desktop pixel, so
// the copy is lossless and needs no sampler.

cbuffer RotateCropConstants : register(b0) {
  int regionX;      // region origin in rotated (user-visible) desktop coordinates
  int regionY;
  uint srcWidth;    // the duplicated (unrotated) desktop image
  uint srcHeight;
  uint rotation;    // DXGI_MODE_ROTATION: 2 = 90, 3 = 180, 4 = 270 degrees
  uint3 padding;
};

Texture2D<float4> desktopImage : register(t0);

struct VSOut {
  float4 position : SV_Position;
  float2 uv : TEXCOORD0;
};

// A 4-vertex triangle strip without vertex buffers: the vertex index picks the corner.
VSOut VSMain(uint id : SV_VertexID) {
  VSOut o;
  o.uv = float2(id & 1, id >> 1);
  o.position = float4(o.uv * float2(2, -2) + float2(-1, 1), 0, 1);
  return o;
}

float4 PSMain(VSOut input) : SV_Target {
  // The rotated desktop position this output pixel shows.
  const int2 shown = int2(regionX, regionY) + int2(floor(input.position.xy));
  const int w = int(srcWidth);
  const int h = int(srcHeight);
  // Where that position lies in the scan-out image. A display rotated by 90 degrees shows the
  // scan-out image's left column as its top row (read bottom to top), and so on.
  int2 source;
  if (rotation == 2) {
    source = int2(shown.y, h - 1 - shown.x);
  } else if (rotation == 3) {
    source = int2(w - 1 - shown.x, h - 1 - shown.y);
  } else {
    source = int2(w - 1 - shown.y, shown.x);
  }
  // Parts of the region beyond the desktop are opaque black, as the unrotated crop leaves them.
  if (any(source < int2(0, 0)) || source.x >= w || source.y >= h) return float4(0, 0, 0, 1);
  return desktopImage.Load(int3(source, 0));
}
