// beta3: the final static channel, grown by one texel so that the anti-aliased edges of HUD
// elements are covered (the consumers still check that zero motion matches there), and the
// widest pooling of the statistics (about +-10 texels).
#define FG_STATIC_GROWS 1
#define FG_POOL_SPREAD 9.0
#include "beta_region.hlsli"
