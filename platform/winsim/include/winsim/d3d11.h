// Direct3D 11: the device, its immediate context, 2-D textures, buffers, views, state objects and
// compute, vertex and pixel shaders, as far as the product uses them. Shader "bytecode" is what
// winsim's D3DCompile and the build step produce (SPIR-V behind a small header).
#pragma once

#include "winsim/com.h"
#include "winsim/d3dcommon.h"
#include "winsim/dxgi.h"
#include "winsim/types.h"

// The value to pass as SDKVersion to D3D11CreateDevice.
#define D3D11_SDK_VERSION 7

// The largest finite 32-bit float; as a sampler's MaxLOD it leaves the level of detail with no
// upper limit.
#define D3D11_FLOAT32_MAX 3.402823466e+38f
// Every bit set, so a blend state bound with this mask writes to every sample.
#define D3D11_DEFAULT_SAMPLE_MASK 0xffffffff
// One more than log2 of the largest 2-D texture side below: log2(16384) = 14, plus the base level,
// gives 15 levels in a full mip chain.
#define D3D11_REQ_MIP_LEVELS 15
#define D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION 16384
// Highest slot counts per stage; StartSlot plus the count passed to the matching Set call must
// stay within them.
#define D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT 14
#define D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT 128
#define D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT 16
#define D3D11_PS_CS_UAV_REGISTER_COUNT 8
#define D3D11_1_UAV_SLOT_COUNT 64
#define D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT 8
#define D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE 16

#define D3D11_ERROR_TOO_MANY_UNIQUE_STATE_OBJECTS ((HRESULT)0x887C0001L)
#define D3D11_ERROR_FILE_NOT_FOUND ((HRESULT)0x887C0002L)

// Bits that are ORed into the Flags of D3D11CreateDevice; GetCreationFlags reports the same value
// back.
typedef enum D3D11_CREATE_DEVICE_FLAG {
  D3D11_CREATE_DEVICE_SINGLETHREADED = 0x1,
  D3D11_CREATE_DEVICE_DEBUG = 0x2,
  D3D11_CREATE_DEVICE_SWITCH_TO_REF = 0x4,
  D3D11_CREATE_DEVICE_PREVENT_INTERNAL_THREADING_OPTIMIZATIONS = 0x8,
  D3D11_CREATE_DEVICE_BGRA_SUPPORT = 0x20,
} D3D11_CREATE_DEVICE_FLAG;

// GetType reports one of these, which tells the caller whether a resource is an ID3D11Buffer or an
// ID3D11Texture2D.
typedef enum D3D11_RESOURCE_DIMENSION {
  D3D11_RESOURCE_DIMENSION_UNKNOWN = 0,
  D3D11_RESOURCE_DIMENSION_BUFFER = 1,
  D3D11_RESOURCE_DIMENSION_TEXTURE1D = 2,
  D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3,
  D3D11_RESOURCE_DIMENSION_TEXTURE3D = 4,
} D3D11_RESOURCE_DIMENSION;

// DEFAULT lives on the GPU; IMMUTABLE needs initial data at creation; DYNAMIC is written by the
// CPU through Map; STAGING is the only usage a copy can be read back through.
typedef enum D3D11_USAGE {
  D3D11_USAGE_DEFAULT = 0,
  D3D11_USAGE_IMMUTABLE = 1,
  D3D11_USAGE_DYNAMIC = 2,
  D3D11_USAGE_STAGING = 3,
} D3D11_USAGE;

// Bits ORed into BindFlags; a view or pipeline slot can take a resource only if its matching bit
// was set at creation.
typedef enum D3D11_BIND_FLAG {
  D3D11_BIND_VERTEX_BUFFER = 0x1,
  D3D11_BIND_INDEX_BUFFER = 0x2,
  D3D11_BIND_CONSTANT_BUFFER = 0x4,
  D3D11_BIND_SHADER_RESOURCE = 0x8,
  D3D11_BIND_STREAM_OUTPUT = 0x10,
  D3D11_BIND_RENDER_TARGET = 0x20,
  D3D11_BIND_DEPTH_STENCIL = 0x40,
  D3D11_BIND_UNORDERED_ACCESS = 0x80,
} D3D11_BIND_FLAG;

// ORed into CPUAccessFlags; Map with D3D11_MAP_READ needs the READ bit, and the write map types
// need the WRITE bit.
typedef enum D3D11_CPU_ACCESS_FLAG {
  D3D11_CPU_ACCESS_WRITE = 0x10000,
  D3D11_CPU_ACCESS_READ = 0x20000,
} D3D11_CPU_ACCESS_FLAG;

// GENERATE_MIPS is needed before GenerateMips can be called on a view of the texture.
typedef enum D3D11_RESOURCE_MISC_FLAG {
  D3D11_RESOURCE_MISC_GENERATE_MIPS = 0x1,
  D3D11_RESOURCE_MISC_SHARED = 0x2,
  D3D11_RESOURCE_MISC_TEXTURECUBE = 0x4,
} D3D11_RESOURCE_MISC_FLAG;

