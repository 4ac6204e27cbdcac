/*
 * Reads the performance counter and converts counter spans into seconds. QpcTimer stores its start
 * count and the process-wide frequency, and ElapsedSeconds divides the difference by that
 * frequency.
 */
#include "pipeline/QpcTimer.h"

#include "platform/platform.h"

int64_t QpcFrequency() {
  // The frequency is queried only on the first call, and the initialisation of the function-local
  // static is thread-safe.
  static const int64_t frequency = [] {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    return int64_t(value.QuadPart);
  }();
  return frequency;
}

int64_t QpcNow() {
  LARGE_INTEGER value;
  QueryPerformanceCounter(&value);
  return int64_t(value.QuadPart);
}

QpcTimer::QpcTimer() : frequency(QpcFrequency()), start(QpcNow()) {}

double QpcTimer::ElapsedSeconds() const { return double(QpcNow() - start) / double(frequency); }

void QpcTimer::Restart() { start = QpcNow(); }
