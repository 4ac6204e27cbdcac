// gamma2 (and delta2): the second regularisation, taps two texels apart.
#define FG_DILATION 2
#include "regularise_wide.hlsli"
