/*
 * Serves the frames of a 4:2:0 Y4M video as window content, running an ffmpeg command first to
 * convert any other file into a temporary Y4M. Open parses the stream header for the size and
 * chroma format, remembers where frame data starts, and counts frames from the file length, taking
 * every frame to be the same size. Draw seeks straight to frame number image modulo the frame
 * count, so playback loops. It then scales the frame to the output by nearest neighbour and
 * converts YUV to opaque RGB. The destructor closes the file and deletes any temporary conversion.
 */
#include "world/VideoContent.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "winsim/sim/SceneFile.h"

namespace winsim {
namespace {

bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Clamps to 0..255, then rounds to the nearest integer: 255.6 gives 255 and -3 gives 0.
uint8_t Clamp(double v) { return uint8_t(std::lround(std::fmin(std::fmax(v, 0.0), 255.0))); }

}  // namespace

VideoContent::VideoContent(const SceneContent& content) : ContentSource(content) {
  if (EndsWith(content.path, ".y4m")) {
    Open(content.path);
    return;
  }
  // mkstemp reserves a unique name, and the file is renamed to add a .y4m suffix. The -y flag lets
  // ffmpeg overwrite it.
  char pattern[] = "/tmp/winsim-video-XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd < 0) throw SceneError(content.path + ": cannot make a temporary file to convert it");
  close(fd);
  convertedPath_ = std::string(pattern) + ".y4m";
  std::rename(pattern, convertedPath_.c_str());
  const std::string command = "ffmpeg -v error -y -i '" + content.path + "' -f yuv4mpegpipe -pix_fmt yuv420p '" +
                              convertedPath_ + "' </dev/null";
  if (std::system(command.c_str()) != 0) {
    std::remove(convertedPath_.c_str());
    throw SceneError(content.path + ": not a Y4M file, and the ffmpeg command could not convert it");
  }
  Open(convertedPath_);
}

VideoContent::~VideoContent() {
  if (file_) std::fclose(file_);
  if (!convertedPath_.empty()) std::remove(convertedPath_.c_str());
}

void VideoContent::Open(const std::string& path) {
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) throw SceneError(path + ": cannot open the video");
  char header[512] = {};
  if (!std::fgets(header, sizeof header, file_) || std::strncmp(header, "YUV4MPEG2 ", 10) != 0) {
    throw SceneError(path + ": not a Y4M file");
  }
  // Only the W, H and C tags are read, and other tags are skipped. A stream with no C tag is taken
  // as 4:2:0, and C420 variants pass because only three characters are compared.
  for (char* token = std::strtok(header + 10, " \n"); token; token = std::strtok(nullptr, " \n")) {
    if (token[0] == 'W') width_ = std::atoi(token + 1);
    if (token[0] == 'H') height_ = std::atoi(token + 1);
    if (token[0] == 'C' && std::strncmp(token + 1, "420", 3) != 0) {
      throw SceneError(path + ": only 4:2:0 Y4M is read (" + token + ")");
    }
  }
  if (width_ <= 0 || height_ <= 0) throw SceneError(path + ": Y4M header without a size");
  dataStart_ = std::ftell(file_);
  // Chroma planes are half the size, rounded up. A 5x3 frame has 15 luma bytes plus two 3x2 chroma
  // planes, 27 bytes in all, or 33 with the FRAME line.
  const long planes = long(width_) * height_ + 2 * long((width_ + 1) / 2) * ((height_ + 1) / 2);
  frameBytes_ = 6 + planes;  // "FRAME\n" without frame parameters, as writers produce it
  std::fseek(file_, 0, SEEK_END);
  // The integer division drops a trailing partial frame.
  frames_ = uint64_t((std::ftell(file_) - dataStart_) / frameBytes_);
  if (frames_ == 0) throw SceneError(path + ": the video has no frame");
}

void VideoContent::Draw(uint64_t image, double, Image& out) const {
  // seconds is ignored. The index wraps, so image 250 of a 100-frame video shows frame 50.
  const uint64_t frame = image % frames_;
  std::vector<uint8_t> data(static_cast<size_t>(frameBytes_));
  std::fseek(file_, dataStart_ + long(frame) * frameBytes_, SEEK_SET);
  // After a short read the output is left as it was.
  if (std::fread(data.data(), 1, data.size(), file_) != data.size()) return;
  const uint8_t* y = data.data() + 6;
  const int32_t cw = (width_ + 1) / 2, ch = (height_ + 1) / 2;
  const uint8_t* u = y + size_t(width_) * height_;
  const uint8_t* v = u + size_t(cw) * ch;
  for (int32_t oy = 0; oy < out.height; ++oy) {
    // Nearest source row: oy*height_/out.height, computed in 64 bits and clamped to the last row.
    const int32_t sy = std::min(int32_t(int64_t(oy) * height_ / out.height), height_ - 1);
    for (int32_t ox = 0; ox < out.width; ++ox) {
      const int32_t sx = std::min(int32_t(int64_t(ox) * width_ / out.width), width_ - 1);
      // BT.601, limited range: what a 4:2:0 Y4M written by common tools holds.
      const double Y = 1.164 * (y[size_t(sy) * width_ + sx] - 16);
      // Each chroma sample covers a 2x2 block of luma, hence the halved coordinates.
      const double U = u[size_t(sy / 2) * cw + sx / 2] - 128.0;
      const double V = v[size_t(sy / 2) * cw + sx / 2] - 128.0;
      out.At(ox, oy) = 0xFF000000u | (uint32_t(Clamp(Y + 1.596 * V)) << 16) |
                       (uint32_t(Clamp(Y - 0.392 * U - 0.813 * V)) << 8) | Clamp(Y + 2.017 * U);
    }
  }
}

}  // namespace winsim
