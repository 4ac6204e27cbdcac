/*
 * Records what an overlay program presents in the simulated world and judges each present against
 * the content of the window beneath it. Init opens the output folder and the video and registers
 * OnPresent as the present listener; each present of the first window to present is then located
 * over its target (FindTarget), compared with recomposed source frames (Classify), held for the
 * Y4M video (StreamVideo) and fed to the burst tracker (TrackBurst). Shutdown removes the
 * listener, writes the held video frame, and writes burst.png if still owed, then rates.png and
 * presents.csv. Composed source images are cached by tick, and presents_ collects every present
 * for the chart and the table.
 */
#include "winsim/sim/DemoRecorder.h"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <string_view>

#include "user/GdiFontEngine.h"
#include "winsim/sim/Clock.h"
#include "winsim/sim/Compositor.h"
#include "winsim/sim/ContentSource.h"
#include "winsim/sim/Desktop.h"
#include "winsim/sim/World.h"

namespace winsim {
namespace {

constexpr int64_t kSecondNs = 1'000'000'000;
// Windows whose display affinity equals this value are passed over when looking for the target.
constexpr uint32_t kExcludeFromCapture = 0x11;

// A presented frame shows a captured one when it equals it (each channel within a rounding step)
// nearly everywhere, the on-screen display being drawn over a corner, and above all where the
// content moves: there a generated frame differs from both of its neighbours.
constexpr int kChannelTolerance = 2;
constexpr double kWholeMatch = 0.95;
constexpr double kMotionMatch = 0.9;
// Below this many moving pixels only the whole-frame match decides.
constexpr int64_t kMinMotionPixels = 16;
// A captured frame is shown one capture interval late, and a burst spans one more: older content
// frames are never what a present shows.
constexpr int64_t kCandidateFrames = 5;
// Generated frames are appended only while a burst holds fewer panels than this, so a completed
// burst has at most one more: nine panels.
constexpr size_t kLongestBurst = 8;

constexpr int32_t kBandHeight = 24;  // the video's label under the picture
constexpr int32_t kStripMargin = 12;
constexpr int32_t kStripTitle = 34;
constexpr int32_t kStripCaption = 26;
constexpr int32_t kZoom = 4;

// Colours are 0xAARRGGBB, opaque; Channel shift 16 reads red, 8 green, 0 blue.
constexpr uint32_t kCapturedColor = 0xFF2E9E44u;
constexpr uint32_t kGeneratedColor = 0xFFE8770Eu;
constexpr uint32_t kUnknownColor = 0xFF8A8A8Au;
constexpr uint32_t kSourceColor = 0xFF2F6FD0u;
constexpr uint32_t kInk = 0xFF202020u;
constexpr uint32_t kGrid = 0xFFDDDDDDu;

int Channel(uint32_t pixel, int shift) { return int((pixel >> shift) & 0xFF); }

// Alpha is ignored. 0x102030 and 0x122231 are the same; 0x132030 and 0x102030 are not, since red
// differs by 3.
bool Same(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(Channel(a, shift) - Channel(b, shift)) > kChannelTolerance) return false;
  }
  return true;
}

// Coverage runs from 0 to 255, and the result is always opaque. Full black under full white at
// coverage 128 gives (255 × 128 + 127) / 255 = 128 per channel.
uint32_t Blend(uint32_t under, uint32_t over, int coverage) {
  uint32_t out = 0xFF000000u;
  for (int shift : {0, 8, 16}) {
    const int c = (Channel(under, shift) * (255 - coverage) + Channel(over, shift) * coverage + 127) / 255;
    out |= uint32_t(c) << shift;
  }
  return out;
}

// The rectangle is half-open and clipped to the image; one with right <= left or bottom <= top
// fills nothing.
void Fill(Image& image, const SceneRect& r, uint32_t color) {
  for (int32_t y = std::max(r.top, 0); y < std::min(r.bottom, image.height); ++y) {
    for (int32_t x = std::max(r.left, 0); x < std::min(r.right, image.width); ++x) image.At(x, y) = color;
  }
}

void Plot(Image& image, int32_t x, int32_t y, uint32_t color) {
  if (x >= 0 && y >= 0 && x < image.width && y < image.height) image.At(x, y) = color;
}

// Copies `from` (alpha ignored: what lies outside a window region reads as black) with its
// top-left corner at (x, y), clipped to `to`.
void Paste(const Image& from, Image& to, int32_t x, int32_t y) {
  for (int32_t row = 0; row < from.height; ++row) {
    for (int32_t col = 0; col < from.width; ++col) Plot(to, x + col, y + row, 0xFF000000u | from.At(col, row));
  }
}

struct TextStyle {
  int px = 14;
  bool bold = false;
  uint32_t color = kInk;
};

// The height is passed negated, the GDI way of asking for a character height of `px` pixels rather
// than a cell height; 700 and 400 are the bold and normal weights.
GdiFontRequest FontOf(const TextStyle& style) {
  GdiFontRequest font;
  font.height = -style.px;
  font.weight = style.bold ? 700 : 400;
  font.faceName = "Noto Sans SC";
  return font;
}

// ASCII texts only: the labels are ours.
std::wstring Wide(std::string_view text) { return std::wstring(text.begin(), text.end()); }

