// DXGI 1.0 to 1.6: the factory, adapters, outputs and the DXGI side of a Direct3D device, as far
// as the product uses them. Interfaces keep their real inheritance chains, so that QueryInterface
// and implicit conversions work as on Windows.
#pragma once

#include "winsim/com.h"
#include "winsim/dxgiformat.h"
#include "winsim/types.h"

// Result codes.
#define DXGI_ERROR_INVALID_CALL ((HRESULT)0x887A0001L)
#define DXGI_ERROR_NOT_FOUND ((HRESULT)0x887A0002L)
#define DXGI_ERROR_MORE_DATA ((HRESULT)0x887A0003L)
#define DXGI_ERROR_UNSUPPORTED ((HRESULT)0x887A0004L)
// GetDeviceRemovedReason reports this or a related code once the device is lost; every object made
// on that device must then be recreated.
#define DXGI_ERROR_DEVICE_REMOVED ((HRESULT)0x887A0005L)
#define DXGI_ERROR_DEVICE_HUNG ((HRESULT)0x887A0006L)
#define DXGI_ERROR_DEVICE_RESET ((HRESULT)0x887A0007L)
// Returned by Map with D3D11_MAP_FLAG_DO_NOT_WAIT while the GPU still holds the resource.
#define DXGI_ERROR_WAS_STILL_DRAWING ((HRESULT)0x887A000AL)
#define DXGI_ERROR_DRIVER_INTERNAL_ERROR ((HRESULT)0x887A0020L)
#define DXGI_ERROR_NONEXCLUSIVE ((HRESULT)0x887A0021L)
#define DXGI_ERROR_NOT_CURRENTLY_AVAILABLE ((HRESULT)0x887A0022L)
#define DXGI_ERROR_REMOTE_CLIENT_DISCONNECTED ((HRESULT)0x887A0023L)
#define DXGI_ERROR_REMOTE_OUTOFMEMORY ((HRESULT)0x887A0024L)
#define DXGI_ERROR_ACCESS_LOST ((HRESULT)0x887A0026L)
// A timeout result, such as when a desktop-duplication frame is not ready in time.
#define DXGI_ERROR_WAIT_TIMEOUT ((HRESULT)0x887A0027L)
#define DXGI_ERROR_SESSION_DISCONNECTED ((HRESULT)0x887A0028L)
#define DXGI_ERROR_RESTRICT_TO_OUTPUT_STALE ((HRESULT)0x887A0029L)
#define DXGI_ERROR_CANNOT_PROTECT_CONTENT ((HRESULT)0x887A002AL)
#define DXGI_ERROR_ACCESS_DENIED ((HRESULT)0x887A002BL)

// Count 1 and Quality 0 means one sample per pixel, that is, no multisampling.
typedef struct DXGI_SAMPLE_DESC {
  UINT Count;
  UINT Quality;
} DXGI_SAMPLE_DESC;

// Rotation of an output relative to its native orientation.
typedef enum DXGI_MODE_ROTATION {
  DXGI_MODE_ROTATION_UNSPECIFIED = 0,
  DXGI_MODE_ROTATION_IDENTITY = 1,
  DXGI_MODE_ROTATION_ROTATE90 = 2,
  DXGI_MODE_ROTATION_ROTATE180 = 3,
  DXGI_MODE_ROTATION_ROTATE270 = 4,
} DXGI_MODE_ROTATION;

