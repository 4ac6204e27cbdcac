/*
 * Records Direct3D rule violations: each report stores its text as the last one under a mutex,
 * increments an atomic counter and prints to stderr, while unsupported requests are only printed.
 */
#include "com/Violations.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "winsim/gpu/GpuViolations.h"

namespace winsim {
namespace {

std::atomic<uint64_t> g_violations{0};
std::mutex g_mutex;
std::string g_last;

}  // namespace

void ReportGpuViolation(const std::string& what) {
  {
    std::lock_guard lock(g_mutex);
    g_last = what;
  }
  g_violations.fetch_add(1);
  std::fprintf(stderr, "winsim gpu: Direct3D rule broken: %s\n", what.c_str());
}

void ReportGpuUnsupported(const std::string& what) {
  std::fprintf(stderr, "winsim gpu: not supported by winsim: %s\n", what.c_str());
}

uint64_t GpuViolations() { return g_violations.load(); }

std::string LastGpuViolation() {
  std::lock_guard lock(g_mutex);
  return g_last;
}

}  // namespace winsim
