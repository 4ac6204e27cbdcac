// delta3: the fine stage runs the coarse stage's gamma3 on its own chain.
#include "gamma3.hlsl"
