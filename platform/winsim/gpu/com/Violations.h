// Reporting of Direct3D rule violations (see winsim/gpu/GpuViolations.h) and of requests winsim's
// GPU does not support (printed, not counted: they are winsim's limits, not product faults).
#pragma once

#include <string>

namespace winsim {

void ReportGpuViolation(const std::string& what);
void ReportGpuUnsupported(const std::string& what);

}  // namespace winsim
