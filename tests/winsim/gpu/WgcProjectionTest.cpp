// Windows.Graphics.Capture over the simulated desktop: window and monitor items, the frame pool's
// buffers on the virtual clock, the frames' pictures and sizes, refusals, injected faults, the
// systems that lack the capture types, and the release of every runtime object.
#include "platform/winrt_capture.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/winsim/gpu/GpuFixture.h"
#include "winsim/sim/Clock.h"
#include "winsim/sim/Compositor.h"
#include "winsim/sim/Desktop.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/SceneFile.h"
#include "winsim/sim/World.h"

namespace {

namespace wrt = winrt::Windows::Graphics::Capture;
namespace wd3d = winrt::Windows::Graphics::DirectX::Direct3D11;
using gpu_test::ComPtr;
using winrt::Windows::Graphics::SizeInt32;
using ::Windows::Graphics::DirectX::Direct3D11::IDirect3DDxgiInterfaceAccess;

// The pool's pixel format matches DXGI_FORMAT_B8G8R8A8_UNORM, which is what the frame textures are
// checked to carry.
constexpr auto kBgra = winrt::Windows::Graphics::DirectX::DirectXPixelFormat::B8G8R8A8UIntNormalized;
// Every fault added by Fail returns this code, so tests compare thrown or returned codes against
// it.
constexpr int32_t kFaultCode = int32_t(0x887A0005u);  // DXGI_ERROR_DEVICE_REMOVED
// BGRA bytes read as a little-endian uint32 come out as 0xAARRGGBB, which is how Pixels produces
// its values and how these constants are written.
constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kBlack = 0xFF000000u;

HWND Hwnd(uintptr_t value) { return reinterpret_cast<HWND>(value); }

const HWND kTarget = Hwnd(0x200);  // red, 160 x 120, with a green child; partly covered
// The green child of kTarget. The refusal test expects it to be rejected as a capture item of its
// own.
const HWND kChild = Hwnd(0x210);
const HWND kCover = Hwnd(0x300);   // blue, above the target

// Two small monitors: the windows on the first, nothing but the desktop on the second. Every
// window presents at 30 frames per second.
winsim::Scene WgcScene(uint32_t build = 19045) {
  // Starts from the common GPU scene and replaces only the monitors and the windows. `build` sets
  // the OS build that WgcBuildTest varies.
  winsim::Scene scene = gpu_test::GpuScene();
  scene.os.build = build;
  // kTarget spans screen x 20..180 and y 20..140, which is 160x120. The child rect is in screen
  // coordinates too. Windows 0x400, 0x500 and 0x600 are the ones the refusal test labels
  // invisible, cloaked and excluded from capture.
  const winsim::Scene desk = winsim::ParseScene(R"({
    "monitors": [{"rect": [0, 0, 320, 240]}, {"rect": [320, 0, 640, 240]}],
    "windows": [
      {"hwnd": "0x300", "pid": 70, "rect": [60, 60, 120, 120], "content": {"color": "0xFF0000FF", "fps": 30}},
      {"hwnd": "0x200", "pid": 60, "rect": [20, 20, 180, 140], "content": {"color": "0xFFFF0000", "fps": 30},
       "children": [{"hwnd": "0x210", "pid": 60, "rect": [40, 50, 120, 110],
                     "content": {"color": "0xFF00FF00", "fps": 30}}]},
      {"hwnd": "0x400", "pid": 60, "rect": [0, 0, 50, 50], "visible": false},
      {"hwnd": "0x500", "pid": 60, "rect": [0, 0, 50, 50], "cloaked": true},
      {"hwnd": "0x600", "pid": 60, "rect": [0, 0, 50, 50], "displayAffinity": 17}]})",
                                                "wgc");
  scene.monitors = desk.monitors;
  scene.windows = desk.windows;
  // GPU 0 drives both monitors, so the fixture's device can capture either of them.
  scene.gpus[0].monitors = {0, 1};
  return scene;
}

// Moves the simulated clock forward rather than sleeping; for example, 0.04 s becomes 40,000,000
// ns past the current time.
void Advance(double seconds) {
  winsim::Clock& clock = winsim::World::Get().clock();
  clock.WaitUntil(clock.NowNs() + int64_t(seconds * 1e9));
}

