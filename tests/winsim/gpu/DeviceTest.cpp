// D3D11CreateDevice on the scene's adapters: the feature level it picks, which adapter a driver
// type means, the arguments it refuses, injected failures, and the device-removed reason.
#include "tests/winsim/gpu/GpuFixture.h"
#include "winsim/gpu/GpuViolations.h"
#include "winsim/sim/World.h"

namespace gpu_test {
namespace {

// A hardware GPU of the given feature level and the software adapter.
winsim::Scene TwoAdapterScene(uint32_t maxFeatureLevel) {
  // The basic scene's first GPU becomes the hardware adapter. The software adapter is appended
  // after it, so it enumerates as adapter 1.
  winsim::Scene scene = testing_support::BasicScene();
  scene.gpus[0].description = "Hardware";
  scene.gpus[0].maxFeatureLevel = maxFeatureLevel;
  winsim::SceneGpu software;
  software.description = "Microsoft Basic Render Driver";
  software.flags = 2;
  scene.gpus.push_back(software);
  return scene;
}

class DeviceTest : public ::testing::Test {
 protected:
  void Start(const winsim::Scene& scene) { world_ = std::make_unique<testing_support::TestWorld>(scene); }
  // Goes from the device to IDXGIDevice to its adapter, and returns the adapter's description so
  // it can be compared with the scene's.
  static std::wstring AdapterOf(ID3D11Device* device) {
    ComPtr<IDXGIDevice> dxgi;
    EXPECT_EQ(S_OK, device->QueryInterface(IID_PPV_ARGS(&dxgi)));
    ComPtr<IDXGIAdapter> adapter;
    EXPECT_EQ(S_OK, dxgi->GetAdapter(&adapter));
    DXGI_ADAPTER_DESC desc;
    EXPECT_EQ(S_OK, adapter->GetDesc(&desc));
    return desc.Description;
  }
  // Holds the simulated world. Start must run before any Direct3D or DXGI call in a test.
  std::unique_ptr<testing_support::TestWorld> world_;
};

struct LevelCase {
  const char* name;
  uint32_t gpuMax;
  std::vector<D3D_FEATURE_LEVEL> requested;  // empty: the default list
  HRESULT result;
  // Compared only when result is a success code.
  D3D_FEATURE_LEVEL level;
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class FeatureLevelTest : public DeviceTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(FeatureLevelTest, IsTheFirstRequestedOneTheGpuSupports) {
  const LevelCase& c = GetParam();
  Start(TwoAdapterScene(c.gpuMax));
  ComPtr<ID3D11Device> device;
  ComPtr<ID3D11DeviceContext> context;
  D3D_FEATURE_LEVEL level{};
  // An empty requested list is passed as a null pointer with a count of 0, which makes the call
  // use its default list.
  const HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0,
                                       c.requested.empty() ? nullptr : c.requested.data(), UINT(c.requested.size()),
                                       D3D11_SDK_VERSION, &device, &level, &context);
  EXPECT_EQ(c.result, hr);
  // A failed creation must leave both outputs null; the level is not compared in that case.
  if (FAILED(c.result)) {
    EXPECT_FALSE(device);
    EXPECT_FALSE(context);
    return;
  }
  EXPECT_EQ(c.level, level);
  ASSERT_TRUE(device);
  EXPECT_EQ(c.level, device->GetFeatureLevel());
  ComPtr<ID3D11DeviceContext> immediate;
  device->GetImmediateContext(&immediate);
  // The context handed back must be the device's own immediate context, not a separate object.
  EXPECT_EQ(context.Get(), immediate.Get());
}

constexpr D3D_FEATURE_LEVEL k111 = D3D_FEATURE_LEVEL_11_1;
constexpr D3D_FEATURE_LEVEL k110 = D3D_FEATURE_LEVEL_11_0;
constexpr D3D_FEATURE_LEVEL k101 = D3D_FEATURE_LEVEL_10_1;

// Gpu101Asked111And110 fails with DXGI_ERROR_UNSUPPORTED because neither listed level is within
// that GPU's reach. With the default list, the same GPU gets 10.1.
INSTANTIATE_TEST_SUITE_P(
    Levels, FeatureLevelTest,
    ::testing::Values(LevelCase{"Gpu111Asked111And110", 0xB100, {k111, k110}, S_OK, k111},
                      LevelCase{"Gpu110Asked111And110", 0xB000, {k111, k110}, S_OK, k110},
                      LevelCase{"Gpu101Asked111And110", 0xA100, {k111, k110}, DXGI_ERROR_UNSUPPORTED, k110},
                      LevelCase{"Gpu101DefaultList", 0xA100, {}, S_OK, k101},
                      // The default list starts at 11.0: it never gives 11.1.
                      LevelCase{"Gpu111DefaultList", 0xB100, {}, S_OK, k110}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceTest, DriverTypesChooseTheirAdapter) {
  Start(TwoAdapterScene(0xB100));
  ComPtr<ID3D11Device> device;
  // A null adapter with the HARDWARE driver type selects the hardware GPU; WARP selects the
  // software adapter.
  ASSERT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                    &device, nullptr, nullptr));
  EXPECT_EQ(L"Hardware", AdapterOf(device.Get()));
  // Passing &device again releases the earlier device first, as ComPtr's operator& does.
  ASSERT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                    &device, nullptr, nullptr));
  EXPECT_EQ(L"Microsoft Basic Render Driver", AdapterOf(device.Get()));

  ComPtr<IDXGIFactory1> factory;
  ASSERT_EQ(S_OK, CreateDXGIFactory1(IID_PPV_ARGS(&factory)));
  ComPtr<IDXGIAdapter1> second;
  ASSERT_EQ(S_OK, factory->EnumAdapters1(1, &second));
  // An explicit adapter goes with D3D_DRIVER_TYPE_UNKNOWN. Here it picks the software adapter by
  // its enumeration index.
  ASSERT_EQ(S_OK, D3D11CreateDevice(second.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0,
                                    D3D11_SDK_VERSION, &device, nullptr, nullptr));
  EXPECT_EQ(L"Microsoft Basic Render Driver", AdapterOf(device.Get()));
}

