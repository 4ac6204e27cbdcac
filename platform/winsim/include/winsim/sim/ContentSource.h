// What a window of another program shows over time. A source presents frames at its own rate
// (ticks); stalls hold it on its last frame, and a source may present a frame that repeats the
// previous image unchanged. The compositor asks which tick is current and renders it.
#pragma once

#include <cstdint>
#include <memory>

#include "winsim/sim/Image.h"
#include "winsim/sim/Scene.h"

namespace winsim {

class ContentSource {
 public:
  // The source for a scene content; throws SceneError when its file cannot be read.
  static std::unique_ptr<ContentSource> Create(const SceneContent& content);
  virtual ~ContentSource() = default;

  // Frames presented up to `ns` (the tick), counting from 0 at the world's start.
  uint64_t TickAt(int64_t ns) const;
  // The first time after `ns` at which the source presents its next frame; INT64_MAX if never.
  int64_t NextTickAfter(int64_t ns) const;
  // Which image a tick shows: a repeated frame shows the previous tick's image.
  uint64_t ImageOfTick(uint64_t tick) const;

  // Draws the image of `tick` into all of `out` (its size is the window's).
  void Render(uint64_t tick, Image& out) const { Draw(ImageOfTick(tick), double(ImageOfTick(tick)) / content_.fps, out); }
  const SceneContent& content() const { return content_; }

 protected:
  explicit ContentSource(const SceneContent& content) : content_(content) {}
  // `image` numbers the distinct images; `seconds` is the content's own time for that image.
  virtual void Draw(uint64_t image, double seconds, Image& out) const = 0;

  SceneContent content_;
};

}  // namespace winsim
