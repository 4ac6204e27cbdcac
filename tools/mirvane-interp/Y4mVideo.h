#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// YUV4MPEG2 streams of 8-bit 4:2:0 or 4:4:4 video, converted to and from BGRA frames (BT.601,
// limited range, which is what such files carry unless they say otherwise).
struct Y4mFormat {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rateNumerator = 30;
  uint32_t rateDenominator = 1;
  bool chroma444 = false;
};

class Y4mReader {
 public:
  explicit Y4mReader(FILE* file) : file_(file) {}
  // Reads the stream header; false with `error` set when it is not a stream this tool reads.
  bool ReadHeader(Y4mFormat* format, std::string* error);
  // The next frame as BGRA; false at the end of the stream (or on a truncated frame).
  bool ReadFrame(std::vector<uint8_t>* bgra);

 private:
  FILE* file_;
  Y4mFormat format_;
  std::vector<uint8_t> planes_;
};

class Y4mWriter {
 public:
  explicit Y4mWriter(FILE* file) : file_(file) {}
  bool WriteHeader(const Y4mFormat& format);
  bool WriteFrame(const uint8_t* bgra);

 private:
  FILE* file_;
  Y4mFormat format_;
  std::vector<uint8_t> planes_;
};
