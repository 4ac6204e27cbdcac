// The frame pipeline in a simulated desktop: a device, the overlay window with the real presenter,
// a scripted frame source, and the record of what the display showed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "app/AppGlobals.h"
#include "app/OverlayWindow.h"
#include "capture/ICapture.h"
#include "pipeline/FramePipeline.h"
#include "present/Presenter.h"
#include "tests/winsim/gpu/GpuFixture.h"
#include "winsim/sim/Clock.h"
#include "winsim/sim/PresentRecord.h"
#include "winsim/sim/World.h"

namespace pipeline_test {

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 36;

// What the target's source did at a moment of the run, as the capture sees it at its next poll.
enum class Update {
  Fresh,      // a new frame with new content
  Duplicate,  // a new frame whose content equals the previous one
  Other,      // something else on the desktop changed (a pointer move): no new frame
};

inline void PrintTo(Update update, std::ostream* os) {
  *os << (update == Update::Fresh ? "fresh" : update == Update::Duplicate ? "duplicates" : "other updates");
}

// The grey level (8-bit) of the frame with content number `content`: a ramp that restarts, so that
// consecutive frames differ and a frame between two of them has a level between theirs.
inline uint32_t ContentLevel(uint32_t content) { return 40 + 20 * (content % 8); }

// A frame source that follows a script of updates on the world's clock, in the manner of Desktop
// Duplication: a poll waits up to 16 ms for the next update and otherwise yields nothing; every
// update that fell due since the previous poll is part of the next frame. Frames are flat grey
// images whose level tells which fresh frame they show, in the format of their colour mode.
class ScriptedCapture : public ICapture {
 public:
  ScriptedCapture(ID3D11Device* device, uint32_t width, uint32_t height, ColorMode mode)
      : device_(device), mode_(mode) {
    SetSize(width, height);
  }
  ~ScriptedCapture() override = default;

  void Add(double atMs, Update kind) {
    updates_.push_back({int64_t(std::llround(atMs * 1e6)), kind});
    std::stable_sort(updates_.begin() + long(next_), updates_.end(),
                     [](const Entry& a, const Entry& b) { return a.atNs < b.atNs; });
  }
  // `kind` every `periodMs` from `fromMs` up to (not including) `toMs`.
  void AddEvery(double fromMs, double toMs, double periodMs, Update kind) {
    for (double t = fromMs; t < toMs - 1e-9; t += periodMs) Add(t, kind);
  }
  // Frames from now on are `width` x `height`.
  void SetSize(uint32_t width, uint32_t height) {
    width_ = width;
    height_ = height;
    texture_.Reset();
    D3D11_TEXTURE2D_DESC desc =
        gpu_test::TextureDesc(width, height, Format(), D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE);
    EXPECT_EQ(S_OK, device_->CreateTexture2D(&desc, nullptr, &texture_));
    Fill();
  }
  uint32_t content() const { return content_; }

  ID3D11Texture2D* AcquireFrame(int64_t* timestamp) override {
    winsim::Clock& clock = winsim::World::Get().clock();
    const int64_t timeoutNs = 16'000'000;
    if (next_ == updates_.size() || updates_[next_].atNs > clock.NowNs() + timeoutNs) {
      clock.WaitFor(timeoutNs);
      return nullptr;
    }
    clock.WaitUntil(updates_[next_].atNs);
    newFrame_ = duplicate_ = false;
    uint32_t fresh = 0, presents = 0;
    for (; next_ < updates_.size() && updates_[next_].atNs <= clock.NowNs(); ++next_) {
      if (updates_[next_].kind == Update::Other) continue;
      newFrame_ = true;
      ++presents;
      if (updates_[next_].kind == Update::Fresh) ++fresh;
    }
    duplicate_ = newFrame_ && fresh == 0;
    accumulated_ = newFrame_ ? presents : 1;
    if (fresh != 0) {
      content_ += 1;
      Fill();
    }
    if (timestamp) *timestamp = 0;
    held_ = true;
    return texture_.Get();
  }
  void ReleaseFrame() override { held_ = false; }
  void Shutdown() override { texture_.Reset(); }
  uint32_t GetWidth() override { return width_; }
  uint32_t GetHeight() override { return height_; }
  bool IsTargetAlive() override { return true; }
  bool HasNewFrame() override { return newFrame_; }
  const CaptureRegion* GetRegion() override { return &region_; }
  bool NeedsMonitorClip() override { return false; }
  uint32_t GetAccumulatedFrames() override { return accumulated_; }
  bool IsDuplicateFrame() override { return duplicate_; }
  ColorMode GetColorMode() override { return mode_; }

