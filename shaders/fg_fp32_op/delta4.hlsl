// delta4: the fine stage runs the coarse stage's gamma4 on its own chain.
#include "gamma4.hlsl"
