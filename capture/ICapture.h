// The frame source of a session: the target window's image, one frame per poll at most, as a
// texture on the device the frame pipeline uses. Everything here runs on the main thread.
#pragma once

#include <cstdint>

#include "interp/ColorMode.h"
#include "platform/platform.h"

// The rectangle of the capture source that becomes the frame. For Desktop Duplication it is
// relative to the output's desktop origin and may reach past the output on any side.
struct CaptureRegion {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

class ICapture {
 public:
  // Shuts the capture down and releases everything it still holds.
  virtual ~ICapture();

  // The next frame, or null when there is nothing to show in this pass (a timeout, a rebuilding
  // duplication, a transient failure, a zero-sized region); the caller simply tries again. The
  // texture stays owned by the capture and is valid until the next AcquireFrame or Shutdown.
  // `timestamp` receives the performance counter right after the frame was taken (0 when the
  // source has none).
  virtual ID3D11Texture2D* AcquireFrame(int64_t* timestamp) = 0;
  // Lets the source go after a non-null AcquireFrame; harmless when nothing is held.
  virtual void ReleaseFrame() = 0;
  // Releases every resource; the object is not used again but may be destroyed.
  virtual void Shutdown() = 0;
  virtual uint32_t GetWidth() = 0;
  virtual uint32_t GetHeight() = 0;
  // True while the target window exists (or when no target was set).
  virtual bool IsTargetAlive() = 0;
  // The last acquisition brought content the source presented since the previous poll.
  virtual bool HasNewFrame() = 0;
  virtual const CaptureRegion* GetRegion() = 0;
  // The frame is cut from a whole monitor, so the overlay is clipped to that monitor.
  virtual bool NeedsMonitorClip() = 0;
  // How many source presents the last acquisition stands for.
  virtual uint32_t GetAccumulatedFrames() = 0;
  // The last new frame hashed equal to the one before it.
  virtual bool IsDuplicateFrame() = 0;
  // Fixed for the life of the object.
  virtual ColorMode GetColorMode() = 0;
};
