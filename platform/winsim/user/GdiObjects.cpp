/*
 * Keeps the handle table of GDI objects and the bitmap pixel operations that text drawing uses.
 * Created objects take handles from next_ in steps of four and are counted as live in the World;
 * stock objects are numbered from their own base in the constructor and are never erased. Select
 * and Deselect count the DCs holding an object, and Delete refuses while that count is positive.
 * TakeOver hands an object to a window, after which only ReleaseTaken erases it. Every table
 * access holds mutex_.
 */
#include "winsim/sim/GdiObjects.h"

#include "winsim/gdi.h"
#include "winsim/sim/World.h"
#include "winsim/user.h"

namespace winsim {
namespace {

// Stock handles sit apart from the handles of created objects, as on Windows.
constexpr uintptr_t kStockHandleBase = 0x01900010;
// Windows' system font has a 16-pixel cell.
constexpr int kSystemFontHeight = 16;

}  // namespace

GdiBitmap::GdiBitmap(int width, int height, bool topDown)
    : width(width), height(height), topDown(topDown), pixels_(size_t(width) * size_t(height), 0u) {}

// Only the part of rect inside the bitmap is written, and an empty or disjoint intersection writes
// nothing; the top byte of each pixel is cleared.
void GdiBitmap::Fill(const RECT& rect, uint32_t rgb) {
  const RECT bounds = Bounds();
  RECT r;
  if (!IntersectRect(&r, &rect, &bounds)) return;
  for (LONG y = r.top; y < r.bottom; ++y) {
    for (LONG x = r.left; x < r.right; ++x) At(int(x), int(y)) = rgb & 0xFFFFFF;
  }
}

// Mixes rgb over the pixel per channel (shifts 0, 8, 16) with weight coverage/255, rounded, and
// leaves the top byte 0. For example, under 0x00, over 0xFF and coverage 128 give (0 + 32640 +
// 127) / 255 = 128. Coverage 0 keeps the pixel and 255 gives rgb. Nothing is clipped here;
// DrawTextA tests the clip first.
void GdiBitmap::Blend(int x, int y, uint32_t rgb, uint8_t coverage) {
  uint32_t& pixel = At(x, y);
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t under = (pixel >> shift) & 0xFF;
    const uint32_t over = (rgb >> shift) & 0xFF;
    out |= ((under * (255u - coverage) + over * coverage + 127u) / 255u) << shift;
  }
  pixel = out;
}

GdiObjects::GdiObjects() {
  const auto addStock = [this](std::shared_ptr<GdiObject> object) {
    // The handle is the base plus four times the table's current size, so with an empty table the
    // four stock objects get base, base+4, base+8 and base+12.
    const uintptr_t h = kStockHandleBase + uintptr_t(table_.size()) * 4;
    table_[h] = Entry{std::move(object), true, false, 0};
    return h;
  };
  stock_[WHITE_BRUSH] = addStock(std::make_shared<GdiBrush>(0xFFFFFF));
  stock_[BLACK_BRUSH] = addStock(std::make_shared<GdiBrush>(0x000000));
  stock_[SYSTEM_FONT] = addStock(std::make_shared<GdiFont>(GdiFontRequest{kSystemFontHeight, FW_BOLD, true, "System"}));
  defaultBitmap_ = reinterpret_cast<HGDIOBJ>(addStock(std::make_shared<GdiBitmap>(1, 1, true)));
}

HGDIOBJ GdiObjects::Add(std::shared_ptr<GdiObject> object) {
  std::lock_guard lock(mutex_);
  const uintptr_t h = next_;
  next_ += 4;
  table_[h] = Entry{std::move(object), false, false, 0};
  World::Get().live().Add(LiveKind::GdiObject);
  return reinterpret_cast<HGDIOBJ>(h);
}

HGDIOBJ GdiObjects::Stock(int index) const {
  std::lock_guard lock(mutex_);
  auto it = stock_.find(index);
  return it == stock_.end() ? nullptr : reinterpret_cast<HGDIOBJ>(it->second);
}

std::shared_ptr<GdiObject> GdiObjects::Find(HGDIOBJ h) const {
  std::lock_guard lock(mutex_);
  auto it = table_.find(reinterpret_cast<uintptr_t>(h));
  return it == table_.end() ? nullptr : it->second.object;
}

// Deleting a stock object reports success but keeps it in the table. Objects owned by a window or
// held by a DC cannot be deleted.
bool GdiObjects::Delete(HGDIOBJ h) {
  std::lock_guard lock(mutex_);
  auto it = table_.find(reinterpret_cast<uintptr_t>(h));
  if (it == table_.end() || it->second.systemOwned || it->second.selections > 0) return false;
  if (it->second.stock) return true;
  table_.erase(it);
  World::Get().live().Remove(LiveKind::GdiObject);
  return true;
}

bool GdiObjects::TakeOver(HGDIOBJ h) {
  std::lock_guard lock(mutex_);
  auto it = table_.find(reinterpret_cast<uintptr_t>(h));
  // An object that has already been taken fails here, which is how SetWindowRgn rejects a region
  // that was given before.
  if (it == table_.end() || it->second.stock || it->second.systemOwned) return false;
  it->second.systemOwned = true;
  return true;
}

void GdiObjects::ReleaseTaken(HGDIOBJ h) {
  std::lock_guard lock(mutex_);
  auto it = table_.find(reinterpret_cast<uintptr_t>(h));
  if (it == table_.end() || !it->second.systemOwned) return;
  table_.erase(it);
  World::Get().live().Remove(LiveKind::GdiObject);
}

bool GdiObjects::Select(HGDIOBJ h, bool exclusive) {
  std::lock_guard lock(mutex_);
  auto it = table_.find(reinterpret_cast<uintptr_t>(h));
  if (it == table_.end()) return false;
  // Stock objects are shared by every DC that holds them.
  if (it->second.stock) return true;
  // Each successful selection needs a matching Deselect before Delete can succeed.
  if (exclusive && it->second.selections > 0) return false;
  ++it->second.selections;
  return true;
}

void GdiObjects::Deselect(HGDIOBJ h) {
  std::lock_guard lock(mutex_);
  auto it = table_.find(reinterpret_cast<uintptr_t>(h));
  if (it != table_.end() && it->second.selections > 0) --it->second.selections;
}

}  // namespace winsim
