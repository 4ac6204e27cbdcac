/*
 * Holds the single process-wide simulated world, which the simulated Windows functions reach
 * through World::Get. Start replaces any running world with one built from the scene after its
 * gaps are filled with defaults, then schedules every timeline event on the world's clock. Each
 * scheduled event looks the world up again when it fires. Device removals go into a mutex-guarded
 * list that GpuRemoved reads, and every other event goes to the desktop.
 */
#include "winsim/sim/World.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "winsim/sim/Clock.h"
#include "winsim/sim/Compositor.h"
#include "winsim/sim/Desktop.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/Handles.h"

namespace winsim {
namespace {

std::unique_ptr<World> g_world;

// What a scene leaves out is what a plain desktop has: one 1080p monitor, primary, named
// \\.\DISPLAYn, driven by one GPU; adapters get distinct LUIDs.
Scene WithDefaults(Scene scene) {
  if (scene.monitors.empty()) scene.monitors.push_back(SceneMonitor{});
  for (size_t i = 0; i < scene.monitors.size(); ++i) {
    if (scene.monitors[i].gdiName.empty()) scene.monitors[i].gdiName = "\\\\.\\DISPLAY" + std::to_string(i + 1);
  }
  if (std::none_of(scene.monitors.begin(), scene.monitors.end(), [](auto& m) { return m.primary; })) {
    scene.monitors[0].primary = true;
  }
  if (scene.gpus.empty()) {
    scene.gpus.push_back(SceneGpu{});
    scene.gpus[0].monitors = {0};
  }
  for (size_t i = 0; i < scene.gpus.size(); ++i) {
    // Adapters without a LUID get a low part of 0x1000 plus 0x100 per index: 0x1000, 0x1100 and so
    // on.
    if (scene.gpus[i].luidLow == 0 && scene.gpus[i].luidHigh == 0) scene.gpus[i].luidLow = uint32_t(0x1000 + 0x100 * i);
  }
  return scene;
}

}  // namespace

// desktop_ is built from scene_, the copy with defaults filled in, while the clock and the faults
// take the caller's scene directly.
World::World(const Scene& scene, const WorldOptions& options)
    : scene_(WithDefaults(scene)),
      options_(options),
      clock_(std::make_unique<Clock>(scene.clockMode)),
      faults_(std::make_unique<Faults>(scene.faults)),
      handles_(std::make_unique<Handles>()),
      desktop_(std::make_unique<Desktop>(scene_)),
      compositor_(std::make_unique<Compositor>(*desktop_)),
      startWallTimeMs_(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count()) {
  // The folders every Windows installation has.
  std::error_code ec;
  // Errors land in ec and are ignored, so a root folder that cannot be created does not stop the
  // world from starting.
  std::filesystem::create_directories(options_.simRoot / "Windows" / "System32", ec);
  std::filesystem::create_directories(
      options_.simRoot / "Users" / scene_.userName / "AppData" / "Local", ec);
}

World::~World() = default;

void World::Start(const Scene& scene, const WorldOptions& options) {
  // The old world is destroyed before the new one is built, so two worlds never exist at once.
  g_world.reset();
  g_world.reset(new World(scene, options));
  for (const SceneEvent& event : scene.timeline) {
    // Event times in seconds become nanoseconds. The callback keeps a copy of the event and calls
    // World::Get when it fires, rather than holding this world.
    g_world->clock().Schedule(int64_t(event.at * 1e9), [event] { World::Get().Apply(event); });
  }
}

void World::Apply(const SceneEvent& event) {
  if (event.kind == "removeDevice") {
    // The lock pairs with GpuRemoved's. A removed index stays removed for the rest of this world's
    // life.
    std::lock_guard lock(removedGpusMutex_);
    removedGpus_.push_back(event.gpu);
    return;
  }
  desktop_->Apply(event);
}

bool World::GpuRemoved(size_t index) const {
  std::lock_guard lock(removedGpusMutex_);
  return std::find(removedGpus_.begin(), removedGpus_.end(), index) != removedGpus_.end();
}

void World::Stop() { g_world.reset(); }

bool World::Running() { return g_world != nullptr; }

// Calling a simulated function with no world running is a hard error: the process prints a message
// and aborts.
World& World::Get() {
  if (!g_world) {
    std::fprintf(stderr, "winsim: a Windows function was called with no world running\n");
    std::abort();
  }
  return *g_world;
}

std::filesystem::path World::DebugOutputPath() const { return options_.simRoot / "debug-output.txt"; }

}  // namespace winsim
