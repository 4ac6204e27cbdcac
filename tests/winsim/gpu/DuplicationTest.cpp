// Desktop Duplication over the simulated desktop: the frames are the compositor's picture on the
// caller's device, in the display's scan-out orientation and format; AcquireNextFrame waits in
// virtual time for the next change; frame information, dirty and move rectangles describe what
// changed; the call rules, the device checks and the scene's faults answer as Windows does.
#include <cmath>

#include "tests/winsim/gpu/GpuFixture.h"
#include "winsim/dxgi_duplication.h"
#include "winsim/kernel.h"
#include "winsim/sim/Clock.h"
#include "winsim/sim/Compositor.h"
#include "winsim/sim/Desktop.h"
#include "winsim/sim/SceneFile.h"
#include "winsim/sim/World.h"

namespace gpu_test {
namespace {

// Nanoseconds per millisecond; the virtual clock counts in nanoseconds.
constexpr int64_t kMs = 1'000'000;

// hr stays E_FAIL until Acquire overwrites it. texture stays null when the call returned no
// resource.
struct Frame {
  HRESULT hr = E_FAIL;
  DXGI_OUTDUPL_FRAME_INFO info{};
  ComPtr<ID3D11Texture2D> texture;
};

// Leaves room for 16 rectangles. required comes back in bytes and trims the vector to the
// rectangles actually written.
std::vector<RECT> DirtyRects(IDXGIOutputDuplication* duplication) {
  UINT required = 0;
  std::vector<RECT> rects(16);
  EXPECT_EQ(S_OK, duplication->GetFrameDirtyRects(UINT(rects.size() * sizeof(RECT)), rects.data(), &required));
  rects.resize(required / sizeof(RECT));
  return rects;
}

// Same pattern as DirtyRects, for move rectangles.
std::vector<DXGI_OUTDUPL_MOVE_RECT> MoveRects(IDXGIOutputDuplication* duplication) {
  UINT required = 0;
  std::vector<DXGI_OUTDUPL_MOVE_RECT> rects(16);
  EXPECT_EQ(S_OK, duplication->GetFrameMoveRects(UINT(rects.size() * sizeof(rects[0])), rects.data(), &required));
  rects.resize(required / sizeof(rects[0]));
  return rects;
}

// RECT has no equality operator, so the fields are compared one by one.
bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Frame timestamps are compared with this value, so a present or mouse time must equal the counter
// at the moment the acquire returned.
LONGLONG QpcNow() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

int64_t NowNs() { return winsim::World::Get().clock().NowNs(); }

// The compositor's picture of the monitor now, turned as the display scans it out, as RGBA floats.
Image ExpectedScanOut(size_t monitorIndex) {
  // Composes the monitor's rectangle at the current virtual time, then turns it as the display
  // rotates. This is the same picture the duplication should deliver, so tests compare with a
  // tolerance of 0.
  winsim::World& world = winsim::World::Get();
  const winsim::SceneMonitor& monitor = world.desktop().Monitor(monitorIndex);
  winsim::Image picture, scan;
  world.compositor().Compose(world.compositor().State(world.desktop(), NowNs()), monitor.rect, picture);
  winsim::Compositor::ToScanOut(picture, monitor.rotation, scan);
  Image out;
  out.width = uint32_t(scan.width);
  out.height = uint32_t(scan.height);
  // Each pixel packs alpha in bits 24..31, red in 16..23, green in 8..15 and blue in 0..7. Each
  // channel is divided by 255 into the RGBA order that Read returns.
  for (uint32_t bgra : scan.pixels) {
    out.texels.push_back({((bgra >> 16) & 0xFF) / 255.0f, ((bgra >> 8) & 0xFF) / 255.0f, (bgra & 0xFF) / 255.0f,
                          (bgra >> 24) / 255.0f});
  }
  return out;
}

// A 64 x 48 monitor at 60 Hz with a red window presenting at 30 fps.
winsim::Scene DuplicationScene() {
  // The window rectangle is left, top, right, bottom, matching the dirty rectangle {8, 8, 40, 32}
  // expected after its first present.
  winsim::Scene scene = winsim::ParseScene(R"({
      "monitors": [{"rect": [0, 0, 64, 48], "refreshHz": 60}],
      "windows": [{"hwnd": "0x100", "rect": [8, 8, 40, 32], "content": {"color": "0xC02010", "fps": 30}}],
      "pointer": {"x": 60, "y": 40}})",
                                           "duplication");
  return scene;
}

class DuplicationTest : public GpuFixture {
 protected:
  // Returns the scene that Start stored. GpuFixture::SetUp runs only from Start, after scene_ has
  // been set.
  winsim::Scene MakeScene() const override { return scene_; }

