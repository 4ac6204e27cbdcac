/*
 * Simulates one DXGI output: one scene monitor as seen through one adapter. QueryInterface always
 * answers the base output interfaces, but answers IDXGIOutput1 to IDXGIOutput6 only when the
 * adapter's scene GPU offers them by name. GetDesc and GetDesc1 both fill from Describe, which
 * reads the monitor from the world's desktop on every call, so a description follows later mode
 * changes. The two duplication calls choose a delivery format and then pass through Duplicate.
 * Duplicate checks that the device sits on this adapter's GPU before it creates the
 * DxgiOutputDuplication.
 */
#include "dxgi/DxgiOutput.h"

#include <algorithm>
#include <cwchar>

#include "d3d11/D3D11Device.h"
#include "dxgi/DxgiAdapter.h"
#include "dxgi/DxgiOutputDuplication.h"
#include "dxgi/SceneGpus.h"
#include "winsim/sim/Desktop.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/Text.h"
#include "winsim/sim/World.h"

namespace winsim {
namespace {

// True for every colour space with BT.2020 primaries, whatever its transfer curve or YCbCr siting;
// Describe uses it to choose between the BT.2020 and BT.709 chromaticities.
bool IsBt2020(DXGI_COLOR_SPACE_TYPE space) {
  switch (space) {
    case DXGI_COLOR_SPACE_RGB_STUDIO_G22_NONE_P2020:
    case DXGI_COLOR_SPACE_YCBCR_STUDIO_G22_LEFT_P2020:
    case DXGI_COLOR_SPACE_YCBCR_FULL_G22_LEFT_P2020:
    case DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020:
    case DXGI_COLOR_SPACE_YCBCR_STUDIO_G2084_LEFT_P2020:
    case DXGI_COLOR_SPACE_RGB_STUDIO_G2084_NONE_P2020:
    case DXGI_COLOR_SPACE_YCBCR_STUDIO_G22_TOPLEFT_P2020:
    case DXGI_COLOR_SPACE_YCBCR_STUDIO_G2084_TOPLEFT_P2020:
    case DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P2020:
      return true;
    default:
      return false;
  }
}

}  // namespace

DxgiOutput::DxgiOutput(DxgiAdapter* adapter, size_t monitorIndex) : adapter_(adapter), monitorIndex_(monitorIndex) {
  // The reference is held for the output's whole life and dropped in the destructor, so adapter_
  // stays valid for GetParent and the GPU lookups.
  adapter_->AddRef();
}

DxgiOutput::~DxgiOutput() { adapter_->Release(); }

HRESULT DxgiOutput::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  *ppvObject = nullptr;
  if (riid == __uuidof(IUnknown) || riid == __uuidof(IDXGIObject) || riid == __uuidof(IDXGIOutput)) {
    // Every interface this object answers resolves through its IDXGIOutput6 base, which derives
    // from each earlier output interface.
    return Give(static_cast<IDXGIOutput6*>(this), ppvObject);
  }
  struct Offer {
    const GUID& iid;
    const char* name;
  };
  const Offer offers[] = {
      {__uuidof(IDXGIOutput1), "IDXGIOutput1"}, {__uuidof(IDXGIOutput2), "IDXGIOutput2"},
      {__uuidof(IDXGIOutput3), "IDXGIOutput3"}, {__uuidof(IDXGIOutput4), "IDXGIOutput4"},
      {__uuidof(IDXGIOutput5), "IDXGIOutput5"}, {__uuidof(IDXGIOutput6), "IDXGIOutput6"},
  };
  // The scene GPU's offer list decides which newer interfaces exist. For example, a GPU that does
  // not offer "IDXGIOutput5" makes a query for IDXGIOutput5 fail, so DuplicateOutput1 cannot be
  // reached.
  const SceneGpu& gpu = World::Get().scene().gpus[adapter_->gpuIndex()];
  for (const Offer& offer : offers) {
    if (riid == offer.iid) {
      // A listed interface the GPU lacks answers E_NOINTERFACE at once, without trying the other
      // entries.
      if (!SceneGpuOffers(gpu, offer.name)) return E_NOINTERFACE;
      return Give(static_cast<IDXGIOutput6*>(this), ppvObject);
    }
  }
  return E_NOINTERFACE;
}

