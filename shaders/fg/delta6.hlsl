// delta6, lightweight profile: the standard pass computed in reduced precision, with the
// cheaper search where the pass has one.
#define FG_LIGHTWEIGHT 1
#include "../fg_fp32_op/delta6.hlsl"