  void Start(const winsim::Scene& scene) {
    scene_ = scene;
    GpuFixture::SetUp();
  }
  // Left empty so that gtest's own setup creates nothing. Each test must call Start before using
  // device_ or context_.
  void SetUp() override {}  // each test starts its own scene

  // Output `index` of the adapter `device` is on.
  static ComPtr<IDXGIOutput1> Output(ID3D11Device* device, UINT index = 0) {
    // Goes from the device to IDXGIDevice, its adapter, and output `index`. A missing output gives
    // a null result here rather than stopping the test.
    ComPtr<IDXGIDevice> dxgi;
    EXPECT_EQ(S_OK, device->QueryInterface(IID_PPV_ARGS(&dxgi)));
    ComPtr<IDXGIAdapter> adapter;
    EXPECT_EQ(S_OK, dxgi->GetAdapter(&adapter));
    ComPtr<IDXGIOutput> output;
    EXPECT_EQ(S_OK, adapter->EnumOutputs(index, &output));
    ComPtr<IDXGIOutput1> output1;
    if (output) {
      EXPECT_EQ(S_OK, output.As(&output1));
    }
    return output1;
  }
  ComPtr<IDXGIOutputDuplication> Duplicate() {
    ComPtr<IDXGIOutputDuplication> duplication;
    EXPECT_EQ(S_OK, Output(device_.Get())->DuplicateOutput(device_.Get(), &duplication));
    return duplication;
  }
  // A duplication whose first frame (the whole desktop, there at once) was taken and released.
  ComPtr<IDXGIOutputDuplication> DuplicatePastFirstFrame() {
    // The first frame after DuplicateOutput is the whole desktop, available at once. Taking and
    // releasing it here means later acquires wait for real changes.
    auto duplication = Duplicate();
    EXPECT_EQ(S_OK, Acquire(duplication.Get(), 0).hr);
    EXPECT_EQ(S_OK, duplication->ReleaseFrame());
    return duplication;
  }
  // Keeps the returned resource only as its texture interface. The local ComPtr drops its own
  // reference on return.
  static Frame Acquire(IDXGIOutputDuplication* duplication, UINT timeoutMs) {
    Frame frame;
    ComPtr<IDXGIResource> resource;
    frame.hr = duplication->AcquireNextFrame(timeoutMs, &frame.info, &resource);
    if (resource) {
      EXPECT_EQ(S_OK, resource.As(&frame.texture));
    }
    return frame;
  }

  winsim::Scene scene_;
};

TEST_F(DuplicationTest, FirstFrameIsTheWholeDesktopAsComposed) {
  Start(DuplicationScene());
  auto duplication = Duplicate();
  DXGI_OUTDUPL_DESC desc;
  duplication->GetDesc(&desc);
  EXPECT_EQ(64u, desc.ModeDesc.Width);
  EXPECT_EQ(48u, desc.ModeDesc.Height);
  EXPECT_EQ(60u, desc.ModeDesc.RefreshRate.Numerator);
  EXPECT_EQ(1u, desc.ModeDesc.RefreshRate.Denominator);
  EXPECT_EQ(DXGI_FORMAT_B8G8R8A8_UNORM, desc.ModeDesc.Format);
  EXPECT_EQ(DXGI_MODE_ROTATION_IDENTITY, desc.Rotation);
  // The image lives on the GPU, which is why MapDesktopSurface is refused in
  // FrameCallsFollowTheHeldFrame.
  EXPECT_FALSE(desc.DesktopImageInSystemMemory);

  const Frame frame = Acquire(duplication.Get(), 0);
  ASSERT_EQ(S_OK, frame.hr);
  EXPECT_EQ(0, NowNs()) << "the first frame is there at once";
  D3D11_TEXTURE2D_DESC td;
  frame.texture->GetDesc(&td);
  EXPECT_EQ(64u, td.Width);
  EXPECT_EQ(48u, td.Height);
  EXPECT_EQ(DXGI_FORMAT_B8G8R8A8_UNORM, td.Format);
  EXPECT_EQ(D3D11_USAGE_DEFAULT, td.Usage);
  const Image pixels = Read(frame.texture.Get());
  EXPECT_TRUE(ImagesNear(ExpectedScanOut(0), pixels, 0.0f));
  // Pixel (8, 8) is the window's top-left corner; 0xC0 is the red of its 0xC02010 content.
  EXPECT_NEAR(0xC0 / 255.0f, pixels.at(8, 8)[0], 1e-6f) << "the window's own colour";

  EXPECT_EQ(1u, frame.info.AccumulatedFrames);
  EXPECT_EQ(QpcNow(), frame.info.LastPresentTime.QuadPart);
  const auto dirty = DirtyRects(duplication.Get());
  ASSERT_EQ(1u, dirty.size());
  EXPECT_TRUE(Same(RECT{0, 0, 64, 48}, dirty[0]));
  // Metadata is the dirty rectangles plus the move rectangles, here a single RECT.
  EXPECT_EQ(UINT(sizeof(RECT)), frame.info.TotalMetadataBufferSize);
  EXPECT_TRUE(MoveRects(duplication.Get()).empty());
  // The pointer is reported beside the picture, with its shape.
  EXPECT_TRUE(frame.info.PointerPosition.Visible);
  EXPECT_EQ(60, frame.info.PointerPosition.Position.x);
  EXPECT_EQ(40, frame.info.PointerPosition.Position.y);
  // A nonzero mouse time shows the pointer is reported along with the first frame.
  EXPECT_NE(0, frame.info.LastMouseUpdateTime.QuadPart);
  ASSERT_GT(frame.info.PointerShapeBufferSize, 0u);
  std::vector<uint8_t> shape(frame.info.PointerShapeBufferSize);
  DXGI_OUTDUPL_POINTER_SHAPE_INFO shapeInfo{};
  UINT required = 0;
  // A 4-byte buffer is too small, so the call answers MORE_DATA and puts the full size in
  // required.
  EXPECT_EQ(DXGI_ERROR_MORE_DATA, duplication->GetFramePointerShape(4, shape.data(), &required, &shapeInfo));
  EXPECT_EQ(frame.info.PointerShapeBufferSize, required);
  ASSERT_EQ(S_OK, duplication->GetFramePointerShape(UINT(shape.size()), shape.data(), &required, &shapeInfo));
  EXPECT_EQ(UINT(DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR), shapeInfo.Type);
  // A colour shape is Pitch bytes per row times Height rows.
  EXPECT_EQ(shapeInfo.Pitch * shapeInfo.Height, required);
  EXPECT_EQ(S_OK, duplication->ReleaseFrame());
}

