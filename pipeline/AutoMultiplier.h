#pragma once

#include <cstdint>

// The source's frame rate, estimated from the gaps between fresh captured frames, and AUTO's
// choice of multiplier from it and the monitor's refresh rate. The estimate is kept in every mode
// (the pipeline's over-budget test reads it); only the choice needs AUTO. Main thread only.
class AutoMultiplier {
 public:
  // Starts over with `base` in force and as the lowest multiplier AUTO may choose: no estimate,
  // no partial sample, no candidate, no previous frame.
  void Reset(uint32_t base);

  // A fresh frame at performance counter `qpcNow` that stands for `frames` source frames. Adds
  // the gap since the previous fresh frame to the current sample (pauses above 100 ms and bursts
  // of 1 ms or less are left out), folds each completed sample of at least 100 ms into the
  // estimate, and with `autoMode` lets the estimate move the multiplier in force. `captureFps`
  // (the measured capture rate, 0 while unknown) caps implausible estimates.
  void OnFreshFrame(int64_t qpcNow, uint32_t frames, float captureFps, bool autoMode, uint32_t monitorHz);

  // The next fresh frame starts the gaps afresh; estimate, partial sample and candidate survive.
  void ForgetLastFrame() { lastFreshFrameQpc = 0; }

  // AUTO's table: the multiplier for a source of `sourceFps` on a `monitorHz` monitor, never below
  // the base and within 1-6.
  uint32_t ChooseAutoMultiplier(float sourceFps, uint32_t monitorHz) const;

  uint32_t currentMultiplier() const { return current; }
  uint32_t baseMultiplier() const { return base; }
  // The estimate; meaningful once haveSmoothed() is true.
  float smoothedSourceFps() const { return smoothed; }
  bool haveSmoothed() const { return seeded; }
  // The candidate waiting for confirmation; 0 when there is none.
  uint32_t pendingMultiplier() const { return pending; }

 private:
  void AddSample(float sample, float captureFps);
  void Decide(float sourceFps, uint32_t monitorHz, int64_t qpcNow);

  uint32_t current = 2;
  uint32_t base = 2;
  float smoothed = 0.0f;
  int64_t lastFreshFrameQpc = 0;
  bool seeded = false;
  uint32_t accumFrames = 0;
  double accumSeconds = 0.0;
  uint32_t pending = 0;
  int64_t pendingSinceQpc = 0;
};