// WRITE_DISCARD hands out fresh memory and drops the old contents; WRITE_NO_OVERWRITE keeps them
// and leaves it to the caller not to touch data the GPU may still be reading.
typedef enum D3D11_MAP {
  D3D11_MAP_READ = 1,
  D3D11_MAP_WRITE = 2,
  D3D11_MAP_READ_WRITE = 3,
  D3D11_MAP_WRITE_DISCARD = 4,
  D3D11_MAP_WRITE_NO_OVERWRITE = 5,
} D3D11_MAP;

typedef enum D3D11_MAP_FLAG {
  // With this bit Map returns DXGI_ERROR_WAS_STILL_DRAWING instead of blocking while the GPU still
  // uses the resource.
  D3D11_MAP_FLAG_DO_NOT_WAIT = 0x100000,
} D3D11_MAP_FLAG;

typedef D3D_SRV_DIMENSION D3D11_SRV_DIMENSION;
#define D3D11_SRV_DIMENSION_UNKNOWN D3D_SRV_DIMENSION_UNKNOWN
#define D3D11_SRV_DIMENSION_BUFFER D3D_SRV_DIMENSION_BUFFER
#define D3D11_SRV_DIMENSION_TEXTURE1D D3D_SRV_DIMENSION_TEXTURE1D
#define D3D11_SRV_DIMENSION_TEXTURE1DARRAY D3D_SRV_DIMENSION_TEXTURE1DARRAY
#define D3D11_SRV_DIMENSION_TEXTURE2D D3D_SRV_DIMENSION_TEXTURE2D
#define D3D11_SRV_DIMENSION_TEXTURE2DARRAY D3D_SRV_DIMENSION_TEXTURE2DARRAY
#define D3D11_SRV_DIMENSION_TEXTURE2DMS D3D_SRV_DIMENSION_TEXTURE2DMS
#define D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY D3D_SRV_DIMENSION_TEXTURE2DMSARRAY
#define D3D11_SRV_DIMENSION_TEXTURE3D D3D_SRV_DIMENSION_TEXTURE3D
#define D3D11_SRV_DIMENSION_TEXTURECUBE D3D_SRV_DIMENSION_TEXTURECUBE
#define D3D11_SRV_DIMENSION_TEXTURECUBEARRAY D3D_SRV_DIMENSION_TEXTURECUBEARRAY
#define D3D11_SRV_DIMENSION_BUFFEREX D3D_SRV_DIMENSION_BUFFEREX

// The values skip 6 and 7, so they cannot index a dense array.
typedef enum D3D11_UAV_DIMENSION {
  D3D11_UAV_DIMENSION_UNKNOWN = 0,
  D3D11_UAV_DIMENSION_BUFFER = 1,
  D3D11_UAV_DIMENSION_TEXTURE1D = 2,
  D3D11_UAV_DIMENSION_TEXTURE1DARRAY = 3,
  D3D11_UAV_DIMENSION_TEXTURE2D = 4,
  D3D11_UAV_DIMENSION_TEXTURE2DARRAY = 5,
  D3D11_UAV_DIMENSION_TEXTURE3D = 8,
} D3D11_UAV_DIMENSION;

typedef enum D3D11_RTV_DIMENSION {
  D3D11_RTV_DIMENSION_UNKNOWN = 0,
  D3D11_RTV_DIMENSION_BUFFER = 1,
  D3D11_RTV_DIMENSION_TEXTURE1D = 2,
  D3D11_RTV_DIMENSION_TEXTURE1DARRAY = 3,
  D3D11_RTV_DIMENSION_TEXTURE2D = 4,
  D3D11_RTV_DIMENSION_TEXTURE2DARRAY = 5,
  D3D11_RTV_DIMENSION_TEXTURE2DMS = 6,
  D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY = 7,
  D3D11_RTV_DIMENSION_TEXTURE3D = 8,
} D3D11_RTV_DIMENSION;

// The values are bit fields: 0x1 makes the mip filter linear, 0x4 the magnification filter, 0x10
// the minification filter, and 0x80 adds comparison. For example MIN_MAG_MIP_LINEAR is 0x10 | 0x4
// | 0x1 = 0x15.
typedef enum D3D11_FILTER {
  D3D11_FILTER_MIN_MAG_MIP_POINT = 0,
  D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR = 0x1,
  D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT = 0x4,
  D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR = 0x5,
  D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT = 0x10,
  D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 0x11,
  D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT = 0x14,
  D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
  D3D11_FILTER_ANISOTROPIC = 0x55,
  D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT = 0x80,
  D3D11_FILTER_COMPARISON_MIN_MAG_POINT_MIP_LINEAR = 0x81,
  D3D11_FILTER_COMPARISON_MIN_POINT_MAG_LINEAR_MIP_POINT = 0x84,
  D3D11_FILTER_COMPARISON_MIN_POINT_MAG_MIP_LINEAR = 0x85,
  D3D11_FILTER_COMPARISON_MIN_LINEAR_MAG_MIP_POINT = 0x90,
  D3D11_FILTER_COMPARISON_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 0x91,
  D3D11_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT = 0x94,
  D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR = 0x95,
  D3D11_FILTER_COMPARISON_ANISOTROPIC = 0xd5,
} D3D11_FILTER;