TEST_F(DuplicationTest, WaitsInVirtualTimeForTheNextPresentAndCountsWhatAccumulated) {
  Start(DuplicationScene());
  auto duplication = DuplicatePastFirstFrame();

  // The window presents every 33.3 ms: the wait ends there.
  Frame frame = Acquire(duplication.Get(), 100);
  ASSERT_EQ(S_OK, frame.hr);
  // 1/30 s is 33,333,333.3 ns; the present lands at 33,333,334.
  EXPECT_EQ(33'333'334, NowNs());
  EXPECT_EQ(1u, frame.info.AccumulatedFrames);
  EXPECT_EQ(QpcNow(), frame.info.LastPresentTime.QuadPart);
  EXPECT_EQ(0, frame.info.LastMouseUpdateTime.QuadPart) << "the pointer stood still";
  EXPECT_EQ(0u, frame.info.PointerShapeBufferSize) << "the shape came with the first frame";
  auto dirty = DirtyRects(duplication.Get());
  ASSERT_EQ(1u, dirty.size());
  // Only the window's rectangle changed, not the whole desktop.
  EXPECT_TRUE(Same(RECT{8, 8, 40, 32}, dirty[0]));
  ASSERT_EQ(S_OK, duplication->ReleaseFrame());

  // Three presents while the program did something else: one frame stands for them, stamped
  // with the last.
  const LONGLONG qpcAt133ms = QpcNow() + 1'000'000;  // 100 ms later, in 100 ns counts
  // Moving on to 138.3 ms passes the presents at 66.7, 100 and 133.3 ms without an acquire. The
  // next acquire therefore returns at once with AccumulatedFrames 3.
  winsim::World::Get().clock().WaitFor(105 * kMs);
  frame = Acquire(duplication.Get(), 16);
  ASSERT_EQ(S_OK, frame.hr);
  EXPECT_EQ(138'333'334, NowNs()) << "no wait";
  EXPECT_EQ(3u, frame.info.AccumulatedFrames);
  EXPECT_EQ(qpcAt133ms, frame.info.LastPresentTime.QuadPart);
  ASSERT_EQ(S_OK, duplication->ReleaseFrame());
}

TEST_F(DuplicationTest, TimesOutInVirtualTimeWhenNothingChanges) {
  winsim::Scene scene = DuplicationScene();
  // At 1 fps the next present comes at 1000 ms, later than both short timeouts.
  scene.windows[0].content.fps = 1;
  Start(scene);
  auto duplication = DuplicatePastFirstFrame();
  // A zero timeout answers at once without moving the clock.
  EXPECT_EQ(DXGI_ERROR_WAIT_TIMEOUT, Acquire(duplication.Get(), 0).hr);
  EXPECT_EQ(0, NowNs());
  const Frame frame = Acquire(duplication.Get(), 16);
  EXPECT_EQ(DXGI_ERROR_WAIT_TIMEOUT, frame.hr);
  // A 16 ms timeout advances virtual time by exactly 16 ms and returns no texture.
  EXPECT_EQ(16 * kMs, NowNs());
  EXPECT_FALSE(frame.texture);
  EXPECT_EQ(DXGI_ERROR_INVALID_CALL, duplication->ReleaseFrame()) << "a time-out holds no frame";
  // INFINITE waits until the present at 1000 ms.
  ASSERT_EQ(S_OK, Acquire(duplication.Get(), INFINITE).hr);
  EXPECT_EQ(1000 * kMs, NowNs());
}

