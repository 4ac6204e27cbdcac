#pragma once

#include <cstdint>
#include <string_view>

// The 25 compute passes of the interpolator: each pass's file name (the lookup key, including
// ".hlsl") and its embedded resource ids in the standard and the lightweight profile. An id of 0
// would mean that the pass has no embedded copy.
struct ShaderCatalogueRow {
  const wchar_t* name;
  uint16_t standardId;
  uint16_t lightweightId;
};

inline constexpr int kShaderCatalogueSize = 25;
extern const ShaderCatalogueRow ShaderCatalogue[kShaderCatalogueSize];

// The row whose name equals `name` exactly (same length, same characters, case-sensitive); null
// when no row does.
const ShaderCatalogueRow* FindShaderCatalogueRow(std::wstring_view name);