// Adds a fault that fires once (`times = 1`), so only the next matching call fails. Tests
// therefore add it right before the call they expect to fail.
void Fail(const std::string& call) {
  winsim::SceneFault fault;
  fault.call = call;
  fault.result = kFaultCode;
  fault.times = 1;
  winsim::World::Get().faults().Add(fault);
}

// Moves the window at once by applying a moveWindow event to the desktop, outside the timeline.
// The rect is in screen coordinates, so {20, 20, 170, 140} makes kTarget 150 wide.
void Resize(HWND hwnd, winsim::SceneRect rect) {
  winsim::SceneEvent move;
  move.kind = "moveWindow";
  move.hwnd = uint64_t(reinterpret_cast<uintptr_t>(hwnd));
  move.rect = rect;
  winsim::World::Get().desktop().Apply(move);
}

// The code a call throws as winrt::hresult_error; 0 when it returns.
int32_t ThrownCode(const std::function<void()>& call) {
  try {
    call();
  } catch (const winrt::hresult_error& e) {
    return e.code();
  }
  return 0;
}

// Takes the item's activation factory as its interop interface. WgcBuildTest expects this to throw
// REGDB_E_CLASSNOTREG on a build without the capture types.
winrt::com_ptr<IGraphicsCaptureItemInterop> Interop() {
  return winrt::get_activation_factory<wrt::GraphicsCaptureItem, IGraphicsCaptureItemInterop>();
}

// `put_abi` lets the interop call write straight into `item`. The HRESULT is returned, not thrown,
// so tests can compare refusal codes.
HRESULT CreateForWindow(HWND hwnd, wrt::GraphicsCaptureItem& item) {
  return Interop()->CreateForWindow(hwnd, winrt::guid_of<wrt::IGraphicsCaptureItem>(), winrt::put_abi(item));
}

HRESULT CreateForMonitor(HMONITOR monitor, wrt::GraphicsCaptureItem& item) {
  return Interop()->CreateForMonitor(monitor, winrt::guid_of<wrt::IGraphicsCaptureItem>(), winrt::put_abi(item));
}

// Finds the monitor under a 1x1 rect at the given x: 10 gives the first monitor and 330 the
// second. MONITOR_DEFAULTTONULL yields null where no monitor lies.
HMONITOR Monitor(LONG x) {
  const RECT r{x, 10, x + 1, 11};
  return MonitorFromRect(&r, MONITOR_DEFAULTTONULL);
}

// Takes every waiting frame, closing each; how many there were.
int Drain(const wrt::Direct3D11CaptureFramePool& pool) {
  int n = 0;
  for (auto frame = pool.TryGetNextFrame(); frame; frame = pool.TryGetNextFrame()) {
    frame.Close();
    ++n;
  }
  return n;
}