TEST_F(DuplicationTest, APointerMoveAloneIsAFrameWithoutPresentOrRectangles) {
  winsim::Scene scene = DuplicationScene();
  scene.windows[0].content.fps = 1;
  scene.pointer = {true, 50, 20, -200.0, 0.0};  // 200 px/s: a pixel every 5 ms, stepping at 60 Hz
  Start(scene);
  auto duplication = DuplicatePastFirstFrame();

  const Frame frame = Acquire(duplication.Get(), 100);
  ASSERT_EQ(S_OK, frame.hr);
  // At 16.67 ms the pointer has moved 200 * 0.01667 = 3.33 px left, from 50 to 46.67, and is
  // reported at 46.
  EXPECT_EQ(16'666'667, NowNs()) << "the next refresh";
  // No present happened, so the present time and accumulated frames are zero, and there is no
  // metadata.
  EXPECT_EQ(0, frame.info.LastPresentTime.QuadPart);
  EXPECT_EQ(0u, frame.info.AccumulatedFrames);
  EXPECT_EQ(QpcNow(), frame.info.LastMouseUpdateTime.QuadPart);
  EXPECT_EQ(46, frame.info.PointerPosition.Position.x);
  EXPECT_EQ(20, frame.info.PointerPosition.Position.y);
  EXPECT_EQ(0u, frame.info.TotalMetadataBufferSize);
  EXPECT_TRUE(DirtyRects(duplication.Get()).empty());
  EXPECT_TRUE(frame.texture) << "the desktop image comes all the same";
  ASSERT_EQ(S_OK, duplication->ReleaseFrame());
}

TEST_F(DuplicationTest, AWindowMovedWithinTheMonitorIsAMoveRectangle) {
  winsim::Scene scene = DuplicationScene();
  scene.windows[0].content.fps = 1;
  winsim::SceneEvent move;
  // at is in seconds: 0.05 is the 50 ms at which the acquire below returns.
  move.at = 0.05;
  move.kind = "moveWindow";
  move.hwnd = 0x100;
  // Same 32x24 size as before, shifted by (8, 4).
  move.rect = {16, 12, 48, 36};
  scene.timeline = {move};
  Start(scene);
  auto duplication = DuplicatePastFirstFrame();

  const Frame frame = Acquire(duplication.Get(), 100);
  ASSERT_EQ(S_OK, frame.hr);
  EXPECT_EQ(50 * kMs, NowNs());
  EXPECT_EQ(1u, frame.info.AccumulatedFrames);
  EXPECT_EQ(QpcNow(), frame.info.LastPresentTime.QuadPart);
  UINT required = 0;
  DXGI_OUTDUPL_MOVE_RECT one;
  // A zero-size buffer gets MORE_DATA and the size of one move rectangle.
  EXPECT_EQ(DXGI_ERROR_MORE_DATA, duplication->GetFrameMoveRects(0, &one, &required));
  EXPECT_EQ(UINT(sizeof(one)), required);
  const auto moves = MoveRects(duplication.Get());
  ASSERT_EQ(1u, moves.size());
  // SourcePoint is the old top-left corner (8, 8); DestinationRect is the new place.
  EXPECT_EQ(8, moves[0].SourcePoint.x);
  EXPECT_EQ(8, moves[0].SourcePoint.y);
  EXPECT_TRUE(Same(RECT{16, 12, 48, 36}, moves[0].DestinationRect));
  // What the window uncovered: the band above its new place and the strip left of it.
  const auto dirty = DirtyRects(duplication.Get());
  // The old rectangle {8,8,40,32} minus the new {16,12,48,36} leaves the band y 8..12 across x
  // 8..40, and the strip x 8..16 over y 12..32.
  ASSERT_EQ(2u, dirty.size());
  EXPECT_TRUE(Same(RECT{8, 8, 40, 12}, dirty[0]));
  EXPECT_TRUE(Same(RECT{8, 12, 16, 32}, dirty[1]));
  EXPECT_EQ(UINT(2 * sizeof(RECT) + sizeof(DXGI_OUTDUPL_MOVE_RECT)), frame.info.TotalMetadataBufferSize);
  EXPECT_TRUE(ImagesNear(ExpectedScanOut(0), Read(frame.texture.Get()), 0.0f));
  ASSERT_EQ(S_OK, duplication->ReleaseFrame());
}

// rotation goes into the scene as it stands and is compared as a DXGI_MODE_ROTATION.
struct RotationCase {
  uint32_t rotation;
  UINT width, height;  // of the scan-out image
};