HRESULT DxgiOutput::GetParent(REFIID riid, void** ppParent) {
  if (!ppParent) return E_INVALIDARG;
  // The parent is the adapter, so any interface the adapter answers is handed out here.
  return adapter_->QueryInterface(riid, ppParent);
}

HRESULT DxgiOutput::GetDesc(DXGI_OUTPUT_DESC* pDesc) {
  if (auto fault = FaultFor("IDXGIOutput::GetDesc")) return fault->result;
  if (!pDesc) return E_INVALIDARG;
  // The full DESC1 is built and the shared fields are copied out, so both descriptions come from
  // one source.
  DXGI_OUTPUT_DESC1 desc1;
  Describe(&desc1);
  // All 32 wide characters are copied. Describe zeroed the struct and wrote at most 31 of them, so
  // the name stays terminated.
  std::wmemcpy(pDesc->DeviceName, desc1.DeviceName, 32);
  pDesc->DesktopCoordinates = desc1.DesktopCoordinates;
  pDesc->AttachedToDesktop = desc1.AttachedToDesktop;
  pDesc->Rotation = desc1.Rotation;
  pDesc->Monitor = desc1.Monitor;
  return S_OK;
}

HRESULT DxgiOutput::GetDesc1(DXGI_OUTPUT_DESC1* pDesc) {
  if (auto fault = FaultFor("IDXGIOutput6::GetDesc1")) return fault->result;
  if (!pDesc) return E_INVALIDARG;
  Describe(pDesc);
  return S_OK;
}

void DxgiOutput::Describe(DXGI_OUTPUT_DESC1* pDesc) const {
  Desktop& desktop = World::Get().desktop();
  const SceneMonitor& monitor = desktop.Monitor(monitorIndex_);
  *pDesc = DXGI_OUTPUT_DESC1{};
  const std::wstring name = Utf8ToWide(monitor.gdiName);
  // At most 31 characters are copied, so a longer GDI name is cut off and the zeroed 32nd element
  // still ends it.
  std::wcsncpy(pDesc->DeviceName, name.c_str(), 31);
  pDesc->DesktopCoordinates = RECT{monitor.rect.left, monitor.rect.top, monitor.rect.right, monitor.rect.bottom};
  pDesc->AttachedToDesktop = TRUE;
  pDesc->Rotation = DXGI_MODE_ROTATION(monitor.rotation);
  pDesc->Monitor = desktop.MonitorHandle(monitorIndex_);
  pDesc->BitsPerColor = monitor.bitsPerColor;
  pDesc->ColorSpace = DXGI_COLOR_SPACE_TYPE(monitor.colorSpace);
  // CIE xy chromaticities of the colour space's primaries and D65 white.
  const bool wide = IsBt2020(pDesc->ColorSpace);
  const float red[2] = {wide ? 0.708f : 0.640f, wide ? 0.292f : 0.330f};
  const float green[2] = {wide ? 0.170f : 0.300f, wide ? 0.797f : 0.600f};
  const float blue[2] = {wide ? 0.131f : 0.150f, wide ? 0.046f : 0.060f};
  for (int i = 0; i < 2; ++i) {
    pDesc->RedPrimary[i] = red[i];
    pDesc->GreenPrimary[i] = green[i];
    pDesc->BluePrimary[i] = blue[i];
  }
  // Both gamuts share the D65 white point.
  pDesc->WhitePoint[0] = 0.3127f;
  pDesc->WhitePoint[1] = 0.3290f;
  pDesc->MinLuminance = monitor.minLuminance;
  pDesc->MaxLuminance = monitor.maxLuminance;
  pDesc->MaxFullFrameLuminance = monitor.maxFullFrameLuminance;
}

