// Capture diagnostics: the names of the HRESULTs that capture log lines print, and the reports
// that explain in the log why capture could not start. The reports only read system state and
// write log lines; each survives its own failing queries. Main thread only.
#pragma once

#include "platform/platform.h"

// The name of a Desktop Duplication result, "unknown" for one outside the table.
const char* DxgiErrorName(HRESULT hr);
// The name of a Windows.Graphics.Capture result, "unknown" for one outside the table.
const char* WgcErrorName(HRESULT hr);

namespace CapDiag {

// A kind of software known to hook or block screen capture, recognised by a keyword in the
// lower-cased file name of a module loaded into the process.
struct CaptureBlocker {
  const char* keyword;
  const char* label;
};

// The first blocker whose keyword occurs in `lowerCaseFileName`, or null.
const CaptureBlocker* FindCaptureBlocker(const char* lowerCaseFileName);

void LogMonitorReport(HMONITOR monitor);
void LogWindowReport(HWND window);
void LogSessionReport();
void ScanCaptureBlockingModules();

// The block written when the last DuplicateOutput attempt on output `outputIndex` failed:
// monitor, target window, session and modules, between a header and the end line.
void LogDuplicationFailureDiagnostics(UINT outputIndex, HMONITOR monitor, HWND targetWindow);
// The blocks written when GraphicsCaptureItem creation for `window` returned a failure or raised
// an error: the window, its nearest monitor, session and modules.
void LogWgcFailureDiagnostics(HWND window);
void LogWgcExceptionDiagnostics(HWND window);

}  // namespace CapDiag
