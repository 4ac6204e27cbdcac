/*
 * Converts between YUV4MPEG2 streams and BGRA frames. ReadHeader parses the header's tagged words
 * into a Y4mFormat and sizes a plane buffer; each ReadFrame then refills that buffer and expands
 * it to BGRA using limited-range BT.601 coefficients. The writer mirrors this: WriteHeader stores
 * the format and sizes its own buffer, and each WriteFrame packs BGRA into Y, U and V planes. The
 * header call must come first, because the frame calls rely on the format_ and planes_ it sets.
 */
#include "tools/mirvane-interp/Y4mVideo.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

// Rounds to the nearest integer and then clamps to 0..255, so colour formulas that overshoot
// saturate instead of wrapping.
uint8_t Clamp8(float v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

// Gives the byte size of one frame's three planes, rounding 4:2:0 chroma up: a 5x3 frame takes 15
// luma bytes plus two 3x2 chroma planes, 27 bytes in all.
size_t PlaneBytes(const Y4mFormat& f) {
  const size_t luma = size_t(f.width) * f.height;
  if (f.chroma444) return luma * 3;
  return luma + 2 * size_t((f.width + 1) / 2) * ((f.height + 1) / 2);
}

}  // namespace

bool Y4mReader::ReadHeader(Y4mFormat* format, std::string* error) {
  std::string line;
  for (int c; (c = std::fgetc(file_)) != EOF && c != '\n';) line += char(c);
  std::istringstream words(line);
  std::string word;
  words >> word;
  if (word != "YUV4MPEG2") {
    *error = "not a YUV4MPEG2 stream";
    return false;
  }
  Y4mFormat f;
  while (words >> word) {
    // Each word after the signature is a one-letter tag followed by its value; tags not tested
    // here are skipped.
    const char tag = word[0];
    const std::string value = word.substr(1);
    if (tag == 'W') f.width = uint32_t(std::strtoul(value.c_str(), nullptr, 10));
    if (tag == 'H') f.height = uint32_t(std::strtoul(value.c_str(), nullptr, 10));
    if (tag == 'F') {
      const size_t colon = value.find(':');
      f.rateNumerator = uint32_t(std::strtoul(value.substr(0, colon).c_str(), nullptr, 10));
      // "F30000:1001" yields 30000/1001, and a rate with no colon gets denominator 1.
      f.rateDenominator = colon == std::string::npos ? 1 : uint32_t(std::strtoul(value.substr(colon + 1).c_str(), nullptr, 10));
    }
    if (tag == 'I' && value != "p") {
      *error = "interlaced video is not supported";
      return false;
    }
    if (tag == 'C') {
      // Only exactly "444" selects 4:4:4, any value starting "420" is read as 4:2:0, and any other
      // value is rejected; with no C tag the stream stays 4:2:0.
      if (value.rfind("444", 0) == 0 && value.size() == 3) {
        f.chroma444 = true;
      } else if (value.rfind("420", 0) != 0) {
        *error = "colour space C" + value + " is not supported (use 8-bit 4:2:0 or 4:4:4)";
        return false;
      }
    }
  }
  // A missing F keeps the 30:1 default, so only an explicit or unparsable zero fails here.
  if (f.width == 0 || f.height == 0 || f.rateNumerator == 0 || f.rateDenominator == 0) {
    *error = "the stream header lacks a size or frame rate";
    return false;
  }
  format_ = f;
  *format = f;
  planes_.resize(PlaneBytes(f));
  return true;
}

