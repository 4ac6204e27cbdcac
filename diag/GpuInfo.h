#pragma once

#include <string>

#include "platform/platform.h"

// Which operating system and GPUs a run used: "[GpuInfo]" lines in the log, and the generation
// GPU's description and driver version handed to the crash reporter so that crash reports carry
// them. Nothing here can fail the program; what cannot be read is left out.

// The real version of Windows (RtlGetVersion from "ntdll.dll", which no compatibility shim
// changes). False when the function is missing or fails.
bool ReadOsVersion(RTL_OSVERSIONINFOW* os);

// Once at start-up, after crash reporting was started: OS version and every adapter.
void ReportStartupGpuInfo();
// Right after the generation ("primary") device was created on the adapter described by `desc`.
void ReportActiveGpu(const DXGI_ADAPTER_DESC1& desc, D3D_FEATURE_LEVEL featureLevel);
// After a capture device was created on another adapter.
void ReportCaptureGpu(const DXGI_ADAPTER_DESC1& desc);
// Hands one pair to the crash reporter (values over 100 bytes are cut to 97 plus "...") and logs it.
void UploadKeyValue(const std::string& key, const std::string& value);

// "%s [%s] (%04X:%04X, VRAM=%lluMB%s)": description, vendor name, ids, memory, ", SOFTWARE".
std::string DescribeAdapter(const DXGI_ADAPTER_DESC1& desc);
const char* VendorName(UINT vendorId);
const char* FeatureLevelName(D3D_FEATURE_LEVEL level);
