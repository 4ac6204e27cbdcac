#include "winsim/sim/GdiObjects.h"

#include "winsim/gdi.h"
#include "winsim/sim/World.h"

namespace winsim {
namespace {

// Stock handles sit apart from the handles of created objects, as on Windows.
constexpr uintptr_t kStockHandleBase = 0x01900010;

}  // namespace

GdiObjects::GdiObjects() {
  const auto addStock = [this](int index, std::shared_ptr<GdiObject> object) {
    const uintptr_t h = kStockHandleBase + uintptr_t(index) * 4;
    table_[h] = Entry{std::move(object), true, false};
    stock_[index] = h;
  };
  addStock(BLACK_BRUSH, std::make_shared<GdiBrush>(0x000000));
}

HGDIOBJ GdiObjects::Add(std::shared_ptr<GdiObject> object) {
  std::lock_guard lock(mutex_);
  const uintptr_t h = next_;
  next_ += 4;
  table_[h] = Entry{std::move(object), false, false};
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

bool GdiObjects::Delete(HGDIOBJ h) {
  std::lock_guard lock(mutex_);
  auto it = table_.find(reinterpret_cast<uintptr_t>(h));
  if (it == table_.end() || it->second.systemOwned) return false;
  if (it->second.stock) return true;
  table_.erase(it);
  World::Get().live().Remove(LiveKind::GdiObject);
  return true;
}

bool GdiObjects::TakeOver(HGDIOBJ h) {
  std::lock_guard lock(mutex_);
  auto it = table_.find(reinterpret_cast<uintptr_t>(h));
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

}  // namespace winsim
