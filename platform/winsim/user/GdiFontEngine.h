// winsim's text rendering: the "Noto Sans SC" face of Debian's fonts-noto-cjk through FreeType,
// sized and measured the way GDI sizes and measures a font.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

#include "winsim/sim/GdiObjects.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace winsim {

// One line of text in a font: the cell above and below the baseline, and the sum of the glyphs'
// advances, in whole pixels.
struct GdiTextExtent {
  int ascent = 0;
  int descent = 0;
  int width = 0;
};

class GdiFontEngine {
 public:
  // Fonts taller than 4096 pixels (either sign of height) are not rendered: the glyphs alone
  // would take hundreds of megabytes.
  static bool TooTall(const GdiFontRequest& font) { return font.height > 4096 || font.height < -4096; }

  // The process's engine; FreeType and the faces are loaded on first use and kept.
  static GdiFontEngine& Instance();
  ~GdiFontEngine();

  // False when the face cannot be loaded (fonts-noto-cjk is not installed) or the font is too
  // tall.
  bool Measure(const GdiFontRequest& font, std::wstring_view text, GdiTextExtent* extent);
  // Calls `plot` with the coverage (1 to 255) of every pixel the line's glyphs touch, the line's
  // cell starting at (left, top); pixels may lie anywhere, the caller clips.
  using Plot = std::function<void(int x, int y, uint8_t coverage)>;
  bool Draw(const GdiFontRequest& font, std::wstring_view text, int left, int top, const Plot& plot);

 private:
  struct Sized;
  GdiFontEngine() = default;
  FT_FaceRec_* Face(bool bold);
  bool SizeFor(const GdiFontRequest& font, Sized* sized);
  bool Run(const GdiFontRequest& font, std::wstring_view text, int left, int top, const Plot* plot,
           GdiTextExtent* extent);

  std::mutex mutex_;
  FT_LibraryRec_* library_ = nullptr;
  bool libraryTried_ = false;
  FT_FaceRec_* faces_[2] = {};  // regular, bold
  bool faceTried_[2] = {};
};

}  // namespace winsim
