// DIB sections.
#include <cstdint>
#include <cstdlib>

#include "CallSupport.h"
#include "winsim/gdi.h"

using winsim::FailedByFault;

namespace {

// A bitmap larger than this (1 GiB of pixels) is refused as the out-of-memory it would be.
constexpr int64_t kMaxPixels = int64_t(1) << 28;
constexpr DWORD kInfoHeaderSize = 40;  // BITMAPINFOHEADER as Windows lays it out

}  // namespace

HBITMAP WINAPI CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
  if (bits) *bits = nullptr;
  if (FailedByFault("CreateDIBSection", ERROR_NOT_ENOUGH_MEMORY)) return nullptr;
  if (!info || usage != DIB_RGB_COLORS || section) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const BITMAPINFOHEADER& header = info->bmiHeader;
  if (header.biSize < kInfoHeaderSize || header.biPlanes != 1 || header.biBitCount != 32 ||
      header.biCompression != BI_RGB || header.biWidth <= 0 || header.biHeight == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Each side is bounded first, so that neither the negation nor the product can overflow.
  const int64_t width = header.biWidth;
  const int64_t height = header.biHeight;
  if (width > kMaxPixels || height > kMaxPixels || height < -kMaxPixels || width * std::llabs(height) > kMaxPixels) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto bitmap = std::make_shared<winsim::GdiBitmap>(int(width), int(std::llabs(height)), height < 0);
  if (bits) *bits = bitmap->Bits();
  return static_cast<HBITMAP>(winsim::TheDesktop().gdi().Add(std::move(bitmap)));
}