// WRAP repeats the texture, CLAMP holds the edge texel, and BORDER returns the sampler's
// BorderColor outside the range from 0 to 1.
typedef enum D3D11_TEXTURE_ADDRESS_MODE {
  D3D11_TEXTURE_ADDRESS_WRAP = 1,
  D3D11_TEXTURE_ADDRESS_MIRROR = 2,
  D3D11_TEXTURE_ADDRESS_CLAMP = 3,
  D3D11_TEXTURE_ADDRESS_BORDER = 4,
  D3D11_TEXTURE_ADDRESS_MIRROR_ONCE = 5,
} D3D11_TEXTURE_ADDRESS_MODE;

// Used as the sampler's ComparisonFunc, which only the COMPARISON filters read.
typedef enum D3D11_COMPARISON_FUNC {
  D3D11_COMPARISON_NEVER = 1,
  D3D11_COMPARISON_LESS = 2,
  D3D11_COMPARISON_EQUAL = 3,
  D3D11_COMPARISON_LESS_EQUAL = 4,
  D3D11_COMPARISON_GREATER = 5,
  D3D11_COMPARISON_NOT_EQUAL = 6,
  D3D11_COMPARISON_GREATER_EQUAL = 7,
  D3D11_COMPARISON_ALWAYS = 8,
} D3D11_COMPARISON_FUNC;

// Blend factors start at 1 and skip 12 and 13; the BLEND_FACTOR pair reads the constant passed to
// OMSetBlendState.
typedef enum D3D11_BLEND {
  D3D11_BLEND_ZERO = 1,
  D3D11_BLEND_ONE = 2,
  D3D11_BLEND_SRC_COLOR = 3,
  D3D11_BLEND_INV_SRC_COLOR = 4,
  D3D11_BLEND_SRC_ALPHA = 5,
  D3D11_BLEND_INV_SRC_ALPHA = 6,
  D3D11_BLEND_DEST_ALPHA = 7,
  D3D11_BLEND_INV_DEST_ALPHA = 8,
  D3D11_BLEND_DEST_COLOR = 9,
  D3D11_BLEND_INV_DEST_COLOR = 10,
  D3D11_BLEND_SRC_ALPHA_SAT = 11,
  D3D11_BLEND_BLEND_FACTOR = 14,
  D3D11_BLEND_INV_BLEND_FACTOR = 15,
} D3D11_BLEND;

typedef enum D3D11_BLEND_OP {
  D3D11_BLEND_OP_ADD = 1,
  D3D11_BLEND_OP_SUBTRACT = 2,
  D3D11_BLEND_OP_REV_SUBTRACT = 3,
  D3D11_BLEND_OP_MIN = 4,
  D3D11_BLEND_OP_MAX = 5,
} D3D11_BLEND_OP;

// Bits for RenderTargetWriteMask; ALL is 1 | 2 | 4 | 8 = 15.
typedef enum D3D11_COLOR_WRITE_ENABLE {
  D3D11_COLOR_WRITE_ENABLE_RED = 1,
  D3D11_COLOR_WRITE_ENABLE_GREEN = 2,
  D3D11_COLOR_WRITE_ENABLE_BLUE = 4,
  D3D11_COLOR_WRITE_ENABLE_ALPHA = 8,
  D3D11_COLOR_WRITE_ENABLE_ALL = 15,
} D3D11_COLOR_WRITE_ENABLE;

typedef enum D3D11_FILL_MODE {
  D3D11_FILL_WIREFRAME = 2,
  D3D11_FILL_SOLID = 3,
} D3D11_FILL_MODE;

typedef enum D3D11_CULL_MODE {
  D3D11_CULL_NONE = 1,
  D3D11_CULL_FRONT = 2,
  D3D11_CULL_BACK = 3,
} D3D11_CULL_MODE;

typedef D3D_PRIMITIVE_TOPOLOGY D3D11_PRIMITIVE_TOPOLOGY;
#define D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED D3D_PRIMITIVE_TOPOLOGY_UNDEFINED
#define D3D11_PRIMITIVE_TOPOLOGY_POINTLIST D3D_PRIMITIVE_TOPOLOGY_POINTLIST
#define D3D11_PRIMITIVE_TOPOLOGY_LINELIST D3D_PRIMITIVE_TOPOLOGY_LINELIST
#define D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP D3D_PRIMITIVE_TOPOLOGY_LINESTRIP
#define D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST
#define D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP

// right, bottom and back are exclusive. For example {0, 0, 0, 64, 32, 1} covers 64 by 32 texels in
// one slice; a box with right equal to left is empty.
typedef struct D3D11_BOX {
  UINT left;
  UINT top;
  UINT front;
  UINT right;
  UINT bottom;
  UINT back;
} D3D11_BOX;