// A failed measurement reads as width 0, so centred or right-aligned labels are placed as if
// empty.
int TextWidth(std::string_view text, const TextStyle& style) {
  GdiTextExtent extent;
  return GdiFontEngine::Instance().Measure(FontOf(style), Wide(text), &extent) ? extent.width : 0;
}

// Draws one line with its cell's top-left corner at (x, y). Without the font nothing is drawn: the
// pictures still show everything but their words.
void Text(Image& image, int x, int y, std::string_view text, const TextStyle& style) {
  GdiFontEngine::Instance().Draw(FontOf(style), Wide(text), x, y, [&](int px, int py, uint8_t coverage) {
    if (px >= 0 && py >= 0 && px < image.width && py < image.height) {
      image.At(px, py) = Blend(image.At(px, py), style.color, coverage);
    }
  });
}

// snprintf cuts anything past 255 characters.
std::string Format(const char* format, auto... values) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

// Alpha is dropped and rows are packed at three bytes per pixel.
bool WritePng(const std::filesystem::path& path, const Image& image) {
  std::vector<uint8_t> rgb;
  rgb.reserve(image.pixels.size() * 3);
  for (uint32_t p : image.pixels) {
    rgb.push_back(uint8_t(p >> 16));
    rgb.push_back(uint8_t(p >> 8));
    rgb.push_back(uint8_t(p));
  }
  return stbi_write_png(path.c_str(), image.width, image.height, 3, rgb.data(), image.width * 3) != 0;
}

// BT.601 studio range, the colours players assume for a Y4M without colour tags.
void ToYuv420(const Image& image, std::vector<uint8_t>& out) {
  // The Y plane is full size and U and V follow at a quarter each; the width and height must be
  // even for the 2×2 blocks to cover the image, which StreamVideo ensures. Coefficients are scaled
  // by 256: white gives Y = ((220 × 255 + 128) >> 8) + 16 = 235, black gives 16, and any grey
  // gives U = V = 128.
  const int32_t w = image.width, h = image.height;
  out.resize(size_t(w) * h * 3 / 2);
  uint8_t* yPlane = out.data();
  uint8_t* uPlane = yPlane + size_t(w) * h;
  uint8_t* vPlane = uPlane + size_t(w / 2) * (h / 2);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t p = image.At(x, y);
      yPlane[size_t(y) * w + x] = uint8_t(((66 * Channel(p, 16) + 129 * Channel(p, 8) + 25 * Channel(p, 0) + 128) >> 8) + 16);
    }
  }
  for (int32_t y = 0; y < h / 2; ++y) {
    for (int32_t x = 0; x < w / 2; ++x) {
      int r = 0, g = 0, b = 0;
      for (int32_t dy = 0; dy < 2; ++dy) {
        for (int32_t dx = 0; dx < 2; ++dx) {
          const uint32_t p = image.At(2 * x + dx, 2 * y + dy);
          r += Channel(p, 16);
          g += Channel(p, 8);
          b += Channel(p, 0);
        }
      }
      // Each chroma sample averages its 2×2 block, rounded to nearest.
      r = (r + 2) / 4, g = (g + 2) / 4, b = (b + 2) / 4;
      uPlane[size_t(y) * (w / 2) + x] = uint8_t(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
      vPlane[size_t(y) * (w / 2) + x] = uint8_t(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
    }
  }
}

const char* KindName(PresentKind kind) {
  switch (kind) {
    case PresentKind::Captured: return "captured";
    case PresentKind::Generated: return "generated";
    case PresentKind::Unknown: break;
  }
  return "other";
}

uint32_t KindColor(PresentKind kind) {
  switch (kind) {
    case PresentKind::Captured: return kCapturedColor;
    case PresentKind::Generated: return kGeneratedColor;
    case PresentKind::Unknown: break;
  }
  return kUnknownColor;
}

// The first vertical blank at or after `ns` on an `hz` display, as the swap chain counts them.
int64_t BlankAtOrAfter(int64_t ns, int64_t hz) {
  // Whole seconds and the remainder are scaled apart so that `ns * hz` is never formed; the two
  // loops then settle on the least k whose blank time k × 1e9 / hz is at or after `ns`. At 60 Hz,
  // 20 ms first gives k = 1 (16.67 ms, too early), then k = 2 (33.33 ms).
  int64_t k = ns / kSecondNs * hz + (ns % kSecondNs) * hz / kSecondNs;
  while (k * kSecondNs / hz < ns) ++k;
  while (k > 0 && (k - 1) * kSecondNs / hz >= ns) --k;
  return k;
}

// Rounds to the nearest nanosecond.
int64_t ToNs(double seconds) { return std::llround(seconds * 1e9); }

// A step for an axis from 0 to `top` with about five labels: 1, 2 or 5 times a power of ten.
double NiceStep(double top) {
  // The clamp keeps log10 away from zero. For top 8: raw 1.6, power 1, step 2; for top 37: raw
  // 7.4, and 1, 2 and 5 all fall short, so the step is 10.
  const double raw = std::max(top, 1e-9) / 5.0;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10.0 * power;
}

// One chart panel: a plot area with a value axis from 0 to `top` and a time or index axis.
struct Axes {
  SceneRect area;
  double xMax = 1.0;
  double yMax = 1.0;

  // Maps 0..xMax onto area.left..area.right - 1; values beyond xMax are not clamped.
  int32_t X(double v) const { return area.left + int32_t(std::lround(v / xMax * (area.Width() - 1))); }
  // Rows grow downward, so 0 lands on the bottom row; values above yMax are clamped to the top
  // row.
  int32_t Y(double v) const { return area.bottom - 1 - int32_t(std::lround(std::min(v, yMax) / yMax * (area.Height() - 1))); }

  void Draw(Image& image, const std::string& yTitle, const std::string& xTitle, const char* yFormat) const {
    const TextStyle label{13, false, kInk};
    const double step = NiceStep(yMax);
    // The 1e-9 lets the top grid line be drawn when yMax is an exact multiple of the step.
    for (double v = 0.0; v <= yMax + 1e-9; v += step) {
      Fill(image, {area.left, Y(v), area.right, Y(v) + 1}, kGrid);
      const std::string text = Format(yFormat, v);
      Text(image, area.left - 8 - TextWidth(text, label), Y(v) - 10, text, label);
    }
    Fill(image, {area.left - 1, area.top, area.left, area.bottom}, kInk);
    Fill(image, {area.left - 1, area.bottom, area.right, area.bottom + 1}, kInk);
    Text(image, area.left, area.top - 24, yTitle, TextStyle{14, true, kInk});
    Text(image, area.right - TextWidth(xTitle, label), area.bottom + 24, xTitle, label);
  }
};

// Each entry is a 12-pixel swatch with its label, placed left to right.
void Legend(Image& image, int x, int y, const std::vector<std::pair<std::string, uint32_t>>& entries) {
  const TextStyle label{13, false, kInk};
  for (const auto& [text, color] : entries) {
    Fill(image, {x, y + 4, x + 12, y + 16}, color);
    Text(image, x + 18, y, text, label);
    x += 18 + TextWidth(text, label) + 22;
  }
}

}  // namespace

