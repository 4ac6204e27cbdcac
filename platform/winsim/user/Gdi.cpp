// GDI objects and regions.
#include <algorithm>

#include "CallSupport.h"
#include "winsim/gdi.h"

using winsim::FailedByFault;
using winsim::TheDesktop;

HGDIOBJ WINAPI GetStockObject(int index) { return TheDesktop().gdi().Stock(index); }

BOOL WINAPI DeleteObject(HGDIOBJ object) { return TheDesktop().gdi().Delete(object) ? TRUE : FALSE; }

HRGN WINAPI CreateRectRgn(int left, int top, int right, int bottom) {
  if (FailedByFault("CreateRectRgn", ERROR_NOT_ENOUGH_MEMORY)) return nullptr;
  winsim::SceneRect rect{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  if (rect.Width() == 0 || rect.Height() == 0) rect = {};
  return static_cast<HRGN>(TheDesktop().gdi().Add(std::make_shared<winsim::GdiRegion>(rect)));
}
