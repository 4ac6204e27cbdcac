// The Desktop Window Manager (dwmapi).
#pragma once

#include "winsim/types.h"

enum DWMWINDOWATTRIBUTE {
  DWMWA_EXTENDED_FRAME_BOUNDS = 9,
  DWMWA_CLOAKED = 14,
};
// value receives a RECT for EXTENDED_FRAME_BOUNDS or a DWORD for CLOAKED; size gives its bytes.
HRESULT WINAPI DwmGetWindowAttribute(HWND hwnd, DWORD attribute, PVOID value, DWORD size);
HRESULT WINAPI DwmIsCompositionEnabled(BOOL* enabled);