// Frames taken while the clock runs for `seconds` in steps of a 60 Hz main loop.
int FramesOver(const wrt::Direct3D11CaptureFramePool& pool, double seconds) {
  winsim::Clock& clock = winsim::World::Get().clock();
  const int64_t start = clock.NowNs();
  int n = 0;
  for (int64_t step = 1; step <= int64_t(seconds * 60); ++step) {
    clock.WaitUntil(start + step * 1'000'000'000 / 60);
    n += Drain(pool);
  }
  return n;
}

class WgcProjectionTest : public gpu_test::GpuFixture {
 protected:
  winsim::Scene MakeScene() const override { return WgcScene(); }

  // Wraps the fixture's Direct3D device as a WinRT device. `check_hresult` throws on failure,
  // which the fault test relies on when it fails CreateDirect3D11DeviceFromDXGIDevice.
  wd3d::IDirect3DDevice WinrtDevice() {
    winrt::com_ptr<IDXGIDevice> dxgi;
    EXPECT_EQ(S_OK, device_->QueryInterface(IID_PPV_ARGS(dxgi.put())));
    winrt::com_ptr<::IInspectable> inspectable;
    winrt::check_hresult(CreateDirect3D11DeviceFromDXGIDevice(dxgi.get(), inspectable.put()));
    return inspectable.as<wd3d::IDirect3DDevice>();
  }

  // An item, a pool of three buffers of `buffer` size and a session; started unless told not to.
  struct Capture {
    // Every member starts null and is filled in order: device, item, pool, session. The session
    // needs both the pool and the item.
    wd3d::IDirect3DDevice device{nullptr};
    wrt::GraphicsCaptureItem item{nullptr};
    wrt::Direct3D11CaptureFramePool pool{nullptr};
    wrt::GraphicsCaptureSession session{nullptr};
  };
  // The default buffer of 160x120 equals kTarget's size. Passing `start = false` lets tests
  // observe a session before StartCapture.
  Capture Start(HWND window, SizeInt32 buffer = {160, 120}, bool start = true) {
    Capture c;
    c.device = WinrtDevice();
    winrt::check_hresult(CreateForWindow(window, c.item));
    return Begin(std::move(c), buffer, start);
  }
  Capture StartMonitor(HMONITOR monitor, SizeInt32 buffer) {
    Capture c;
    c.device = WinrtDevice();
    winrt::check_hresult(CreateForMonitor(monitor, c.item));
    return Begin(std::move(c), buffer, true);
  }
  // Makes a free-threaded pool of three buffers of size `buffer`, then the session over `c.item`.
  // The buffer size sets the texture size of each frame, whatever the content size is.
  static Capture Begin(Capture c, SizeInt32 buffer, bool start) {
    c.pool = wrt::Direct3D11CaptureFramePool::CreateFreeThreaded(c.device, kBgra, 3, buffer);
    c.session = c.pool.CreateCaptureSession(c.item);
    if (start) c.session.StartCapture();
    return c;
  }

  // A frame surface is no texture itself; its interop interface hands out the Direct3D texture
  // behind it.
  ComPtr<ID3D11Texture2D> TextureOf(const wrt::Direct3D11CaptureFrame& frame) {
    auto access = frame.Surface().as<IDirect3DDxgiInterfaceAccess>();
    ComPtr<ID3D11Texture2D> texture;
    EXPECT_EQ(S_OK, access->GetInterface(winrt::guid_of<ID3D11Texture2D>(), &texture));
    return texture;
  }

  // The frame's picture as 0xAARRGGBB values, row by row, and its width.
  std::vector<uint32_t> Pixels(const wrt::Direct3D11CaptureFrame& frame, UINT* width) {
    ComPtr<ID3D11Texture2D> texture = TextureOf(frame);
    D3D11_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    *width = desc.Width;
    // Callers index the result as `y * width + x`, so each row is taken to hold exactly `width`
    // texels.
    const std::vector<uint8_t> bytes = ReadBytes(texture.Get());
    std::vector<uint32_t> pixels(bytes.size() / 4);
    // Reinterprets each 4 BGRA bytes as one uint32 in 0xAARRGGBB form, the same form as kRed and
    // the other colours.
    std::memcpy(pixels.data(), bytes.data(), pixels.size() * 4);
    return pixels;
  }
};

// 0.04 s passes one presentation at 30 fps. The 200x100 buffer is wider than the 160-wide content
// but shorter than its 120 rows. Frame (25,35) is screen (45,55), inside the child. Frame (90,95)
// is screen (110,115), under kCover, yet it stays red. Frame (170,50) lies past the content's
// width.
TEST_F(WgcProjectionTest, WindowFramesHoldTheWindowsOwnPictureAtTheTopLeftOfTheBuffer) {
  Capture c = Start(kTarget, {200, 100});
  EXPECT_EQ(c.item.Size(), (SizeInt32{160, 120}));
  Advance(0.04);
  wrt::Direct3D11CaptureFrame frame = c.pool.TryGetNextFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame.ContentSize(), (SizeInt32{160, 120}));

  D3D11_TEXTURE2D_DESC desc;
  TextureOf(frame)->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 200u) << "the pool's buffer size, not the content's";
  EXPECT_EQ(desc.Height, 100u);
  EXPECT_EQ(desc.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
  ComPtr<ID3D11Device> owner;
  TextureOf(frame)->GetDevice(&owner);
  EXPECT_EQ(owner.Get(), device_.Get());

  UINT width = 0;
  const std::vector<uint32_t> pixels = Pixels(frame, &width);
  auto at = [&](int x, int y) { return pixels[size_t(y) * width + size_t(x)]; };
  EXPECT_EQ(at(5, 5), kRed);
  EXPECT_EQ(at(25, 35), kGreen) << "children are part of the window's picture";
  EXPECT_EQ(at(90, 95), kRed) << "the window above it is not";
  EXPECT_EQ(at(170, 50), kBlack) << "beyond the content the buffer is black";
  EXPECT_FALSE(c.pool.TryGetNextFrame());
}

