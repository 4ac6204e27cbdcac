// The demo's recording of what the program presented: the video at the monitor's rate, the burst
// strip, the chart and the table, on a tiny desktop where the test presents as the program would.
#include "winsim/sim/DemoRecorder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/TestWorld.h"
#include "winsim/sim/Clock.h"
#include "winsim/sim/Compositor.h"
#include "winsim/sim/ContentSource.h"
#include "winsim/sim/PresentRecord.h"
#include "winsim/sim/World.h"

namespace {

constexpr uint64_t kTarget = 0x30A1C;
constexpr uint64_t kOverlay = 0x40B00;
constexpr int32_t kWidth = 96;
constexpr int32_t kHeight = 64;
constexpr int64_t kHz = 60;
constexpr size_t kBand = 24;  // the label band under each video picture

int64_t Blank(int64_t k) { return k * 1'000'000'000 / kHz; }

struct Png {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;
  uint32_t At(int32_t x, int32_t y) const {
    const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
    return 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
};

Png ReadPng(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Png png;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return png;
  image.format = PNG_FORMAT_RGB;
  png.rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, png.rgb.data(), 0, nullptr)) {
    png.width = int32_t(image.width);
    png.height = int32_t(image.height);
  }
  png_image_free(&image);
  return png;
}

// A desktop with the emulator-like target, animated at 20 fps on a 60 Hz monitor, and the
// presenting overlay over it, kept out of captures as the program's overlay is. The target closes
// at 2 s, so the strip shows the first burst from 1 s on.
winsim::Scene TinyScene() {
  winsim::Scene scene = testing_support::BasicScene();
  scene.monitors[0].rect = {0, 0, 320, 200};
  scene.monitors[0].refreshHz = kHz;
  winsim::SceneWindow overlay;
  overlay.hwnd = kOverlay;
  overlay.rect = {40, 50, 40 + kWidth, 50 + kHeight};
  overlay.displayAffinity = 0x11;
  winsim::SceneWindow target;
  target.hwnd = kTarget;
  target.rect = overlay.rect;
  target.content.kind = "procedural";
  target.content.fps = 20.0;
  winsim::SceneWindow desktop;  // what lies under the target once it is gone
  desktop.rect = scene.monitors[0].rect;
  desktop.content.color = 0xFF3050A0u;
  scene.windows = {overlay, target, desktop};
  winsim::SceneEvent close;
  close.at = 2.0;
  close.kind = "closeWindow";
  close.hwnd = kTarget;
  scene.timeline.push_back(close);
  return scene;
}

class DemoRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override { winsim::PresentRecord::Get().Clear(); }
  void TearDown() override {
    recorder_.Shutdown();
    if (progress_) std::fclose(progress_);
    winsim::PresentRecord::Get().Clear();
  }

  void StartRecording(double burstAfter = -1.0) {
    progress_ = std::tmpfile();
    winsim::DemoRecorderOptions options;
    options.folder = out_.path() / "out";
    options.burstAfterSeconds = burstAfter;
    options.progress = progress_;
    std::string error;
    ASSERT_TRUE(recorder_.Init(options, &error)) << error;
  }

  // The target's content frame `tick`, as a capture delivers it, with a box over its corner as the
  // program's frame-rate display draws on every present.
  winsim::Image Captured(int64_t tick) {
    winsim::Image image;
    image.Resize(kWidth, kHeight);
    winsim::World::Get().compositor().Source(kTarget)->Render(uint64_t(tick), image);
    for (int32_t y = 0; y < 6; ++y) {
      for (int32_t x = 0; x < 12; ++x) image.At(x, y) = 0xFF06DE07u;
    }
    return image;
  }

  // A frame between two captured ones that is neither: their per-channel mix.
  static winsim::Image Mix(const winsim::Image& a, const winsim::Image& b, int weightOfB) {
    winsim::Image out = a;
    for (size_t i = 0; i < out.pixels.size(); ++i) {
      uint32_t mixed = 0xFF000000u;
      for (int shift : {0, 8, 16}) {
        const int ca = int((a.pixels[i] >> shift) & 0xFF), cb = int((b.pixels[i] >> shift) & 0xFF);
        mixed |= uint32_t((ca * (3 - weightOfB) + cb * weightOfB) / 3) << shift;
      }
      out.pixels[i] = mixed;
    }
    return out;
  }

