/*
 * Fills every pixel with the content colour, with alpha forced to opaque.
 */
#include "world/SolidContent.h"

#include <algorithm>

namespace winsim {

void SolidContent::Draw(uint64_t, double, Image& out) const {
  std::fill(out.pixels.begin(), out.pixels.end(), content_.color | 0xFF000000u);
}

}  // namespace winsim
