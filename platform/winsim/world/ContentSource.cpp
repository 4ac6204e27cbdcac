/*
 * Builds the content source for a scene's content kind and turns simulated nanoseconds into
 * content frame ticks at the content's fps, with stalls freezing the content clock. TickAt and
 * NextTickAfter both go through EffectiveSeconds, so a frame due inside a stall appears when the
 * stall ends.
 */
#include "winsim/sim/ContentSource.h"

#include <climits>
#include <cmath>

#include "world/ImageContent.h"
#include "world/ProceduralContent.h"
#include "world/SolidContent.h"
#include "world/VideoContent.h"

namespace winsim {
namespace {

constexpr double kNsPerSecond = 1e9;

// The time the source's clock reads at `ns`: during a stall it stays at the stall's start.
double EffectiveSeconds(const SceneContent& c, int64_t ns) {
  double t = double(ns) / kNsPerSecond;
  for (const auto& stall : c.stalls) {
    if (t >= stall.at && t < stall.at + stall.duration) t = stall.at;
  }
  return t;
}

bool InStall(const SceneContent& c, double seconds, double* end) {
  for (const auto& stall : c.stalls) {
    if (seconds >= stall.at && seconds < stall.at + stall.duration) {
      *end = stall.at + stall.duration;
      return true;
    }
  }
  return false;
}

}  // namespace

// Any kind not listed here, empty included, gets a SolidContent; "pan" shares ImageContent.
std::unique_ptr<ContentSource> ContentSource::Create(const SceneContent& content) {
  if (content.kind == "procedural") return std::make_unique<ProceduralContent>(content);
  if (content.kind == "image" || content.kind == "pan") return std::make_unique<ImageContent>(content);
  if (content.kind == "video") return std::make_unique<VideoContent>(content);
  return std::make_unique<SolidContent>(content);
}

uint64_t ContentSource::TickAt(int64_t ns) const {
  if (ns < 0) return 0;
  // At 30 fps, 0.5 s reads tick 15; the added 1e-9 keeps a product that rounding leaves just under
  // a whole number from flooring one tick low.
  return uint64_t(std::floor(EffectiveSeconds(content_, ns) * content_.fps + 1e-9));
}

int64_t ContentSource::NextTickAfter(int64_t ns) const {
  const uint64_t now = TickAt(ns);
  double next = double(now + 1) / content_.fps;
  // A frame due during a stall is presented when the stall ends.
  for (int guard = 0; guard < 64; ++guard) {
    const double nextNs = std::ceil(next * kNsPerSecond);
    if (nextNs >= double(INT64_MAX)) return INT64_MAX;
    // A candidate must lie after `ns` and change the tick; otherwise the search jumps to the
    // stall's end or one nanosecond on, and 64 failed tries give INT64_MAX.
    if (int64_t(nextNs) > ns && TickAt(int64_t(nextNs)) != now) return int64_t(nextNs);
    double stallEnd = 0.0;
    next = InStall(content_, next, &stallEnd) ? stallEnd : next + 1.0 / kNsPerSecond;
  }
  return INT64_MAX;
}

uint64_t ContentSource::ImageOfTick(uint64_t tick) const {
  const uint32_t every = content_.repeatEvery;
  // With repeatEvery 3, ticks 2, 5 and 8 show the images of ticks 1, 4 and 7; 0 or 1 turns repeats
  // off.
  if (every > 1 && tick % every == every - 1) return tick - 1;
  return tick;
}

}  // namespace winsim