typedef enum DXGI_COLOR_SPACE_TYPE {
  DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709 = 0,
  DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709 = 1,
  DXGI_COLOR_SPACE_RGB_STUDIO_G22_NONE_P709 = 2,
  DXGI_COLOR_SPACE_RGB_STUDIO_G22_NONE_P2020 = 3,
  DXGI_COLOR_SPACE_RESERVED = 4,
  DXGI_COLOR_SPACE_YCBCR_FULL_G22_NONE_P709_X601 = 5,
  DXGI_COLOR_SPACE_YCBCR_STUDIO_G22_LEFT_P601 = 6,
  DXGI_COLOR_SPACE_YCBCR_FULL_G22_LEFT_P601 = 7,
  DXGI_COLOR_SPACE_YCBCR_STUDIO_G22_LEFT_P709 = 8,
  DXGI_COLOR_SPACE_YCBCR_FULL_G22_LEFT_P709 = 9,
  DXGI_COLOR_SPACE_YCBCR_STUDIO_G22_LEFT_P2020 = 10,
  DXGI_COLOR_SPACE_YCBCR_FULL_G22_LEFT_P2020 = 11,
  DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020 = 12,
  DXGI_COLOR_SPACE_YCBCR_STUDIO_G2084_LEFT_P2020 = 13,
  DXGI_COLOR_SPACE_RGB_STUDIO_G2084_NONE_P2020 = 14,
  DXGI_COLOR_SPACE_YCBCR_STUDIO_G22_TOPLEFT_P2020 = 15,
  DXGI_COLOR_SPACE_YCBCR_STUDIO_G2084_TOPLEFT_P2020 = 16,
  DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P2020 = 17,
  DXGI_COLOR_SPACE_CUSTOM = 0xFFFFFFFF,
} DXGI_COLOR_SPACE_TYPE;

// Bits in DXGI_ADAPTER_DESC1.Flags; checking SOFTWARE lets a caller skip software renderers when
// picking a GPU.
typedef enum DXGI_ADAPTER_FLAG {
  DXGI_ADAPTER_FLAG_NONE = 0,
  DXGI_ADAPTER_FLAG_REMOTE = 1,
  DXGI_ADAPTER_FLAG_SOFTWARE = 2,
} DXGI_ADAPTER_FLAG;

// Description is a null-terminated wide string within 128 characters. AdapterLuid identifies the
// adapter for as long as the system runs.
typedef struct DXGI_ADAPTER_DESC {
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  LUID AdapterLuid;
} DXGI_ADAPTER_DESC;

typedef struct DXGI_ADAPTER_DESC1 {
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  LUID AdapterLuid;
  UINT Flags;
} DXGI_ADAPTER_DESC1;

// DesktopCoordinates is the output's rectangle in desktop pixels. Monitor is the matching monitor
// handle.
typedef struct DXGI_OUTPUT_DESC {
  WCHAR DeviceName[32];
  RECT DesktopCoordinates;
  BOOL AttachedToDesktop;
  DXGI_MODE_ROTATION Rotation;
  HMONITOR Monitor;
} DXGI_OUTPUT_DESC;

// Adds color depth, color space and luminance data to DXGI_OUTPUT_DESC; a caller needs
// IDXGIOutput6 to get it.
typedef struct DXGI_OUTPUT_DESC1 {
  WCHAR DeviceName[32];
  RECT DesktopCoordinates;
  BOOL AttachedToDesktop;
  DXGI_MODE_ROTATION Rotation;
  HMONITOR Monitor;
  UINT BitsPerColor;
  DXGI_COLOR_SPACE_TYPE ColorSpace;
  FLOAT RedPrimary[2];
  FLOAT GreenPrimary[2];
  FLOAT BluePrimary[2];
  FLOAT WhitePoint[2];
  FLOAT MinLuminance;
  FLOAT MaxLuminance;
  FLOAT MaxFullFrameLuminance;
} DXGI_OUTPUT_DESC1;

// Changes only the order in which EnumAdapterByGpuPreference returns adapters.
typedef enum DXGI_GPU_PREFERENCE {
  DXGI_GPU_PREFERENCE_UNSPECIFIED = 0,
  DXGI_GPU_PREFERENCE_MINIMUM_POWER = 1,
  DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE = 2,
} DXGI_GPU_PREFERENCE;

// With PRESENT_ALLOW_TEARING, CheckFeatureSupport writes a BOOL, so the data size passed is
// sizeof(BOOL).
typedef enum DXGI_FEATURE {
  DXGI_FEATURE_PRESENT_ALLOW_TEARING = 0,
} DXGI_FEATURE;

// GetParent queries the object that created this one for riid; for an adapter that is the factory.
struct IDXGIObject : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) = 0;
};
WINSIM_INTERFACE_UUID(IDXGIObject, "aec22fb8-76f3-4639-9be0-28eb43a67a2e");

// GetDevice queries the Direct3D device that owns this object for riid.
struct IDXGIDeviceSubObject : public IDXGIObject {
  virtual HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** ppDevice) = 0;
};
WINSIM_INTERFACE_UUID(IDXGIDeviceSubObject, "3d3e0379-f9de-4d58-bb6c-18d62992f1a6");