// MinDepth and MaxDepth lie between 0 and 1; TopLeft, Width and Height are in render-target
// pixels.
typedef struct D3D11_VIEWPORT {
  FLOAT TopLeftX;
  FLOAT TopLeftY;
  FLOAT Width;
  FLOAT Height;
  FLOAT MinDepth;
  FLOAT MaxDepth;
} D3D11_VIEWPORT;

typedef RECT D3D11_RECT;

// SysMemPitch is the byte distance between rows: 256 texels of a 4-byte format give 1024.
// SysMemSlicePitch matters only for 3-D data.
typedef struct D3D11_SUBRESOURCE_DATA {
  const void* pSysMem;
  UINT SysMemPitch;
  UINT SysMemSlicePitch;
} D3D11_SUBRESOURCE_DATA;

// RowPitch may be larger than width times texel size, so the caller must step rows by RowPitch and
// not by the packed width.
typedef struct D3D11_MAPPED_SUBRESOURCE {
  void* pData;
  UINT RowPitch;
  UINT DepthPitch;
} D3D11_MAPPED_SUBRESOURCE;

// A MipLevels of 0 asks for the full chain. A SampleDesc of Count 1 and Quality 0 means no
// multisampling.
typedef struct D3D11_TEXTURE2D_DESC {
  UINT Width;
  UINT Height;
  UINT MipLevels;
  UINT ArraySize;
  DXGI_FORMAT Format;
  DXGI_SAMPLE_DESC SampleDesc;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
} D3D11_TEXTURE2D_DESC;

// For a constant buffer, ByteWidth must be a multiple of 16. StructureByteStride is read only for
// structured buffers.
typedef struct D3D11_BUFFER_DESC {
  UINT ByteWidth;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
  UINT StructureByteStride;
} D3D11_BUFFER_DESC;

// Each union pair shares storage, so writing ElementOffset also sets FirstElement.
typedef struct D3D11_BUFFER_SRV {
  union {
    UINT FirstElement;
    UINT ElementOffset;
  };
  union {
    UINT NumElements;
    UINT ElementWidth;
  };
} D3D11_BUFFER_SRV;

typedef struct D3D11_TEX2D_SRV {
  UINT MostDetailedMip;
  UINT MipLevels;
} D3D11_TEX2D_SRV;

typedef struct D3D11_TEX2D_ARRAY_SRV {
  UINT MostDetailedMip;
  UINT MipLevels;
  UINT FirstArraySlice;
  UINT ArraySize;
} D3D11_TEX2D_ARRAY_SRV;

// ViewDimension selects which member of the union is read: Buffer, Texture2D or Texture2DArray.
typedef struct D3D11_SHADER_RESOURCE_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_SRV_DIMENSION ViewDimension;
  union {
    D3D11_BUFFER_SRV Buffer;
    D3D11_TEX2D_SRV Texture2D;
    D3D11_TEX2D_ARRAY_SRV Texture2DArray;
  };
} D3D11_SHADER_RESOURCE_VIEW_DESC;

typedef struct D3D11_BUFFER_UAV {
  UINT FirstElement;
  UINT NumElements;
  UINT Flags;
} D3D11_BUFFER_UAV;

typedef struct D3D11_TEX2D_UAV {
  UINT MipSlice;
} D3D11_TEX2D_UAV;

typedef struct D3D11_TEX2D_ARRAY_UAV {
  UINT MipSlice;
  UINT FirstArraySlice;
  UINT ArraySize;
} D3D11_TEX2D_ARRAY_UAV;

// Like the shader-resource view, ViewDimension selects which member of the union applies. A UAV
// names only a single MipSlice, not a range of levels.
typedef struct D3D11_UNORDERED_ACCESS_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_UAV_DIMENSION ViewDimension;
  union {
    D3D11_BUFFER_UAV Buffer;
    D3D11_TEX2D_UAV Texture2D;
    D3D11_TEX2D_ARRAY_UAV Texture2DArray;
  };
} D3D11_UNORDERED_ACCESS_VIEW_DESC;

typedef struct D3D11_BUFFER_RTV {
  union {
    UINT FirstElement;
    UINT ElementOffset;
  };
  union {
    UINT NumElements;
    UINT ElementWidth;
  };
} D3D11_BUFFER_RTV;

typedef struct D3D11_TEX2D_RTV {
  UINT MipSlice;
} D3D11_TEX2D_RTV;

typedef struct D3D11_TEX2D_ARRAY_RTV {
  UINT MipSlice;
  UINT FirstArraySlice;
  UINT ArraySize;
} D3D11_TEX2D_ARRAY_RTV;

// ViewDimension selects the member of the union to read; the view writes one mip level of the
// resource.
typedef struct D3D11_RENDER_TARGET_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_RTV_DIMENSION ViewDimension;
  union {
    D3D11_BUFFER_RTV Buffer;
    D3D11_TEX2D_RTV Texture2D;
    D3D11_TEX2D_ARRAY_RTV Texture2DArray;
  };
} D3D11_RENDER_TARGET_VIEW_DESC;