HRESULT DxgiOutput::DuplicateOutput(IUnknown* pDevice, IDXGIOutputDuplication** ppOutputDuplication) {
  // The out-pointer is cleared before any failure return, so a caller never keeps a stale pointer
  // on error.
  if (ppOutputDuplication) *ppOutputDuplication = nullptr;
  if (auto fault = FaultFor("IDXGIOutput1::DuplicateOutput")) return fault->result;
  // The legacy call always converts the desktop to 8-bit BGRA, whatever the monitor shows.
  return Duplicate(pDevice, DXGI_FORMAT_B8G8R8A8_UNORM, ppOutputDuplication);
}

HRESULT DxgiOutput::DuplicateOutput1(IUnknown* pDevice, UINT, UINT SupportedFormatsCount,
                                     const DXGI_FORMAT* pSupportedFormats,
                                     IDXGIOutputDuplication** ppOutputDuplication) {
  if (ppOutputDuplication) *ppOutputDuplication = nullptr;
  if (auto fault = FaultFor("IDXGIOutput5::DuplicateOutput1")) return fault->result;
  if (SupportedFormatsCount == 0 || !pSupportedFormats) return E_INVALIDARG;
  // An HDR10 desktop comes as scRGB half floats to a caller that takes them; anything else as
  // 8-bit BGRA.
  const SceneMonitor& monitor = World::Get().desktop().Monitor(monitorIndex_);
  // Only the HDR10 space (PQ curve, BT.2020) counts as HDR here. Other BT.2020 spaces still get
  // BGRA.
  const bool hdr = monitor.colorSpace == DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
  const DXGI_FORMAT* end = pSupportedFormats + SupportedFormatsCount;
  // Example: the list {B8G8R8A8_UNORM, R16G16B16A16_FLOAT} on an HDR10 monitor yields
  // R16G16B16A16_FLOAT, and yields BGRA on an SDR monitor. BGRA is returned even when the caller's
  // list lacks it.
  const bool takesFloat = std::find(pSupportedFormats, end, DXGI_FORMAT_R16G16B16A16_FLOAT) != end;
  return Duplicate(pDevice, hdr && takesFloat ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_B8G8R8A8_UNORM,
                   ppOutputDuplication);
}

HRESULT DxgiOutput::Duplicate(IUnknown* pDevice, DXGI_FORMAT format, IDXGIOutputDuplication** ppOutputDuplication) {
  if (!ppOutputDuplication || !pDevice) return E_INVALIDARG;
  Microsoft::WRL::ComPtr<ID3D11Device> d3d;
  // A device that is not a winsim D3D11Device, or that has no ID3D11Device interface at all, is
  // rejected as an invalid argument.
  if (FAILED(pDevice->QueryInterface(IID_PPV_ARGS(&d3d)))) return E_INVALIDARG;
  auto* device = dynamic_cast<D3D11Device*>(d3d.Get());
  if (!device) return E_INVALIDARG;
  // Duplication needs the desktop window manager's composed desktop.
  if (!World::Get().scene().session.dwmComposition) return DXGI_ERROR_UNSUPPORTED;
  // A device on another GPU than the one scanning the output out cannot duplicate it; hybrid
  // laptops answer so when the program runs on the discrete GPU.
  Microsoft::WRL::ComPtr<IDXGIAdapter> adapter;
  // The adapter is taken from the device itself and compared by scene GPU index, not by pointer.
  if (FAILED(device->GetAdapter(&adapter))) return E_INVALIDARG;
  auto* ours = dynamic_cast<DxgiAdapter*>(adapter.Get());
  if (!ours || ours->gpuIndex() != adapter_->gpuIndex()) return DXGI_ERROR_UNSUPPORTED;
  // Create enforces one live duplication per device and monitor.
  return DxgiOutputDuplication::Create(this, device, format, ppOutputDuplication);
}

}  // namespace winsim
