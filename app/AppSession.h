#pragma once

#include <cstdint>
#include <memory>

#include "app/GpuSelection.h"
#include "capture/ICapture.h"
#include "pipeline/FramePipeline.h"
#include "pipeline/PipelineConfig.h"
#include "platform/platform.h"
#include "present/Presenter.h"

// The session: builds the devices, overlay, capture, presenter and frame pipeline in order, runs
// the main loop and tears everything down again. Run's result is the process exit code: 0 for a
// normal end, 10 to 15 for the step that failed. Main thread only.
class AppSession {
 public:
  ~AppSession();
  int Run(HINSTANCE instance, uint32_t multiplier, bool fgEnabled, bool autoMode, bool lightweight);

 private:
  // The steps of set-up in their order; each returns 0 or the session code of its failure.
  int CreateOverlay(HINSTANCE instance);
  void ExcludeOverlayFromCapture();
  int CreateCapture();
  bool TryDuplicationOnPrimary();
  bool TryWgc();
  // 0 when no duplication could be made on a capture adapter (the chain goes on), 15 when the
  // duplication runs but its bridge to the generation device could not be made, else 0 with a
  // capture in place.
  int TryDuplicationOnCaptureAdapter();
  void ApplyClip(const RECT& overlayRect);
  int CreatePresenter();
  void ApplyMultiplierRules(uint32_t& multiplier, bool& autoMode, bool& lightweight) const;
  // The main loop: pumps messages, follows the target and ticks the pipeline until the session ends.
  void RunMainLoop();
  void ShowOverlay(bool& visible);
  void ShutDownSession();
  // Releases whatever set-up created, in reverse order of creation; safe after any failure. The
  // overlay window stays: the entry point destroys it after a session that ended normally.
  void Release();

  GpuSelection gpus_;
  RECT targetRect_{};   // the target's visible frame at set-up
  RECT overlayRect_{};  // where the overlay lies
  std::unique_ptr<ICapture> capture_;
  bool captureIsWgc_ = false;
  bool monitorClip_ = false;
  Presenter presenter_;
  FramePipeline pipeline_;
  PipelineConfig config_;
};