  bool held() const { return held_; }

 private:
  struct Entry {
    int64_t atNs;
    Update kind;
  };

  DXGI_FORMAT Format() const {
    return mode_ == ColorMode::HdrScRgb ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_B8G8R8A8_UNORM;
  }
  void Fill() {
    const float level = float(ContentLevel(content_)) / 255.0f;
    const size_t texelBytes = gpu_test::BytesPerTexel(Format());
    std::vector<uint8_t> pixels(size_t(width_) * height_ * texelBytes);
    for (size_t i = 0; i < size_t(width_) * height_; ++i) {
      gpu_test::EncodeTexel(Format(), {level, level, level, 1.0f}, &pixels[i * texelBytes]);
    }
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> context;
    device_->GetImmediateContext(&context);
    context->UpdateSubresource(texture_.Get(), 0, nullptr, pixels.data(), UINT(width_ * texelBytes), 0);
  }

  ID3D11Device* device_;
  ColorMode mode_;
  Microsoft::WRL::ComPtr<ID3D11Texture2D> texture_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  CaptureRegion region_;
  std::vector<Entry> updates_;
  size_t next_ = 0;
  uint32_t content_ = 0;
  bool newFrame_ = false;
  bool duplicate_ = false;
  uint32_t accumulated_ = 0;
  bool held_ = false;
};

// A device, an overlay of kWidth x kHeight with its presenter on a monitor of RefreshHz(), and a
// pipeline with a scripted capture, ready for Start.
class PipelineWorld : public gpu_test::GpuFixture {
 protected:
  virtual uint32_t RefreshHz() const { return 60; }
  virtual ColorMode Mode() const { return ColorMode::Sdr; }
  winsim::Scene MakeScene() const override {
    winsim::Scene scene = gpu_test::GpuScene();
    scene.monitors[0].refreshHz = RefreshHz();
    return scene;
  }

  void SetUp() override {
    GpuFixture::SetUp();
    if (HasFatalFailure()) return;
    gApp = AppGlobals{};
    gApp.osdEnabled = false;  // the display's pictures are checked without the OSD box over them
    ASSERT_TRUE(CreateOverlayWindow(GetModuleHandleW(nullptr), 0, 0, kWidth, kHeight));
    ASSERT_TRUE(presenter_.Init(gApp.overlayWindow, device_.Get(), kWidth, kHeight, false, Mode()));
    capture_ = std::make_unique<ScriptedCapture>(device_.Get(), kWidth, kHeight, Mode());
    pipeline_ = std::make_unique<FramePipeline>();  // its timers read the world's clock
    winsim::PresentRecord::Get().Clear();
    winsim::PresentRecord::Get().SetKeepPixels(false);
  }

  void TearDown() override {
    if (pipeline_) pipeline_->Shutdown();
    pipeline_.reset();
    presenter_.Release();
    capture_.reset();
    if (gApp.overlayWindow) DestroyWindow(gApp.overlayWindow);
    gApp = AppGlobals{};
    winsim::PresentRecord::Get().SetKeepPixels(false);
    winsim::PresentRecord::Get().Clear();
    GpuFixture::TearDown();
  }

  static PipelineConfig Config(uint32_t multiplier, uint32_t monitorHz, bool frameGen = true,
                               bool autoMode = false) {
    PipelineConfig config;
    config.multiplier = multiplier;
    config.monitorHz = monitorHz;
    config.frameGen = frameGen;
    config.autoMode = autoMode;
    return config;
  }
  void Start(const PipelineConfig& config) {
    ASSERT_TRUE(pipeline_->Init(device_.Get(), capture_.get(), &presenter_, config));
  }
  // Ticks as the main loop does until the clock reaches `untilMs`.
  void RunUntil(double untilMs) {
    while (NowMs() < untilMs) pipeline_->Tick();
  }
  static double NowMs() { return double(winsim::World::Get().clock().NowNs()) / 1e6; }
  static std::vector<winsim::PresentedFrame> Presented() { return winsim::PresentRecord::Get().Frames(); }
  // The grey level a recorded frame shows in its middle (the frames are flat).
  static uint32_t LevelOf(const winsim::PresentedFrame& frame) {
    EXPECT_FALSE(frame.pixels.pixels.empty()) << "the record keeps no pixels";
    if (frame.pixels.pixels.empty()) return 0;
    return frame.pixels.At(frame.pixels.width / 2, frame.pixels.height / 2) & 0xFF;
  }

  Presenter presenter_;
  std::unique_ptr<ScriptedCapture> capture_;
  std::unique_ptr<FramePipeline> pipeline_;
};

}  // namespace pipeline_test