void PrintTo(const RotationCase& c, std::ostream* os) { *os << "rotation " << c.rotation; }

class RotatedDuplicationTest : public DuplicationTest, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(RotatedDuplicationTest, DeliversTheScanOutImageAndRectangles) {
  winsim::Scene scene = DuplicationScene();
  // A 40x24 monitor, so a quarter turn gives a 24x40 scan-out image.
  scene.monitors[0].rect = {0, 0, 40, 24};
  scene.monitors[0].rotation = GetParam().rotation;
  scene.windows[0].rect = {4, 2, 20, 10};
  Start(scene);
  auto duplication = Duplicate();
  DXGI_OUTDUPL_DESC desc;
  duplication->GetDesc(&desc);
  EXPECT_EQ(GetParam().width, desc.ModeDesc.Width);
  EXPECT_EQ(GetParam().height, desc.ModeDesc.Height);
  EXPECT_EQ(DXGI_MODE_ROTATION(GetParam().rotation), desc.Rotation);
  Frame frame = Acquire(duplication.Get(), 0);
  ASSERT_EQ(S_OK, frame.hr);
  D3D11_TEXTURE2D_DESC td;
  frame.texture->GetDesc(&td);
  EXPECT_EQ(GetParam().width, td.Width);
  EXPECT_EQ(GetParam().height, td.Height);
  EXPECT_TRUE(ImagesNear(ExpectedScanOut(0), Read(frame.texture.Get()), 0.0f));
  ASSERT_EQ(S_OK, duplication->ReleaseFrame());

  // The window's next present dirties its rectangle, which must arrive in scan-out coordinates.
  frame = Acquire(duplication.Get(), 100);
  ASSERT_EQ(S_OK, frame.hr);
  const auto dirty = DirtyRects(duplication.Get());
  ASSERT_EQ(1u, dirty.size());
  const auto expected = winsim::Compositor::RectToScanOut({4, 2, 20, 10}, 40, 24, GetParam().rotation);
  EXPECT_TRUE(Same(RECT{expected.left, expected.top, expected.right, expected.bottom}, dirty[0]));
  ASSERT_EQ(S_OK, duplication->ReleaseFrame());
}

// Rotations 2 and 4 swap the sides to 24x40; 1 and 3 keep 40x24.
INSTANTIATE_TEST_SUITE_P(Rotations, RotatedDuplicationTest,
                         ::testing::Values(RotationCase{1, 40, 24}, RotationCase{2, 24, 40}, RotationCase{3, 40, 24},
                                           RotationCase{4, 24, 40}),
                         [](const auto& info) { return "Rotation" + std::to_string(info.param.rotation); });

TEST_F(DuplicationTest, ARotatedDisplayShowsTheScanOutImagesBottomLeftAtItsTopLeft) {
  winsim::Scene scene = DuplicationScene();
  scene.monitors[0].rect = {0, 0, 40, 24};
  scene.monitors[0].rotation = 2;
  scene.windows[0].rect = {0, 0, 4, 4};  // the desktop's top-left corner
  Start(scene);
  auto duplication = Duplicate();
  const Frame frame = Acquire(duplication.Get(), 0);
  ASSERT_EQ(S_OK, frame.hr);
  const Image pixels = Read(frame.texture.Get());  // 24 x 40
  // After the turn, the desktop's top-left corner is the scan-out image's bottom-left at column 0,
  // row 39. (3, 36) is the opposite corner of the 4x4 window.
  EXPECT_NEAR(0xC0 / 255.0f, pixels.at(0, 39)[0], 1e-6f);
  EXPECT_NEAR(0xC0 / 255.0f, pixels.at(3, 36)[0], 1e-6f);
  // The scan-out image's top-left differs from its bottom-left, which rules out an image that was
  // never turned.
  EXPECT_NE(pixels.at(0, 0)[0], pixels.at(0, 39)[0]);
  ASSERT_EQ(S_OK, duplication->ReleaseFrame());
}