// MinLOD and MaxLOD clamp the mip level the sampler picks. MaxAnisotropy is read only by the
// ANISOTROPIC filters.
typedef struct D3D11_SAMPLER_DESC {
  D3D11_FILTER Filter;
  D3D11_TEXTURE_ADDRESS_MODE AddressU;
  D3D11_TEXTURE_ADDRESS_MODE AddressV;
  D3D11_TEXTURE_ADDRESS_MODE AddressW;
  FLOAT MipLODBias;
  UINT MaxAnisotropy;
  D3D11_COMPARISON_FUNC ComparisonFunc;
  FLOAT BorderColor[4];
  FLOAT MinLOD;
  FLOAT MaxLOD;
} D3D11_SAMPLER_DESC;

// RenderTargetWriteMask takes D3D11_COLOR_WRITE_ENABLE bits; with BlendEnable FALSE the other
// fields are ignored.
typedef struct D3D11_RENDER_TARGET_BLEND_DESC {
  BOOL BlendEnable;
  D3D11_BLEND SrcBlend;
  D3D11_BLEND DestBlend;
  D3D11_BLEND_OP BlendOp;
  D3D11_BLEND SrcBlendAlpha;
  D3D11_BLEND DestBlendAlpha;
  D3D11_BLEND_OP BlendOpAlpha;
  UINT8 RenderTargetWriteMask;
} D3D11_RENDER_TARGET_BLEND_DESC;

// One entry per simultaneous render target. With IndependentBlendEnable FALSE only RenderTarget[0]
// is used, for all of them.
typedef struct D3D11_BLEND_DESC {
  BOOL AlphaToCoverageEnable;
  BOOL IndependentBlendEnable;
  D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
} D3D11_BLEND_DESC;

// FrontCounterClockwise decides which triangles CullMode treats as front-facing; ScissorEnable
// must be set for RSSetScissorRects to take effect.
typedef struct D3D11_RASTERIZER_DESC {
  D3D11_FILL_MODE FillMode;
  D3D11_CULL_MODE CullMode;
  BOOL FrontCounterClockwise;
  INT DepthBias;
  FLOAT DepthBiasClamp;
  FLOAT SlopeScaledDepthBias;
  BOOL DepthClipEnable;
  BOOL ScissorEnable;
  BOOL MultisampleEnable;
  BOOL AntialiasedLineEnable;
} D3D11_RASTERIZER_DESC;

struct ID3D11Device;

// GetDevice follows the COM rule for getters: the returned device carries a reference that the
// caller releases.
struct ID3D11DeviceChild : public IUnknown {
  virtual void STDMETHODCALLTYPE GetDevice(ID3D11Device** ppDevice) = 0;
};
WINSIM_INTERFACE_UUID(ID3D11DeviceChild, "1841e5c8-16b0-489b-bcc8-44cfb0d5deae");

struct ID3D11Resource : public ID3D11DeviceChild {
  virtual void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* pResourceDimension) = 0;
};
WINSIM_INTERFACE_UUID(ID3D11Resource, "dc8e63f3-d12b-4952-b47b-5e45026a862d");

// GetDesc fills in the description the texture was created with.
struct ID3D11Texture2D : public ID3D11Resource {
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* pDesc) = 0;
};
WINSIM_INTERFACE_UUID(ID3D11Texture2D, "6f15aaf2-d208-4e89-9ab4-489535d34f9c");

struct ID3D11Buffer : public ID3D11Resource {
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_BUFFER_DESC* pDesc) = 0;
};
WINSIM_INTERFACE_UUID(ID3D11Buffer, "48570b85-d1ee-4fcd-a250-eb350722b037");

// GetResource returns the viewed resource with a reference added, which the caller must release.
struct ID3D11View : public ID3D11DeviceChild {
  virtual void STDMETHODCALLTYPE GetResource(ID3D11Resource** ppResource) = 0;
};
WINSIM_INTERFACE_UUID(ID3D11View, "839d1216-bb2e-412b-b7f4-a9dbebe08ed1");

struct ID3D11ShaderResourceView : public ID3D11View {
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc) = 0;
};
WINSIM_INTERFACE_UUID(ID3D11ShaderResourceView, "b0e06fe0-8192-4e1a-b1ca-36d7414710b2");

struct ID3D11UnorderedAccessView : public ID3D11View {
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_UNORDERED_ACCESS_VIEW_DESC* pDesc) = 0;
};
WINSIM_INTERFACE_UUID(ID3D11UnorderedAccessView, "28acf509-7f5c-48f6-8611-f316010a6380");

struct ID3D11RenderTargetView : public ID3D11View {
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* pDesc) = 0;
};
WINSIM_INTERFACE_UUID(ID3D11RenderTargetView, "dfdba067-0b8d-4865-875b-d7b4516cc164");

// Declared for OMSetRenderTargets; winsim creates no depth-stencil views.
struct ID3D11DepthStencilView : public ID3D11View {};
WINSIM_INTERFACE_UUID(ID3D11DepthStencilView, "9fdac92a-1876-48c3-afad-25b94f84a9b6");

