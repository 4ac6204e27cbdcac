// The checks every view creation shares: the resource is a texture of this device that was created
// with the bind flag the view needs, and the view's format is the texture's own.
#pragma once

#include <string>

#include "winsim/d3d11.h"

namespace winsim {

class D3D11Device;
class D3D11Texture2D;

// The texture behind `resource`, or null after reporting why the view cannot be made (a violation,
// or an unsupported request such as a buffer view). `*result` is the HRESULT to fail with.
D3D11Texture2D* TextureForView(D3D11Device* device, ID3D11Resource* resource, UINT bindFlag, const char* call,
                               HRESULT* result);
// Empty when `viewFormat` suits `texture` (its own format, or UNKNOWN for it), else why not.
std::string CheckViewFormat(const D3D11Texture2D& texture, DXGI_FORMAT viewFormat);

}  // namespace winsim
