// What the demo leaves behind to look at: it watches every frame the program presents (through the
// PresentRecord's listener) and writes, into an output folder,
// - "presented.y4m": the presenting window as the screen shows it, one video frame per vertical
//   blank of its monitor, each frame labelled captured or generated;
// - "burst.png": one burst side by side (a captured frame, the generated frames after it, the next
//   captured frame), with enlarged crops of where the picture moves most;
// - "rates.png": per-second source and output frame rates, and the interval between consecutive
//   presents over the run;
// - "presents.csv": every present with its times, kind and source frame.
// A presented frame counts as captured when it shows a frame the target window's content drew (as
// the compositor composes it under the presenting window), and as generated otherwise; winsim
// knows what the source drew, so the product's own bookkeeping is never consulted.
// Runs on the presenting (main) thread; Init and Shutdown on the main thread, inside a running world.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "winsim/sim/Image.h"
#include "winsim/sim/PresentRecord.h"
#include "winsim/sim/Scene.h"

namespace winsim {

class ContentSource;

struct DemoRecorderOptions {
  std::filesystem::path folder;  // created when missing
  // The burst strip shows the first complete burst whose captured frame is shown at or after this
  // time (seconds); negative: the middle of the run, as the scene's closing event gives it.
  double burstAfterSeconds = -1.0;
  // Where the progress line goes (rewritten in place); null: nowhere.
  std::FILE* progress = nullptr;
};

enum class PresentKind { Captured, Generated, Unknown };

class DemoRecorder {
 public:
  DemoRecorder() = default;
  ~DemoRecorder();
  DemoRecorder(const DemoRecorder&) = delete;
  DemoRecorder& operator=(const DemoRecorder&) = delete;

  // Starts listening to presents. False, with the reason in `error`, when the folder or the video
  // file cannot be created.
  bool Init(const DemoRecorderOptions& options, std::string* error);
  // Stops listening and writes what needs the whole run: the video's last frame, the strip when no
  // burst came after the chosen time (the last complete one), the chart and the table. Safe to call
  // more than once; false when a file could not be written (said on the progress stream).
  bool Shutdown();

  // Where panel `index` of a burst strip made of `panelWidth` x `panelHeight` frames lies in it.
  static SceneRect StripPanelRect(int index, int32_t panelWidth, int32_t panelHeight);
  static constexpr int32_t kChartWidth = 1280;
  static constexpr int32_t kChartHeight = 760;

 private:
  struct Present {
    double presentedAt = 0.0;
    double shownAt = 0.0;
    uint32_t syncInterval = 0;
    bool torn = false;
    PresentKind kind = PresentKind::Unknown;
    int64_t sourceFrame = -1;  // the content frame a captured present shows
  };
  struct Panel {
    Image pixels;
    Present present;
  };

  void OnPresent(const PresentedFrame& frame);
  bool FindTarget(const PresentedFrame& frame);
  void Classify(const PresentedFrame& frame, Present* present);
  const Image* SourceImage(int64_t tick);
  int64_t TickStartNs(int64_t tick) const;
  void TrackBurst(const PresentedFrame& frame, const Present& present);
  bool WriteStrip(const std::vector<Panel>& panels);
  void StreamVideo(const PresentedFrame& frame, const Present& present);
  bool WriteVideoFrames(int64_t count);
  bool WriteChart();
  bool WriteTable();
  void ShowProgress(bool final);

  DemoRecorderOptions options_;
  bool running_ = false;
  double endSeconds_ = 0.0;  // the scene's closing event; 0 when it has none
  double burstAfter_ = 0.0;

  // The presenting window and what lies under it.
  uint64_t window_ = 0;
  SceneRect monitorRect_;
  int64_t hz_ = 60;
  SceneRect area_;  // the presenting window, relative to its monitor
  uint64_t target_ = 0;  // the window whose content the captures see
  const ContentSource* source_ = nullptr;
  std::map<int64_t, Image> sourceImages_;  // a few recent content frames, by tick

  std::vector<Present> presents_;
  std::vector<Panel> burst_;      // the burst being watched: a captured frame and what followed
  std::vector<Panel> lastBurst_;  // the latest complete burst, for a run that ends too early
  bool stripWritten_ = false;

  std::FILE* video_ = nullptr;
  int32_t videoWidth_ = 0;
  int32_t videoHeight_ = 0;
  std::vector<uint8_t> videoFrame_;  // the frame on screen, as a Y4M 4:2:0 picture
  int64_t nextBlank_ = -1;           // the next vertical blank not yet written
  bool videoFailed_ = false;

  std::chrono::steady_clock::time_point lastProgress_;
};

}  // namespace winsim
