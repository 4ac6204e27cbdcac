#include "pipeline/AutoMultiplier.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "pipeline/QpcTimer.h"

namespace {

constexpr std::array<uint32_t, 13> AutoRefreshColumns = {60,  75,  90,  100, 120, 144, 160,
                                                         165, 170, 180, 200, 240, 300};

struct AutoRow {
  uint32_t maxSourceFps;  // inclusive
  std::array<uint8_t, AutoRefreshColumns.size()> multiplier;
};

// Source rate × multiplier should fit the refresh rate: high-refresh monitors take x3 or x4 for
// sources around 40-70 fps; everything else runs x2.
constexpr AutoRow AutoMultiplierTable[] = {
    {10, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},  {15, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
    {20, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},  {25, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
    {30, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},  {35, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
    {40, {2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3}},  {45, {2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4}},
    {50, {2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4}},  {55, {2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4}},
    {60, {2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4}},  {70, {2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4}},
    {75, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3}},  {80, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3}},
    {90, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3}},  {100, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3}},
    {120, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3}}, {145, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
    {165, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}}, {4294967295u, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
};

// Gaps between fresh frames that say something about the source's rate: longer ones are stalls,
// shorter ones frames that arrived together.
constexpr double kMaxUsableGap = 0.1;
constexpr double kMinUsableGap = 0.001;
constexpr double kSampleSeconds = 0.1;
// A sharp drop (below 60 % of the estimate) is followed quickly, a rise slowly.
constexpr float kFastWeight = 0.6f;
constexpr float kSlowWeight = 0.15f;
// Frames that repeat content may be counted as fresh by the source; the capture rate bounds what
// the estimate can plausibly be.
constexpr float kCaptureRateCap = 1.5f;
constexpr float kCaptureRateTrusted = 5.0f;
// A rate within this much of a band edge keeps the multiplier in force.
constexpr float kHysteresisFps = 5.0f;
constexpr float kMinProbeFps = 1.0f;
constexpr int64_t kConfirmMs = 500;

}  // namespace

void AutoMultiplier::Reset(uint32_t baseMultiplier) {
  current = base = baseMultiplier;
  smoothed = 0.0f;
  lastFreshFrameQpc = 0;
  seeded = false;
  accumFrames = 0;
  accumSeconds = 0.0;
  pending = 0;
  pendingSinceQpc = 0;
}

void AutoMultiplier::OnFreshFrame(int64_t qpcNow, uint32_t frames, float captureFps, bool autoMode,
                                  uint32_t monitorHz) {
  if (lastFreshFrameQpc != 0) {
    const double gap = double(qpcNow - lastFreshFrameQpc) / double(QpcFrequency());
    if (gap > kMinUsableGap && gap <= kMaxUsableGap) {
      // A fresh frame stands for at least one source frame, whatever the source counted.
      accumFrames += std::max<uint32_t>(frames, 1);
      accumSeconds += gap;
      if (accumSeconds >= kSampleSeconds) {
        const float sample = float(double(accumFrames) / accumSeconds);
        accumFrames = 0;
        accumSeconds = 0.0;
        AddSample(sample, captureFps);
        if (autoMode && smoothed >= kMinProbeFps) Decide(smoothed, monitorHz, qpcNow);
      }
    }
  }
  lastFreshFrameQpc = qpcNow;
}

void AutoMultiplier::AddSample(float sample, float captureFps) {
  if (!seeded) {
    seeded = true;
    smoothed = sample;
  } else {
    const float w = smoothed * kFastWeight > sample ? kFastWeight : kSlowWeight;
    smoothed = (1.0f - w) * smoothed + w * sample;
  }
  if (captureFps > kCaptureRateTrusted && smoothed > captureFps * kCaptureRateCap)
    smoothed = captureFps * kCaptureRateCap;
}

void AutoMultiplier::Decide(float sourceFps, uint32_t monitorHz, int64_t qpcNow) {
  const uint32_t target = ChooseAutoMultiplier(sourceFps, monitorHz);
  if (target == current) {
    pending = 0;
    return;
  }
  const uint32_t low = ChooseAutoMultiplier(std::max(sourceFps - kHysteresisFps, kMinProbeFps), monitorHz);
  const uint32_t high = ChooseAutoMultiplier(sourceFps + kHysteresisFps, monitorHz);
  if (low == current || high == current) {
    pending = 0;
    return;
  }
  if (pending != target) {
    pending = target;
    pendingSinceQpc = qpcNow;
    return;
  }
  if ((qpcNow - pendingSinceQpc) * 1000 / QpcFrequency() >= kConfirmMs) {
    current = target;
    pending = 0;
  }
}

uint32_t AutoMultiplier::ChooseAutoMultiplier(float sourceFps, uint32_t monitorHz) const {
  size_t column = 0;
  for (size_t i = 0; i < AutoRefreshColumns.size() && AutoRefreshColumns[i] <= monitorHz; ++i) column = i;
  // Rounded to whole frames; rates beyond 32 bits (or not a number) land in the catch-all rows.
  const double rounded = double(sourceFps) + 0.5;
  uint32_t f = 0;
  if (sourceFps > 0.0f) f = rounded >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(rounded);
  const AutoRow* row = std::begin(AutoMultiplierTable);
  while (row->maxSourceFps < f) ++row;  // the last row's bound takes every rate
  const uint32_t m = std::max<uint32_t>(row->multiplier[column], base);
  return std::clamp<uint32_t>(m, 1, 6);
}
