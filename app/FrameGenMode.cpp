/*
 * Settles the frame generation mode from command-line values and falls back to console menus,
 * printed to out and read from in. The multiplier is settled first. Precision is taken or asked
 * only when frame generation stays on, so choosing x1 never shows the precision menu.
 */
#include "app/FrameGenMode.h"

#include <optional>

#include "app/Logger.h"
#include "app/NumberParsing.h"

namespace {

void PrintMultiplierMenu(FILE* out) {
  std::fputs("\n  ============================================\n", out);
  std::fputs("  Frame Generation Multiplier\n", out);
  std::fputs("  ============================================\n", out);
  std::fputs("  [0] AUTO - Adaptive (auto-select based on FPS & refresh rate)\n", out);
  std::fputs("  [1] OFF  - Passthrough (no interpolation)\n", out);
  std::fputs("  [2] x2   - Double frame rate\n", out);
  std::fputs("  [3] x3   - Triple frame rate\n", out);
  std::fputs("  [4] x4   - Quadruple frame rate\n", out);
  std::fputs("  [5] x5   - 5x frame rate\n", out);
  std::fputs("  [6] x6   - 6x frame rate\n", out);
  std::fputs("\n  Enter choice (0-6): ", out);
  std::fflush(out);
}

void PrintPrecisionMenu(FILE* out) {
  std::fputs("\n  ============================================\n", out);
  std::fputs("  Shader Precision\n", out);
  std::fputs("  ============================================\n", out);
  std::fputs("  [1] Quality     - FP32 (higher accuracy, more VRAM bandwidth)\n", out);
  std::fputs("  [2] Performance - FP16 (faster, lower precision)\n", out);
  std::fputs("\n  Enter choice (1-2): ", out);
  std::fflush(out);
}

}  // namespace

// Example: mult -1 prints the menu, typing 4 gives x4 with generation on, and then prec 32 keeps
// FP32 without a second menu. A given mult of 0 means AUTO with the default base of x2.
FrameGenMode ChooseFrameGenMode(int32_t mult, int32_t prec, FILE* in, FILE* out) {
  FrameGenMode mode;
  // A given mult is used as it is. Only a negative one opens the menu, and an unreadable answer
  // leaves value empty.
  std::optional<int32_t> value = mult;
  if (mult < 0) {
    PrintMultiplierMenu(out);
    value = ReadInt32(in);
  }

  if (value && *value == 0) {
    mode.autoMode = true;
    LogInfo("Frame Generation: AUTO (base x%u)", mode.multiplier);
  } else if (value && *value == 1) {
    mode.multiplier = 1;
    mode.fgEnabled = false;
    LogInfo("Frame Generation: %s (x%u)", "OFF", mode.multiplier);
  } else {
    // 2, 7 and above, a negative number typed in the menu and anything unreadable all give x2.
    if (value && *value >= 3 && *value <= 6) mode.multiplier = uint32_t(*value);
    LogInfo("Frame Generation: %s (x%u)", "ON", mode.multiplier);
  }
  if (!mode.fgEnabled) return mode;

  LogInfo("Interpolation Method: FG");
  // Any other prec, including -1, opens the menu. Any answer other than 2, or an unreadable one,
  // keeps FP32.
  if (prec == 16 || prec == 32) {
    mode.lightweight = prec == 16;
  } else {
    PrintPrecisionMenu(out);
    const std::optional<int32_t> choice = ReadInt32(in);
    mode.lightweight = choice && *choice == 2;
  }
  return mode;
}