TEST_F(WgcProjectionTest, WindowFramesArriveAtTheWindowsFrameRate) {
  Capture c = Start(kTarget);
  // At 30 fps, one second gives 30 frames. Once minimised, no frame arrives in the following half
  // second.
  EXPECT_EQ(FramesOver(c.pool, 1.0), 30);
  // Minimised, the window shows nothing new.
  winsim::World::Get().desktop().Find(kTarget)->minimized = true;
  EXPECT_EQ(FramesOver(c.pool, 0.5), 0);
}

// The first frame comes at 1/30 s with width 160. The one at 2/30 s follows the resize at 0.04 s,
// so it is 150 wide. The one at 0.1 s is 120 wide. The frames at 0.133, 0.167 and 0.2 s find all
// three buffers taken.
TEST_F(WgcProjectionTest, PoolOfThreeFillsUpAndTakesAFrameOnlyWhenABufferIsFree) {
  Capture c = Start(kTarget);
  // Three frames of different sizes arrive; the next ones find no free buffer and are lost.
  Advance(0.04);
  Resize(kTarget, {20, 20, 170, 140});
  Advance(0.03);
  Resize(kTarget, {20, 20, 140, 140});
  EXPECT_EQ(c.item.Size(), (SizeInt32{120, 120}));
  Advance(0.13);
  std::vector<wrt::Direct3D11CaptureFrame> held;
  for (auto frame = c.pool.TryGetNextFrame(); frame; frame = c.pool.TryGetNextFrame()) held.push_back(frame);
  ASSERT_EQ(held.size(), 3u);
  EXPECT_EQ(held[0].ContentSize().Width, 160) << "oldest first";
  EXPECT_EQ(held[1].ContentSize().Width, 150);
  EXPECT_EQ(held[2].ContentSize().Width, 120);

  // Held frames keep their buffers.
  Resize(kTarget, {20, 20, 100, 140});
  Advance(0.1);
  // All three buffers are still held, so the 80-wide size yields nothing.
  EXPECT_FALSE(c.pool.TryGetNextFrame());
  held[0].Close();
  Advance(0.1);
  wrt::Direct3D11CaptureFrame next = c.pool.TryGetNextFrame();
  ASSERT_TRUE(next);
  EXPECT_EQ(next.ContentSize().Width, 80) << "a frame taken after the buffer came free";
  EXPECT_FALSE(c.pool.TryGetNextFrame());
  // A frame whose last reference goes gives its buffer back too.
  held.clear();
  Advance(0.2);
  EXPECT_EQ(Drain(c.pool), 2);
}

TEST_F(WgcProjectionTest, RecreateGivesLaterFramesTheNewBuffers) {
  Capture c = Start(kTarget);
  Advance(0.04);
  wrt::Direct3D11CaptureFrame old = c.pool.TryGetNextFrame();
  ASSERT_TRUE(old);
  // `old` holds one of the three buffers, so only two of the frames due by then find a buffer.
  Advance(0.1);  // two more wait

  // The new buffers are 80x60. `old` keeps its 160x120 texture and does not use up a new buffer,
  // so three new frames can arrive.
  c.pool.Recreate(c.device, kBgra, 3, {80, 60});
  EXPECT_FALSE(c.pool.TryGetNextFrame()) << "frames waiting in the old buffers are dropped";
  Advance(0.11);
  std::vector<wrt::Direct3D11CaptureFrame> fresh;
  for (auto frame = c.pool.TryGetNextFrame(); frame; frame = c.pool.TryGetNextFrame()) fresh.push_back(frame);
  EXPECT_EQ(fresh.size(), 3u) << "the frame held from before does not take a new buffer";
  ASSERT_FALSE(fresh.empty());
  D3D11_TEXTURE2D_DESC desc;
  TextureOf(fresh[0])->GetDesc(&desc);
  EXPECT_EQ((std::vector<UINT>{desc.Width, desc.Height}), (std::vector<UINT>{80, 60}));
  // The content stays 160x120 even though the buffer is smaller.
  EXPECT_EQ(fresh[0].ContentSize(), (SizeInt32{160, 120}));
  TextureOf(old)->GetDesc(&desc);
  EXPECT_EQ((std::vector<UINT>{desc.Width, desc.Height}), (std::vector<UINT>{160, 120}));
}