// A recorder still running writes its outputs on destruction.
DemoRecorder::~DemoRecorder() { Shutdown(); }

bool DemoRecorder::Init(const DemoRecorderOptions& options, std::string* error) {
  // A second Init first finishes the previous run, writing its outputs.
  Shutdown();
  options_ = options;
  std::error_code ec;
  std::filesystem::create_directories(options_.folder, ec);
  // On either failure the recorder stays stopped and no listener is set.
  if (ec) {
    *error = "cannot create the output folder " + options_.folder.string() + ": " + ec.message();
    return false;
  }
  const std::filesystem::path videoPath = options_.folder / "presented.y4m";
  video_ = std::fopen(videoPath.c_str(), "wb");
  if (!video_) {
    *error = "cannot create " + videoPath.string();
    return false;
  }
  videoFailed_ = false;
  videoWidth_ = videoHeight_ = 0;
  videoFrame_.clear();
  nextBlank_ = -1;
  window_ = 0;
  source_ = nullptr;
  target_ = 0;
  area_ = {};
  sourceImages_.clear();
  presents_.clear();
  burst_.clear();
  lastBurst_.clear();
  stripWritten_ = false;

  // The run lasts until the target closes; before the target is known, the last window that closes.
  endSeconds_ = 0.0;
  for (const SceneEvent& event : World::Get().scene().timeline) {
    if (event.kind == "closeWindow" || event.kind == "closeOtherPrograms") endSeconds_ = std::max(endSeconds_, event.at);
  }
  // A negative option means halfway through the run as the timeline gives it.
  burstAfter_ = options_.burstAfterSeconds >= 0.0 ? options_.burstAfterSeconds : endSeconds_ / 2.0;
  lastProgress_ = {};
  running_ = true;
  // The listener captures `this`; Shutdown clears it, and the destructor calls Shutdown.
  PresentRecord::Get().SetListener([this](const PresentedFrame& frame) { OnPresent(frame); });
  return true;
}

// Returns true when not running; otherwise false if any output failed.
bool DemoRecorder::Shutdown() {
  if (!running_) return true;
  running_ = false;
  PresentRecord::Get().SetListener({});
  bool ok = true;
  // This write has to come before the file is closed.
  if (!videoFrame_.empty()) WriteVideoFrames(1);  // the last frame, for the refresh it was shown on
  ok = std::fclose(video_) == 0 && !videoFailed_ && ok;
  video_ = nullptr;
  // Without a burst after burstAfter_, the last complete earlier burst is drawn instead.
  if (!stripWritten_ && !lastBurst_.empty()) {
    stripWritten_ = WriteStrip(lastBurst_);
    ok = stripWritten_ && ok;
  }
  ok = WriteChart() && ok;
  ok = WriteTable() && ok;
  ShowProgress(true);
  if (options_.progress) {
    if (presents_.empty()) std::fprintf(options_.progress, "demo: nothing was presented\n");
    if (!presents_.empty() && !stripWritten_) std::fprintf(options_.progress, "demo: no complete burst to show\n");
    if (!ok) std::fprintf(options_.progress, "demo: some outputs in %s could not be written\n", options_.folder.c_str());
  }
  burst_.clear();
  lastBurst_.clear();
  sourceImages_.clear();
  return ok;
}