bool Y4mReader::ReadFrame(std::vector<uint8_t>* bgra) {
  std::string line;
  int c;
  while ((c = std::fgetc(file_)) != EOF && c != '\n') line += char(c);
  // At end of file the line is empty, so this returns false; anything after "FRAME" on the line is
  // ignored.
  if (line.rfind("FRAME", 0) != 0) return false;
  if (std::fread(planes_.data(), 1, planes_.size(), file_) != planes_.size()) return false;
  const uint32_t w = format_.width, h = format_.height;
  const uint32_t cw = format_.chroma444 ? w : (w + 1) / 2;
  const uint8_t* yPlane = planes_.data();
  const uint8_t* uPlane = yPlane + size_t(w) * h;
  const uint8_t* vPlane = uPlane + size_t(cw) * (format_.chroma444 ? h : (h + 1) / 2);
  bgra->resize(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // In 4:2:0 one chroma sample covers a 2x2 block, so pixel (3,5) uses chroma row 2, column 1.
      const size_t ci = format_.chroma444 ? size_t(y) * w + x : size_t(y / 2) * cw + x / 2;
      // Stretches luma 16..235 onto 0..255: Y=235 with U=V=128 gives 255 in every channel.
      const float luma = 1.164383f * (float(yPlane[size_t(y) * w + x]) - 16.0f);
      const float u = float(uPlane[ci]) - 128.0f;
      const float v = float(vPlane[ci]) - 128.0f;
      uint8_t* out = bgra->data() + (size_t(y) * w + x) * 4;
      out[0] = Clamp8(luma + 2.017232f * u);
      out[1] = Clamp8(luma - 0.391762f * u - 0.812968f * v);
      out[2] = Clamp8(luma + 1.596027f * v);
      out[3] = 255;
    }
  }
  return true;
}

bool Y4mWriter::WriteHeader(const Y4mFormat& format) {
  format_ = format;
  planes_.resize(PlaneBytes(format));
  return std::fprintf(file_, "YUV4MPEG2 W%u H%u F%u:%u Ip A1:1 %s\n", format.width, format.height,
                      format.rateNumerator, format.rateDenominator, format.chroma444 ? "C444" : "C420jpeg") > 0;
}

bool Y4mWriter::WriteFrame(const uint8_t* bgra) {
  const uint32_t w = format_.width, h = format_.height;
  const uint32_t cw = format_.chroma444 ? w : (w + 1) / 2;
  const uint32_t ch = format_.chroma444 ? h : (h + 1) / 2;
  uint8_t* yPlane = planes_.data();
  uint8_t* uPlane = yPlane + size_t(w) * h;
  uint8_t* vPlane = uPlane + size_t(cw) * ch;
  // Clamps coordinates to the last row and column, so for odd sizes the final chroma block repeats
  // edge pixels: with w=5, x=5 reads column 4.
  auto rgb = [&](uint32_t x, uint32_t y, float* r, float* g, float* b) {
    x = std::min(x, w - 1);
    y = std::min(y, h - 1);
    const uint8_t* p = bgra + (size_t(y) * w + x) * 4;
    *b = p[0];
    *g = p[1];
    *r = p[2];
  };
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      float r, g, b;
      rgb(x, y, &r, &g, &b);
      yPlane[size_t(y) * w + x] = Clamp8(16.0f + 0.256788f * r + 0.504129f * g + 0.097906f * b);
    }
  }
  const uint32_t step = format_.chroma444 ? 1 : 2;
  for (uint32_t y = 0; y < ch; ++y) {
    for (uint32_t x = 0; x < cw; ++x) {
      float r = 0, g = 0, b = 0;
      // k walks the block row by row, with k%step as the column and k/step as the row; step 1
      // reads just the pixel.
      for (uint32_t k = 0; k < step * step; ++k) {
        float pr, pg, pb;
        rgb(x * step + k % step, y * step + k / step, &pr, &pg, &pb);
        r += pr;
        g += pg;
        b += pb;
      }
      const float n = float(step * step);
      r /= n;
      g /= n;
      b /= n;
      uPlane[size_t(y) * cw + x] = Clamp8(128.0f - 0.148223f * r - 0.290993f * g + 0.439216f * b);
      vPlane[size_t(y) * cw + x] = Clamp8(128.0f + 0.439216f * r - 0.367788f * g - 0.071427f * b);
    }
  }
  // Returns true only when both the FRAME line and the whole plane buffer are written.
  return std::fputs("FRAME\n", file_) >= 0 && std::fwrite(planes_.data(), 1, planes_.size(), file_) == planes_.size();
}
