// gamma3 (and delta3): the third regularisation, taps four texels apart.
#define FG_DILATION 4
#include "regularise_wide.hlsli"
