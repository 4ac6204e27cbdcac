// The one seam between the product and the operating system. Product code includes this header
// and calls the Windows API by its real names; on Linux the names come from winsim, our simulated
// Windows, on Windows from the real SDK headers.
#pragma once

#ifdef _WIN32
#include "platform/windows/win32.h"
#else
#include "winsim/windows.h"
#endif
