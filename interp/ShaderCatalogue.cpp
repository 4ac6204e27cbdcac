/*
 * Holds the fixed table from each pass's file name to its embedded resource ids in both profiles,
 * and the lookup that the embedded-shader loader calls with a pass's name.
 */
#include "interp/ShaderCatalogue.h"

// Each row reads {name, standardId, lightweightId}; lookup is by name alone, so the rows' order
// does not matter.
const ShaderCatalogueRow ShaderCatalogue[kShaderCatalogueSize] = {
    {L"mipmaps.hlsl", 101, 201},  {L"generate.hlsl", 102, 202}, {L"gamma0.hlsl", 103, 203},
    {L"gamma1.hlsl", 104, 204},   {L"gamma2.hlsl", 105, 205},   {L"gamma3.hlsl", 106, 206},
    {L"gamma4.hlsl", 107, 207},   {L"delta1.hlsl", 108, 208},   {L"delta2.hlsl", 109, 209},
    {L"delta3.hlsl", 110, 210},   {L"delta4.hlsl", 111, 211},   {L"delta5.hlsl", 112, 212},
    {L"delta6.hlsl", 113, 213},   {L"delta7.hlsl", 114, 214},   {L"delta8.hlsl", 115, 215},
    {L"delta9.hlsl", 116, 216},   {L"alpha0.hlsl", 117, 217},   {L"alpha1.hlsl", 118, 218},
    {L"alpha2.hlsl", 119, 219},   {L"alpha3.hlsl", 120, 220},   {L"beta0.hlsl", 121, 221},
    {L"beta1.hlsl", 122, 222},    {L"beta2.hlsl", 123, 223},    {L"beta3.hlsl", 124, 224},
    {L"beta4.hlsl", 125, 225},
};

// Linear scan over all 25 rows, returning the first exact match.
const ShaderCatalogueRow* FindShaderCatalogueRow(std::wstring_view name) {
  for (const ShaderCatalogueRow& row : ShaderCatalogue) {
    if (name == row.name) return &row;
  }
  return nullptr;
}
