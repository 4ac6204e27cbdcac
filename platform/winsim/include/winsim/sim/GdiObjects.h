// GDI objects: one table for every object an HGDIOBJ can name (regions and brushes now; fonts,
// bitmaps and DCs share it as they arrive). Objects the program creates are live objects until
// deleted; stock objects are made once and never counted.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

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

class GdiObjects {
 public:
  GdiObjects();

  // Takes in an object the program created; it counts as live until deleted.
  HGDIOBJ Add(std::shared_ptr<GdiObject> object);
  // The stock object of that GetStockObject index, or null.
  HGDIOBJ Stock(int index) const;
  // The object behind `h` when it is of type T, else null.
  template <typename T>
  std::shared_ptr<T> Get(HGDIOBJ h) const {
    return std::dynamic_pointer_cast<T>(Find(h));
  }
  std::shared_ptr<GdiObject> Find(HGDIOBJ h) const;

  // DeleteObject: true for a deleted or stock object; false for an unknown handle or an object
  // the system owns.
  bool Delete(HGDIOBJ h);
  // The system takes over an object (SetWindowRgn); false when it is unknown, stock or taken.
  bool TakeOver(HGDIOBJ h);
  // The system deletes an object it took over.
  void ReleaseTaken(HGDIOBJ h);

 private:
  struct Entry {
    std::shared_ptr<GdiObject> object;
    bool stock = false;
    bool systemOwned = false;
  };

  mutable std::mutex mutex_;
  uintptr_t next_ = 0x04010000;
  std::map<uintptr_t, Entry> table_;
  std::map<int, uintptr_t> stock_;
};

}  // namespace winsim
