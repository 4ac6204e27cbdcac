#include "pipeline/FramePipeline.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include "app/AppGlobals.h"
#include "app/Logger.h"
#include "diag/StatsIpc.h"
#include "present/Presenter.h"

namespace {

// Within this time after a fresh frame a poll without one presents nothing: the next fresh frame
// is usually on its way, and an idle refresh now would restart the run.
constexpr uint64_t kFreshHoldOffMs = 30;
// Idle refreshes keep a still overlay (and its OSD) alive about 30 times a second.
constexpr uint64_t kIdleRefreshMs = 33;
constexpr double kRateWindowSeconds = 0.5;
constexpr double kStatsPeriodSeconds = 1.0;
// Assumed until a measured rate above 1 fps exists.
constexpr float kDefaultSourceFps = 60.0f;
constexpr float kMinMeasuredFps = 1.0f;
// A burst of multiplier × source rate beyond the refresh rate (with this margin) cannot wait for a
// vertical blank per frame without falling behind the source.
constexpr float kBudgetMargin = 1.05f;

// A rate sum × 100, rounded, as the 32-bit field the host reads; a sum beyond the field (days of
// a high output rate) stays at its largest value instead of wrapping.
uint32_t SumX100(double sum) {
  const double value = sum * 100.0 + 0.5;
  return value >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(value);
}

}  // namespace

FramePipeline::~FramePipeline() { Shutdown(); }

bool FramePipeline::Init(ID3D11Device* device, ICapture* capture, Presenter* presenter,
                         const PipelineConfig& config) {
  device_ = device;
  context_.Reset();
  if (device_) device_->GetImmediateContext(&context_);
  capture_ = capture;
  presenter_ = presenter;
  config_ = config;

  colorMode_ = capture_ ? capture_->GetColorMode() : ColorMode::Sdr;
  LogInfo("Pipeline: colorMode = %s", ColorModeName(colorMode_));

  auto_.Reset(config_.multiplier);
  if (config_.autoMode) {
    LogInfo("Pipeline: AUTO mode (base=x%u) monitorHz=%u", config_.multiplier, config_.monitorHz);
  } else {
    LogInfo("Pipeline: multiplier=x%u frameGen=%s monitorHz=%u", config_.multiplier,
            config_.frameGen ? "ON" : "OFF", config_.monitorHz);
  }

  captureFpsTimer_.Restart();
  outputFpsTimer_.Restart();
  statsHz = config_.monitorHz;
  statsSeconds = 0;
  srcFpsSum = 0.0;
  outFpsSum = 0.0;
  statsTimer_.Restart();
  return true;
}

bool FramePipeline::InitFG(uint32_t width, uint32_t height) {
  // Compared with the interpolator's own size: the tick has already stored a new captured size by
  // the time it asks, and the interpolator's per-frame copy needs frames of exactly its size.
  if (fgReady_ && interpolator_.width() == width && interpolator_.height() == height) return true;
  LogInfo("Pipeline: Init FG %ux%u", width, height);
  fgReady_ = device_ && interpolator_.Init(device_.Get(), width, height, config_.lightweight, colorMode_);
  if (!fgReady_) LogError("Pipeline: FG init failed, passthrough fallback");
  return fgReady_;
}

bool FramePipeline::Tick() {
  if (!device_ || !capture_ || !presenter_) return false;
  int64_t timestamp = 0;
  ID3D11Texture2D* frame = capture_->AcquireFrame(&timestamp);
  if (!frame) return false;

  const uint32_t width = capture_->GetWidth();
  const uint32_t height = capture_->GetHeight();
  if (width != frameWidth_ || height != frameHeight_) OnFrameSizeChanged(width, height);

  const uint64_t now = GetTickCount64();
  const bool isNew = capture_->HasNewFrame();
  const bool isDuplicate = isNew && capture_->IsDuplicateFrame();
  if (isNew && !isDuplicate) lastFreshFrameTick_ = now;
  const bool recent = lastFreshFrameTick_ != 0 && now - lastFreshFrameTick_ < kFreshHoldOffMs;

  if (!isNew || isDuplicate) {
    if (recent) {
      capture_->ReleaseFrame();
      // A duplicate is still news from the source; a poll with nothing new is not.
      return isDuplicate;
    }
    IdlePresent(frame, width, height, now);
    return true;
  }

  ++captureCount_;
  UpdateCaptureRate();
  auto_.OnFreshFrame(QpcNow(), capture_->GetAccumulatedFrames(), captureFps_, config_.autoMode,
                     config_.monitorHz);

  const uint32_t multiplier = auto_.currentMultiplier();
  if (multiplier > 1 && config_.frameGen) InitFG(width, height);
  // Without both frame copies there is nothing to copy into: the frame goes out unchanged.
  if (multiplier > 1 && fgReady_ && prevFrame_ && curFrame_) {
    GenerationBurst(frame, width, height, multiplier);
  } else {
    PassthroughPresent(frame, width, height);
  }
  UpdateOutputRateAndStats();
  return true;
}