TEST_F(DeviceTest, RefusesContradictoryArguments) {
  Start(TwoAdapterScene(0xB100));
  // Baseline of the violation counter, so that each of the four refused calls below must add
  // exactly one.
  const uint64_t violations = winsim::GpuViolations();
  ComPtr<IDXGIFactory1> factory;
  ASSERT_EQ(S_OK, CreateDXGIFactory1(IID_PPV_ARGS(&factory)));
  ComPtr<IDXGIAdapter1> adapter;
  ASSERT_EQ(S_OK, factory->EnumAdapters1(0, &adapter));
  ComPtr<ID3D11Device> device;
  // Refused: an explicit adapter given together with a driver type other than UNKNOWN.
  EXPECT_EQ(E_INVALIDARG, D3D11CreateDevice(adapter.Get(), D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                            D3D11_SDK_VERSION, &device, nullptr, nullptr));
  // Refused: the UNKNOWN driver type with no adapter.
  EXPECT_EQ(E_INVALIDARG, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0,
                                            D3D11_SDK_VERSION, &device, nullptr, nullptr));
  // Refused: an SDK version other than D3D11_SDK_VERSION.
  EXPECT_EQ(E_INVALIDARG, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, 6, &device,
                                            nullptr, nullptr));
  // Refused: a feature level value the call does not accept.
  const D3D_FEATURE_LEVEL bogus[] = {D3D_FEATURE_LEVEL(0xB200)};
  EXPECT_EQ(E_INVALIDARG, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, bogus, 1,
                                            D3D11_SDK_VERSION, &device, nullptr, nullptr));
  // None of the refused calls may leave a device behind.
  EXPECT_FALSE(device);
  EXPECT_EQ(violations + 4, winsim::GpuViolations());
}

TEST_F(DeviceTest, WithoutOutputsTheCallOnlyChecks) {
  Start(TwoAdapterScene(0xB000));
  // Counts live COM objects before the call. An unchanged count afterwards shows the call left no
  // object alive.
  const int64_t live = winsim::World::Get().live().Count(winsim::LiveKind::ComObject);
  D3D_FEATURE_LEVEL level{};
  // With null device and context pointers, the call only checks whether creation would succeed. It
  // answers S_FALSE and still reports the level it would pick, 11.0 for this GPU.
  EXPECT_EQ(S_FALSE, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                       nullptr, &level, nullptr));
  EXPECT_EQ(D3D_FEATURE_LEVEL_11_0, level);
  EXPECT_EQ(live, winsim::World::Get().live().Count(winsim::LiveKind::ComObject));
}

TEST_F(DeviceTest, InjectedFaultsFailCreationAndReportRemoval) {
  winsim::Scene scene = TwoAdapterScene(0xB100);
  // The first fault fails only the first D3D11CreateDevice. The second leaves the first
  // GetDeviceRemovedReason alone and fails every later one, as the calls below show.
  scene.faults = {{"D3D11CreateDevice", int32_t(DXGI_ERROR_UNSUPPORTED), 0, 1},
                  {"ID3D11Device::GetDeviceRemovedReason", int32_t(DXGI_ERROR_DEVICE_REMOVED), 0, -1, 1}};
  Start(scene);
  ComPtr<ID3D11Device> device;
  EXPECT_EQ(DXGI_ERROR_UNSUPPORTED, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                                      D3D11_SDK_VERSION, &device, nullptr, nullptr));
  EXPECT_FALSE(device);
  ASSERT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                    &device, nullptr, nullptr));
  // The first question finds the device working; from then on it is lost.
  EXPECT_EQ(S_OK, device->GetDeviceRemovedReason());
  EXPECT_EQ(DXGI_ERROR_DEVICE_REMOVED, device->GetDeviceRemovedReason());
  EXPECT_EQ(DXGI_ERROR_DEVICE_REMOVED, device->GetDeviceRemovedReason());
}

TEST_F(DeviceTest, ASceneWithoutHardwareGpuHasNoHardwareDevice) {
  winsim::Scene scene = TwoAdapterScene(0xB100);
  // Removing the hardware GPU leaves only the software adapter, which a HARDWARE request does not
  // pick.
  scene.gpus.erase(scene.gpus.begin());
  Start(scene);
  ComPtr<ID3D11Device> device;
  EXPECT_EQ(DXGI_ERROR_UNSUPPORTED, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                                      D3D11_SDK_VERSION, &device, nullptr, nullptr));
}

}  // namespace
}  // namespace gpu_test