// Monitor frames show the composed desktop, so (110,115) shows kCover's blue. The second monitor
// has no windows, so it sends only its first frame. The first monitor gets one frame per
// presentation round, and the test allows one frame either way.
TEST_F(WgcProjectionTest, MonitorFramesHoldTheComposedDesktopWheneverItChanges) {
  Capture c = StartMonitor(Monitor(10), {320, 240});
  EXPECT_EQ(c.item.Size(), (SizeInt32{320, 240}));
  Advance(0.02);
  wrt::Direct3D11CaptureFrame frame = c.pool.TryGetNextFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame.ContentSize(), (SizeInt32{320, 240}));
  UINT width = 0;
  const std::vector<uint32_t> pixels = Pixels(frame, &width);
  auto at = [&](int x, int y) { return pixels[size_t(y) * width + size_t(x)]; };
  EXPECT_EQ(at(30, 30), kRed);
  EXPECT_EQ(at(45, 55), kGreen);
  EXPECT_EQ(at(110, 115), kBlue) << "what covers the window is in the monitor's picture";
  EXPECT_EQ(at(300, 200), winsim::Compositor::kDesktopColor);
  frame.Close();

  // The windows present 30 times a second; the empty monitor changes only at the start.
  EXPECT_NEAR(FramesOver(c.pool, 1.0), 30, 1);
  Capture empty = StartMonitor(Monitor(330), {320, 240});
  EXPECT_EQ(FramesOver(empty.pool, 1.0), 1);
}

TEST_F(WgcProjectionTest, NothingArrivesBeforeStartCaptureNorAfterClose) {
  Capture c = Start(kTarget, {160, 120}, false);
  Advance(0.2);
  EXPECT_FALSE(c.pool.TryGetNextFrame());
  c.session.StartCapture();
  // A second StartCapture on a running session throws E_ILLEGAL_METHOD_CALL rather than being
  // ignored.
  EXPECT_EQ(ThrownCode([&] { c.session.StartCapture(); }), E_ILLEGAL_METHOD_CALL);
  Advance(0.04);
  // Only one presentation falls within 0.04 s of the start.
  EXPECT_EQ(Drain(c.pool), 1);

  c.session.Close();
  Advance(0.2);
  EXPECT_FALSE(c.pool.TryGetNextFrame());
  // After Close, the session throws RO_E_CLOSED instead of restarting.
  EXPECT_EQ(ThrownCode([&] { c.session.StartCapture(); }), RO_E_CLOSED);

  Capture d = Start(kTarget);
  d.pool.Close();
  Advance(0.2);
  // A closed pool refuses both TryGetNextFrame and Recreate with RO_E_CLOSED.
  EXPECT_EQ(ThrownCode([&] { d.pool.TryGetNextFrame(); }), RO_E_CLOSED);
  EXPECT_EQ(ThrownCode([&] { d.pool.Recreate(d.device, kBgra, 3, {10, 10}); }), RO_E_CLOSED);
}

// Each case must return its expected code and leave the item set only on S_OK. Being covered, or
// covering another window, does not stop a window from being captured.
TEST_F(WgcProjectionTest, WindowsThatCannotBeCapturedAndUnknownMonitorsAreRefused) {
  struct Case {
    const char* what;
    std::function<HRESULT(wrt::GraphicsCaptureItem&)> create;
    HRESULT expected;
  };
  const Case cases[] = {
      {"invisible", [](auto& item) { return CreateForWindow(Hwnd(0x400), item); }, E_INVALIDARG},
      {"cloaked", [](auto& item) { return CreateForWindow(Hwnd(0x500), item); }, E_INVALIDARG},
      {"excluded from capture", [](auto& item) { return CreateForWindow(Hwnd(0x600), item); }, E_INVALIDARG},
      {"child window", [](auto& item) { return CreateForWindow(kChild, item); }, E_INVALIDARG},
      {"no window", [](auto& item) { return CreateForWindow(Hwnd(0x999), item); }, E_INVALIDARG},
      {"no monitor", [](auto& item) { return CreateForMonitor(reinterpret_cast<HMONITOR>(0x77), item); },
       E_INVALIDARG},
      {"not an item interface",
       [](auto& item) { return Interop()->CreateForWindow(kTarget, __uuidof(ID3D11Device), winrt::put_abi(item)); },
       E_NOINTERFACE},
      {"covered window", [](auto& item) { return CreateForWindow(kTarget, item); }, S_OK},
      {"window above", [](auto& item) { return CreateForWindow(kCover, item); }, S_OK},
  };
  for (const Case& c : cases) {
    wrt::GraphicsCaptureItem item{nullptr};
    EXPECT_EQ(c.create(item), c.expected) << c.what;
    EXPECT_EQ(bool(item), c.expected == S_OK) << c.what;
  }
}

