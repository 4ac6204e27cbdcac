// delta2: the fine stage runs the coarse stage's gamma2 on its own chain.
#include "gamma2.hlsl"
