#pragma once

#include <cstdint>
#include <string>

// The file version of the running program, read from its own version resource.
struct FileVersion {
  uint16_t parts[4] = {0, 0, 0, 0};  // major, minor, build, revision
  bool found = false;                // false: the executable has no version resource

  // "major.minor.build.revision"; "0.0.0.0" without a version resource.
  std::string ToString() const;
};

FileVersion ReadProgramFileVersion();
