// The running simulated desktop: the scene brought to life, with its clock, handles, faults and
// the count of live objects. One world runs per process; winsim's main() starts it from the scene
// file, tests start it from a scene they build.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "winsim/sim/Scene.h"

namespace winsim {

class Clock;
class Faults;
class Handles;
class Desktop;
class Compositor;

// What winsim counts so that a test can assert that a session released everything it created.
enum class LiveKind { ComObject, KernelHandle, Window, GdiObject, Count };

class LiveObjects {
 public:
  void Add(LiveKind kind) { counts_[int(kind)].fetch_add(1); }
  void Remove(LiveKind kind) { counts_[int(kind)].fetch_sub(1); }
  int64_t Count(LiveKind kind) const { return counts_[int(kind)].load(); }

 private:
  std::atomic<int64_t> counts_[int(LiveKind::Count)] = {};
};

// Process-wide settings of the simulated program, as Windows keeps them for a process.
struct ProcessState {
  // 0 unaware; otherwise the DPI_AWARENESS_CONTEXT value (-1 to -4) or 1 for SetProcessDPIAware.
  intptr_t dpiAwareness = 0;
  std::wstring commandLine;
};

struct WorldOptions {
  // Host folder that stands for the system drive C:\ (created if missing).
  std::filesystem::path simRoot;
  // The running program as the product sees it (GetModuleFileNameW(NULL)); a host path.
  std::filesystem::path exePath;
  // Arguments after the program name, for GetCommandLineW.
  std::vector<std::string> args;
};

class World {
 public:
  // Starts the world for this process. A running world is stopped first.
  static void Start(const Scene& scene, const WorldOptions& options);
  static void Stop();
  static bool Running();
  // The running world. Calling a winsim function without one is a programming error and aborts.
  static World& Get();

  const Scene& scene() const { return scene_; }
  const WorldOptions& options() const { return options_; }
  Clock& clock() { return *clock_; }
  Faults& faults() { return *faults_; }
  Handles& handles() { return *handles_; }
  Desktop& desktop() { return *desktop_; }
  Compositor& compositor() { return *compositor_; }
  LiveObjects& live() { return live_; }
  ProcessState& process() { return process_; }

  // Carries out a timeline event.
  void Apply(const SceneEvent& event);
  // Whether the timeline has removed the scene's GPU `index` (its devices are lost).
  bool GpuRemoved(size_t index) const;

  // The file that OutputDebugString writes to, inside the simulated root.
  std::filesystem::path DebugOutputPath() const;
  // The host's wall-clock time when the world started, in milliseconds since the Unix epoch.
  int64_t StartWallTimeMs() const { return startWallTimeMs_; }

  ~World();

 private:
  World(const Scene& scene, const WorldOptions& options);

  Scene scene_;
  WorldOptions options_;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<Faults> faults_;
  std::unique_ptr<Handles> handles_;
  std::unique_ptr<Desktop> desktop_;
  std::unique_ptr<Compositor> compositor_;
  LiveObjects live_;
  ProcessState process_;
  int64_t startWallTimeMs_ = 0;
  mutable std::mutex removedGpusMutex_;
  std::vector<size_t> removedGpus_;
};

}  // namespace winsim
