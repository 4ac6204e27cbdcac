/*
 * Backs the test fixtures. TempDir makes a fresh folder with mkdtemp and removes it with
 * everything inside when destroyed. TestWorld puts a simulated C drive under its own TempDir,
 * starts the winsim world there and stops it on destruction. The helpers read and write whole
 * files as raw bytes, and BasicScene builds a minimal scene in code.
 */
#include "tests/support/TestWorld.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "winsim/sim/World.h"

namespace testing_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "mirvanefg-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, so afterwards the buffer holds the path it
  // created.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

TestWorld::TestWorld(const winsim::Scene& scene) : user_(scene.userName) {
  winsim::WorldOptions options;
  options.simRoot = dir_.path() / "C";
  // The world is given the running test binary's own path as its executable.
  options.exePath = std::filesystem::read_symlink("/proc/self/exe");
  std::filesystem::create_directories(options.simRoot);
  winsim::World::Start(scene, options);
}

TestWorld::~TestWorld() { winsim::World::Stop(); }

std::filesystem::path TestWorld::LogFolder() const {
  return dir_.path() / "C" / "Users" / user_ / "AppData" / "Local" / "Temp" / "DozirizAvirazir";
}

std::string ReadFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // A CR before the LF is dropped too. A final newline yields no empty last line: "a\r\nb\n"
    // gives {"a", "b"}, and empty text gives no lines.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

void WriteFileText(const std::filesystem::path& path, const std::string& text) {
  // Missing parent folders are created first, so a path deep inside a new run folder can be
  // written.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

winsim::Scene BasicScene() {
  winsim::Scene scene;
  scene.name = "basic";
  scene.userName = "Tester";
  scene.localTimeAtStart = winsim::SceneLocalTime{2026, 3, 1, 14, 2, 7, 45};
  scene.monitors.push_back(winsim::SceneMonitor{});
  winsim::SceneGpu gpu;
  gpu.monitors = {0};
  scene.gpus.push_back(gpu);
  return scene;
}

}  // namespace testing_support
