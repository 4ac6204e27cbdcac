#pragma once

#include <cstdio>
#include <string>

#include "winsim/sim/ContentSource.h"

namespace winsim {

// A video file played in a loop at the content's frame rate, scaled to the window. Y4M (4:2:0)
// is read directly; other formats are converted to Y4M once with the ffmpeg command when it is
// installed.
class VideoContent : public ContentSource {
 public:
  // Throws SceneError when the file cannot be read as a video.
  explicit VideoContent(const SceneContent& content);
  ~VideoContent() override;
  VideoContent(const VideoContent&) = delete;
  VideoContent& operator=(const VideoContent&) = delete;

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  uint64_t frameCount() const { return frames_; }

 protected:
  void Draw(uint64_t image, double seconds, Image& out) const override;

 private:
  void Open(const std::string& y4mPath);

  FILE* file_ = nullptr;
  std::string convertedPath_;  // a temporary Y4M made by ffmpeg, removed with the source
  int32_t width_ = 0;
  int32_t height_ = 0;
  long dataStart_ = 0;
  long frameBytes_ = 0;  // "FRAME" line plus the three planes
  uint64_t frames_ = 0;
};

}  // namespace winsim