void FramePipeline::IdlePresent(ID3D11Texture2D* frame, uint32_t width, uint32_t height, uint64_t now) {
  havePrev_ = havePair_ = false;
  if (width != 0 && height != 0 &&
      (lastIdlePresentTick_ == 0 || now - lastIdlePresentTick_ >= kIdleRefreshMs)) {
    lastIdlePresentTick_ = now;
    PresentFrame(frame, width, height, false, false);
  }
  capture_->ReleaseFrame();
}

void FramePipeline::PassthroughPresent(ID3D11Texture2D* frame, uint32_t width, uint32_t height) {
  PresentFrame(frame, width, height, config_.vsync, false);
  capture_->ReleaseFrame();
}

void FramePipeline::GenerationBurst(ID3D11Texture2D* frame, uint32_t width, uint32_t height,
                                    uint32_t multiplier) {
  context_->CopyResource(curFrame_.Get(), frame);
  capture_->ReleaseFrame();
  interpolator_.SubmitFrame(curFrame_.Get());

  if (!havePrev_) {
    // The first frame of a run goes out at once, and again as the head of the next burst.
    ++interpolator_.frameCounter;
    PresentFrame(curFrame_.Get(), width, height, config_.vsync, false);
    std::swap(prevFrame_, curFrame_);
    havePrev_ = true;
    return;
  }

  const bool overBudget =
      config_.vsync && float(multiplier) * BudgetSourceRate() > float(config_.monitorHz) * kBudgetMargin;
  PresentFrame(prevFrame_.Get(), width, height, config_.vsync && !overBudget, false);
  if (havePair_) {
    for (uint32_t i = 1; i < multiplier; ++i) {
      ID3D11Texture2D* generated = interpolator_.Interpolate(float(i) / float(multiplier));
      if (!generated) continue;
      // Over budget only the burst's last frame waits for a vertical blank.
      const bool vsync = overBudget ? i == multiplier - 1 : config_.vsync;
      PresentFrame(generated, width, height, vsync, true);
    }
  }
  ++interpolator_.frameCounter;
  havePair_ = true;
  std::swap(prevFrame_, curFrame_);
}

float FramePipeline::BudgetSourceRate() const {
  if (auto_.haveSmoothed() && auto_.smoothedSourceFps() > kMinMeasuredFps) return auto_.smoothedSourceFps();
  if (captureFps_ > kMinMeasuredFps) return captureFps_;
  return kDefaultSourceFps;
}

void FramePipeline::OnFrameSizeChanged(uint32_t width, uint32_t height) {
  frameWidth_ = width;
  frameHeight_ = height;
  havePrev_ = havePair_ = false;
  prevFrame_.Reset();
  curFrame_.Reset();
  prevFrame_ = CreateFrameCopy(width, height);
  curFrame_ = CreateFrameCopy(width, height);
  if (config_.frameGen && auto_.currentMultiplier() > 1) InitFG(width, height);
}

Microsoft::WRL::ComPtr<ID3D11Texture2D> FramePipeline::CreateFrameCopy(uint32_t width, uint32_t height) {
  D3D11_TEXTURE2D_DESC desc = {};
  desc.Width = width;
  desc.Height = height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format =
      colorMode_ == ColorMode::HdrScRgb ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_B8G8R8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.SampleDesc.Quality = 0;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  Microsoft::WRL::ComPtr<ID3D11Texture2D> texture;
  const HRESULT hr = device_->CreateTexture2D(&desc, nullptr, &texture);
  if (FAILED(hr)) LogWarn("Pipeline: frame copy %ux%u not created: 0x%08X", width, height, unsigned(hr));
  return texture;
}