  // Presents `image` on blank `blank`, the clock at the blank's time, as a vsync present would.
  void PresentAt(int64_t blank, winsim::Image image) {
    winsim::World::Get().clock().WaitUntil(Blank(blank));
    winsim::PresentedFrame frame;
    frame.window = kOverlay;
    frame.presentedAt = double(Blank(blank)) / 1e9;
    frame.shownAt = frame.presentedAt;
    frame.syncInterval = 1;
    frame.width = uint32_t(image.width);
    frame.height = uint32_t(image.height);
    frame.monitor = 0;
    frame.pixels = std::move(image);
    winsim::PresentRecord::Get().Add(std::move(frame));
  }

  size_t VideoFrames() const {
    const std::string video = testing_support::ReadFileText(out_.path() / "out" / "presented.y4m");
    const size_t header = video.find('\n') + 1;
    const size_t frame = 6 + size_t(kWidth) * (kHeight + kBand) * 3 / 2;
    EXPECT_EQ((video.size() - header) % frame, 0u);
    return (video.size() - header) / frame;
  }

  testing_support::TestWorld world_{TinyScene()};
  testing_support::TempDir out_;
  winsim::DemoRecorder recorder_;
  std::FILE* progress_ = nullptr;
};

// With x3 on a 20 fps source and a 60 Hz monitor every refresh shows one frame: the previous
// captured frame at the start of each source interval, then two frames between it and the new one.
TEST_F(DemoRecorderTest, RecordsAFrameGenerationRunAsVideoStripChartAndTable) {
  StartRecording();
  std::vector<winsim::Image> shown;
  for (int64_t blank = 3; blank < 90; ++blank) {
    const int64_t fresh = blank / 3, step = blank % 3;
    winsim::Image image = step == 0 ? Captured(fresh - 1) : Mix(Captured(fresh - 1), Captured(fresh), int(step));
    shown.push_back(image);
    PresentAt(blank, std::move(image));
  }
  EXPECT_EQ(winsim::PresentRecord::Get().Count(), 87u);
  EXPECT_TRUE(winsim::PresentRecord::Get().Frames()[0].pixels.pixels.empty())
      << "the record streams the pictures to the recorder and does not keep them";
  ASSERT_TRUE(recorder_.Shutdown());
  const std::filesystem::path out = out_.path() / "out";

  const std::string video = testing_support::ReadFileText(out / "presented.y4m");
  EXPECT_EQ(video.substr(0, video.find('\n')), "YUV4MPEG2 W96 H88 F60:1 Ip A1:1 C420jpeg");
  EXPECT_EQ(VideoFrames(), 87u) << "one picture per refresh from the first present to the last";

  // The table tells every present's kind and, for captured ones, which content frame it showed.
  const auto rows = testing_support::SplitLines(testing_support::ReadFileText(out / "presents.csv"));
  ASSERT_EQ(rows.size(), 88u);
  EXPECT_EQ(rows[0], "present,presented_at_s,shown_at_s,interval_ms,sync_interval,torn,kind,source_frame");
  for (size_t i = 1; i < rows.size(); ++i) {
    const int64_t blank = int64_t(i) + 2, fresh = blank / 3;
    const std::string expected = blank % 3 == 0 ? "captured," + std::to_string(fresh - 1) : "generated,";
    EXPECT_EQ(rows[i].substr(rows[i].size() - expected.size()), expected) << rows[i];
  }

  // The strip: the burst from 1 s on (blanks 60 to 63), panels in the order they were shown.
  const Png strip = ReadPng(out / "burst.png");
  const winsim::SceneRect last = winsim::DemoRecorder::StripPanelRect(3, kWidth, kHeight);
  ASSERT_GT(strip.width, 0);
  EXPECT_EQ(strip.width, last.right + 12);
  for (int panel = 0; panel < 4; ++panel) {
    const winsim::SceneRect r = winsim::DemoRecorder::StripPanelRect(panel, kWidth, kHeight);
    const winsim::Image& expected = shown[size_t(57 + panel)];
    int wrong = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) wrong += strip.At(r.left + x, r.top + y) != (expected.At(x, y) | 0xFF000000u);
    }
    EXPECT_EQ(wrong, 0) << "panel " << panel;
  }

  const Png chart = ReadPng(out / "rates.png");
  EXPECT_EQ(chart.width, winsim::DemoRecorder::kChartWidth);
  EXPECT_EQ(chart.height, winsim::DemoRecorder::kChartHeight);

  std::rewind(progress_);
  char line[256] = {};
  std::string progress;
  while (std::fgets(line, sizeof line, progress_)) progress += line;
  EXPECT_NE(progress.find("\rdemo: 1.5 s of 2.0 s simulated, 87 frames presented \n"), std::string::npos) << progress;
}

