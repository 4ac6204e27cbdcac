/*
 * Reports whether Windows.Graphics.Capture is usable. Builds with the capture projection ask the
 * system, and treat any thrown error as no; other builds always answer false.
 */
#include "capture/WgcSupport.h"

#include "platform/winrt_capture.h"

#if MIRVANE_HAS_WGC
bool IsWgcSupported() {
  try {
    return winrt::Windows::Foundation::Metadata::ApiInformation::IsTypePresent(
               L"Windows.Graphics.Capture.GraphicsCaptureSession") &&
           winrt::Windows::Graphics::Capture::GraphicsCaptureSession::IsSupported();
  } catch (...) {
    return false;
  }
}
#else
bool IsWgcSupported() { return false; }
#endif
