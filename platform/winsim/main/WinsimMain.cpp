// The Linux program's entry: load the scene, start the simulated desktop, run the product's
// WinMain as Windows would, and stop the world again. When MIRVANEFG_SIM_RECORD names a folder, what
// the program presents is recorded there for the demo (video, burst strip, rate chart).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "winsim/windows.h"
#include "winsim/sim/DemoRecorder.h"
#include "winsim/sim/SceneFile.h"
#include "winsim/sim/World.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

namespace {

std::filesystem::path DefaultSimRoot() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) {
    return std::filesystem::path(state) / "mirvanefg" / "sim-root";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "state" / "mirvanefg" / "sim-root";
}

}  // namespace

int main(int argc, char** argv) {
  winsim::Scene scene = winsim::DemoScene();
  if (const char* sceneFile = std::getenv("MIRVANEFG_SCENE"); sceneFile && *sceneFile) {
    try {
      scene = winsim::LoadSceneFile(sceneFile);
    } catch (const winsim::SceneError& e) {
      std::fprintf(stderr, "winsim: %s\n", e.what());
      return 2;
    }
  }

  winsim::WorldOptions options;
  const char* root = std::getenv("MIRVANEFG_SIM_ROOT");
  options.simRoot = root && *root ? std::filesystem::path(root) : DefaultSimRoot();
  std::error_code ec;
  std::filesystem::create_directories(options.simRoot, ec);
  if (ec) {
    std::fprintf(stderr, "winsim: cannot create the simulated system drive %s: %s\n",
                 options.simRoot.c_str(), ec.message().c_str());
    return 2;
  }
  options.simRoot = std::filesystem::absolute(options.simRoot);
  options.exePath = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) options.exePath = std::filesystem::absolute(argv[0]);
  for (int i = 1; i < argc; ++i) options.args.emplace_back(argv[i]);

  try {
    winsim::World::Start(scene, options);
  } catch (const winsim::SceneError& e) {
    std::fprintf(stderr, "winsim: %s\n", e.what());
    return 2;
  }
  std::unique_ptr<winsim::DemoRecorder> recorder;
  if (const char* folder = std::getenv("MIRVANEFG_SIM_RECORD"); folder && *folder) {
    recorder = std::make_unique<winsim::DemoRecorder>();
    winsim::DemoRecorderOptions recording;
    recording.folder = folder;
    recording.progress = stderr;
    if (std::string error; !recorder->Init(recording, &error)) {
      std::fprintf(stderr, "winsim: %s\n", error.c_str());
      winsim::World::Stop();
      return 2;
    }
  }
  // WinMain's narrow command line is the arguments after the program name, as Windows passes it.
  std::string narrow;
  for (int i = 1; i < argc; ++i) narrow += (i > 1 ? " " : "") + std::string(argv[i]);
  const int code = WinMain(GetModuleHandleW(nullptr), nullptr, narrow.data(), 10 /* SW_SHOWDEFAULT */);
  std::fflush(stdout);
  // The recording needs the world (its clock, the target's content) to finish.
  if (recorder) recorder->Shutdown();
  winsim::World::Stop();
  return code;
}