// The DXGI face of a Direct3D resource (Desktop Duplication hands frames out as one).
struct IDXGIResource : public IDXGIDeviceSubObject {};
WINSIM_INTERFACE_UUID(IDXGIResource, "035f3ab4-482e-4e50-b41f-8a7f8bd8960b");

// Desktop Duplication is declared in winsim/dxgi_duplication.h, swap chains in
// winsim/dxgi_swapchain.h; the methods here that hand them out need only their names.
struct IDXGIOutputDuplication;
struct IDXGISwapChain1;
struct DXGI_SWAP_CHAIN_DESC1;
struct DXGI_SWAP_CHAIN_FULLSCREEN_DESC;

// GetDesc fills in the output's name, desktop rectangle, rotation and monitor.
struct IDXGIOutput : public IDXGIObject {
  virtual HRESULT STDMETHODCALLTYPE GetDesc(DXGI_OUTPUT_DESC* pDesc) = 0;
};
WINSIM_INTERFACE_UUID(IDXGIOutput, "ae02eedb-c735-4690-8d52-5a8dc20213aa");

struct IDXGIOutput1 : public IDXGIOutput {
  // pDevice is the Direct3D 11 device that will receive the captured frames.
  virtual HRESULT STDMETHODCALLTYPE DuplicateOutput(IUnknown* pDevice,
                                                    IDXGIOutputDuplication** ppOutputDuplication) = 0;
};
WINSIM_INTERFACE_UUID(IDXGIOutput1, "00cddea8-939b-4b83-a340-a685226666cc");
// These declare no methods; they keep the chain from IDXGIOutput1 up to IDXGIOutput5 intact.
struct IDXGIOutput2 : public IDXGIOutput1 {};
WINSIM_INTERFACE_UUID(IDXGIOutput2, "595e39d1-2724-4663-99b1-da969de28364");
struct IDXGIOutput3 : public IDXGIOutput2 {};
WINSIM_INTERFACE_UUID(IDXGIOutput3, "8a6bb301-7e7e-41f4-a8e0-5b32f7f99b18");
struct IDXGIOutput4 : public IDXGIOutput3 {};
WINSIM_INTERFACE_UUID(IDXGIOutput4, "dc7dca35-2196-414d-9f53-617884032a60");
struct IDXGIOutput5 : public IDXGIOutput4 {
  // Like DuplicateOutput, but the caller lists in pSupportedFormats the formats it accepts, and
  // SupportedFormatsCount gives how many.
  virtual HRESULT STDMETHODCALLTYPE DuplicateOutput1(IUnknown* pDevice, UINT Flags, UINT SupportedFormatsCount,
                                                     const DXGI_FORMAT* pSupportedFormats,
                                                     IDXGIOutputDuplication** ppOutputDuplication) = 0;
};
WINSIM_INTERFACE_UUID(IDXGIOutput5, "80a07424-ab52-42eb-833c-0c42fd282d98");

struct IDXGIOutput6 : public IDXGIOutput5 {
  virtual HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_OUTPUT_DESC1* pDesc) = 0;
};
WINSIM_INTERFACE_UUID(IDXGIOutput6, "068346e8-aaec-4b84-add7-137f513f77a1");

struct IDXGIAdapter : public IDXGIObject {
  // Called with indices from 0 upward until it returns DXGI_ERROR_NOT_FOUND.
  virtual HRESULT STDMETHODCALLTYPE EnumOutputs(UINT Output, IDXGIOutput** ppOutput) = 0;
  // Fills in the adapter's name, IDs, memory sizes and LUID.
  virtual HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* pDesc) = 0;
  // For __uuidof(IDXGIDevice) (or ID3D10Device) the user-mode driver version, as four 16-bit parts
  // from the most significant; DXGI_ERROR_UNSUPPORTED for any other interface.
  virtual HRESULT STDMETHODCALLTYPE CheckInterfaceSupport(REFGUID InterfaceName,
                                                          LARGE_INTEGER* pUMDVersion) = 0;
};
WINSIM_INTERFACE_UUID(IDXGIAdapter, "2411e7e1-12ac-4ccf-bd14-9798e8534dc0");