struct ID3D11SamplerState : public ID3D11DeviceChild {
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_SAMPLER_DESC* pDesc) = 0;
};
WINSIM_INTERFACE_UUID(ID3D11SamplerState, "da6fea51-564c-4487-9810-f0d0f9b4e3a5");

struct ID3D11BlendState : public ID3D11DeviceChild {
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_BLEND_DESC* pDesc) = 0;
};
WINSIM_INTERFACE_UUID(ID3D11BlendState, "75b68faa-347d-4159-8f45-a0640f01cd9a");

struct ID3D11RasterizerState : public ID3D11DeviceChild {
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_RASTERIZER_DESC* pDesc) = 0;
};
WINSIM_INTERFACE_UUID(ID3D11RasterizerState, "9bb4ab81-ab1a-4d8f-b506-fc04200b6ee7");

// These have no methods of their own; they are created from bytecode and bound with the matching
// Set*Shader call.
struct ID3D11ComputeShader : public ID3D11DeviceChild {};
WINSIM_INTERFACE_UUID(ID3D11ComputeShader, "4f5b196e-c2bd-495e-bd01-1fded38e4969");
struct ID3D11VertexShader : public ID3D11DeviceChild {};
WINSIM_INTERFACE_UUID(ID3D11VertexShader, "3b301d64-d678-4289-8897-22f8928b72f3");
struct ID3D11PixelShader : public ID3D11DeviceChild {};
WINSIM_INTERFACE_UUID(ID3D11PixelShader, "ea82e40d-51dc-4f33-93d4-db7c9125ae8c");

// Declared for the shader-creation and IASetInputLayout signatures. winsim creates no input
// layouts or class linkages: the product draws without vertex buffers.
struct ID3D11InputLayout : public ID3D11DeviceChild {};
WINSIM_INTERFACE_UUID(ID3D11InputLayout, "e4819ddc-4cf0-4025-bd26-5de82a3e07b7");
struct ID3D11ClassInstance : public ID3D11DeviceChild {};
WINSIM_INTERFACE_UUID(ID3D11ClassInstance, "a6cd7faa-b0b7-4a2f-9436-8662a65797cb");
struct ID3D11ClassLinkage : public ID3D11DeviceChild {};
WINSIM_INTERFACE_UUID(ID3D11ClassLinkage, "ddf57cba-9543-46e4-a12b-f207a0fe7fed");

