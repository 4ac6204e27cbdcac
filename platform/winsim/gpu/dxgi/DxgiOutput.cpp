#include "dxgi/DxgiOutput.h"

#include <cwchar>

#include "dxgi/DxgiAdapter.h"
#include "dxgi/SceneGpus.h"
#include "winsim/sim/Desktop.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/Text.h"
#include "winsim/sim/World.h"

namespace winsim {
namespace {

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
  adapter_->AddRef();
}

DxgiOutput::~DxgiOutput() { adapter_->Release(); }

HRESULT DxgiOutput::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  *ppvObject = nullptr;
  if (riid == __uuidof(IUnknown) || riid == __uuidof(IDXGIObject) || riid == __uuidof(IDXGIOutput)) {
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
  const SceneGpu& gpu = World::Get().scene().gpus[adapter_->gpuIndex()];
  for (const Offer& offer : offers) {
    if (riid == offer.iid) {
      if (!SceneGpuOffers(gpu, offer.name)) return E_NOINTERFACE;
      return Give(static_cast<IDXGIOutput6*>(this), ppvObject);
    }
  }
  return E_NOINTERFACE;
}

HRESULT DxgiOutput::GetParent(REFIID riid, void** ppParent) {
  if (!ppParent) return E_INVALIDARG;
  return adapter_->QueryInterface(riid, ppParent);
}

HRESULT DxgiOutput::GetDesc(DXGI_OUTPUT_DESC* pDesc) {
  if (auto fault = FaultFor("IDXGIOutput::GetDesc")) return fault->result;
  if (!pDesc) return E_INVALIDARG;
  DXGI_OUTPUT_DESC1 desc1;
  Describe(&desc1);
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
  pDesc->WhitePoint[0] = 0.3127f;
  pDesc->WhitePoint[1] = 0.3290f;
  pDesc->MinLuminance = monitor.minLuminance;
  pDesc->MaxLuminance = monitor.maxLuminance;
  pDesc->MaxFullFrameLuminance = monitor.maxFullFrameLuminance;
}

// Desktop Duplication is not simulated yet.
HRESULT DxgiOutput::DuplicateOutput(IUnknown*, IDXGIOutputDuplication** ppOutputDuplication) {
  if (ppOutputDuplication) *ppOutputDuplication = nullptr;
  return E_NOTIMPL;
}

HRESULT DxgiOutput::DuplicateOutput1(IUnknown*, UINT, UINT, const DXGI_FORMAT*,
                                     IDXGIOutputDuplication** ppOutputDuplication) {
  if (ppOutputDuplication) *ppOutputDuplication = nullptr;
  return E_NOTIMPL;
}

}  // namespace winsim
