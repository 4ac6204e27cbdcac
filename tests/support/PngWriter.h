// Writes frames (presented, captured or drawn) to PNG files, so that a test or a run can be
// looked at. Linux test support only: libpng.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace testing_support {

// Four 8-bit channels per pixel, in memory order: B8G8R8A8 (DXGI's back buffers and frames, and
// GDI's DIB sections, whose fourth byte is not alpha) or R8G8B8A8.
enum class PixelOrder { Bgra8, Rgba8 };

struct PngFrame {
  const uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  size_t rowPitch = 0;  // bytes from one row to the next, at least width * 4 (a mapped texture's RowPitch)
  PixelOrder order = PixelOrder::Bgra8;
};

// Writes the frame as an 8-bit PNG: with its alpha channel when `keepAlpha`, else opaque RGB (for
// frames whose fourth byte means nothing). False for a frame without pixels or with a row pitch
// too short, or when the file cannot be written.
bool WritePng(const std::filesystem::path& path, const PngFrame& frame, bool keepAlpha);

}  // namespace testing_support
