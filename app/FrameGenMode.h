#pragma once

#include <cstdint>
#include <cstdio>

// How frames are generated: the multiplier with its on/off and AUTO flags, and the shader
// precision. Handed to the session as they are.
struct FrameGenMode {
  uint32_t multiplier = 2;  // 1 to 6
  bool fgEnabled = true;
  bool autoMode = false;
  bool lightweight = false;  // FP16 ("Performance") shaders
};

// Settles the mode from "--mult" and "--prec" (-1: not given), asking in the console menus on
// `out`/`in` for what was not given or is out of range. Logs one line for the multiplier and,
// unless frame generation is off, the interpolation method.
FrameGenMode ChooseFrameGenMode(int32_t mult, int32_t prec, FILE* in = stdin, FILE* out = stdout);
