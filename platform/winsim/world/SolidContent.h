#pragma once

#include "winsim/sim/ContentSource.h"

namespace winsim {

// One colour, whatever the frame.
class SolidContent : public ContentSource {
 public:
  explicit SolidContent(const SceneContent& content) : ContentSource(content) {}

 protected:
  void Draw(uint64_t image, double seconds, Image& out) const override;
};

}  // namespace winsim
