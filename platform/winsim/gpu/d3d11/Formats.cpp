/*
 * Maps each supported DXGI format to its Vulkan format, texel size and storage-image use through
 * one fixed table, and names formats for messages. FindFormat scans the table in order; FormatName
 * uses the table's name and falls back to the format's number for anything the table lacks.
 */
#include "d3d11/Formats.h"

#include <string>

namespace winsim {
namespace {

// sRGB formats have no storage-image support on the CPU device (and need none in Direct3D 11).
constexpr FormatInfo kFormats[] = {
    {DXGI_FORMAT_R32G32B32A32_FLOAT, VK_FORMAT_R32G32B32A32_SFLOAT, 16, true, "DXGI_FORMAT_R32G32B32A32_FLOAT"},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, VK_FORMAT_R16G16B16A16_SFLOAT, 8, true, "DXGI_FORMAT_R16G16B16A16_FLOAT"},
    {DXGI_FORMAT_R10G10B10A2_UNORM, VK_FORMAT_A2B10G10R10_UNORM_PACK32, 4, true, "DXGI_FORMAT_R10G10B10A2_UNORM"},
    {DXGI_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, 4, true, "DXGI_FORMAT_R8G8B8A8_UNORM"},
    {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, VK_FORMAT_R8G8B8A8_SRGB, 4, false, "DXGI_FORMAT_R8G8B8A8_UNORM_SRGB"},
    {DXGI_FORMAT_R16G16_FLOAT, VK_FORMAT_R16G16_SFLOAT, 4, true, "DXGI_FORMAT_R16G16_FLOAT"},
    {DXGI_FORMAT_R32_FLOAT, VK_FORMAT_R32_SFLOAT, 4, true, "DXGI_FORMAT_R32_FLOAT"},
    {DXGI_FORMAT_R8G8_UNORM, VK_FORMAT_R8G8_UNORM, 2, true, "DXGI_FORMAT_R8G8_UNORM"},
    {DXGI_FORMAT_R16_FLOAT, VK_FORMAT_R16_SFLOAT, 2, true, "DXGI_FORMAT_R16_FLOAT"},
    {DXGI_FORMAT_R8_UNORM, VK_FORMAT_R8_UNORM, 1, true, "DXGI_FORMAT_R8_UNORM"},
    {DXGI_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM, 4, true, "DXGI_FORMAT_B8G8R8A8_UNORM"},
    {DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, VK_FORMAT_B8G8R8A8_SRGB, 4, false, "DXGI_FORMAT_B8G8R8A8_UNORM_SRGB"},
};

}  // namespace

const FormatInfo* FindFormat(DXGI_FORMAT format) {
  for (const auto& f : kFormats) {
    if (f.format == format) return &f;
  }
  return nullptr;
}

const char* FormatName(DXGI_FORMAT format) {
  if (const FormatInfo* f = FindFormat(format)) return f->name;
  // UNKNOWN is not in the table, so it gets its name here before the numeric fallback.
  if (format == DXGI_FORMAT_UNKNOWN) return "DXGI_FORMAT_UNKNOWN";
  // The returned pointer points into this per-thread buffer, so it holds only until the same
  // thread next reaches this fallback; an unlisted value N reads "DXGI_FORMAT N".
  thread_local std::string number;
  number = "DXGI_FORMAT " + std::to_string(unsigned(format));
  return number.c_str();
}

}  // namespace winsim