struct FormatCase {
  const char* name;
  uint32_t colorSpace;
  bool legacy;  // DuplicateOutput rather than DuplicateOutput1
  std::vector<DXGI_FORMAT> formats;
  // The format the duplication must both report and deliver.
  DXGI_FORMAT delivered;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class DuplicationFormatTest : public DuplicationTest, public ::testing::WithParamInterface<FormatCase> {};

// The sRGB transfer curve, from encoded values to linear light.
float SrgbToLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

TEST_P(DuplicationFormatTest, DeliversScRgbOnlyFromAnHdrDesktopToACallerThatTakesIt) {
  winsim::Scene scene = DuplicationScene();
  scene.monitors[0].colorSpace = GetParam().colorSpace;
  // Alpha FF, red FF, green 80, blue 20. Texel (10, 10), read below, lies inside the window.
  scene.windows[0].content.color = 0xFFFF8020u;
  Start(scene);
  ComPtr<IDXGIOutput5> output5;
  ASSERT_EQ(S_OK, Output(device_.Get()).As(&output5));
  ComPtr<IDXGIOutputDuplication> duplication;
  if (GetParam().legacy) {
    ASSERT_EQ(S_OK, output5->DuplicateOutput(device_.Get(), &duplication));
  } else {
    ASSERT_EQ(S_OK, output5->DuplicateOutput1(device_.Get(), 0, UINT(GetParam().formats.size()),
                                              GetParam().formats.data(), &duplication));
  }
  DXGI_OUTDUPL_DESC desc;
  duplication->GetDesc(&desc);
  EXPECT_EQ(GetParam().delivered, desc.ModeDesc.Format);
  const Frame frame = Acquire(duplication.Get(), 0);
  ASSERT_EQ(S_OK, frame.hr);
  D3D11_TEXTURE2D_DESC td;
  frame.texture->GetDesc(&td);
  EXPECT_EQ(GetParam().delivered, td.Format);
  const Rgba texel = Read(frame.texture.Get()).at(10, 10);
  if (GetParam().delivered == DXGI_FORMAT_R16G16B16A16_FLOAT) {
    // scRGB: linear light, 1.0 the SDR white of 80 nits.
    EXPECT_FLOAT_EQ(1.0f, texel[0]);
    // 0x80 becomes about 0.216 in linear light, and 0x20 about 0.0144.
    EXPECT_NEAR(SrgbToLinear(0x80 / 255.0f), texel[1], 1e-3f);
    EXPECT_NEAR(SrgbToLinear(0x20 / 255.0f), texel[2], 1e-4f);
    EXPECT_FLOAT_EQ(1.0f, texel[3]);
  } else {
    // 8-bit delivery keeps the stored byte, so green stays 0x80/255.
    EXPECT_FLOAT_EQ(0x80 / 255.0f, texel[1]);
  }
  ASSERT_EQ(S_OK, duplication->ReleaseFrame());
}

// Float is delivered only when the monitor's colour space is 12 and the caller lists
// R16G16B16A16_FLOAT. A legacy DuplicateOutput, a list without the float format, or colour spaces
// 1 and 0 all give B8G8R8A8.
INSTANTIATE_TEST_SUITE_P(
    Formats, DuplicationFormatTest,
    ::testing::Values(
        FormatCase{"HdrTakingFloat", 12, false, {DXGI_FORMAT_R16G16B16A16_FLOAT}, DXGI_FORMAT_R16G16B16A16_FLOAT},
        FormatCase{"HdrTakingBoth",
                   12,
                   false,
                   {DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_R16G16B16A16_FLOAT},
                   DXGI_FORMAT_R16G16B16A16_FLOAT},
        FormatCase{"HdrTakingBgra", 12, false, {DXGI_FORMAT_B8G8R8A8_UNORM}, DXGI_FORMAT_B8G8R8A8_UNORM},
        FormatCase{"HdrLegacy", 12, true, {}, DXGI_FORMAT_B8G8R8A8_UNORM},
        FormatCase{"ScRgbDesktopIsNotHdr", 1, false, {DXGI_FORMAT_R16G16B16A16_FLOAT}, DXGI_FORMAT_B8G8R8A8_UNORM},
        FormatCase{"Sdr", 0, false, {DXGI_FORMAT_R16G16B16A16_FLOAT}, DXGI_FORMAT_B8G8R8A8_UNORM}),
    [](const auto& info) { return std::string(info.param.name); });

// Two monitors, each driven by its own GPU.
winsim::Scene TwoGpuScene() {
  // Copies monitor 0 and places the copy at x 64..128, to its right. gpus[0] drives monitor 0 and
  // gpus[1] drives monitor 1.
  winsim::Scene scene = DuplicationScene();
  scene.monitors.push_back(scene.monitors[0]);
  scene.monitors[1].rect = {64, 0, 128, 48};
  scene.gpus.resize(2);
  scene.gpus[0].monitors = {0};
  scene.gpus[1].monitors = {1};
  scene.gpus[1].description = "Second GPU";
  return scene;
}

TEST_F(DuplicationTest, DuplicateOutputTakesOneDeviceOfTheOutputsAdapterOnce) {
  Start(TwoGpuScene());
  ComPtr<IDXGIFactory1> factory;
  ASSERT_EQ(S_OK, CreateDXGIFactory1(IID_PPV_ARGS(&factory)));
  ComPtr<IDXGIAdapter1> second;
  ASSERT_EQ(S_OK, factory->EnumAdapters1(1, &second));
  ComPtr<IDXGIOutput> secondOutput;
  ASSERT_EQ(S_OK, second->EnumOutputs(0, &secondOutput));
  ComPtr<IDXGIOutput1> foreignOutput;
  ASSERT_EQ(S_OK, secondOutput.As(&foreignOutput));
  // Output 0 of the fixture device's own adapter, the first GPU.
  auto output = Output(device_.Get());

  ComPtr<IDXGIOutputDuplication> duplication;
  EXPECT_EQ(DXGI_ERROR_UNSUPPORTED, foreignOutput->DuplicateOutput(device_.Get(), &duplication))
      << "a device on another GPU";
  EXPECT_EQ(E_INVALIDARG, output->DuplicateOutput(nullptr, &duplication));
  // A factory is a COM object but not a Direct3D device.
  EXPECT_EQ(E_INVALIDARG, output->DuplicateOutput(factory.Get(), &duplication)) << "not a Direct3D device";
  EXPECT_EQ(E_INVALIDARG, output->DuplicateOutput(device_.Get(), nullptr));

  ASSERT_EQ(S_OK, output->DuplicateOutput(device_.Get(), &duplication));
  ComPtr<IDXGIOutputDuplication> again;
  // Only one duplication per output at a time. The refused call leaves its out pointer null.
  EXPECT_EQ(DXGI_ERROR_NOT_CURRENTLY_AVAILABLE, output->DuplicateOutput(device_.Get(), &again));
  EXPECT_FALSE(again);
  // Releasing the last reference frees the output for a new duplication.
  duplication.Reset();
  EXPECT_EQ(S_OK, output->DuplicateOutput(device_.Get(), &again)) << "free again once released";

  ComPtr<ID3D11Device> secondDevice;
  // A device on the second GPU may duplicate that GPU's output, and the frames live on that
  // device.
  ASSERT_EQ(S_OK, D3D11CreateDevice(second.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                    &secondDevice, nullptr, nullptr));
  ComPtr<IDXGIOutputDuplication> secondDuplication;
  EXPECT_EQ(S_OK, foreignOutput->DuplicateOutput(secondDevice.Get(), &secondDuplication));
  const Frame frame = Acquire(secondDuplication.Get(), 0);
  ASSERT_EQ(S_OK, frame.hr);
  ComPtr<ID3D11Device> owner;
  frame.texture->GetDevice(&owner);
  EXPECT_EQ(secondDevice.Get(), owner.Get()) << "the frame lives on the duplicating device";
}

TEST_F(DuplicationTest, ADesktopWithoutCompositionCannotBeDuplicated) {
  winsim::Scene scene = DuplicationScene();
  // Without desktop composition there is no composed picture to duplicate.
  scene.session.dwmComposition = false;
  Start(scene);
  ComPtr<IDXGIOutputDuplication> duplication;
  EXPECT_EQ(DXGI_ERROR_UNSUPPORTED, Output(device_.Get())->DuplicateOutput(device_.Get(), &duplication));
}

TEST_F(DuplicationTest, FrameCallsFollowTheHeldFrame) {
  Start(DuplicationScene());
  auto duplication = Duplicate();
  UINT required = 0;
  RECT rect;
  // With no frame held, ReleaseFrame and the metadata calls are invalid.
  EXPECT_EQ(DXGI_ERROR_INVALID_CALL, duplication->ReleaseFrame());
  EXPECT_EQ(DXGI_ERROR_INVALID_CALL, duplication->GetFrameDirtyRects(sizeof(rect), &rect, &required));
  ASSERT_EQ(S_OK, Acquire(duplication.Get(), 0).hr);
  // A second acquire while a frame is held fails at once, without advancing the clock.
  EXPECT_EQ(DXGI_ERROR_INVALID_CALL, Acquire(duplication.Get(), 100).hr) << "the frame is still held";
  EXPECT_EQ(0, NowNs());
  EXPECT_EQ(DXGI_ERROR_MORE_DATA, duplication->GetFrameDirtyRects(0, &rect, &required));
  EXPECT_EQ(UINT(sizeof(RECT)), required);
  DXGI_MAPPED_RECT mapped;
  // The desktop image is not in system memory, so it cannot be mapped.
  EXPECT_EQ(DXGI_ERROR_UNSUPPORTED, duplication->MapDesktopSurface(&mapped));
  EXPECT_EQ(S_OK, duplication->ReleaseFrame());
  // The second release finds no frame held.
  EXPECT_EQ(DXGI_ERROR_INVALID_CALL, duplication->ReleaseFrame());
  EXPECT_EQ(S_OK, Acquire(duplication.Get(), 100).hr);
}

TEST_F(DuplicationTest, InjectedFaultsFailTheirCallsAndALostDuplicationStaysLost) {
  winsim::Scene scene = DuplicationScene();
  // The faults fail the first DuplicateOutput and the first AcquireNextFrame, the latter with
  // INVALID_CALL. The third acquire then fails with ACCESS_LOST, after which the duplication stays
  // lost, as the calls below show.
  scene.faults = {{"IDXGIOutput1::DuplicateOutput", int32_t(E_ACCESSDENIED), 0, 1},
                  {"IDXGIOutputDuplication::AcquireNextFrame", int32_t(DXGI_ERROR_INVALID_CALL), 0, 1},
                  {"IDXGIOutputDuplication::AcquireNextFrame", int32_t(DXGI_ERROR_ACCESS_LOST), 0, 1, 1}};
  Start(scene);
  auto output = Output(device_.Get());
  ComPtr<IDXGIOutputDuplication> duplication;
  EXPECT_EQ(E_ACCESSDENIED, output->DuplicateOutput(device_.Get(), &duplication));
  ASSERT_EQ(S_OK, output->DuplicateOutput(device_.Get(), &duplication));
  EXPECT_EQ(DXGI_ERROR_INVALID_CALL, Acquire(duplication.Get(), 0).hr);
  const Frame frame = Acquire(duplication.Get(), 0);
  ASSERT_EQ(S_OK, frame.hr) << "one INVALID_CALL leaves the duplication working";
  EXPECT_EQ(S_OK, duplication->ReleaseFrame());
  EXPECT_EQ(DXGI_ERROR_ACCESS_LOST, Acquire(duplication.Get(), 16).hr);
  // Lost: every call says so until the program makes a new duplication.
  EXPECT_EQ(DXGI_ERROR_ACCESS_LOST, Acquire(duplication.Get(), 16).hr);
  EXPECT_EQ(DXGI_ERROR_ACCESS_LOST, duplication->ReleaseFrame());
  // Dropping the lost duplication lets the output accept a new one, which acquires normally.
  duplication.Reset();
  ASSERT_EQ(S_OK, output->DuplicateOutput(device_.Get(), &duplication));
  EXPECT_EQ(S_OK, Acquire(duplication.Get(), 16).hr);
}

TEST_F(DuplicationTest, ASceneLosesDuplicationForGoodFromATime) {
  winsim::Scene scene = DuplicationScene();
  // From 0.1 s of virtual time on, every acquire answers ACCESS_LOST and every DuplicateOutput
  // UNSUPPORTED, so duplicating again cannot undo the loss.
  scene.faults = {{"IDXGIOutputDuplication::AcquireNextFrame", int32_t(DXGI_ERROR_ACCESS_LOST), 0, -1, 0, 0.1},
                  {"IDXGIOutput1::DuplicateOutput", int32_t(DXGI_ERROR_UNSUPPORTED), 0, -1, 0, 0.1}};
  Start(scene);
  auto output = Output(device_.Get());
  ComPtr<IDXGIOutputDuplication> duplication;
  ASSERT_EQ(S_OK, output->DuplicateOutput(device_.Get(), &duplication));
  ASSERT_EQ(S_OK, Acquire(duplication.Get(), 0).hr);
  ASSERT_EQ(S_OK, duplication->ReleaseFrame());
  winsim::World::Get().clock().WaitUntil(100 * kMs);
  EXPECT_EQ(DXGI_ERROR_ACCESS_LOST, Acquire(duplication.Get(), 16).hr);
  duplication.Reset();
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_EQ(DXGI_ERROR_UNSUPPORTED, output->DuplicateOutput(device_.Get(), &duplication));
  }
}