// Panels run left to right under the title and caption rows: index 2 with width 320 starts at x =
// 12 + 2 × 332 = 676, y = 60.
SceneRect DemoRecorder::StripPanelRect(int index, int32_t panelWidth, int32_t panelHeight) {
  const int32_t left = kStripMargin + index * (panelWidth + kStripMargin);
  const int32_t top = kStripTitle + kStripCaption;
  return {left, top, left + panelWidth, top + panelHeight};
}

void DemoRecorder::OnPresent(const PresentedFrame& frame) {
  // The first window to present is the program's overlay; anything else is not what the demo shows.
  if (window_ == 0) window_ = frame.window;
  if (frame.window != window_) return;
  Present present;
  present.presentedAt = frame.presentedAt;
  present.shownAt = frame.shownAt;
  present.syncInterval = frame.syncInterval;
  present.torn = frame.torn;
  // Classification runs first because StreamVideo and TrackBurst both read the kind; the push
  // comes before StreamVideo, so its presents_.size() is this present's 1-based number.
  if (FindTarget(frame)) Classify(frame, &present);
  presents_.push_back(present);
  StreamVideo(frame, present);
  TrackBurst(frame, present);
  ShowProgress(false);
}

bool DemoRecorder::FindTarget(const PresentedFrame& frame) {
  Desktop& desktop = World::Get().desktop();
  std::lock_guard lock(desktop.mutex());
  // The desktop stays locked for the whole search, so windows cannot change under it.
  const auto window = desktop.Find(reinterpret_cast<HWND>(uintptr_t(frame.window)));
  if (!window || desktop.MonitorCount() == 0) return false;
  const SceneMonitor& monitor = desktop.Monitor(desktop.MonitorNearest(window->rect));
  const SceneRect area{window->rect.left - monitor.rect.left, window->rect.top - monitor.rect.top,
                       window->rect.right - monitor.rect.left, window->rect.bottom - monitor.rect.top};
  // Cached source images were composed for the old area or monitor, so they are dropped when
  // either moves.
  if (!(area == area_) || !(monitor.rect == monitorRect_)) {
    area_ = area;
    monitorRect_ = monitor.rect;
    sourceImages_.clear();
  }
  // At least 1, since the video frame rate, the blank arithmetic and the refresh interval all use
  // it.
  hz_ = std::max<int64_t>(monitor.refreshHz, 1);
  if (area_.left < 0 || area_.top < 0 || area_.right > monitorRect_.Width() || area_.bottom > monitorRect_.Height() ||
      area_.Width() <= 0 || area_.Height() <= 0) {
    return false;  // partly off its monitor: no capture shows the whole of it
  }

  // The target: the other program's window under the middle of the presenting one, down to the
  // child there, whose content the captures see.
  const int32_t cx = (window->rect.left + window->rect.right) / 2, cy = (window->rect.top + window->rect.bottom) / 2;
  const auto holds = [&](const SimWindow& w) {
    return desktop.IsShownOnScreen(w) && w.displayAffinity != kExcludeFromCapture && cx >= w.rect.left &&
           cx < w.rect.right && cy >= w.rect.top && cy < w.rect.bottom;
  };
  // Once found, the target stays the target: when it goes, what lies under the overlay is no
  // longer what the program captures.
  if (target_ != 0) {
    const auto target = desktop.Find(reinterpret_cast<HWND>(uintptr_t(target_)));
    return target && desktop.IsShownOnScreen(*target) && source_ != nullptr;
  }
  std::shared_ptr<SimWindow> target;
  for (const auto& top : desktop.TopLevel()) {
    // Only windows without a program are candidates, taken in TopLevel order, and the first that
    // holds the centre wins.
    if (!top->program && holds(*top)) {
      target = top;
      break;
    }
  }
  if (!target) return false;
  const uint64_t topHandle = target->handle;
  // Descends one level per pass to the first child holding the centre, until no child does.
  for (bool deeper = true; deeper;) {
    deeper = false;
    for (const auto& child : desktop.ChildrenOf(target->handle)) {
      if (holds(*child)) {
        target = child;
        deeper = true;
        break;
      }
    }
  }
  target_ = target->handle;
  source_ = World::Get().compositor().Source(target_);
  sourceImages_.clear();
  for (const SceneEvent& event : World::Get().scene().timeline) {
    // The run's end becomes the close time of the target's top-level window.
    if (event.kind == "closeWindow" && event.hwnd == topHandle) endSeconds_ = event.at;
  }
  return source_ != nullptr;
}

