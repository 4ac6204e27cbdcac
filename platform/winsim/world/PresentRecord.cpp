#include "winsim/sim/PresentRecord.h"

#include <utility>

namespace winsim {

PresentRecord& PresentRecord::Get() {
  static PresentRecord record;
  return record;
}

void PresentRecord::Clear() {
  std::lock_guard lock(mutex_);
  frames_.clear();
}

void PresentRecord::SetKeepPixels(bool keep) {
  std::lock_guard lock(mutex_);
  keepPixels_ = keep;
}

bool PresentRecord::KeepPixels() const {
  std::lock_guard lock(mutex_);
  return keepPixels_;
}

void PresentRecord::Add(PresentedFrame frame) {
  std::lock_guard lock(mutex_);
  frames_.push_back(std::move(frame));
}

std::vector<PresentedFrame> PresentRecord::Frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

size_t PresentRecord::Count() const {
  std::lock_guard lock(mutex_);
  return frames_.size();
}

}  // namespace winsim
