// delta1: the fine stage runs the coarse stage's gamma1 on its own chain.
#include "gamma1.hlsl"