// Set* calls only record state, and the next Dispatch or Draw uses whatever is bound at that
// moment. Passing null entries unbinds slots.
struct ID3D11DeviceContext : public ID3D11DeviceChild {
  // Compute stage.
  virtual void STDMETHODCALLTYPE CSSetShader(ID3D11ComputeShader* pComputeShader,
                                             ID3D11ClassInstance* const* ppClassInstances,
                                             UINT NumClassInstances) = 0;
  // Binds NumViews views to consecutive slots from StartSlot.
  virtual void STDMETHODCALLTYPE CSSetShaderResources(
      UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView* const* ppShaderResourceViews) = 0;
  // pUAVInitialCounts holds one counter value per UAV. Only append and counter buffers read it,
  // and a value of -1 keeps the current counter.
  virtual void STDMETHODCALLTYPE CSSetUnorderedAccessViews(
      UINT StartSlot, UINT NumUAVs, ID3D11UnorderedAccessView* const* ppUnorderedAccessViews,
      const UINT* pUAVInitialCounts) = 0;
  // Binds samplers to consecutive slots starting at StartSlot.
  virtual void STDMETHODCALLTYPE CSSetSamplers(UINT StartSlot, UINT NumSamplers,
                                               ID3D11SamplerState* const* ppSamplers) = 0;
  // Binds constant buffers to consecutive slots starting at StartSlot.
  virtual void STDMETHODCALLTYPE CSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                      ID3D11Buffer* const* ppConstantBuffers) = 0;
  // Counts are thread groups, not threads. For a 1920 by 1080 image with 16 by 16 groups, the
  // caller passes 120, 68 and 1, since 1080 / 16 = 67.5 rounds up to 68.
  virtual void STDMETHODCALLTYPE Dispatch(UINT ThreadGroupCountX, UINT ThreadGroupCountY,
                                          UINT ThreadGroupCountZ) = 0;

  // Vertex stage.
  virtual void STDMETHODCALLTYPE VSSetShader(ID3D11VertexShader* pVertexShader,
                                             ID3D11ClassInstance* const* ppClassInstances,
                                             UINT NumClassInstances) = 0;
  // Same slot rules as CSSetShaderResources, for the vertex stage.
  virtual void STDMETHODCALLTYPE VSSetShaderResources(
      UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView* const* ppShaderResourceViews) = 0;
  // Binds samplers to consecutive slots for the vertex stage.
  virtual void STDMETHODCALLTYPE VSSetSamplers(UINT StartSlot, UINT NumSamplers,
                                               ID3D11SamplerState* const* ppSamplers) = 0;
  // Binds constant buffers to consecutive slots for the vertex stage.
  virtual void STDMETHODCALLTYPE VSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                      ID3D11Buffer* const* ppConstantBuffers) = 0;

  // Pixel stage.
  virtual void STDMETHODCALLTYPE PSSetShader(ID3D11PixelShader* pPixelShader,
                                             ID3D11ClassInstance* const* ppClassInstances,
                                             UINT NumClassInstances) = 0;
  // Same slot rules as CSSetShaderResources, for the pixel stage.
  virtual void STDMETHODCALLTYPE PSSetShaderResources(
      UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView* const* ppShaderResourceViews) = 0;
  // Binds samplers to consecutive slots for the pixel stage.
  virtual void STDMETHODCALLTYPE PSSetSamplers(UINT StartSlot, UINT NumSamplers,
                                               ID3D11SamplerState* const* ppSamplers) = 0;
  // Binds constant buffers to consecutive slots for the pixel stage.
  virtual void STDMETHODCALLTYPE PSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                      ID3D11Buffer* const* ppConstantBuffers) = 0;

  // Input assembler, rasterizer, output merger.
  virtual void STDMETHODCALLTYPE IASetInputLayout(ID3D11InputLayout* pInputLayout) = 0;
  // TRIANGLELIST takes 3 vertices per triangle; TRIANGLESTRIP takes n vertices for n - 2
  // triangles.
  virtual void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY Topology) = 0;
  // Binds the rasterizer state; null restores the default state.
  virtual void STDMETHODCALLTYPE RSSetState(ID3D11RasterizerState* pRasterizerState) = 0;
  // Usually one viewport matching the render target's size.
  virtual void STDMETHODCALLTYPE RSSetViewports(UINT NumViewports,
                                                const D3D11_VIEWPORT* pViewports) = 0;
  // The rectangles take effect only when the bound rasterizer state has ScissorEnable set.
  virtual void STDMETHODCALLTYPE RSSetScissorRects(UINT NumRects, const D3D11_RECT* pRects) = 0;
  // Binds up to 8 targets. The product passes null for pDepthStencilView.
  virtual void STDMETHODCALLTYPE OMSetRenderTargets(
      UINT NumViews, ID3D11RenderTargetView* const* ppRenderTargetViews,
      ID3D11DepthStencilView* pDepthStencilView) = 0;
  // BlendFactor is read only by the BLEND_FACTOR factors. SampleMask is normally
  // D3D11_DEFAULT_SAMPLE_MASK.
  virtual void STDMETHODCALLTYPE OMSetBlendState(ID3D11BlendState* pBlendState,
                                                 const FLOAT BlendFactor[4], UINT SampleMask) = 0;
  // Without vertex buffers the vertex shader builds positions from the vertex index; for example 3
  // vertices can draw one triangle that covers the target.
  virtual void STDMETHODCALLTYPE Draw(UINT VertexCount, UINT StartVertexLocation) = 0;

  // Resources.
  virtual void STDMETHODCALLTYPE CopyResource(ID3D11Resource* pDstResource,
                                              ID3D11Resource* pSrcResource) = 0;
  // A null pSrcBox copies the whole source subresource to DstX and DstY. A subresource index is
  // the mip level plus the array slice times MipLevels.
  virtual void STDMETHODCALLTYPE CopySubresourceRegion(ID3D11Resource* pDstResource,
                                                       UINT DstSubresource, UINT DstX, UINT DstY,
                                                       UINT DstZ, ID3D11Resource* pSrcResource,
                                                       UINT SrcSubresource,
                                                       const D3D11_BOX* pSrcBox) = 0;
  // A null pDstBox writes the whole subresource. SrcRowPitch is the byte stride between rows of
  // pSrcData.
  virtual void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource* pDstResource,
                                                   UINT DstSubresource, const D3D11_BOX* pDstBox,
                                                   const void* pSrcData, UINT SrcRowPitch,
                                                   UINT SrcDepthPitch) = 0;
  // Each successful Map must be paired with Unmap on the same resource and subresource. pData is
  // valid only until then.
  virtual HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* pResource, UINT Subresource,
                                        D3D11_MAP MapType, UINT MapFlags,
                                        D3D11_MAPPED_SUBRESOURCE* pMappedResource) = 0;
  virtual void STDMETHODCALLTYPE Unmap(ID3D11Resource* pResource, UINT Subresource) = 0;
  // Fills every texel of the view with ColorRGBA, given as floats in red, green, blue, alpha
  // order.
  virtual void STDMETHODCALLTYPE ClearRenderTargetView(ID3D11RenderTargetView* pRenderTargetView,
                                                       const FLOAT ColorRGBA[4]) = 0;
  // Fills the lower mip levels from the most detailed one. The texture needs the GENERATE_MIPS
  // flag and the render-target and shader-resource bind flags.
  virtual void STDMETHODCALLTYPE GenerateMips(ID3D11ShaderResourceView* pShaderResourceView) = 0;

  // Unbinds everything and restores the default state.
  virtual void STDMETHODCALLTYPE ClearState() = 0;
  // Sends the recorded work to the GPU without waiting for it.
  virtual void STDMETHODCALLTYPE Flush() = 0;
};
WINSIM_INTERFACE_UUID(ID3D11DeviceContext, "c0bfa96c-e089-44fb-8eaf-26f8796190da");