// The video shows what the screen shows at each refresh: a frame stays up until the next one is
// shown, and a frame replaced before its refresh came never shows.
TEST_F(DemoRecorderTest, VideoHoldsEachFrameUntilTheRefreshOfTheNext) {
  StartRecording();
  const int64_t blanks[] = {10, 11, 14, 14, 15};  // a gap of three refreshes, then two frames for one refresh
  for (size_t i = 0; i < std::size(blanks); ++i) {
    winsim::Image image;
    image.Resize(kWidth, kHeight);
    std::fill(image.pixels.begin(), image.pixels.end(), 0xFF000000u | uint32_t(40 * (i + 1)));
    PresentAt(blanks[i], std::move(image));
  }
  ASSERT_TRUE(recorder_.Shutdown());
  ASSERT_EQ(VideoFrames(), 6u);
  // The blue of each picture's top-left corner, as luma: frames 0, 1, 1, 1, 3, 4 (frame 2 is never seen).
  const std::string video = testing_support::ReadFileText(out_.path() / "out" / "presented.y4m");
  const size_t header = video.find('\n') + 1, frame = 6 + size_t(kWidth) * (kHeight + kBand) * 3 / 2;
  const auto luma = [](int present) { return uint8_t(((25 * 40 * (present + 1) + 128) >> 8) + 16); };
  const int expected[] = {0, 1, 1, 1, 3, 4};
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(uint8_t(video[header + i * frame + 6]), luma(expected[i])) << "video frame " << i;
  }
}

// Once the target has closed, what lies under the overlay is not what the program captured: such
// presents are neither captured nor generated, and the source rate stays the target's.
TEST_F(DemoRecorderTest, PresentsAfterTheTargetClosedAreNotTold) {
  StartRecording();
  PresentAt(3, Captured(0));
  PresentAt(130, Captured(0));  // 2.17 s: the target closed at 2 s
  winsim::Image under;
  under.Resize(kWidth, kHeight);
  std::fill(under.pixels.begin(), under.pixels.end(), 0xFF3050A0u);
  PresentAt(131, under);
  ASSERT_TRUE(recorder_.Shutdown());
  const auto rows = testing_support::SplitLines(testing_support::ReadFileText(out_.path() / "out" / "presents.csv"));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_TRUE(rows[1].ends_with(",captured,0")) << rows[1];
  EXPECT_TRUE(rows[2].ends_with(",other,")) << rows[2];
  EXPECT_TRUE(rows[3].ends_with(",other,")) << rows[3];
}

TEST(PresentRecordTest, ListenerSeesPixelsThatTheRecordDoesNotKeep) {
  auto& record = winsim::PresentRecord::Get();
  record.Clear();
  record.SetKeepPixels(false);
  EXPECT_FALSE(record.KeepPixels());
  std::vector<size_t> seen;
  record.SetListener([&](const winsim::PresentedFrame& frame) { seen.push_back(frame.pixels.pixels.size()); });
  EXPECT_TRUE(record.KeepPixels()) << "presents must read pixels for the listener";
  winsim::PresentedFrame frame;
  frame.pixels.Resize(4, 2);
  record.Add(frame);
  record.SetKeepPixels(true);
  record.Add(frame);
  record.SetListener({});
  record.Add(frame);
  EXPECT_EQ(seen, (std::vector<size_t>{8, 8}));
  const auto frames = record.Frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_TRUE(frames[0].pixels.pixels.empty());
  EXPECT_EQ(frames[1].pixels.pixels.size(), 8u);
  record.SetKeepPixels(false);
  record.Clear();
}

}  // namespace
