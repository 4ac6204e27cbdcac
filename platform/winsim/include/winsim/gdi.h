// GDI (gdi32): objects, stock objects and regions.
//
// Every object the program creates is counted as a live GDI object until it is deleted, or, for
// objects the system took over (a window's region), until the system lets go of them. Stock
// objects are shared and never counted.
#pragma once

#include "winsim/types.h"

typedef DWORD COLORREF;

// Objects.
#define BLACK_BRUSH 4
// Null for an index the system has no stock object for.
HGDIOBJ WINAPI GetStockObject(int index);
// TRUE for a deleted object and for a stock object (which stays); FALSE for an unknown handle
// and for an object the system owns.
BOOL WINAPI DeleteObject(HGDIOBJ object);

// Regions. Results of the region queries.
#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
// The rectangle's corners may come in either order; a rectangle without area makes an empty region.
HRGN WINAPI CreateRectRgn(int left, int top, int right, int bottom);
