// winsim's Windows API: the declarations the product needs, with the real names and signatures.
#pragma once

#include "winsim/types.h"
#include "winsim/com.h"
#include "winsim/kernel.h"
#include "winsim/user.h"
#include "winsim/shell.h"
#include "winsim/crt.h"
#include "winsim/dwmapi.h"
#if __has_include("winsim/io.h")
#include "winsim/io.h"
#endif
#if __has_include("winsim/gdi.h")
#include "winsim/gdi.h"
#endif
#if __has_include("winsim/displayconfig.h")
#include "winsim/displayconfig.h"
#endif
#if __has_include("winsim/d3d11.h")
#include "winsim/d3d11.h"
#endif
#if __has_include("winsim/dxgi.h")
#include "winsim/dxgi.h"
#endif
#include "winsim/dxgi_duplication.h"
#include "winsim/dxgi_swapchain.h"
#if __has_include("winsim/d3dcompiler.h")
#include "winsim/d3dcompiler.h"
#endif
