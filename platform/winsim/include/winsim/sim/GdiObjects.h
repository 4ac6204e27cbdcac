// GDI objects: one table for every object an HGDIOBJ or HDC can name (regions, brushes, fonts,
// bitmaps and device contexts). Objects the program creates are live objects until deleted;
// stock objects are made once and never counted. An object selected into a DC cannot be deleted
// until the DC lets go of it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "winsim/gdi.h"
#include "winsim/sim/Scene.h"
#include "winsim/types.h"

namespace winsim {

class GdiObject {
 public:
  virtual ~GdiObject() = default;
};

// A rectangular region; an empty region has the rectangle (0, 0, 0, 0).
class GdiRegion : public GdiObject {
 public:
  explicit GdiRegion(const SceneRect& rect) : rect(rect) {}
  bool Empty() const { return rect.Width() <= 0 || rect.Height() <= 0; }
  const SceneRect rect;
};

class GdiBrush : public GdiObject {
 public:
  explicit GdiBrush(uint32_t color) : color(color) {}
  const uint32_t color;  // COLORREF: 0x00BBGGRR
};

// What CreateFontA asked for; the face itself is realised when text is measured or drawn.
struct GdiFontRequest {
  int height = 0;  // negative: character height (em); positive: cell height; 0: default cell
  int weight = 0;
  bool antialiased = true;
  std::string faceName;
};

class GdiFont : public GdiObject {
 public:
  explicit GdiFont(GdiFontRequest request) : request(std::move(request)) {}
  const GdiFontRequest request;
};

// A bitmap's pixels as 32-bit 0x00RRGGBB values, which the program reaches through the bits
// pointer of a DIB section: rows top-down in memory when `topDown`, else bottom-up.
class GdiBitmap : public GdiObject {
 public:
  GdiBitmap(int width, int height, bool topDown);
  uint32_t* Bits() { return pixels_.data(); }
  RECT Bounds() const { return {0, 0, width, height}; }
  // Fills the part of `rect` inside the bitmap.
  void Fill(const RECT& rect, uint32_t rgb);
  // Blends `rgb` over the pixel at (x, y), counted from the top, by coverage out of 255: 255
  // gives `rgb` exactly, 0 keeps the pixel. The caller keeps (x, y) inside the bitmap.
  void Blend(int x, int y, uint32_t rgb, uint8_t coverage);

  const int width;
  const int height;
  const bool topDown;

 private:
  uint32_t& At(int x, int y) { return pixels_[size_t(topDown ? y : height - 1 - y) * size_t(width) + size_t(x)]; }
  std::vector<uint32_t> pixels_;
};

// A device context and the objects selected into it.
class GdiDC : public GdiObject {
 public:
  enum class Kind { Display, Memory };
  GdiDC(Kind kind, HWND window) : kind(kind), window(window) {}
  const Kind kind;
  const HWND window;  // the window GetDC was asked for (null: the screen, or a memory DC)
  HGDIOBJ font = nullptr;
  HGDIOBJ brush = nullptr;
  HGDIOBJ bitmap = nullptr;  // memory DCs only
  uint32_t textColor = 0;    // COLORREF
  int bkMode = OPAQUE;
};

// COLORREF (0x00BBGGRR) to the DIB pixel layout (0x00RRGGBB).
inline uint32_t PixelFromColorRef(uint32_t color) {
  return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

class GdiObjects {
 public:
  GdiObjects();

  // Takes in an object the program created; it counts as live until deleted.
  HGDIOBJ Add(std::shared_ptr<GdiObject> object);
  // The stock object of that GetStockObject index, or null.
  HGDIOBJ Stock(int index) const;
  // The 1 x 1 bitmap every memory DC starts with (a stock object GetStockObject does not name).
  HGDIOBJ DefaultBitmap() const { return defaultBitmap_; }
  // The object behind `h` when it is of type T, else null.
  template <typename T>
  std::shared_ptr<T> Get(HGDIOBJ h) const {
    return std::dynamic_pointer_cast<T>(Find(h));
  }
  std::shared_ptr<GdiObject> Find(HGDIOBJ h) const;

  // DeleteObject: true for a deleted or stock object; false for an unknown handle, an object the
  // system owns or one still selected into a DC.
  bool Delete(HGDIOBJ h);
  // The system takes over an object (SetWindowRgn); false when it is unknown, stock or taken.
  bool TakeOver(HGDIOBJ h);
  // The system deletes an object it took over.
  void ReleaseTaken(HGDIOBJ h);

  // A DC takes or lets go of an object. An exclusive selection (a bitmap) fails while the object
  // is selected anywhere else; false also for an unknown handle.
  bool Select(HGDIOBJ h, bool exclusive);
  void Deselect(HGDIOBJ h);

 private:
  struct Entry {
    std::shared_ptr<GdiObject> object;
    bool stock = false;
    bool systemOwned = false;
    int selections = 0;  // DCs it is selected into
  };

  mutable std::mutex mutex_;
  uintptr_t next_ = 0x04010000;
  std::map<uintptr_t, Entry> table_;
  std::map<int, uintptr_t> stock_;
  HGDIOBJ defaultBitmap_ = nullptr;
};

}  // namespace winsim
