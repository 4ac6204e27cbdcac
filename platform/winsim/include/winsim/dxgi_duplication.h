// Desktop Duplication: IDXGIOutputDuplication and the structures it fills. A duplication hands out
// the composed image of one output, with the rectangles that changed since the last frame and the
// mouse pointer's position and shape.
#pragma once

#include "winsim/dxgi.h"

typedef struct DXGI_RATIONAL {
  UINT Numerator;
  UINT Denominator;
} DXGI_RATIONAL;

typedef enum DXGI_MODE_SCANLINE_ORDER {
  DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED = 0,
  DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE = 1,
  DXGI_MODE_SCANLINE_ORDER_UPPER_FIELD_FIRST = 2,
  DXGI_MODE_SCANLINE_ORDER_LOWER_FIELD_FIRST = 3,
} DXGI_MODE_SCANLINE_ORDER;

typedef enum DXGI_MODE_SCALING {
  DXGI_MODE_SCALING_UNSPECIFIED = 0,
  DXGI_MODE_SCALING_CENTERED = 1,
  DXGI_MODE_SCALING_STRETCHED = 2,
} DXGI_MODE_SCALING;

typedef struct DXGI_MODE_DESC {
  UINT Width;
  UINT Height;
  DXGI_RATIONAL RefreshRate;
  DXGI_FORMAT Format;
  DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
  DXGI_MODE_SCALING Scaling;
} DXGI_MODE_DESC;

// Rotation tells how the image is turned relative to ModeDesc; at 90 or 270 degrees the desktop
// image's width and height are swapped, e.g. a 1920 x 1080 mode yields a 1080 x 1920 image.
typedef struct DXGI_OUTDUPL_DESC {
  DXGI_MODE_DESC ModeDesc;  // the scan-out mode: unrotated width and height
  DXGI_MODE_ROTATION Rotation;
  BOOL DesktopImageInSystemMemory;
} DXGI_OUTDUPL_DESC;

typedef struct DXGI_OUTDUPL_POINTER_POSITION {
  POINT Position;
  BOOL Visible;
} DXGI_OUTDUPL_POINTER_POSITION;

// Filled by AcquireNextFrame; the buffer sizes here tell the caller how much to allocate before
// calling the GetFrame* methods.
typedef struct DXGI_OUTDUPL_FRAME_INFO {
  LARGE_INTEGER LastPresentTime;  // 0 when only the pointer changed
  LARGE_INTEGER LastMouseUpdateTime;
  UINT AccumulatedFrames;
  BOOL RectsCoalesced;
  BOOL ProtectedContentMaskedOut;
  DXGI_OUTDUPL_POINTER_POSITION PointerPosition;
  UINT TotalMetadataBufferSize;  // bytes of dirty and move rectangles together
  // 0 when the pointer's shape did not change since the last frame, so GetFramePointerShape need
  // not be called.
  UINT PointerShapeBufferSize;
} DXGI_OUTDUPL_FRAME_INFO;

typedef struct DXGI_OUTDUPL_MOVE_RECT {
  POINT SourcePoint;
  RECT DestinationRect;
} DXGI_OUTDUPL_MOVE_RECT;

typedef enum DXGI_OUTDUPL_POINTER_SHAPE_TYPE {
  DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MONOCHROME = 1,
  DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR = 2,
  DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MASKED_COLOR = 4,
} DXGI_OUTDUPL_POINTER_SHAPE_TYPE;

// For a monochrome shape Height counts the AND mask and the XOR mask stacked, so a 32 x 64 shape
// draws a 32 x 32 pointer.
typedef struct DXGI_OUTDUPL_POINTER_SHAPE_INFO {
  UINT Type;
  UINT Width;
  UINT Height;
  // Bytes per row of the shape buffer, not pixels.
  UINT Pitch;
  POINT HotSpot;
} DXGI_OUTDUPL_POINTER_SHAPE_INFO;

typedef struct DXGI_MAPPED_RECT {
  // Bytes per row of the mapped desktop, which can exceed width times four because rows may be
  // padded.
  INT Pitch;
  BYTE* pBits;
} DXGI_MAPPED_RECT;

struct IDXGIOutputDuplication : public IDXGIObject {
  virtual void STDMETHODCALLTYPE GetDesc(DXGI_OUTDUPL_DESC* pDesc) = 0;
  // Each successful acquire must be followed by ReleaseFrame before the next one; the dirty, move
  // and pointer queries apply to the frame currently held.
  virtual HRESULT STDMETHODCALLTYPE AcquireNextFrame(UINT TimeoutInMilliseconds, DXGI_OUTDUPL_FRAME_INFO* pFrameInfo,
                                                     IDXGIResource** ppDesktopResource) = 0;
  // Sizes are in bytes; when the buffer is too small, the required size comes back through the
  // last argument.
  virtual HRESULT STDMETHODCALLTYPE GetFrameDirtyRects(UINT DirtyRectsBufferSize, RECT* pDirtyRectsBuffer,
                                                       UINT* pDirtyRectsBufferSizeRequired) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFrameMoveRects(UINT MoveRectsBufferSize, DXGI_OUTDUPL_MOVE_RECT* pMoveRectBuffer,
                                                      UINT* pMoveRectsBufferSizeRequired) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFramePointerShape(UINT PointerShapeBufferSize, void* pPointerShapeBuffer,
                                                         UINT* pPointerShapeBufferSizeRequired,
                                                         DXGI_OUTDUPL_POINTER_SHAPE_INFO* pPointerShapeInfo) = 0;
  // Meaningful only when DesktopImageInSystemMemory is TRUE; pair each map with
  // UnMapDesktopSurface before releasing the frame.
  virtual HRESULT STDMETHODCALLTYPE MapDesktopSurface(DXGI_MAPPED_RECT* pLockedRect) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnMapDesktopSurface() = 0;
  virtual HRESULT STDMETHODCALLTYPE ReleaseFrame() = 0;
};
WINSIM_INTERFACE_UUID(IDXGIOutputDuplication, "191cfac3-a341-470d-b26e-a864f428319c");
