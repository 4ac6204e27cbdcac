// Direct3D rules that winsim enforces (a resource belongs to the device that made it, CopyResource
// needs equal size and format, a view's format must suit its texture, no resource bound as UAV and
// SRV at once, Map only of staging and dynamic resources, ...). A call that breaks one fails the
// way Direct3D fails it, prints the reason to stderr and is counted here, so that tests can assert
// that product code never relies on luck.
#pragma once

#include <cstdint>
#include <string>

namespace winsim {

// How many rule violations happened in this process so far.
uint64_t GpuViolations();
// The description of the latest violation; empty when there was none.
std::string LastGpuViolation();

}  // namespace winsim
