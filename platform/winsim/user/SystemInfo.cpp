// System metrics and per-monitor DPI, from the scene's session and monitors.
#include "CallSupport.h"
#include "winsim/shell.h"
#include "winsim/user.h"

int WINAPI GetSystemMetrics(int index) {
  switch (index) {
    case SM_REMOTESESSION:
      return winsim::World::Get().scene().session.remote ? 1 : 0;
    default:
      return 0;
  }
}

HRESULT WINAPI GetDpiForMonitor(HMONITOR monitor, MONITOR_DPI_TYPE dpiType, UINT* dpiX, UINT* dpiY) {
  if (auto fault = winsim::FaultFor("GetDpiForMonitor")) return fault->result;
  const int index = winsim::TheDesktop().MonitorIndex(monitor);
  if (index < 0 || dpiType != MDT_EFFECTIVE_DPI || !dpiX || !dpiY) return E_INVALIDARG;
  winsim::World& world = winsim::World::Get();
  UINT dpi = 96;
  switch (world.process().dpiAwareness) {
    case 1:   // SetProcessDPIAware
    case -2:  // DPI_AWARENESS_CONTEXT_SYSTEM_AWARE
      dpi = world.scene().systemDpi;
      break;
    case -3:  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE
    case -4:  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
      dpi = winsim::TheDesktop().Monitor(size_t(index)).dpi;
      break;
    default:  // unaware programs are scaled by the system and told 96
      break;
  }
  *dpiX = dpi;
  *dpiY = dpi;
  return S_OK;
}