TEST_F(DuplicationTest, ReleasingEverythingLeavesNoLiveObject) {
  Start(DuplicationScene());
  // The fixture's own device and context are released first, so the baseline counts only objects
  // that live on without them.
  context_.Reset();
  device_.Reset();
  winsim::LiveObjects& live = winsim::World::Get().live();
  const int64_t before = live.Count(winsim::LiveKind::ComObject);
  {
    ComPtr<ID3D11Device> device;
    ASSERT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                      &device, nullptr, nullptr));
    ComPtr<IDXGIOutputDuplication> duplication;
    ASSERT_EQ(S_OK, Output(device.Get())->DuplicateOutput(device.Get(), &duplication));
    Frame frame = Acquire(duplication.Get(), 0);
    ASSERT_EQ(S_OK, frame.hr);
    ComPtr<IDXGIOutput> parent;
    // GetParent adds a reference to the output, which must also be gone when the scope ends.
    EXPECT_EQ(S_OK, duplication->GetParent(IID_PPV_ARGS(&parent)));
    // The program lets go of the device and the duplication before the frame texture.
    device.Reset();
    duplication.Reset();
    // The frame texture and the parent output are still held, so objects outlive the released
    // device and duplication.
    EXPECT_GT(live.Count(winsim::LiveKind::ComObject), before);
  }
  // Leaving the scope releases the frame and the parent, and the count falls back to the baseline,
  // so the texture kept nothing alive behind it.
  EXPECT_EQ(before, live.Count(winsim::LiveKind::ComObject));
}

}  // namespace
}  // namespace gpu_test