struct IDXGIAdapter1 : public IDXGIAdapter {
  // Same as GetDesc, plus the DXGI_ADAPTER_FLAG bits.
  virtual HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_ADAPTER_DESC1* pDesc) = 0;
};
WINSIM_INTERFACE_UUID(IDXGIAdapter1, "29038f61-3839-4626-91fd-086879011a05");

struct IDXGIDevice : public IDXGIObject {
  // Obtained by QueryInterface on an ID3D11Device; GetAdapter then yields the adapter the device
  // runs on.
  virtual HRESULT STDMETHODCALLTYPE GetAdapter(IDXGIAdapter** pAdapter) = 0;
};
WINSIM_INTERFACE_UUID(IDXGIDevice, "54ec77fa-1377-44e6-8c32-88fd5f44c84c");

struct IDXGIFactory : public IDXGIObject {
  // Called with indices from 0 upward until it returns DXGI_ERROR_NOT_FOUND.
  virtual HRESULT STDMETHODCALLTYPE EnumAdapters(UINT Adapter, IDXGIAdapter** ppAdapter) = 0;
  // Tells DXGI which window its window-message handling should apply to.
  virtual HRESULT STDMETHODCALLTYPE MakeWindowAssociation(HWND WindowHandle, UINT Flags) = 0;
};
WINSIM_INTERFACE_UUID(IDXGIFactory, "7b7166ec-21c7-44ae-b21a-c9ae321ae369");

struct IDXGIFactory1 : public IDXGIFactory {
  // Same enumeration as EnumAdapters, returning IDXGIAdapter1.
  virtual HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT Adapter, IDXGIAdapter1** ppAdapter) = 0;
};
WINSIM_INTERFACE_UUID(IDXGIFactory1, "770aae78-f26f-4dba-a829-253c83d1b387");

struct IDXGIFactory2 : public IDXGIFactory1 {
  // pDevice is the Direct3D device that renders into the swap chain. pFullscreenDesc and
  // pRestrictToOutput may be null.
  virtual HRESULT STDMETHODCALLTYPE CreateSwapChainForHwnd(IUnknown* pDevice, HWND hWnd,
                                                           const DXGI_SWAP_CHAIN_DESC1* pDesc,
                                                           const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* pFullscreenDesc,
                                                           IDXGIOutput* pRestrictToOutput,
                                                           IDXGISwapChain1** ppSwapChain) = 0;
};
WINSIM_INTERFACE_UUID(IDXGIFactory2, "50c83a1c-e072-4c48-87b0-3630fa36a6d0");
// These declare no methods; they keep the chain from IDXGIFactory2 up to IDXGIFactory5 intact.
struct IDXGIFactory3 : public IDXGIFactory2 {};
WINSIM_INTERFACE_UUID(IDXGIFactory3, "25483823-cd46-4c7d-86ca-47aa95b837bd");
struct IDXGIFactory4 : public IDXGIFactory3 {};
WINSIM_INTERFACE_UUID(IDXGIFactory4, "1bc6ea02-ef36-464f-bf0c-21ca39e5168a");

struct IDXGIFactory5 : public IDXGIFactory4 {
  virtual HRESULT STDMETHODCALLTYPE CheckFeatureSupport(DXGI_FEATURE Feature, void* pFeatureSupportData,
                                                        UINT FeatureSupportDataSize) = 0;
};
WINSIM_INTERFACE_UUID(IDXGIFactory5, "7632e1f5-ee65-4dca-87fd-84cd75f8838d");

struct IDXGIFactory6 : public IDXGIFactory5 {
  // riid names the adapter interface to return, for example IDXGIAdapter1; enumeration ends with
  // DXGI_ERROR_NOT_FOUND.
  virtual HRESULT STDMETHODCALLTYPE EnumAdapterByGpuPreference(UINT Adapter,
                                                               DXGI_GPU_PREFERENCE GpuPreference,
                                                               REFIID riid, void** ppvAdapter) = 0;
};
WINSIM_INTERFACE_UUID(IDXGIFactory6, "c1b6694f-ff09-44a9-b03c-77900a0a1d17");

// riid picks the factory interface returned, for example IDXGIFactory1; newer interfaces are
// reached by QueryInterface on the result.
HRESULT WINAPI CreateDXGIFactory1(REFIID riid, void** ppFactory);
