/*
 * Measures and draws GDI text with FreeType, using one CJK family in a regular and a bold member.
 * The library and each face are opened lazily on first use, at most once each, and kept until the
 * engine is destroyed. Measure and Draw both go through Run under a mutex. Run sizes the face for
 * the request with SizeFor, then walks the characters advancing a pen, and hands each covered
 * pixel to the plot callback when one is given. If the library or a needed face cannot be opened,
 * those calls return false.
 */
#include "GdiFontEngine.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstring>

#include "winsim/gdi.h"

namespace winsim {
namespace {

// Debian installs the CJK faces as collections; the simplified-Chinese member carries the family
// name below ("Noto Sans SC" is the name the face has where it ships as a single font).
constexpr const char* kFaceFiles[2] = {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                                       "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"};
// Each collection member's family name must match this string exactly.
constexpr const char* kFamily = "Noto Sans CJK SC";
// GDI's height for a font created with height 0.
constexpr int kDefaultCellHeight = 16;

// Index -1 opens the file only to read how many faces it holds. The first member whose family
// matches is returned, owned by the caller, and null is returned when none matches.
FT_Face OpenFamilyMember(FT_Library library, const char* path) {
  FT_Face probe = nullptr;
  if (FT_New_Face(library, path, -1, &probe) != 0) return nullptr;
  const FT_Long count = probe->num_faces;
  FT_Done_Face(probe);
  for (FT_Long i = 0; i < count; ++i) {
    FT_Face face = nullptr;
    if (FT_New_Face(library, path, i, &face) != 0) continue;
    if (face->family_name && std::strcmp(face->family_name, kFamily) == 0) return face;
    FT_Done_Face(face);
  }
  return nullptr;
}

}  // namespace

// The result of sizing one request: the face to use, the cell's pixel ascent and descent, and the
// FreeType load and render modes.
struct GdiFontEngine::Sized {
  FT_Face face = nullptr;
  bool embolden = false;  // a bold request the bold face could not serve
  int ascent = 0;
  int descent = 0;
  FT_Int32 loadFlags = FT_LOAD_DEFAULT;
  FT_Render_Mode renderMode = FT_RENDER_MODE_NORMAL;
};

GdiFontEngine& GdiFontEngine::Instance() {
  static GdiFontEngine engine;
  return engine;
}

// Faces are released before the library that created them.
GdiFontEngine::~GdiFontEngine() {
  for (FT_Face face : faces_) {
    if (face) FT_Done_Face(face);
  }
  if (library_) FT_Done_FreeType(library_);
}

// The tried flags record each attempt, so a failed open stays null and is never retried.
FT_Face GdiFontEngine::Face(bool bold) {
  if (!libraryTried_) {
    libraryTried_ = true;
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
  }
  if (!library_) return nullptr;
  if (!faceTried_[bold]) {
    faceTried_[bold] = true;
    faces_[bold] = OpenFamilyMember(library_, kFaceFiles[bold]);
  }
  return faces_[bold];
}

bool GdiFontEngine::SizeFor(const GdiFontRequest& font, Sized* sized) {
  if (TooTall(font)) return false;
  // A weight of FW_SEMIBOLD or heavier counts as bold. Without a bold face, the regular face is
  // emboldened synthetically.
  const bool bold = font.weight >= FW_SEMIBOLD;
  sized->face = bold ? Face(true) : nullptr;
  if (!sized->face) {
    sized->face = Face(false);
    sized->embolden = bold;
  }
  if (!sized->face) return false;
  FT_Face face = sized->face;

  // GDI's cell is the face's Windows ascent plus descent; a positive height is that cell, a
  // negative one the em.
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // The face's own ascender and descender are used when it has no OS/2 table.
  const double winAscent = os2 ? os2->usWinAscent : face->ascender;
  const double winDescent = os2 ? os2->usWinDescent : -face->descender;
  const int height = font.height == 0 ? kDefaultCellHeight : font.height;
  double emPixels;
  // For example, height 20 with winAscent 1160, winDescent 288 and 1000 units per em gives scale
  // 20/1448, an em of about 13.81 px, ascent 16 and descent 4.
  if (height > 0) {
    const double scale = height / (winAscent + winDescent);
    emPixels = scale * face->units_per_EM;
    sized->ascent = int(std::lround(winAscent * scale));
    sized->descent = height - sized->ascent;
  } else {
    // For example, height -16 with the same metrics gives an em of 16 px, ascent lround(18.56) =
    // 19 and descent lround(4.61) = 5, so the cell is 24 px tall.
    const double scale = double(-height) / face->units_per_EM;
    emPixels = -height;
    sized->ascent = int(std::lround(winAscent * scale));
    sized->descent = int(std::lround(winDescent * scale));
  }
  // The size is in 26.6 fixed point at 72 dpi, so points equal pixels; an em of 13.81 px becomes
  // 884.
  if (FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(emPixels * 64)), 72, 72) != 0) return false;
  sized->loadFlags = FT_LOAD_DEFAULT | (font.antialiased ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
  sized->renderMode = font.antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO;
  return true;
}

// With no plot, glyphs are loaded and advanced but never rendered.
bool GdiFontEngine::Measure(const GdiFontRequest& font, std::wstring_view text, GdiTextExtent* extent) {
  return Run(font, text, 0, 0, nullptr, extent);
}

bool GdiFontEngine::Draw(const GdiFontRequest& font, std::wstring_view text, int left, int top, const Plot& plot) {
  GdiTextExtent extent;
  return Run(font, text, left, top, &plot, &extent);
}

bool GdiFontEngine::Run(const GdiFontRequest& font, std::wstring_view text, int left, int top, const Plot* plot,
                        GdiTextExtent* extent) {
  std::lock_guard lock(mutex_);
  Sized sized;
  if (!SizeFor(font, &sized)) return false;
  FT_Face face = sized.face;
  FT_GlyphSlot slot = face->glyph;
  // The baseline sits one ascent below top, so top is the top of the cell.
  const int baseline = top + sized.ascent;
  int pen = left;
  for (wchar_t ch : text) {
    // A character the face lacks gets glyph 0, the face's missing-glyph box.
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, FT_ULong(ch)), sized.loadFlags) != 0) continue;
    if (sized.embolden) FT_GlyphSlot_Embolden(slot);
    if (plot && FT_Render_Glyph(slot, sized.renderMode) == 0) {
      const FT_Bitmap& bitmap = slot->bitmap;
      const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
      for (unsigned row = 0; row < bitmap.rows; ++row) {
        const unsigned char* line = bitmap.buffer + ptrdiff_t(row) * bitmap.pitch;
        for (unsigned column = 0; column < bitmap.width; ++column) {
          // Mono bitmaps pack eight pixels per byte, leftmost in the high bit; column 10 reads bit
          // 5 of byte 1. In grey bitmaps each byte is the coverage itself.
          const uint8_t coverage = mono ? ((line[column >> 3] >> (7 - (column & 7))) & 1 ? 255 : 0) : line[column];
          if (coverage) (*plot)(pen + slot->bitmap_left + int(column), baseline - slot->bitmap_top + int(row), coverage);
        }
      }
    }
    // Hinted advances are whole pixels already; the rounding keeps an unhinted one whole too.
    pen += int((slot->advance.x + 32) >> 6);
  }
  *extent = GdiTextExtent{sized.ascent, sized.descent, pen - left};
  return true;
}

}  // namespace winsim
