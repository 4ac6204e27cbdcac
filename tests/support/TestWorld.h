// A simulated desktop for one test: a private system drive in a temporary folder and the world
// started from the test's scene; both are gone when the fixture is.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "winsim/sim/Scene.h"

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class TestWorld {
 public:
  explicit TestWorld(const winsim::Scene& scene);
  ~TestWorld();
  const std::filesystem::path& root() const { return dir_.path(); }
  // Host path of the log folder: C:\Users\<user>\AppData\Local\Temp\DozirizAvirazir.
  std::filesystem::path LogFolder() const;

 private:
  TempDir dir_;
  std::string user_;
};

std::string ReadFileText(const std::filesystem::path& path);
// The lines of a text without their line ends (LF or CR LF).
std::vector<std::string> SplitLines(const std::string& text);
void WriteFileText(const std::filesystem::path& path, const std::string& text);

// A scene with one 1080p monitor, one GPU and nothing else, with a fixed local start time.
winsim::Scene BasicScene();

}  // namespace testing_support
