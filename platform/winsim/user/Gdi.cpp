// GDI objects, regions and brushes.
#include <algorithm>

#include "CallSupport.h"
#include "winsim/gdi.h"

using winsim::FailedByFault;
using winsim::TheDesktop;

HGDIOBJ WINAPI GetStockObject(int index) { return TheDesktop().gdi().Stock(index); }

// Only the GDI table's own Delete result decides success. Deselection and ownership are left to
// that table.
BOOL WINAPI DeleteObject(HGDIOBJ object) {
  // Device contexts go through DeleteDC or ReleaseDC.
  if (TheDesktop().gdi().Get<winsim::GdiDC>(object)) return FALSE;
  // DeleteObject(nullptr) returns whatever Delete returns for a null handle.
  return TheDesktop().gdi().Delete(object) ? TRUE : FALSE;
}

HRGN WINAPI CreateRectRgn(int left, int top, int right, int bottom) {
  if (FailedByFault("CreateRectRgn", ERROR_NOT_ENOUGH_MEMORY)) return nullptr;
  // The corners are ordered so that swapped arguments give the same rectangle. For example, (10,
  // 5, 2, 8) becomes {2, 5, 10, 8}.
  winsim::SceneRect rect{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  // A region with zero width or zero height collapses to the empty rectangle, so every empty
  // region compares equal.
  if (rect.Width() == 0 || rect.Height() == 0) rect = {};
  return static_cast<HRGN>(TheDesktop().gdi().Add(std::make_shared<winsim::GdiRegion>(rect)));
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  if (FailedByFault("CreateSolidBrush", ERROR_NOT_ENOUGH_MEMORY)) return nullptr;
  // The high byte of the COLORREF is masked off, so only the 24-bit RGB value is stored.
  return static_cast<HBRUSH>(TheDesktop().gdi().Add(std::make_shared<winsim::GdiBrush>(uint32_t(color & 0xFFFFFF))));
}

int WINAPI FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  auto& gdi = TheDesktop().gdi();
  const auto dc = gdi.Get<winsim::GdiDC>(hdc);
  const auto fill = gdi.Get<winsim::GdiBrush>(brush);
  // Returns 0 when the DC, the brush or the rectangle is missing.
  if (!dc || !fill || !rect) return 0;
  // A DC with no bitmap selected, such as a window DC, draws nothing, yet the call still reports
  // success.
  if (auto surface = gdi.Get<winsim::GdiBitmap>(dc->bitmap)) surface->Fill(*rect, winsim::PixelFromColorRef(fill->color));
  return 1;
}
