// DXGI over the scene: the factory's interfaces, adapters in scene order and by GPU preference,
// their descriptions and driver versions, outputs with their monitors and HDR descriptions, and the
// parents that lead from a device back to its factory.
#include <cwchar>

#include "tests/winsim/gpu/GpuFixture.h"
#include "winsim/sim/Desktop.h"
#include "winsim/sim/World.h"

namespace gpu_test {
namespace {

// Builds a scene GPU from only a description, a performance preference and flags; every other
// field keeps its default, so callers set LUIDs, vendor, memory, driver version and driven
// monitors afterwards.
winsim::SceneGpu Gpu(const char* description, bool preferred, uint32_t flags = 0) {
  winsim::SceneGpu gpu;
  gpu.description = description;
  gpu.preferredForPerformance = preferred;
  gpu.flags = flags;
  return gpu;
}

// Two monitors; an integrated GPU drives the second, a discrete GPU (preferred) the first; the
// software adapter drives none.
winsim::Scene LaptopScene() {
  // Starts from the shared basic scene and clears its monitors so only the two defined here exist;
  // indices 0 (left) and 1 (right) are what the GPUs' monitor lists refer to.
  winsim::Scene scene = testing_support::BasicScene();
  scene.monitors.clear();
  winsim::SceneMonitor left;
  left.rect = {0, 0, 2560, 1440};
  left.colorSpace = 12;
  left.bitsPerColor = 10;
  left.minLuminance = 0.05f;
  left.maxLuminance = 1000;
  left.maxFullFrameLuminance = 600;
  winsim::SceneMonitor right;
  // Only the right monitor gets an explicit GDI name; the left one keeps the default, which the
  // HDR test expects to surface as DISPLAY1.
  right.gdiName = "\\\\.\\DISPLAY7";
  // The right rect is 1080 wide and 1920 tall, a portrait area starting where the left monitor
  // ends at x = 2560.
  right.rect = {2560, 0, 3640, 1920};
  right.rotation = 2;
  scene.monitors = {left, right};
  // Scene order is Integrated, Discrete, software; EnumAdapters1 indices 0, 1 and 2 in the tests
  // below rely on it. The software adapter's flags value 2 is expected back as
  // DXGI_ADAPTER_FLAG_SOFTWARE.
  scene.gpus = {Gpu("Integrated", false), Gpu("Discrete", true), Gpu("Microsoft Basic Render Driver", false, 2)};
  scene.gpus[0].monitors = {1};
  scene.gpus[0].vendorId = 0x8086;
  scene.gpus[0].dedicatedVideoMemory = 128ull << 20;
  scene.gpus[1].monitors = {0};
  scene.gpus[1].luidLow = 0x1234;
  scene.gpus[1].luidHigh = 7;
  // The tests expect this packed value back unchanged as the QuadPart from CheckInterfaceSupport.
  scene.gpus[1].driverVersion = 0x0020000100020003ull;
  return scene;
}

class DxgiTest : public ::testing::Test {
 protected:
  // Each test must call Start before any DXGI call; it replaces any earlier world with one built
  // from the given scene.
  void Start(const winsim::Scene& scene) { world_ = std::make_unique<testing_support::TestWorld>(scene); }
  // Uses EXPECT rather than ASSERT because a helper returning a value cannot abort the test, so on
  // failure the returned pointer may be null.
  ComPtr<IDXGIFactory1> Factory() {
    ComPtr<IDXGIFactory1> factory;
    EXPECT_EQ(S_OK, CreateDXGIFactory1(IID_PPV_ARGS(&factory)));
    return factory;
  }
  // Copies the fixed WCHAR array up to its first null into a string so descriptions can be
  // compared with EXPECT_EQ on vectors.
  static std::wstring Description(IDXGIAdapter1* adapter) {
    DXGI_ADAPTER_DESC1 desc;
    EXPECT_EQ(S_OK, adapter->GetDesc1(&desc));
    return desc.Description;
  }
  std::unique_ptr<testing_support::TestWorld> world_;
};

TEST_F(DxgiTest, AdaptersComeInSceneOrderWithTheirDescriptions) {
  Start(LaptopScene());
  auto factory = Factory();
  std::vector<DXGI_ADAPTER_DESC1> descs;
  ComPtr<IDXGIAdapter1> adapter;
  // Stops only on DXGI_ERROR_NOT_FOUND; taking &adapter releases the previous adapter before each
  // call, so the loop holds at most one.
  for (UINT i = 0; factory->EnumAdapters1(i, &adapter) != DXGI_ERROR_NOT_FOUND; ++i) {
    descs.emplace_back();
    ASSERT_EQ(S_OK, adapter->GetDesc1(&descs.back()));
  }
  ASSERT_EQ(3u, descs.size());
  EXPECT_STREQ(L"Integrated", descs[0].Description);
  EXPECT_EQ(0x8086u, descs[0].VendorId);
  EXPECT_EQ(SIZE_T(128) << 20, descs[0].DedicatedVideoMemory);
  EXPECT_STREQ(L"Discrete", descs[1].Description);
  EXPECT_EQ(0x1234u, descs[1].AdapterLuid.LowPart);
  EXPECT_EQ(7, descs[1].AdapterLuid.HighPart);
  EXPECT_EQ(UINT(DXGI_ADAPTER_FLAG_SOFTWARE), descs[2].Flags);
  // Adapters without a LUID in the scene still get distinct ones.
  EXPECT_NE(descs[0].AdapterLuid.LowPart, descs[2].AdapterLuid.LowPart);
  // Checks that the generated LUID for an adapter with none in the scene is not all zero.
  EXPECT_FALSE(descs[0].AdapterLuid.LowPart == 0 && descs[0].AdapterLuid.HighPart == 0);
}

struct PreferenceCase {
  const char* name;
  DXGI_GPU_PREFERENCE preference;
  std::vector<std::wstring> order;
};

// Gives gtest a readable name for each case instead of a byte dump of the struct.
void PrintTo(const PreferenceCase& c, std::ostream* os) { *os << c.name; }

class GpuPreferenceTest : public DxgiTest, public ::testing::WithParamInterface<PreferenceCase> {};

TEST_P(GpuPreferenceTest, OrdersAdaptersWithSoftwareLast) {
  Start(LaptopScene());
  ComPtr<IDXGIFactory6> factory;
  ASSERT_EQ(S_OK, Factory().As(&factory));
  std::vector<std::wstring> order;
  ComPtr<IDXGIAdapter1> adapter;
  // Stops at the first result other than S_OK, so the collected order is exactly the adapters
  // returned before enumeration runs out.
  for (UINT i = 0; factory->EnumAdapterByGpuPreference(i, GetParam().preference, IID_PPV_ARGS(&adapter)) == S_OK; ++i) {
    order.push_back(Description(adapter.Get()));
  }
  EXPECT_EQ(GetParam().order, order);
}

// HighPerformance moves the preferred Discrete adapter first; MinimumPower and Unspecified keep
// scene order. In all three the software adapter stays last.
INSTANTIATE_TEST_SUITE_P(
    Preferences, GpuPreferenceTest,
    ::testing::Values(PreferenceCase{"HighPerformance", DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE,
                                     {L"Discrete", L"Integrated", L"Microsoft Basic Render Driver"}},
                      PreferenceCase{"MinimumPower", DXGI_GPU_PREFERENCE_MINIMUM_POWER,
                                     {L"Integrated", L"Discrete", L"Microsoft Basic Render Driver"}},
                      PreferenceCase{"Unspecified", DXGI_GPU_PREFERENCE_UNSPECIFIED,
                                     {L"Integrated", L"Discrete", L"Microsoft Basic Render Driver"}}),
    [](const auto& info) { return std::string(info.param.name); });

// One scene configuration and the support expected for it; entry i of each vector is the result
// for interface version i + 1.
struct InterfaceCase {
  const char* name;
  std::vector<std::string> unsupported;
  std::vector<bool> factories;  // IDXGIFactory1 .. IDXGIFactory6 offered
  std::vector<bool> outputs;    // IDXGIOutput1 .. IDXGIOutput6 offered
};

void PrintTo(const InterfaceCase& c, std::ostream* os) { *os << c.name; }

class InterfaceSupportTest : public DxgiTest, public ::testing::WithParamInterface<InterfaceCase> {};

TEST_P(InterfaceSupportTest, FollowsTheScene) {
  winsim::Scene scene = testing_support::BasicScene();
  // Only the first GPU of the basic scene is altered, and its first output is the one queried
  // below.
  scene.gpus[0].unsupported = GetParam().unsupported;
  Start(scene);
  auto factory = Factory();
  ComPtr<IUnknown> any;
  const GUID factories[] = {__uuidof(IDXGIFactory1), __uuidof(IDXGIFactory2), __uuidof(IDXGIFactory3),
                            __uuidof(IDXGIFactory4), __uuidof(IDXGIFactory5), __uuidof(IDXGIFactory6)};
  for (size_t i = 0; i < 6; ++i) {
    // Each query through &any releases the interface from the previous query, so only the success
    // of the call is compared.
    EXPECT_EQ(GetParam().factories[i], SUCCEEDED(factory->QueryInterface(factories[i], &any))) << "IDXGIFactory" << i + 1;
  }
  ComPtr<IDXGIAdapter1> adapter;
  ASSERT_EQ(S_OK, factory->EnumAdapters1(0, &adapter));
  ComPtr<IDXGIOutput> output;
  ASSERT_EQ(S_OK, adapter->EnumOutputs(0, &output));
  const GUID outputs[] = {__uuidof(IDXGIOutput1), __uuidof(IDXGIOutput2), __uuidof(IDXGIOutput3),
                          __uuidof(IDXGIOutput4), __uuidof(IDXGIOutput5), __uuidof(IDXGIOutput6)};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(GetParam().outputs[i], SUCCEEDED(output->QueryInterface(outputs[i], &any))) << "IDXGIOutput" << i + 1;
  }
}

// The table expects removing IDXGIOutput5 to remove IDXGIOutput6 as well, and removing
// IDXGIFactory5 to remove IDXGIFactory6, while removing IDXGIOutput6 leaves the lower output
// versions.
INSTANTIATE_TEST_SUITE_P(
    Systems, InterfaceSupportTest,
    ::testing::Values(InterfaceCase{"Everything", {}, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}},
                      InterfaceCase{"NoFactory6", {"IDXGIFactory6"}, {1, 1, 1, 1, 1, 0}, {1, 1, 1, 1, 1, 1}},
                      InterfaceCase{"NoOutput5", {"IDXGIOutput5"}, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 0, 0}},
                      InterfaceCase{"OldSystem", {"IDXGIFactory5", "IDXGIOutput6"}, {1, 1, 1, 1, 0, 0},
                                    {1, 1, 1, 1, 1, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Integrated (index 0) drives only scene monitor 1, so its single output must describe the right
// monitor and a second output must not exist.
TEST_F(DxgiTest, OutputsAreTheMonitorsTheAdapterDrives) {
  Start(LaptopScene());
  auto factory = Factory();
  ComPtr<IDXGIAdapter1> integrated;
  ASSERT_EQ(S_OK, factory->EnumAdapters1(0, &integrated));
  ComPtr<IDXGIOutput> output;
  ASSERT_EQ(S_OK, integrated->EnumOutputs(0, &output));
  DXGI_OUTPUT_DESC desc;
  ASSERT_EQ(S_OK, output->GetDesc(&desc));
  EXPECT_STREQ(L"\\\\.\\DISPLAY7", desc.DeviceName);
  EXPECT_EQ(2560, desc.DesktopCoordinates.left);
  EXPECT_EQ(1920, desc.DesktopCoordinates.bottom);
  EXPECT_TRUE(desc.AttachedToDesktop);
  // The scene's rotation value 2 is expected to come back as DXGI_MODE_ROTATION_ROTATE90.
  EXPECT_EQ(DXGI_MODE_ROTATION_ROTATE90, desc.Rotation);
  // Ties the output to the desktop's handle for scene monitor 1, so DXGI and the monitor side of
  // the simulation must agree.
  EXPECT_EQ(winsim::World::Get().desktop().MonitorHandle(1), desc.Monitor);
  EXPECT_EQ(DXGI_ERROR_NOT_FOUND, integrated->EnumOutputs(1, &output));

  ComPtr<IDXGIAdapter1> software;
  ASSERT_EQ(S_OK, factory->EnumAdapters1(2, &software));
  // The software adapter drives no monitors, so even output 0 is not found; adapter index 3 is one
  // past the three scene GPUs.
  EXPECT_EQ(DXGI_ERROR_NOT_FOUND, software->EnumOutputs(0, &output));
  EXPECT_EQ(DXGI_ERROR_NOT_FOUND, factory->EnumAdapters1(3, &software));
}

TEST_F(DxgiTest, OutputDesc1ReportsColourSpaceLuminanceAndBits) {
  Start(LaptopScene());
  ComPtr<IDXGIAdapter1> discrete;
  ASSERT_EQ(S_OK, Factory()->EnumAdapters1(1, &discrete));
  ComPtr<IDXGIOutput> output;
  ASSERT_EQ(S_OK, discrete->EnumOutputs(0, &output));
  ComPtr<IDXGIOutput6> output6;
  // GetDesc1 is only on IDXGIOutput6, which the basic GPU offers in full.
  ASSERT_EQ(S_OK, output.As(&output6));
  DXGI_OUTPUT_DESC1 desc;
  ASSERT_EQ(S_OK, output6->GetDesc1(&desc));
  EXPECT_STREQ(L"\\\\.\\DISPLAY1", desc.DeviceName);
  EXPECT_EQ(DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020, desc.ColorSpace);
  EXPECT_EQ(10u, desc.BitsPerColor);
  EXPECT_FLOAT_EQ(0.05f, desc.MinLuminance);
  EXPECT_FLOAT_EQ(1000.0f, desc.MaxLuminance);
  EXPECT_FLOAT_EQ(600.0f, desc.MaxFullFrameLuminance);
  EXPECT_FLOAT_EQ(0.708f, desc.RedPrimary[0]);  // BT.2020 for an HDR10 output
  EXPECT_EQ(winsim::World::Get().desktop().MonitorHandle(0), desc.Monitor);
}

TEST_F(DxgiTest, CheckInterfaceSupportReportsTheDriverVersionForIDXGIDevice) {
  Start(LaptopScene());
  ComPtr<IDXGIAdapter1> discrete;
  ASSERT_EQ(S_OK, Factory()->EnumAdapters1(1, &discrete));
  // Zeroed so a stale value cannot satisfy the comparison below.
  LARGE_INTEGER version{};
  ASSERT_EQ(S_OK, discrete->CheckInterfaceSupport(__uuidof(IDXGIDevice), &version));
  EXPECT_EQ(0x0020000100020003ll, version.QuadPart);
  // Only IDXGIDevice gets a driver version; asking about ID3D11Device returns
  // DXGI_ERROR_UNSUPPORTED.
  EXPECT_EQ(DXGI_ERROR_UNSUPPORTED, discrete->CheckInterfaceSupport(__uuidof(ID3D11Device), &version));
}

TEST_F(DxgiTest, ParentsLeadFromTheDeviceToTheFactory) {
  Start(LaptopScene());
  auto factory = Factory();
  ComPtr<IDXGIAdapter1> discrete;
  ASSERT_EQ(S_OK, factory->EnumAdapters1(1, &discrete));
  ComPtr<ID3D11Device> device;
  // D3D11 requires D3D_DRIVER_TYPE_UNKNOWN whenever an explicit adapter is passed.
  ASSERT_EQ(S_OK, D3D11CreateDevice(discrete.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0,
                                    D3D11_SDK_VERSION, &device, nullptr, nullptr));
  ComPtr<IDXGIDevice> dxgiDevice;
  ASSERT_EQ(S_OK, device.As(&dxgiDevice));
  ComPtr<IDXGIAdapter> adapter;
  // The adapter reached from the device must be the Discrete one it was created on, checked by
  // description and LUID.
  ASSERT_EQ(S_OK, dxgiDevice->GetAdapter(&adapter));
  DXGI_ADAPTER_DESC desc;
  ASSERT_EQ(S_OK, adapter->GetDesc(&desc));
  EXPECT_STREQ(L"Discrete", desc.Description);
  EXPECT_EQ(0x1234u, desc.AdapterLuid.LowPart);

  ComPtr<IDXGIAdapter1> parentAdapter;
  // Walks upward: device to adapter, adapter to factory, then down to an output and back up to its
  // adapter.
  ASSERT_EQ(S_OK, dxgiDevice->GetParent(IID_PPV_ARGS(&parentAdapter)));
  ComPtr<IDXGIFactory2> parentFactory;
  ASSERT_EQ(S_OK, parentAdapter->GetParent(IID_PPV_ARGS(&parentFactory)));
  ComPtr<IDXGIOutput> output;
  ASSERT_EQ(S_OK, parentAdapter->EnumOutputs(0, &output));
  ComPtr<IDXGIAdapter> outputParent;
  ASSERT_EQ(S_OK, output->GetParent(IID_PPV_ARGS(&outputParent)));
  ASSERT_EQ(S_OK, outputParent->GetDesc(&desc));
  EXPECT_STREQ(L"Discrete", desc.Description);
}

TEST_F(DxgiTest, TearingSupportFollowsTheScene) {
  winsim::Scene scene = testing_support::BasicScene();
  scene.gpus[0].tearingSupported = false;
  Start(scene);
  ComPtr<IDXGIFactory5> factory;
  ASSERT_EQ(S_OK, Factory().As(&factory));
  // Starts as TRUE so the check proves the call writes FALSE rather than leaving the value
  // untouched.
  BOOL tearing = TRUE;
  ASSERT_EQ(S_OK, factory->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &tearing, sizeof(tearing)));
  EXPECT_FALSE(tearing);
  // A buffer size other than sizeof(BOOL) is rejected with E_INVALIDARG.
  EXPECT_EQ(E_INVALIDARG, factory->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &tearing, 1));
}

TEST_F(DxgiTest, InjectedFaultsFailTheirCalls) {
  winsim::Scene scene = testing_support::BasicScene();
  // Each fault names the call it targets and the HRESULT to return; the test shows it hits only
  // the first call, and the next call to the same function succeeds.
  scene.faults = {{"CreateDXGIFactory1", int32_t(E_OUTOFMEMORY), 0, 1},
                  {"IDXGIAdapter1::GetDesc1", int32_t(DXGI_ERROR_DEVICE_REMOVED), 0, 1}};
  Start(scene);
  ComPtr<IDXGIFactory1> factory;
  EXPECT_EQ(E_OUTOFMEMORY, CreateDXGIFactory1(IID_PPV_ARGS(&factory)));
  // The second factory creation is expected to succeed because the fault has already been used up.
  factory = Factory();
  ComPtr<IDXGIAdapter1> adapter;
  ASSERT_EQ(S_OK, factory->EnumAdapters1(0, &adapter));
  DXGI_ADAPTER_DESC1 desc;
  EXPECT_EQ(DXGI_ERROR_DEVICE_REMOVED, adapter->GetDesc1(&desc));
  EXPECT_EQ(S_OK, adapter->GetDesc1(&desc));
}

}  // namespace
}  // namespace gpu_test
