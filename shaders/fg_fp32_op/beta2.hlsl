// beta2: erodes the static channel by one texel (with beta1's spreading, a closing: gaps in HUD
// strokes fill, the outline stays) and pools the statistics wider (about +-3 texels).
#define FG_STATIC_GROWS 0
#define FG_POOL_SPREAD 3.0
#include "beta_region.hlsli"
