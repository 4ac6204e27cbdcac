// GDI (gdi32, and user32's GetDC/ReleaseDC): objects, stock objects, regions, device contexts,
// DIB sections, brushes and text.
//
// Every object the program creates is counted as a live GDI object until it is deleted, or, for
// objects the system took over (a window's region), until the system lets go of them. Device
// contexts count too: a memory DC until DeleteDC, a screen or window DC until ReleaseDC. Stock
// objects are shared and never counted.
//
// Drawing reaches pixels only in a memory DC with a DIB section selected; what the program draws
// on a screen or window DC succeeds and is not shown (the simulated desktop shows the windows'
// content sources).
#pragma once

#include "winsim/types.h"

typedef DWORD COLORREF;
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) ((BYTE)(rgb))
#define GetGValue(rgb) ((BYTE)(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) ((BYTE)((rgb) >> 16))
#define CLR_INVALID 0xFFFFFFFF

// Objects.
#define WHITE_BRUSH 0
#define BLACK_BRUSH 4
#define SYSTEM_FONT 13
#define HGDI_ERROR ((HGDIOBJ)(LONG_PTR)-1)
// Null for an index the system has no stock object for.
HGDIOBJ WINAPI GetStockObject(int index);
// TRUE for a deleted object and for a stock object (which stays); FALSE for an unknown handle, a
// device context, an object the system owns and an object still selected into a DC.
BOOL WINAPI DeleteObject(HGDIOBJ object);

// Regions. Results of the region queries.
#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
// The rectangle's corners may come in either order; a rectangle without area makes an empty region.
HRGN WINAPI CreateRectRgn(int left, int top, int right, int bottom);

// Device contexts. A new DC holds the stock white brush, the stock system font, black text on an
// opaque background and, for a memory DC, a 1 x 1 default bitmap.
// GetDC(NULL) is the screen's DC, GetDC(window) that window's; null for an unknown window.
HDC WINAPI GetDC(HWND hwnd);
// 1 when the DC came from GetDC (for the same window), else 0.
int WINAPI ReleaseDC(HWND hwnd, HDC hdc);
// A memory DC like `hdc`, or like the screen when `hdc` is null.
HDC WINAPI CreateCompatibleDC(HDC hdc);
// Memory DCs only (a DC from GetDC goes back through ReleaseDC). The objects selected into the
// DC stay the program's, to delete.
BOOL WINAPI DeleteDC(HDC hdc);
// Returns the object of the same kind that the DC held before: a font, a brush or a bitmap. A
// bitmap goes only into a memory DC and only into one DC at a time. Null for an unknown DC or
// object, or a bitmap that cannot be selected; regions (clipping) are not simulated: HGDI_ERROR.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ object);
// The previous text colour, or CLR_INVALID for an unknown DC.
COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color);
#define TRANSPARENT 1
#define OPAQUE 2
// The previous mode, or 0 for an unknown DC or mode.
int WINAPI SetBkMode(HDC hdc, int mode);

// Bitmaps: DIB sections, 32 bits per pixel, BI_RGB (0x00RRGGBB), top-down (negative height) or
// bottom-up; other formats fail with ERROR_INVALID_PARAMETER. The pixels start zeroed and the
// bits pointer stays valid until the bitmap is deleted.
#define BI_RGB 0L
#define DIB_RGB_COLORS 0

typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;

typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

// `hdc` is not needed for DIB_RGB_COLORS; file-mapping sections are not simulated (`section`
// must be null).
HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                DWORD offset);

// Brushes.
HBRUSH WINAPI CreateSolidBrush(COLORREF color);
// Fills the rectangle without its right and bottom edges; nonzero on success.
int WINAPI FillRect(HDC hdc, const RECT* rect, HBRUSH brush);

// Fonts. winsim has one face, "Noto Sans SC" (Debian's fonts-noto-cjk), rendered by FreeType; as
// Windows' font mapper would, every face name maps to the nearest face it has, that one. A
// negative height asks for that character height (the em), a positive one for that cell height
// (ascent plus descent), 0 for a 16-pixel cell. Weights of FW_SEMIBOLD and above use the bold
// face. NONANTIALIASED_QUALITY draws with full coverage only; every other quality antialiases
// with grey coverage. Width, escapement and orientation other than 0, italic, underline and
// strike-out are not simulated: the text comes out upright, unadorned, at the face's widths.
#define FW_NORMAL 400
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5
#define DEFAULT_PITCH 0
#define FF_DONTCARE 0

HFONT WINAPI CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                         DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                         DWORD quality, DWORD pitchAndFamily, LPCSTR faceName);

// Text. The text is in the ANSI code page; it is laid out left to right from the rectangle's
// top-left corner, one line per line break unless DT_SINGLELINE, and clipped to the rectangle
// unless DT_NOCLIP. Without DT_NOPREFIX "&&" shows "&" and a single "&" is dropped (the mnemonic
// underline is not drawn). Glyphs are blended into the pixels in the text colour by their
// coverage; an opaque background first fills each line's extent with white. Returns the text's
// height, or 0 on failure; DT_CALCRECT only measures, setting the rectangle's right and bottom.
// Alignments other than DT_LEFT | DT_TOP, fonts taller than 4096 pixels and positions beyond GDI's
// 27-bit coordinates fail with ERROR_INVALID_PARAMETER; a missing face with ERROR_FILE_NOT_FOUND.
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_SINGLELINE 0x00000020
#define DT_NOCLIP 0x00000100
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
int WINAPI DrawTextA(HDC hdc, LPCSTR text, int length, LPRECT rect, UINT format);
