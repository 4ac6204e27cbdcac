#include "world/ProceduralContent.h"

#include <cmath>

namespace winsim {
namespace {

uint32_t Hash(int32_t x, int32_t y, uint32_t seed) {
  uint32_t h = uint32_t(x) * 0x8DA6B343u ^ uint32_t(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  return h ^ (h >> 15);
}

// Smooth noise in [0, 1] with cells of `cell` pixels, bilinearly interpolated.
double ValueNoise(double x, double y, double cell, uint32_t seed) {
  const double fx = x / cell, fy = y / cell;
  const double x0 = std::floor(fx), y0 = std::floor(fy);
  const double tx = fx - x0, ty = fy - y0;
  const auto v = [&](int dx, int dy) { return double(Hash(int32_t(x0) + dx, int32_t(y0) + dy, seed) & 0xFFFF) / 65535.0; };
  const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
  const double top = v(0, 0) + (v(1, 0) - v(0, 0)) * sx;
  const double bottom = v(0, 1) + (v(1, 1) - v(0, 1)) * sx;
  return top + (bottom - top) * sy;
}

uint32_t Pack(double r, double g, double b) {
  const auto c = [](double v) { return uint32_t(std::lround(std::fmin(std::fmax(v, 0.0), 1.0) * 255.0)); };
  return 0xFF000000u | (c(r) << 16) | (c(g) << 8) | c(b);
}

// The colour a texture's lightness is multiplied by; worked out once per texture, not per pixel.
struct Tint {
  double r, g, b;
};

Tint TintOf(double hue) {
  return {0.6 + 0.4 * std::sin(hue), 0.6 + 0.4 * std::sin(hue + 2.1), 0.6 + 0.4 * std::sin(hue + 4.2)};
}

// A textured colour at a point of a texture space: large soft blobs plus fine detail.
uint32_t Texture(double x, double y, uint32_t seed, const Tint& tint) {
  const double coarse = ValueNoise(x, y, 37.0, seed);
  const double fine = ValueNoise(x, y, 6.0, seed + 101);
  const double l = 0.25 + 0.5 * coarse + 0.25 * (fine - 0.5);
  return Pack(l * tint.r, l * tint.g, l * tint.b);
}

double Wrap(double v, double period) { return v - std::floor(v / period) * period; }

}  // namespace

ProceduralContent::ProceduralContent(const SceneContent& content) : ContentSource(content) {
  // Four shapes with velocities of a few to a few hundred pixels per second, from the seed.
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t h = Hash(int32_t(i), 7, content.seed);
    Shape s;
    s.x = double(h & 0xFF) / 255.0;
    s.y = double((h >> 8) & 0xFF) / 255.0;
    s.vx = (double((h >> 16) & 0xFF) - 127.5) * 1.6;
    s.vy = (double((h >> 24) & 0xFF) - 127.5) * 0.9;
    s.w = 48 + double(h % 97);
    s.h = 40 + double((h / 97) % 83);
    s.round = (i % 2) == 1;
    s.seed = h;
    shapes_.push_back(s);
  }
}

void ProceduralContent::Draw(uint64_t, double seconds, Image& out) const {
  const double w = out.width, h = out.height;
  const double bx = content_.panX * seconds, by = content_.panY * seconds;
  const Tint background = TintOf(0.7);
  for (int32_t y = 0; y < out.height; ++y) {
    for (int32_t x = 0; x < out.width; ++x) {
      out.At(x, y) = Texture(x - bx, y - by, content_.seed, background);
    }
  }
  for (const Shape& s : shapes_) {
    const double left = Wrap(s.x * w + s.vx * seconds, w);
    const double top = Wrap(s.y * h + s.vy * seconds, h);
    const Tint tint = TintOf(2.5 + s.seed % 5);
    for (int32_t y = 0; y < out.height; ++y) {
      // Positions relative to the shape, wrapping so that a shape leaving one edge enters the other.
      const double ry = Wrap(y - top, h);
      if (ry >= s.h) continue;
      for (int32_t x = 0; x < out.width; ++x) {
        const double rx = Wrap(x - left, w);
        if (rx >= s.w) continue;
        if (s.round) {
          const double dx = (rx - s.w / 2) / (s.w / 2), dy = (ry - s.h / 2) / (s.h / 2);
          if (dx * dx + dy * dy > 1.0) continue;
        }
        out.At(x, y) = Texture(rx, ry, s.seed, tint);
      }
    }
  }
}

}  // namespace winsim
