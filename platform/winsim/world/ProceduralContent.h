#pragma once

#include <vector>

#include "winsim/sim/ContentSource.h"

namespace winsim {

// Textured shapes moving over a textured background, with motion known exactly: the background
// moves by (panX, panY) pixels per second and each shape at its own velocity, all wrapping
// around the window. The textures are smooth value noise with fine detail, so that motion can be
// estimated to a fraction of a pixel.
class ProceduralContent : public ContentSource {
 public:
  struct Shape {
    double x, y;    // position at time 0, as a fraction of the window
    double vx, vy;  // pixels per second
    double w, h;    // size in pixels
    bool round;
    uint32_t seed;
  };

  explicit ProceduralContent(const SceneContent& content);
  const std::vector<Shape>& shapes() const { return shapes_; }

 protected:
  void Draw(uint64_t image, double seconds, Image& out) const override;

 private:
  std::vector<Shape> shapes_;
};

}  // namespace winsim