// Create methods return an HRESULT and hand the new object out with one reference, which the
// caller releases.
struct ID3D11Device : public IUnknown {
  // pInitialData may be null except for IMMUTABLE usage; its pitches are ignored for buffers.
  virtual HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* pDesc,
                                                 const D3D11_SUBRESOURCE_DATA* pInitialData,
                                                 ID3D11Buffer** ppBuffer) = 0;
  // pInitialData, if given, is an array with one entry per subresource: mip levels of slice 0
  // first, then slice 1, and so on.
  virtual HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* pDesc,
                                                    const D3D11_SUBRESOURCE_DATA* pInitialData,
                                                    ID3D11Texture2D** ppTexture2D) = 0;
  // A null pDesc views the whole resource in its own format.
  virtual HRESULT STDMETHODCALLTYPE CreateShaderResourceView(
      ID3D11Resource* pResource, const D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc,
      ID3D11ShaderResourceView** ppSRView) = 0;
  // A null pDesc views the whole resource, mip level 0.
  virtual HRESULT STDMETHODCALLTYPE CreateUnorderedAccessView(
      ID3D11Resource* pResource, const D3D11_UNORDERED_ACCESS_VIEW_DESC* pDesc,
      ID3D11UnorderedAccessView** ppUAView) = 0;
  // A null pDesc views mip level 0 of the resource in its own format.
  virtual HRESULT STDMETHODCALLTYPE CreateRenderTargetView(
      ID3D11Resource* pResource, const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
      ID3D11RenderTargetView** ppRTView) = 0;
  // Bytecode and length come from the blob D3DCompile returns. pClassLinkage is passed as null.
  virtual HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* pShaderBytecode,
                                                       SIZE_T BytecodeLength,
                                                       ID3D11ClassLinkage* pClassLinkage,
                                                       ID3D11VertexShader** ppVertexShader) = 0;
  // Takes the same bytecode as CreateVertexShader, compiled for a pixel-shader target.
  virtual HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* pShaderBytecode,
                                                      SIZE_T BytecodeLength,
                                                      ID3D11ClassLinkage* pClassLinkage,
                                                      ID3D11PixelShader** ppPixelShader) = 0;
  // Takes the same bytecode, compiled for a compute target.
  virtual HRESULT STDMETHODCALLTYPE CreateComputeShader(const void* pShaderBytecode,
                                                        SIZE_T BytecodeLength,
                                                        ID3D11ClassLinkage* pClassLinkage,
                                                        ID3D11ComputeShader** ppComputeShader) = 0;
  // Each distinct description yields a state object; too many distinct ones fail with
  // D3D11_ERROR_TOO_MANY_UNIQUE_STATE_OBJECTS.
  virtual HRESULT STDMETHODCALLTYPE CreateBlendState(const D3D11_BLEND_DESC* pBlendStateDesc,
                                                     ID3D11BlendState** ppBlendState) = 0;
  // Same rules as CreateBlendState, for rasterizer states.
  virtual HRESULT STDMETHODCALLTYPE CreateRasterizerState(
      const D3D11_RASTERIZER_DESC* pRasterizerDesc, ID3D11RasterizerState** ppRasterizerState) = 0;
  // Same rules as CreateBlendState, for sampler states.
  virtual HRESULT STDMETHODCALLTYPE CreateSamplerState(const D3D11_SAMPLER_DESC* pSamplerDesc,
                                                       ID3D11SamplerState** ppSamplerState) = 0;
  // The level picked at creation from the list passed to D3D11CreateDevice.
  virtual D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() = 0;
  // Returns the Flags passed to D3D11CreateDevice.
  virtual UINT STDMETHODCALLTYPE GetCreationFlags() = 0;
  // S_OK while the device works; the reason once it has been lost.
  virtual HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() = 0;
  // The one immediate context of this device, returned with a reference added.
  virtual void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** ppImmediateContext) = 0;
};
WINSIM_INTERFACE_UUID(ID3D11Device, "db6f6ddb-ac77-4e88-8253-819df9bbf140");

// With a non-null pAdapter, DriverType must be D3D_DRIVER_TYPE_UNKNOWN. A null pFeatureLevels uses
// the default list. Each output pointer may be null when the caller does not need it.
HRESULT WINAPI D3D11CreateDevice(IDXGIAdapter* pAdapter, D3D_DRIVER_TYPE DriverType,
                                 HMODULE Software, UINT Flags,
                                 const D3D_FEATURE_LEVEL* pFeatureLevels, UINT FeatureLevels,
                                 UINT SDKVersion, ID3D11Device** ppDevice,
                                 D3D_FEATURE_LEVEL* pFeatureLevel,
                                 ID3D11DeviceContext** ppImmediateContext);