void FramePipeline::PresentFrame(ID3D11Texture2D* texture, uint32_t width, uint32_t height, bool vsync,
                                 bool generated) {
  presenter_->SetOsdText(BuildOsdText());
  presenter_->Present(texture, width, height, vsync);
  ++outputCount_;
  ++totalOutputFrames_;
  ++(generated ? interpolatedFrames_ : originalFrames_);
}

void FramePipeline::UpdateCaptureRate() {
  const double elapsed = captureFpsTimer_.ElapsedSeconds();
  if (elapsed < kRateWindowSeconds) return;
  captureFps_ = float(captureCount_ / elapsed);
  captureCount_ = 0;
  captureFpsTimer_.Restart();
}

void FramePipeline::UpdateOutputRateAndStats() {
  const double elapsed = outputFpsTimer_.ElapsedSeconds();
  if (elapsed >= kRateWindowSeconds) {
    outputFps_ = float(outputCount_ / elapsed);
    outputCount_ = 0;
    outputFpsTimer_.Restart();
  }
  if (statsTimer_.ElapsedSeconds() < kStatsPeriodSeconds) return;
  // Only seconds with frame generation running count: the sums describe generation, while a
  // record still goes out so that the host sees the session alive.
  if (config_.frameGen && fgReady_ && captureFps_ > 0.0f && outputFps_ > 0.0f) {
    srcFpsSum += captureFps_;
    outFpsSum += outputFps_;
    ++statsSeconds;
  }
  statsTimer_.Restart();
  StatsRecord record;
  record.hz = statsHz;
  record.seconds = statsSeconds;
  record.srcFpsSumX100 = SumX100(srcFpsSum);
  record.outFpsSumX100 = SumX100(outFpsSum);
  StatsIpc::Instance().Publish(record);
}

std::string FramePipeline::BuildOsdText() const {
  if (!gApp.osdEnabled) return std::string();
  const float rate = !config_.frameGen || auto_.currentMultiplier() < 2 ? captureFps_ : outputFps_;
  char text[32];
  std::snprintf(text, sizeof(text), "%.0f", double(rate));
  return text;
}

void FramePipeline::ResetPacing() {
  havePrev_ = havePair_ = false;
  lastFreshFrameTick_ = 0;
  lastIdlePresentTick_ = 0;
  auto_.ForgetLastFrame();
  captureFpsTimer_.Restart();
  outputFpsTimer_.Restart();
  statsTimer_.Restart();
  captureCount_ = outputCount_ = 0;
}

void FramePipeline::Shutdown() {
  if (!device_) return;
  if (totalOutputFrames_ != 0) {
    const double total = double(totalOutputFrames_);
    const double generatedShare = double(interpolatedFrames_) * 100.0 / total;
    const uint32_t n = config_.autoMode ? auto_.currentMultiplier() : config_.multiplier;
    const double expectedShare = n > 1 ? double(n - 1) * 100.0 / double(n) : 0.0;
    LogInfo("=== FramePipeline Statistics ===");
    if (config_.autoMode) LogInfo("  Mode                     : AUTO (final x%u)", auto_.currentMultiplier());
    LogInfo("  Total output frames      : %llu", static_cast<unsigned long long>(totalOutputFrames_));
    LogInfo("  Original frames          : %llu  (%.1f%%)", static_cast<unsigned long long>(originalFrames_),
            double(originalFrames_) * 100.0 / total);
    LogInfo("  Interpolated frames      : %llu  (%.1f%%)",
            static_cast<unsigned long long>(interpolatedFrames_), generatedShare);
    LogInfo("  Theoretical interp ratio : %.1f%%  (x%u mode expects %.1f%%)", generatedShare, n,
            expectedShare);
    LogInfo("================================");
  }
  interpolator_.Shutdown();
  prevFrame_.Reset();
  curFrame_.Reset();
  context_.Reset();
  device_.Reset();
  capture_ = nullptr;
  presenter_ = nullptr;
  havePrev_ = havePair_ = false;
  fgReady_ = false;
}
