#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform.h"

// One window of the console list.
struct WindowEntry {
  HWND hwnd = nullptr;
  char title[256] = {};
  char className[128] = {};
  uint32_t pid = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// One window of the process named by "--target".
struct ProcessCandidate {
  HWND hwnd = nullptr;
  uint32_t pid = 0;
  int32_t area = 0;
};

// The file-name part of the process's executable path; empty when the process cannot be opened.
std::string ProcessImageName(uint32_t pid);

// Lists the visible top-level windows worth choosing on `out` and reads the choice from `in`.
// Null when there is none, or the answer is 0, out of range or not a number.
HWND SelectWindowFromList(FILE* in = stdin, FILE* out = stdout);

// The largest visible window of the process whose image name is `name` (UTF-8, compared without
// case, extension included); the first enumerated wins among equals. Null, with an error line,
// when the process has no such window.
HWND SelectWindowByProcess(const std::string& name);
