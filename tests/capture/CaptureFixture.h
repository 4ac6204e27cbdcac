// What capture tests share whichever capture they drive: a GPU world started from each test's own
// scene, faults added while it runs, and one poll as the pipeline makes it, with the frame's
// pixels read before the frame is given back. The capture is shut down (and the session's
// `running` flag restored) after every test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/AppGlobals.h"
#include "tests/winsim/gpu/GpuFixture.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/World.h"

namespace capture_test {

inline bool Has(const std::vector<std::string>& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

// The lines of `log` that start with `prefix`, in order.
inline std::vector<std::string> Starting(const std::vector<std::string>& log, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& line : log) {
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

template <typename Capture>
class CaptureFixture : public gpu_test::GpuFixture {
 protected:
  winsim::Scene MakeScene() const override { return scene_; }
  void SetUp() override {}  // each test starts its own scene
  void TearDown() override {
    capture_.Shutdown();
    gApp.running = true;
    if (world_) GpuFixture::TearDown();
  }

  void Start(const winsim::Scene& scene) {
    scene_ = scene;
    GpuFixture::SetUp();
  }
  void Fail(const char* call, HRESULT hr, int times = -1, int skip = 0) {
    winsim::SceneFault fault;
    fault.call = call;
    fault.result = int32_t(hr);
    fault.times = times;
    fault.skip = skip;
    winsim::World::Get().faults().Add(fault);
  }

  struct Poll {
    bool frame = false;
    bool isNew = false;  // what the capture says after the poll, with or without a frame
    bool duplicate = false;
    uint32_t accumulated = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    UINT bindFlags = 0;
    std::vector<uint32_t> pixels;  // BGRA frames only
  };
  Poll PollOnce() {
    Poll poll;
    int64_t timestamp = -1;
    ID3D11Texture2D* texture = capture_.AcquireFrame(&timestamp);
    poll.isNew = capture_.HasNewFrame();
    poll.accumulated = capture_.GetAccumulatedFrames();
    if (!texture) return poll;
    poll.frame = true;
    poll.duplicate = capture_.IsDuplicateFrame();
    D3D11_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    poll.width = desc.Width;
    poll.height = desc.Height;
    poll.format = desc.Format;
    poll.bindFlags = desc.BindFlags;
    CheckFrame(timestamp, desc);
    if (desc.Format == DXGI_FORMAT_B8G8R8A8_UNORM) {
      const std::vector<uint8_t> bytes = ReadBytes(texture);
      poll.pixels.resize(bytes.size() / 4);
      std::memcpy(poll.pixels.data(), bytes.data(), bytes.size());
    }
    capture_.ReleaseFrame();
    return poll;
  }
  // What every frame of this kind of capture promises beyond the poll's fields.
  virtual void CheckFrame(int64_t /*timestamp*/, const D3D11_TEXTURE2D_DESC& /*desc*/) {}

  winsim::Scene scene_;
  Capture capture_;
};

}  // namespace capture_test