// Finds the earliest nanosecond at which the source reaches `tick`. It steps forward from now with
// NextTickAfter until the tick is reached, then binary-searches [0, hi], relying on TickAt never
// decreasing as time grows. At 30 fps without stalls, tick 3 gives 100,000,000 ns. If the tick
// never comes, the latest time reached is returned.
int64_t DemoRecorder::TickStartNs(int64_t tick) const {
  int64_t hi = World::Get().clock().NowNs();
  while (int64_t(source_->TickAt(hi)) < tick) {
    const int64_t next = source_->NextTickAfter(hi);
    if (next == INT64_MAX) return hi;
    hi = next;
  }
  int64_t lo = 0;
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (int64_t(source_->TickAt(mid)) >= tick) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

// Returns null for a negative tick; otherwise the image is composed once per tick at the tick's
// start and served from the cache afterwards.
const Image* DemoRecorder::SourceImage(int64_t tick) {
  if (tick < 0) return nullptr;
  auto it = sourceImages_.find(tick);
  if (it == sourceImages_.end()) {
    // What a capture at that moment would have delivered: the desktop under the presenting window.
    Compositor& compositor = World::Get().compositor();
    const DesktopState state = compositor.State(World::Get().desktop(), TickStartNs(tick));
    it = sourceImages_.emplace(tick, Image{}).first;
    compositor.ComposeArea(state, monitorRect_, area_, it->second);
  }
  return &it->second;
}

void DemoRecorder::Classify(const PresentedFrame& frame, Present* present) {
  const Image& shown = frame.pixels;
  if (shown.width != area_.Width() || shown.height != area_.Height()) return;
  const int64_t now = World::Get().clock().NowNs();
  const int64_t current = int64_t(source_->TickAt(now));
  // Frames kept are the candidates and their neighbours; map entries stay put while others go.
  std::erase_if(sourceImages_, [&](const auto& entry) {
    // For current 100 this keeps ticks 95 to 101: candidates 96 to 100 plus the neighbour on each
    // side.
    return entry.first < current - kCandidateFrames || entry.first > current + 1;
  });
  const size_t count = shown.pixels.size();
  bool anyCompared = false;
  for (int64_t tick = current; tick >= std::max<int64_t>(0, current - kCandidateFrames + 1); --tick) {
    const Image* frameImage = SourceImage(tick);
    const Image* before = SourceImage(tick - 1);
    const Image* after = SourceImage(tick + 1);
    // The allowance counts all pixels, including transparent ones: a 1000×800 frame may miss about
    // 40,000.
    const size_t allowedMisses = size_t(double(count) * (1.0 - kWholeMatch));
    size_t compared = 0, misses = 0;
    int64_t moving = 0, movingSame = 0;
    // Counting stops once misses pass the allowance, leaving the counts partial, but that
    // candidate is rejected anyway.
    for (size_t i = 0; i < count && misses <= allowedMisses; ++i) {
      const uint32_t p = shown.pixels[i];
      if ((p >> 24) == 0) continue;  // outside the window's region: nothing of it is seen
      const uint32_t q = frameImage->pixels[i];
      const bool same = Same(p, q);
      ++compared;
      misses += same ? 0 : 1;
      // A pixel moves where the candidate differs exactly from either neighbour; tick 0 has no
      // earlier neighbour.
      if ((before && before->pixels[i] != q) || (after && after->pixels[i] != q)) {
        ++moving;
        movingSame += same ? 1 : 0;
      }
    }
    anyCompared = anyCompared || compared > 0;
    if (compared == 0 || misses > allowedMisses) continue;
    // With 200 moving pixels, 170 matches fall short of the 180 required, so the candidate is
    // rejected.
    if (moving >= kMinMotionPixels && double(movingSame) < kMotionMatch * double(moving)) continue;
    // Candidates are tried newest first, so the newest that passes is taken.
    present->kind = PresentKind::Captured;
    present->sourceFrame = tick;
    return;
  }
  // A frame with nothing of the window in it shows nothing to tell.
  if (anyCompared) present->kind = PresentKind::Generated;
}

// A burst starts at a captured frame and collects the generated frames that follow. A later
// captured frame showing a newer source frame, after at least one generated frame, completes it.
// The first complete burst shown at or after burstAfter_ is drawn and ends tracking; earlier ones
// are kept in lastBurst_ for Shutdown. Every captured frame starts the next burst, and an unknown
// frame, a generated frame with no burst, or one past the limit discards the burst.
void DemoRecorder::TrackBurst(const PresentedFrame& frame, const Present& present) {
  if (stripWritten_) return;
  switch (present.kind) {
    case PresentKind::Captured: {
      const bool complete = burst_.size() >= 2 && present.sourceFrame > burst_.front().present.sourceFrame;
      if (complete) {
        burst_.push_back({frame.pixels, present});
        if (burst_.front().present.shownAt >= burstAfter_) {
          // A failed write leaves stripWritten_ false, so tracking goes on.
          stripWritten_ = WriteStrip(burst_);
          lastBurst_.clear();
          burst_.clear();
          return;
        }
        // The moved-from burst_ is reset just below.
        lastBurst_ = std::move(burst_);
      }
      burst_.assign(1, Panel{frame.pixels, present});
      return;
    }
    case PresentKind::Generated:
      if (!burst_.empty() && burst_.size() < kLongestBurst) {
        burst_.push_back({frame.pixels, present});
      } else {
        burst_.clear();
      }
      return;
    case PresentKind::Unknown:
      burst_.clear();
      return;
  }
}

// Draws a title, the panels side by side with captions, and under each panel the same enlarged
// crop. Panels are assumed to be the size of the first.
bool DemoRecorder::WriteStrip(const std::vector<Panel>& panels) {
  const int32_t w = panels.front().pixels.width, h = panels.front().pixels.height;
  const int n = int(panels.size());
  if (w <= 0 || h <= 0) return false;

  // The enlarged crop goes where the two captured frames differ most, which is where the
  // generated frames have something to show.
  const Image& first = panels.front().pixels;
  const Image& last = panels.back().pixels;
  // The crop window is a quarter of the frame each way and slides in quarter-crop steps; only
  // every second pixel in each direction is compared. An 800×600 frame gives a 200×150 crop moved
  // by 50 and 37, and the first window with the most changes wins.
  const int32_t cropW = std::max(1, w / kZoom), cropH = std::max(1, h / kZoom);
  int32_t bestX = 0, bestY = 0;
  int64_t best = -1;
  const int32_t stepX = std::max(1, cropW / 4), stepY = std::max(1, cropH / 4);
  for (int32_t y = 0; y + cropH <= h; y += stepY) {
    for (int32_t x = 0; x + cropW <= w; x += stepX) {
      int64_t changed = 0;
      for (int32_t yy = y; yy < y + cropH; yy += 2) {
        for (int32_t xx = x; xx < x + cropW; xx += 2) changed += Same(first.At(xx, yy), last.At(xx, yy)) ? 0 : 1;
      }
      if (changed > best) best = changed, bestX = x, bestY = y;
    }
  }

  const SceneRect lastPanel = StripPanelRect(n - 1, w, h);
  const int32_t zoomTop = lastPanel.bottom + kStripMargin + kStripCaption;
  Image strip;
  // Wide enough for the last panel plus a margin, and tall enough for the enlarged crop.
  strip.Resize(lastPanel.right + kStripMargin, zoomTop + cropH * kZoom + kStripMargin);
  std::fill(strip.pixels.begin(), strip.pixels.end(), 0xFFF4F4F4u);
  // There are n - 2 generated panels between the two captured ones; three panels give the
  // singular.
  Text(strip, kStripMargin, 6,
       Format("One burst at %.3f s: the captured frame, the %d generated frame%s shown after it, the next captured frame",
              panels.front().present.shownAt, n - 2, n == 3 ? "" : "s"),
       TextStyle{16, true, kInk});
  int generated = 0;
  for (int i = 0; i < n; ++i) {
    const Present& p = panels[i].present;
    const SceneRect r = StripPanelRect(i, w, h);
    // The counter advances only on generated panels.
    std::string caption = p.kind == PresentKind::Captured ? Format("captured: source frame %" PRId64, p.sourceFrame)
                                                          : Format("generated %d of %d", ++generated, n - 2);
    caption += Format("  (shown %.1f ms later)", (p.shownAt - panels.front().present.shownAt) * 1000.0);
    Fill(strip, {r.left, r.top - kStripCaption + 4, r.left + 6, r.top - 6}, KindColor(p.kind));
    Text(strip, r.left + 10, r.top - kStripCaption + 2, caption, TextStyle{14, true, KindColor(p.kind)});
    Paste(panels[i].pixels, strip, r.left, r.top);
    // The crop, enlarged without smoothing so that its pixels are the frame's own.
    Text(strip, r.left, zoomTop - kStripCaption + 2,
         Format("x%d: pixels %d..%d, %d..%d", kZoom, bestX, bestX + cropW - 1, bestY, bestY + cropH - 1),
         TextStyle{13, false, kInk});
    for (int32_t y = 0; y < cropH * kZoom; ++y) {
      for (int32_t x = 0; x < cropW * kZoom; ++x) {
        // Each frame pixel becomes a kZoom×kZoom block.
        Plot(strip, r.left + x, zoomTop + y, 0xFF000000u | panels[i].pixels.At(bestX + x / kZoom, bestY + y / kZoom));
      }
    }
  }
  return WritePng(options_.folder / "burst.png", strip);
}

// Each present is converted and held in videoFrame_. It is written only once a later present's
// blank is known, once for each refresh it stayed on screen.
void DemoRecorder::StreamVideo(const PresentedFrame& frame, const Present& present) {
  if (!video_ || videoFailed_ || frame.pixels.pixels.empty()) return;
  if (videoWidth_ == 0) {
    // 4:2:0 needs even sizes; the picture keeps the first frame's size for the whole video.
    videoWidth_ = (frame.pixels.width + 1) & ~1;
    videoHeight_ = (frame.pixels.height + kBandHeight + 1) & ~1;
    // The frame rate equals the refresh rate, so each Y4M frame stands for one refresh; the tokens
    // also mark progressive frames, square pixels and 4:2:0 chroma.
    if (std::fprintf(video_, "YUV4MPEG2 W%d H%d F%" PRId64 ":1 Ip A1:1 C420jpeg\n", videoWidth_, videoHeight_, hz_) < 0) {
      videoFailed_ = true;
      return;
    }
  }
  // The frame on screen stays there up to the blank at which this one is shown.
  const int64_t blank = BlankAtOrAfter(ToNs(frame.shownAt), hz_);
  if (nextBlank_ < 0) nextBlank_ = blank;
  // With nextBlank_ 10 and this present at blank 13, the held frame is written 3 times. A present
  // on the same blank writes nothing and replaces the held frame, so only the last of several
  // presents on one refresh appears.
  if (blank > nextBlank_ && !videoFrame_.empty()) WriteVideoFrames(blank - nextBlank_);
  nextBlank_ = std::max(nextBlank_, blank);

  Image picture;
  picture.Resize(videoWidth_, videoHeight_);
  Paste(frame.pixels, picture, 0, 0);
  const int32_t band = frame.pixels.height;
  Fill(picture, {0, band, videoWidth_, videoHeight_}, 0xFF181818u);
  Fill(picture, {0, band, 8, videoHeight_}, KindColor(present.kind));
  std::string label = KindName(present.kind);
  if (present.kind == PresentKind::Captured) label += Format(": source frame %" PRId64, present.sourceFrame);
  Text(picture, 14, band + 3, label, TextStyle{13, true, KindColor(present.kind)});
  const std::string time = Format("%.3f s  present %zu", present.shownAt, presents_.size());
  const TextStyle timeStyle{13, false, 0xFFD0D0D0u};
  Text(picture, videoWidth_ - 8 - TextWidth(time, timeStyle), band + 3, time, timeStyle);
  ToYuv420(picture, videoFrame_);
}

// The first failed write sets videoFailed_, which stops this loop and every later video write;
// nextBlank_ advances by `count` either way.
bool DemoRecorder::WriteVideoFrames(int64_t count) {
  for (int64_t i = 0; i < count && !videoFailed_; ++i) {
    if (std::fputs("FRAME\n", video_) < 0 || std::fwrite(videoFrame_.data(), 1, videoFrame_.size(), video_) != videoFrame_.size()) {
      videoFailed_ = true;
    }
  }
  nextBlank_ += count;
  return !videoFailed_;
}

bool DemoRecorder::WriteChart() {
  Image chart;
  chart.Resize(kChartWidth, kChartHeight);
  std::fill(chart.pixels.begin(), chart.pixels.end(), 0xFFFFFFFFu);
  const double lastShown = presents_.empty() ? 0.0 : presents_.back().shownAt;
  const int seconds = int(std::floor(lastShown));  // whole seconds only: a part would read as a low rate

  // Per second: the content frames the target drew and the frames the screen showed, by kind.
  struct Second {
    int source = 0, captured = 0, generated = 0, other = 0;
  };
  std::vector<Second> perSecond(size_t(std::max(seconds, 0)));
  for (int s = 0; s < seconds && source_; ++s) {
    // Source frames drawn in a second are the difference of the tick counts at its ends, stalls
    // included.
    perSecond[s].source = int(source_->TickAt(int64_t(s + 1) * kSecondNs) - source_->TickAt(int64_t(s) * kSecondNs));
  }
  for (const Present& p : presents_) {
    const int s = int(std::floor(p.shownAt));
    if (s < 0 || s >= seconds) continue;
    (p.kind == PresentKind::Captured ? perSecond[s].captured
     : p.kind == PresentKind::Generated ? perSecond[s].generated
                                         : perSecond[s].other)++;
  }
  double rateTop = 10.0;
  for (const Second& s : perSecond) rateTop = std::max({rateTop, double(s.source), double(s.captured + s.generated + s.other)});
  // At least 10, with 10% headroom, rounded up to a whole step: a peak of 62 gives 68.2, a step of
  // 20, and a top of 80.
  rateTop = std::ceil(rateTop * 1.1 / NiceStep(rateTop * 1.1)) * NiceStep(rateTop * 1.1);

  Text(chart, 24, 10, "Frame rates and present intervals", TextStyle{18, true, kInk});
  Axes rates{{90, 80, kChartWidth - 40, 360}, double(std::max(seconds, 1)), rateTop};
  rates.Draw(chart, "Frames per second", "second of the run", "%.0f");
  Legend(chart, 330, 50, {{"source (content frames the target drew)", kSourceColor}, {"output: captured", kCapturedColor},
                          {"output: generated", kGeneratedColor}, {"output: other", kUnknownColor}});
  const TextStyle small{12, false, kInk};
  for (int s = 0; s < seconds; ++s) {
    const Second& v = perSecond[s];
    const int32_t left = rates.X(s), right = rates.X(s + 1), width = right - left;
    const int32_t bar = std::max(2, width * 3 / 8);
    const int32_t sourceLeft = left + width / 2 - bar - 2, outLeft = left + width / 2 + 2;
    Fill(chart, {sourceLeft, rates.Y(v.source), sourceLeft + bar, rates.area.bottom}, kSourceColor);
    int32_t base = rates.area.bottom;
    const std::pair<int, uint32_t> stack[] = {{v.captured, kCapturedColor}, {v.generated, kGeneratedColor}, {v.other, kUnknownColor}};
    for (const auto& [frames, color] : stack) {
      // Each segment takes the pixel height of its own count and is stacked on the top of the one
      // below.
      const int32_t top = base - (rates.area.bottom - rates.Y(frames));
      Fill(chart, {outLeft, top, outLeft + bar, base}, color);
      base = top;
    }
    const std::string sourceText = Format("%d", v.source), outText = Format("%d", v.captured + v.generated + v.other);
    Text(chart, sourceLeft + (bar - TextWidth(sourceText, small)) / 2, rates.Y(v.source) - 17, sourceText, small);
    Text(chart, outLeft + (bar - TextWidth(outText, small)) / 2, base - 17, outText, small);
    const std::string secondText = Format("%d-%d s", s, s + 1);
    Text(chart, left + (width - TextWidth(secondText, small)) / 2, rates.area.bottom + 4, secondText, small);
  }

  // Present intervals: the time from one shown frame to the next, coloured by the later frame.
  const double refreshMs = 1000.0 / double(hz_);
  double sourceMs = 0.0;
  if (source_ && seconds > 0) {
    const uint64_t ticks = source_->TickAt(int64_t(seconds) * kSecondNs);
    if (ticks > 0) sourceMs = seconds * 1000.0 / double(ticks);
  }
  // The scale starts at 1.6 times the longer of a refresh and a source frame and grows to 1.1
  // times the longest interval. At 60 Hz with a 30 fps source it starts at about 53 ms and is
  // capped at 200 ms; longer intervals are drawn on the top edge.
  double intervalTop = std::max(refreshMs, sourceMs) * 1.6;
  for (size_t i = 1; i < presents_.size(); ++i) {
    intervalTop = std::max(intervalTop, (presents_[i].shownAt - presents_[i - 1].shownAt) * 1000.0 * 1.1);
  }
  intervalTop = std::min(intervalTop, std::max(refreshMs, sourceMs) * 6.0);  // one long pause must not flatten the rest
  Axes intervals{{90, 460, kChartWidth - 40, kChartHeight - 60}, std::max(lastShown, 1.0), intervalTop};
  intervals.Draw(chart, "Interval between presents (ms)", "time of the run (s)", intervalTop < 20.0 ? "%.1f" : "%.0f");
  // Labels every whole second of the time axis.
  for (int s = 0; s <= int(intervals.xMax); ++s) {
    const std::string text = Format("%d", s);
    Text(chart, intervals.X(s) - TextWidth(text, small) / 2, intervals.area.bottom + 4, text, small);
  }
  const auto reference = [&](double ms, const std::string& text, uint32_t color) {
    if (ms <= 0.0 || ms > intervalTop) return;
    // Dashed line, 4 pixels drawn and 4 left out, drawn only when the value is positive and within
    // the scale.
    for (int32_t x = intervals.area.left; x < intervals.area.right; x += 8) {
      Fill(chart, {x, intervals.Y(ms), std::min(x + 4, intervals.area.right), intervals.Y(ms) + 1}, color);
    }
    Text(chart, intervals.area.right - TextWidth(text, small) - 4, intervals.Y(ms) - 17, text, TextStyle{12, false, color});
  };
  reference(refreshMs, Format("one refresh: %.2f ms", refreshMs), kInk);
  reference(sourceMs, Format("one source frame: %.2f ms", sourceMs), kSourceColor);
  for (size_t i = 1; i < presents_.size(); ++i) {
    const double ms = (presents_[i].shownAt - presents_[i - 1].shownAt) * 1000.0;
    const int32_t x = intervals.X(presents_[i].shownAt), y = intervals.Y(ms);
    Fill(chart, {x - 1, y - 1, x + 2, y + 2}, KindColor(presents_[i].kind));
  }
  Legend(chart, 330, 430, {{"before a captured frame", kCapturedColor}, {"before a generated frame", kGeneratedColor},
                           {"before another frame", kUnknownColor}});
  return WritePng(options_.folder / "rates.png", chart);
}

bool DemoRecorder::WriteTable() {
  std::FILE* file = std::fopen((options_.folder / "presents.csv").c_str(), "w");
  if (!file) return false;
  std::fprintf(file, "present,presented_at_s,shown_at_s,interval_ms,sync_interval,torn,kind,source_frame\n");
  for (size_t i = 0; i < presents_.size(); ++i) {
    const Present& p = presents_[i];
    // The first row's interval is 0; source_frame stays empty when negative.
    const double interval = i == 0 ? 0.0 : (p.shownAt - presents_[i - 1].shownAt) * 1000.0;
    std::fprintf(file, "%zu,%.6f,%.6f,%.3f,%u,%d,%s,", i, p.presentedAt, p.shownAt, interval, p.syncInterval, p.torn ? 1 : 0,
                 KindName(p.kind));
    if (p.sourceFrame >= 0) std::fprintf(file, "%" PRId64, p.sourceFrame);
    std::fputc('\n', file);
  }
  // The result is that of closing the file.
  return std::fclose(file) == 0;
}

void DemoRecorder::ShowProgress(bool final) {
  if (!options_.progress) return;
  const auto now = std::chrono::steady_clock::now();
  // Lines are at most one per 200 ms except the final one; lastProgress_ is reset in Init, so the
  // first call prints.
  if (!final && now - lastProgress_ < std::chrono::milliseconds(200)) return;
  lastProgress_ = now;
  const double simulated = World::Get().clock().NowSeconds();
  if (endSeconds_ > 0.0) {
    // The leading carriage return rewrites the same terminal line; the final call ends it with a
    // newline.
    std::fprintf(options_.progress, "\rdemo: %.1f s of %.1f s simulated, %zu frames presented ", simulated, endSeconds_,
                 presents_.size());
  } else {
    std::fprintf(options_.progress, "\rdemo: %.1f s simulated, %zu frames presented ", simulated, presents_.size());
  }
  if (final) std::fputc('\n', options_.progress);
  std::fflush(options_.progress);
}

}  // namespace winsim