// Each case gets a fresh, unstarted capture. The fault is added after Start so that setup is
// unaffected, and the act must then throw kFaultCode. The CreateCaptureSession case makes a new
// pool first because the fault targets session creation. The Close case starts capture and
// advances so that there is a frame to close.
TEST_F(WgcProjectionTest, InjectedFaultsFailTheirCalls) {
  struct Case {
    const char* call;
    std::function<void(Capture&)> act;
  };
  const Case throwing[] = {
      {"Direct3D11CaptureFramePool::CreateFreeThreaded",
       [](Capture& c) { wrt::Direct3D11CaptureFramePool::CreateFreeThreaded(c.device, kBgra, 3, {8, 8}); }},
      {"Direct3D11CaptureFramePool::Recreate", [](Capture& c) { c.pool.Recreate(c.device, kBgra, 3, {8, 8}); }},
      {"Direct3D11CaptureFramePool::TryGetNextFrame", [](Capture& c) { c.pool.TryGetNextFrame(); }},
      {"Direct3D11CaptureFramePool::CreateCaptureSession",
       [](Capture& c) {
         wrt::Direct3D11CaptureFramePool::CreateFreeThreaded(c.device, kBgra, 3, {8, 8}).CreateCaptureSession(c.item);
       }},
      {"GraphicsCaptureSession::StartCapture", [](Capture& c) { c.session.StartCapture(); }},
      {"GraphicsCaptureSession::IsCursorCaptureEnabled", [](Capture& c) { c.session.IsCursorCaptureEnabled(false); }},
      {"GraphicsCaptureSession::IsBorderRequired", [](Capture& c) { c.session.IsBorderRequired(false); }},
      {"Direct3D11CaptureFrame::Close",
       [](Capture& c) {
         c.session.StartCapture();
         Advance(0.04);
         c.pool.TryGetNextFrame().Close();
       }},
  };
  for (const Case& t : throwing) {
    Capture c = Start(kTarget, {160, 120}, false);
    Fail(t.call);
    EXPECT_EQ(ThrownCode([&] { t.act(c); }), kFaultCode) << t.call;
  }

  // These calls show the fault in other ways: the two queries answer false instead of throwing,
  // WinrtDevice throws through `check_hresult`, and the interop creators return the code and leave
  // `item` null.
  Fail("ApiInformation::IsTypePresent");
  EXPECT_FALSE(winrt::Windows::Foundation::Metadata::ApiInformation::IsTypePresent(
      L"Windows.Graphics.Capture.GraphicsCaptureSession"));
  Fail("GraphicsCaptureSession::IsSupported");
  EXPECT_FALSE(wrt::GraphicsCaptureSession::IsSupported());
  Fail("CreateDirect3D11DeviceFromDXGIDevice");
  EXPECT_EQ(ThrownCode([&] { WinrtDevice(); }), kFaultCode);
  wrt::GraphicsCaptureItem item{nullptr};
  Fail("IGraphicsCaptureItemInterop::CreateForWindow");
  EXPECT_EQ(CreateForWindow(kTarget, item), kFaultCode);
  Fail("IGraphicsCaptureItemInterop::CreateForMonitor");
  EXPECT_EQ(CreateForMonitor(Monitor(10), item), kFaultCode);
  EXPECT_FALSE(item);
}

