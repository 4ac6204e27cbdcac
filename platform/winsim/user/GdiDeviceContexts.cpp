// Device contexts: the screen's and windows' (GetDC), memory DCs, and what is selected into them.
#include "CallSupport.h"
#include "winsim/gdi.h"

using winsim::FailedByFault;
using winsim::GdiDC;
using winsim::TheDesktop;

namespace {

// Every new DC starts with the stock system font and the white brush selected. Only memory DCs
// also get the default bitmap; display DCs keep a null bitmap slot.
HDC NewDC(GdiDC::Kind kind, HWND window) {
  auto& gdi = TheDesktop().gdi();
  auto dc = std::make_shared<GdiDC>(kind, window);
  dc->font = gdi.Stock(SYSTEM_FONT);
  dc->brush = gdi.Stock(WHITE_BRUSH);
  if (kind == GdiDC::Kind::Memory) dc->bitmap = gdi.DefaultBitmap();
  return static_cast<HDC>(gdi.Add(std::move(dc)));
}

// The DC goes; what was selected into it stays the program's.
void DropDC(HDC hdc, GdiDC& dc) {
  auto& gdi = TheDesktop().gdi();
  // Each held object is deselected before the DC is deleted, so it can later be selected elsewhere
  // or deleted by the program.
  for (HGDIOBJ held : {dc.font, dc.brush, dc.bitmap}) gdi.Deselect(held);
  dc.font = dc.brush = dc.bitmap = nullptr;
  gdi.Delete(hdc);
}

}  // namespace

HDC WINAPI GetDC(HWND hwnd) {
  // A null hwnd asks for the screen DC and skips the window lookup.
  if (hwnd && !winsim::FindWindowOrFail(hwnd)) return nullptr;
  if (FailedByFault("GetDC", ERROR_NOT_ENOUGH_MEMORY)) return nullptr;
  return NewDC(GdiDC::Kind::Display, hwnd);
}

int WINAPI ReleaseDC(HWND hwnd, HDC hdc) {
  const auto dc = TheDesktop().gdi().Get<GdiDC>(hdc);
  // A DC is released only through the window it was obtained for, and memory DCs are refused. This
  // mirrors DeleteDC, which accepts only memory DCs.
  if (!dc || dc->kind != GdiDC::Kind::Display || dc->window != hwnd) return 0;
  DropDC(hdc, *dc);
  return 1;
}

HDC WINAPI CreateCompatibleDC(HDC hdc) {
  if (hdc && !TheDesktop().gdi().Get<GdiDC>(hdc)) return nullptr;
  if (FailedByFault("CreateCompatibleDC", ERROR_NOT_ENOUGH_MEMORY)) return nullptr;
  return NewDC(GdiDC::Kind::Memory, nullptr);
}

BOOL WINAPI DeleteDC(HDC hdc) {
  const auto dc = TheDesktop().gdi().Get<GdiDC>(hdc);
  if (!dc || dc->kind != GdiDC::Kind::Memory) return FALSE;
  DropDC(hdc, *dc);
  return TRUE;
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ object) {
  auto& gdi = TheDesktop().gdi();
  const auto dc = gdi.Get<GdiDC>(hdc);
  const auto chosen = gdi.Find(object);
  if (!dc || !chosen) return nullptr;
  HGDIOBJ* slot = nullptr;
  bool exclusive = false;
  // The type of the object picks the DC slot it replaces.
  if (std::dynamic_pointer_cast<winsim::GdiFont>(chosen)) {
    slot = &dc->font;
  } else if (std::dynamic_pointer_cast<winsim::GdiBrush>(chosen)) {
    slot = &dc->brush;
  } else if (std::dynamic_pointer_cast<winsim::GdiBitmap>(chosen)) {
    // Bitmaps can be selected only into memory DCs. The exclusive flag lets Select refuse the
    // bitmap.
    if (dc->kind != GdiDC::Kind::Memory) return nullptr;
    slot = &dc->bitmap;
    exclusive = true;
  } else if (std::dynamic_pointer_cast<winsim::GdiRegion>(chosen)) {
    // Regions return HGDI_ERROR rather than the null that other failures return.
    return HGDI_ERROR;
  } else {
    return nullptr;
  }
  // Reselecting the current object returns it without touching its selection state.
  if (*slot == object) return object;
  // The new object is selected before the old one is released, so a refused Select leaves the DC
  // unchanged.
  if (!gdi.Select(object, exclusive)) return nullptr;
  HGDIOBJ previous = *slot;
  gdi.Deselect(previous);
  *slot = object;
  return previous;
}

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
  const auto dc = TheDesktop().gdi().Get<GdiDC>(hdc);
  if (!dc) return CLR_INVALID;
  const COLORREF previous = dc->textColor;
  // Only 24 bits are stored, and the previous color is returned.
  dc->textColor = uint32_t(color & 0xFFFFFF);
  return previous;
}

int WINAPI SetBkMode(HDC hdc, int mode) {
  const auto dc = TheDesktop().gdi().Get<GdiDC>(hdc);
  // A mode other than TRANSPARENT or OPAQUE fails with 0 and leaves the DC unchanged.
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  const int previous = dc->bkMode;
  dc->bkMode = mode;
  return previous;
}
