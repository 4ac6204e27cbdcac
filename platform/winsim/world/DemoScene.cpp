#include "winsim/sim/Scene.h"

namespace winsim {

// One 1080p 165 Hz monitor driven by a discrete GPU, the software adapter every Windows has, an
// emulator window among a few ordinary desktop windows. The emulator runs its game at 45 fps in the
// foreground and is closed after eight seconds, which ends a session aimed at it. Its window is
// small so that a session on the software GPU finishes within a minute or two.
Scene DemoScene() {
  Scene scene;
  scene.name = "demo";
  scene.userName = "Demo";

  SceneMonitor monitor;
  monitor.friendlyName = "Mirvane Display 24";
  monitor.rect = {0, 0, 1920, 1080};
  monitor.refreshHz = 165;
  monitor.primary = true;
  scene.monitors.push_back(monitor);

  SceneGpu gpu;
  gpu.description = "Simulated GeForce RTX 3060";
  gpu.vendorId = 0x10DE;
  gpu.deviceId = 0x2504;
  gpu.dedicatedVideoMemory = 12ull << 30;
  gpu.monitors = {0};
  gpu.preferredForPerformance = true;
  scene.gpus.push_back(gpu);

  SceneGpu basic;
  basic.description = "Microsoft Basic Render Driver";
  basic.vendorId = 0x1414;
  basic.deviceId = 0x008C;
  basic.dedicatedVideoMemory = 0;
  basic.flags = 2;
  scene.gpus.push_back(basic);

  scene.processes = {
      {1204, "C:\\Windows\\explorer.exe", false},
      {4242, "C:\\Program Files\\EmuPlayer\\EmuPlayer.exe", false},
      {5120, "C:\\Windows\\System32\\notepad.exe", false},
  };

  SceneWindow emulator;
  emulator.hwnd = 0x30A1C;
  emulator.pid = 4242;
  emulator.className = "EmuPlayerFrame";
  emulator.title = "EmuPlayer - Demo Racer";
  emulator.rect = {640, 300, 1280, 700};
  emulator.content.kind = "procedural";
  emulator.content.fps = 45.0;
  SceneWindow render;
  render.pid = 4242;
  render.className = "EmuRenderSurface";
  render.rect = {640, 332, 1280, 700};
  render.content = emulator.content;
  emulator.children.push_back(render);

  SceneWindow notepad;
  notepad.pid = 5120;
  notepad.className = "Notepad";
  notepad.title = "notes.txt - Notepad";
  notepad.rect = {60, 60, 760, 560};

  SceneWindow tooltip;  // small and untitled: not worth listing
  tooltip.pid = 1204;
  tooltip.className = "tooltips_class32";
  tooltip.rect = {900, 1000, 1020, 1024};

  SceneWindow desktop;
  desktop.pid = 1204;
  desktop.className = "Progman";
  desktop.title = "Program Manager";
  desktop.rect = {0, 0, 1920, 1080};

  scene.windows = {emulator, notepad, tooltip, desktop};

  SceneEvent close;
  close.at = 8.0;
  close.kind = "closeWindow";
  close.hwnd = emulator.hwnd;
  scene.timeline.push_back(close);
  return scene;
}

}  // namespace winsim
