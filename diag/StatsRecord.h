#pragma once

#include <cstdint>

// The session's frame-rate statistics as the pipeline publishes them once a second and the
// statistics pipe serves them. Fixed-width: the fields cross a process boundary.
struct StatsRecord {
  uint32_t hz = 0;             // refresh rate of the target's monitor
  uint32_t seconds = 0;        // seconds summed in the two sums below
  uint32_t srcFpsSumX100 = 0;  // per-second source frame rates × 100, rounded, summed
  uint32_t outFpsSumX100 = 0;  // per-second output frame rates × 100, rounded, summed
};
