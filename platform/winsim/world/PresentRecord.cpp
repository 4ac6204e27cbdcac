/*
 * A process-wide store of presented frames, with an optional listener that is called on each frame
 * as it arrives.
 */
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

void PresentRecord::SetListener(Listener listener) {
  std::lock_guard lock(mutex_);
  listener_ = listener ? std::make_shared<const Listener>(std::move(listener)) : nullptr;
}

bool PresentRecord::KeepPixels() const {
  std::lock_guard lock(mutex_);
  // A listener needs pixels, so producers are asked for them even when the record itself drops
  // them.
  return keepPixels_ || listener_;
}

void PresentRecord::Add(PresentedFrame frame) {
  std::shared_ptr<const Listener> listener;
  {
    std::lock_guard lock(mutex_);
    listener = listener_;
  }
  // The listener is copied under the lock and run outside it, so it may call back into the record.
  // Pixels are dropped only after the listener has seen them.
  if (listener) (*listener)(frame);
  std::lock_guard lock(mutex_);
  if (!keepPixels_) frame.pixels = Image{};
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
