#pragma once

#include <cstdint>

// The performance counter's frequency (counts per second), read once for the whole process.
int64_t QpcFrequency();
// The performance counter now.
int64_t QpcNow();

// A stopwatch on the performance counter; it starts running when constructed.
class QpcTimer {
 public:
  QpcTimer();
  // Seconds since construction or the last Restart.
  double ElapsedSeconds() const;
  void Restart();

 private:
  int64_t frequency;
  int64_t start;
};
