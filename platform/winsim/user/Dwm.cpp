/*
 * Answers DWM queries from the simulated desktop. Window attributes are read from the window's
 * record while the desktop mutex is held. Composition state comes from the scene's session. In
 * both calls an injected fault is returned before anything else is checked.
 */
#include <cstring>

#include "winsim/dwmapi.h"
#include "winsim/kernel.h"
#include "winsim/sim/Desktop.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/World.h"

HRESULT WINAPI DwmGetWindowAttribute(HWND hwnd, DWORD attribute, PVOID value, DWORD size) {
  if (auto fault = winsim::FaultFor("DwmGetWindowAttribute")) return fault->result;
  winsim::Desktop& desktop = winsim::World::Get().desktop();
  std::lock_guard lock(desktop.mutex());
  auto w = desktop.Find(hwnd);
  // The handle is checked before the output pointer, so a bad handle with a null value yields
  // E_HANDLE.
  if (!w) return E_HANDLE;
  if (!value) return E_POINTER;
  switch (attribute) {
    case DWMWA_EXTENDED_FRAME_BOUNDS: {
      // The size must match exactly: a larger buffer is refused as well as a smaller one.
      if (size != sizeof(RECT)) return E_INVALIDARG;
      // The frame bounds are the window's stored screen rectangle, unchanged.
      const RECT r{w->rect.left, w->rect.top, w->rect.right, w->rect.bottom};
      std::memcpy(value, &r, sizeof r);
      return S_OK;
    }
    case DWMWA_CLOAKED: {
      if (size != sizeof(DWORD)) return E_INVALIDARG;
      const DWORD cloaked = w->cloaked ? 1 : 0;  // DWM_CLOAKED_APP
      std::memcpy(value, &cloaked, sizeof cloaked);
      return S_OK;
    }
    default:
      return E_INVALIDARG;
  }
}

HRESULT WINAPI DwmIsCompositionEnabled(BOOL* enabled) {
  if (auto fault = winsim::FaultFor("DwmIsCompositionEnabled")) return fault->result;
  // Always on since Windows 8, unless the scene stands for a session without it.
  *enabled = winsim::World::Get().scene().session.dwmComposition ? TRUE : FALSE;
  return S_OK;
}