// `check_hresult` throws E_INVALIDARG with the system's message text, and S_FALSE counts as
// success. The WinRT device refuses a direct query for ID3D11Device but hands out the same device
// through GetInterface. A null item throws E_POINTER on use.
TEST_F(WgcProjectionTest, ErrorsAreHresultErrorsWithTheSystemsMessage) {
  try {
    winrt::check_hresult(E_INVALIDARG);
    FAIL() << "check_hresult returned on a failure";
  } catch (const winrt::hresult_error& e) {
    EXPECT_EQ(e.code(), E_INVALIDARG);
    EXPECT_EQ(std::wstring(e.message().c_str()), L"The parameter is incorrect.");
  }
  winrt::check_hresult(S_FALSE);
  // The WinRT device is no Direct3D device itself: it hands that out through its interop interface.
  winrt::com_ptr<IDXGIDevice> dxgi;
  device_->QueryInterface(IID_PPV_ARGS(dxgi.put()));
  winrt::com_ptr<::IInspectable> inspectable;
  ASSERT_EQ(S_OK, CreateDirect3D11DeviceFromDXGIDevice(dxgi.get(), inspectable.put()));
  EXPECT_EQ(ThrownCode([&] { inspectable.as<ID3D11Device>(); }), E_NOINTERFACE);
  winrt::com_ptr<ID3D11Device> behind;
  inspectable.as<IDirect3DDxgiInterfaceAccess>()->GetInterface(winrt::guid_of<ID3D11Device>(), behind.put_void());
  EXPECT_EQ(behind.get(), device_.Get());
  EXPECT_EQ(ThrownCode([] { wrt::GraphicsCaptureItem{nullptr}.Size(); }), E_POINTER);
}

// Objects inside the block (device, item, pool, session, frame, surface, texture) must raise the
// live count by more than five. Once every reference goes out of scope, the count must return
// exactly to its earlier value.
TEST_F(WgcProjectionTest, EveryRuntimeObjectGoesWithItsLastReference) {
  winsim::LiveObjects& live = winsim::World::Get().live();
  const int64_t before = live.Count(winsim::LiveKind::ComObject);
  {
    Capture c = Start(kTarget);
    Advance(0.1);
    wrt::Direct3D11CaptureFrame frame = c.pool.TryGetNextFrame();
    ASSERT_TRUE(frame);
    ComPtr<ID3D11Texture2D> texture = TextureOf(frame);
    EXPECT_GT(live.Count(winsim::LiveKind::ComObject), before + 5);
    c.session.Close();
    c.pool.Close();
  }
  EXPECT_EQ(live.Count(winsim::LiveKind::ComObject), before);
}

// What each Windows build offers: the capture types from 1903, the cursor setting from 2004, the
// border setting from Windows 11.
struct BuildCase {
  uint32_t build;
  bool present;
  HRESULT cursor;  // what setting IsCursorCaptureEnabled throws (0: nothing)
  // Same meaning as `cursor`, for IsBorderRequired.
  HRESULT border;
};

// Changes only the OS build of the scene, keeping the fixture's capture helpers.
class WgcBuildTest : public WgcProjectionTest, public ::testing::WithParamInterface<BuildCase> {
 protected:
  winsim::Scene MakeScene() const override { return WgcScene(GetParam().build); }
};

// An unknown type is absent on every build. Where the capture types are absent, even the interop
// factory is unregistered, so the test stops there.
TEST_P(WgcBuildTest, SystemsOfferWhatTheirBuildHas) {
  const BuildCase& b = GetParam();
  EXPECT_EQ(winrt::Windows::Foundation::Metadata::ApiInformation::IsTypePresent(
                L"Windows.Graphics.Capture.GraphicsCaptureSession"),
            b.present);
  EXPECT_FALSE(winrt::Windows::Foundation::Metadata::ApiInformation::IsTypePresent(L"Windows.Graphics.NoSuchType"));
  EXPECT_EQ(wrt::GraphicsCaptureSession::IsSupported(), b.present);
  if (!b.present) {
    EXPECT_EQ(ThrownCode([] { Interop(); }), REGDB_E_CLASSNOTREG);
    return;
  }
  Capture c = Start(kTarget);
  EXPECT_EQ(ThrownCode([&] { c.session.IsCursorCaptureEnabled(false); }), b.cursor);
  EXPECT_EQ(ThrownCode([&] { c.session.IsBorderRequired(false); }), b.border);
}

// 17763 lacks the capture types. 18362 has them but neither setting. 19041 adds the cursor
// setting, and 22000 adds the border setting as well.
INSTANTIATE_TEST_SUITE_P(Builds, WgcBuildTest,
                         ::testing::Values(BuildCase{17763, false, 0, 0},
                                           BuildCase{18362, true, E_NOINTERFACE, E_NOINTERFACE},
                                           BuildCase{19041, true, 0, E_NOINTERFACE},
                                           BuildCase{22000, true, 0, 0}),
                         [](const ::testing::TestParamInfo<BuildCase>& info) {
                           // Names each case after its build number, for example Build19041.
                           return "Build" + std::to_string(info.param.build);
                         });

}  // namespace
