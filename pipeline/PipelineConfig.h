#pragma once

#include <cstdint>

// What the session asks of the frame pipeline; copied by FramePipeline::Init.
struct PipelineConfig {
  // Output frames per captured frame: 1 is passthrough, 2-6 generate 1-5 frames between two
  // captured ones. With `autoMode` it is AUTO's base, the lowest multiplier AUTO may choose.
  uint32_t multiplier = 2;
  // Refresh rate of the monitor that shows the overlay.
  uint32_t monitorHz = 60;
  // Frame generation wanted at all; when false every fresh frame is shown unchanged.
  bool frameGen = true;
  // Presents the pipeline marks as synchronised wait for a vertical blank.
  bool vsync = true;
  // The interpolator's lightweight (FP16) shader profile.
  bool lightweight = false;
  // The multiplier follows the source's frame rate and the monitor's refresh rate.
  bool autoMode = false;
};
