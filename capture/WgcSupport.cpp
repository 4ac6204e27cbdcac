#include "capture/WgcSupport.h"

#if __has_include("platform/winrt_capture.h")
#include "platform/winrt_capture.h"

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
