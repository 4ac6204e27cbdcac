// Inverts the colour of t0 into u0, scaled by SCALE (given by the build step and by the test).
#include "common/scale.hlsli"

Texture2D<float4> source : register(t0);
RWTexture2D<float4> target : register(u0);

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
  target[id.xy] = Scaled(float4(1.0 - source[id.xy].rgb, source[id.xy].a));
}
