// Included from the shader's own folder, as the standard include handler resolves it.
float4 Scaled(float4 v) { return float4(v.rgb * SCALE, v.a); }
