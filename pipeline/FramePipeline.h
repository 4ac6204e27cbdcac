#pragma once

#include <cstdint>
#include <string>

#include "capture/ICapture.h"
#include "interp/FGInterpolator.h"
#include "pipeline/AutoMultiplier.h"
#include "pipeline/PipelineConfig.h"
#include "pipeline/QpcTimer.h"
#include "platform/platform.h"

class Presenter;

// Moves frames from the capture through the interpolator to the presenter, one main-loop pass at
// a time: it decides what is presented when, keeps the frame-rate windows, runs AUTO and publishes
// the statistics once a second. Main thread only.
//
// Pacing is the presenter's: Present waits for the swap chain (latency 1) and, when asked for
// vsync, for a vertical blank, so the frames of one burst leave on consecutive refreshes. The tick
// itself never sleeps.
class FramePipeline {
 public:
  FramePipeline() = default;
  ~FramePipeline();
  FramePipeline(const FramePipeline&) = delete;
  FramePipeline& operator=(const FramePipeline&) = delete;

  // Takes a reference to `device` and borrows `capture` and `presenter` (owned by the session,
  // which keeps them alive until Shutdown). The interpolator is built later, at the first captured
  // frame. Always true.
  bool Init(ID3D11Device* device, ICapture* capture, Presenter* presenter, const PipelineConfig& config);
  // Makes the interpolator ready for width x height frames, rebuilding it when it was built for
  // another size. False (logged) leaves the pipeline presenting captured frames unchanged; the
  // tick tries again at the next fresh frame.
  bool InitFG(uint32_t width, uint32_t height);
  // One pass: polls the capture and presents what this pass calls for (an idle refresh of the held
  // frame, the fresh frame unchanged, or a burst of the previous frame and the generated ones).
  // False when nothing could be done: no capture or presenter, no frame, or no new frame within
  // 30 ms of a fresh one.
  bool Tick();
  // Restarts pacing and the rate windows before the overlay is shown again, so that the next fresh
  // frame is presented at once. Multipliers, the rate estimate, sums and totals are kept.
  void ResetPacing();
  // Logs the statistics report, shuts the interpolator down and releases the GPU objects. Does
  // nothing when not initialised or already shut down; counters and sums keep their values.
  void Shutdown();

  // The on-screen display's text: the rate that the user sees, or empty when the display is off.
  std::string BuildOsdText() const;

  // The session's rate statistics, read by the session at its end: the monitor's rate, the whole
  // seconds with frame generation running, and the sums of those seconds' capture and output rates.
  uint32_t statsHz = 0;
  uint32_t statsSeconds = 0;
  double srcFpsSum = 0.0;
  double outFpsSum = 0.0;

  float captureFps() const { return captureFps_; }
  float outputFps() const { return outputFps_; }
  uint64_t totalOutputFrames() const { return totalOutputFrames_; }
  uint64_t originalFrames() const { return originalFrames_; }
  uint64_t interpolatedFrames() const { return interpolatedFrames_; }
  uint32_t currentMultiplier() const { return auto_.currentMultiplier(); }
  const AutoMultiplier& autoMultiplier() const { return auto_; }
  bool fgReady() const { return fgReady_; }
  ColorMode colorMode() const { return colorMode_; }
  const FGInterpolator& interpolator() const { return interpolator_; }

 private:
  // Tick's paths. Each ends the use of the captured frame.
  void IdlePresent(ID3D11Texture2D* frame, uint32_t width, uint32_t height, uint64_t now);
  void PassthroughPresent(ID3D11Texture2D* frame, uint32_t width, uint32_t height);
  void GenerationBurst(ID3D11Texture2D* frame, uint32_t width, uint32_t height, uint32_t multiplier);
  // A new captured size: the run starts over and the frame copies are made anew.
  void OnFrameSizeChanged(uint32_t width, uint32_t height);
  Microsoft::WRL::ComPtr<ID3D11Texture2D> CreateFrameCopy(uint32_t width, uint32_t height);
  // The OSD text, the present and its count.
  void PresentFrame(ID3D11Texture2D* texture, uint32_t width, uint32_t height, bool vsync, bool generated);
  void UpdateCaptureRate();
  // The output-rate window and, once a second, the statistics sums and their publication.
  void UpdateOutputRateAndStats();
  // The source rate the over-budget test assumes.
  float BudgetSourceRate() const;

  Microsoft::WRL::ComPtr<ID3D11Device> device_;
  Microsoft::WRL::ComPtr<ID3D11DeviceContext> context_;
  ICapture* capture_ = nullptr;     // borrowed
  Presenter* presenter_ = nullptr;  // borrowed
  PipelineConfig config_;
  ColorMode colorMode_ = ColorMode::Sdr;
  FGInterpolator interpolator_;
  bool fgReady_ = false;
  Microsoft::WRL::ComPtr<ID3D11Texture2D> prevFrame_;  // the frame shown next, at the head of a burst
  Microsoft::WRL::ComPtr<ID3D11Texture2D> curFrame_;   // the newest captured frame
  bool havePrev_ = false;
  bool havePair_ = false;
  uint64_t lastIdlePresentTick_ = 0;
  uint64_t lastFreshFrameTick_ = 0;
  float captureFps_ = 0.0f;
  float outputFps_ = 0.0f;
  uint64_t totalOutputFrames_ = 0;
  uint64_t originalFrames_ = 0;
  uint64_t interpolatedFrames_ = 0;
  QpcTimer captureFpsTimer_;
  QpcTimer outputFpsTimer_;
  uint32_t captureCount_ = 0;
  uint32_t outputCount_ = 0;
  QpcTimer statsTimer_;
  uint32_t frameWidth_ = 0;
  uint32_t frameHeight_ = 0;
  AutoMultiplier auto_;
};
