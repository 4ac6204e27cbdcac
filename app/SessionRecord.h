#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The last-session record: one JSON line per process that the host reads after a run, in
// <local application data>\Temp\DozirizAvirazir\MirvaneFG_last_session_<pid>.json. Nothing here
// logs or fails loudly: a record that cannot be written, read or deleted is simply left alone.
// Main thread only.

// What the pipeline measured: the monitor's refresh rate, the whole seconds measured and the sums
// of the per-second source and output frame rates over them (averages are sum / sec).
struct SessionRecordStats {
  uint32_t hz = 0;
  uint32_t sec = 0;
  double srcFpsSum = 0.0;
  double outFpsSum = 0.0;
};

// The records' folder (the log's too), creating it and its parent; empty when the local
// application-data folder is unknown.
std::wstring SessionRecordDir();
// This process's record; empty when the folder is unknown.
std::wstring SessionRecordPath();

// The record's one line (no line end): {"v":2,"hz":..,"sec":..,"src_sum":..,"out_sum":..,
// "monitor":".."} with the sums to three decimals and the UTF-8 monitor name as a JSON string.
std::string SessionRecordLine(const SessionRecordStats& stats, std::string_view monitorName);

// Replaces this process's record with one for `stats` through a ".tmp" file and a rename, so a
// reader sees a whole record, old or new. A session with no measured second leaves no record.
void WriteSessionRecord(const SessionRecordStats& stats, std::string_view monitorName);

// At start-up: deletes this process's leftover record, and every record whose process is gone or
// is no longer the instance that wrote it; a record whose process cannot be asked about, and any
// other file of the record pattern, is deleted once it is a day old.
void CleanupSessionRecords();

// The friendly name (UTF-8) of the monitor shown by the GDI device `gdiDeviceName`
// ("\\.\DISPLAY1", compared without case); a placeholder by connector when the monitor reports
// none; empty when the device is unknown or the display configuration cannot be read.
std::string MonitorFriendlyName(std::string_view gdiDeviceName);
