// Fonts and DrawTextA.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CallSupport.h"
#include "GdiFontEngine.h"
#include "winsim/gdi.h"
#include "winsim/sim/Text.h"
#include "winsim/user.h"

using winsim::FailedByFault;
using winsim::TheDesktop;

namespace {

// Any format bit outside these four makes DrawTextA fail with ERROR_INVALID_PARAMETER.
constexpr UINT kDrawTextFormats = DT_SINGLELINE | DT_NOCLIP | DT_CALCRECT | DT_NOPREFIX;
constexpr uint32_t kOpaqueBackground = 0xFFFFFF;
// GDI's coordinate space is 27 bits wide; beyond it the layout's sums could overflow.
constexpr LONG kMaxCoordinate = 1 << 27;

// The lines DrawTextA lays out: one for DT_SINGLELINE, else one per CR, LF or CR LF.
std::vector<std::wstring> SplitLines(const std::wstring& text, bool singleLine) {
  // With DT_SINGLELINE, line breaks stay inside the one line that is measured and drawn.
  if (singleLine) return {text};
  // Starts with one empty line, so empty text gives one empty line and a trailing break gives an
  // empty last line: "a\r\nb\n" gives "a", "b" and "".
  std::vector<std::wstring> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\r' || text[i] == L'\n') {
      // CR LF counts as one break, and a lone CR or LF each starts a new line.
      if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += text[i];
    }
  }
  return lines;
}

// Mnemonic prefixes: "&&" is a literal "&", a single "&" marks the next character and is dropped.
std::wstring WithoutPrefixes(const std::wstring& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The '&' is skipped and the character after it is copied as is, so "&&" gives "&" and "&File"
    // gives "File"; a trailing '&' is dropped.
    if (text[i] == L'&' && ++i == text.size()) break;
    out += text[i];
  }
  return out;
}

}  // namespace

// Only height, weight, quality and face name are kept. Weight 0 is stored as FW_NORMAL, any
// quality but NONANTIALIASED_QUALITY asks for antialiasing, and a null face name becomes empty.
HFONT WINAPI CreateFontA(int height, int, int, int, int weight, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                         DWORD quality, DWORD, LPCSTR faceName) {
  if (FailedByFault("CreateFontA", ERROR_NOT_ENOUGH_MEMORY)) return nullptr;
  winsim::GdiFontRequest request;
  request.height = height;
  request.weight = weight == 0 ? FW_NORMAL : weight;
  request.antialiased = quality != NONANTIALIASED_QUALITY;
  request.faceName = faceName ? faceName : "";
  return static_cast<HFONT>(TheDesktop().gdi().Add(std::make_shared<winsim::GdiFont>(std::move(request))));
}

int WINAPI DrawTextA(HDC hdc, LPCSTR text, int length, LPRECT rect, UINT format) {
  if (FailedByFault("DrawTextA", ERROR_NOT_ENOUGH_MEMORY)) return 0;
  auto& gdi = TheDesktop().gdi();
  const auto dc = gdi.Get<winsim::GdiDC>(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // A length of -1 means a NUL-terminated string, and smaller negatives are rejected. Only left
  // and top are bounded, because the layout adds heights and widths to them.
  if (!text || !rect || length < -1 || (format & ~kDrawTextFormats) != 0 || std::abs(rect->left) > kMaxCoordinate ||
      std::abs(rect->top) > kMaxCoordinate) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const auto font = gdi.Get<winsim::GdiFont>(dc->font);
  // Checked before measuring, so a too-tall font reports ERROR_INVALID_PARAMETER rather than the
  // ERROR_FILE_NOT_FOUND that a failed Measure would give.
  if (winsim::GdiFontEngine::TooTall(font->request)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::wstring wide =
      winsim::AnsiToWide(std::string_view(text, length == -1 ? std::strlen(text) : size_t(length)), GetACP());
  if (!(format & DT_NOPREFIX)) wide = WithoutPrefixes(wide);
  const std::vector<std::wstring> lines = SplitLines(wide, format & DT_SINGLELINE);

  auto& engine = winsim::GdiFontEngine::Instance();
  std::vector<winsim::GdiTextExtent> extents(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!engine.Measure(font->request, lines[i], &extents[i])) {
      SetLastError(ERROR_FILE_NOT_FOUND);  // the face's files
      return 0;
    }
  }
  // All lines share the first line's cell height because they share one font: three lines with
  // ascent 13 and descent 4 give 51.
  const int lineHeight = extents[0].ascent + extents[0].descent;
  const int textHeight = lineHeight * int(lines.size());
  // DT_CALCRECT only measures: right becomes left plus the widest line, bottom becomes top plus
  // the text height, and nothing is drawn.
  if (format & DT_CALCRECT) {
    int width = 0;
    for (const auto& extent : extents) width = std::max(width, extent.width);
    rect->right = rect->left + width;
    rect->bottom = rect->top + textHeight;
    return textHeight;
  }

  const auto surface = gdi.Get<winsim::GdiBitmap>(dc->bitmap);
  if (!surface) return textHeight;  // a screen or window DC: nothing of it is shown
  const RECT bounds = surface->Bounds();
  RECT clip = bounds;
  // Without DT_NOCLIP the clip is rect intersected with the bitmap, and a rect off the surface
  // draws nothing. With DT_NOCLIP the clip is the whole bitmap.
  if (!(format & DT_NOCLIP) && !IntersectRect(&clip, rect, &bounds)) return textHeight;
  const uint32_t color = winsim::PixelFromColorRef(dc->textColor);
  for (size_t i = 0; i < lines.size(); ++i) {
    const int left = int(rect->left);
    const int top = int(rect->top) + lineHeight * int(i);
    // In OPAQUE mode each line's cell, its measured width by the line height, is painted white
    // before the glyphs and clipped in the same way.
    if (dc->bkMode == OPAQUE) {
      const RECT cell{left, top, left + extents[i].width, top + lineHeight};
      RECT shown;
      if (IntersectRect(&shown, &cell, &clip)) surface->Fill(shown, kOpaqueBackground);
    }
    // The engine may report pixels anywhere, so each pixel is tested against the clip before it is
    // blended.
    engine.Draw(font->request, lines[i], left, top, [&](int x, int y, uint8_t coverage) {
      if (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom) surface->Blend(x, y, color, coverage);
    });
  }
  return textHeight;
}
