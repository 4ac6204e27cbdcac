// An opt-in record of what a device's immediate context received: the compute-stage bindings,
// dispatches, resource copies and the bytes written into buffers through Map. Tests read it to
// check which resources each pass of a sequence of GPU work sees, without wrapping the device.
// Dispatches can be recorded without being run, so that binding tests of large frames cost
// nothing on the GPU. winsim only: product code never includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "winsim/d3d11.h"

namespace winsim {

struct RecordedCall {
  enum class Kind {
    SetShader,
    SetShaderResources,
    SetUnorderedAccessViews,
    SetSamplers,
    SetConstantBuffers,
    Dispatch,
    CopyResource,
    WriteBuffer
  };
  Kind kind = Kind::Dispatch;
  UINT startSlot = 0;
  // The interfaces as the caller passed them: shader, views, samplers, buffers or (destination,
  // source); WriteBuffer: the buffer.
  std::vector<const void*> objects;
  UINT groups[3] = {};
  std::vector<uint8_t> bytes;  // WriteBuffer: what the mapped buffer held at Unmap
};

// One dispatch with the compute state bound when it was issued.
struct RecordedPass {
  const void* shader = nullptr;
  std::vector<const void*> srvs;      // t0, t1, ... up to the last non-null slot
  std::vector<const void*> uavs;      // u0, ...
  std::vector<const void*> samplers;  // s0, ...
  const void* constants = nullptr;    // b0
  UINT groups[3] = {};
};

struct ContextRecord {
  std::vector<RecordedCall> calls;
  bool runDispatches = true;  // false: dispatches are recorded (and checked) but not run
};

// Starts recording `device`'s immediate context (a winsim device) and returns the record, which
// the context owns until StopContextRecord or the device's end. A second start returns the same
// record. Null when `device` is not winsim's.
ContextRecord* StartContextRecord(ID3D11Device* device);
void StopContextRecord(ID3D11Device* device);

// The dispatches among `record.calls` from `first` on, with the compute state that the calls
// before them (from `first` on) bound.
std::vector<RecordedPass> RecordedPasses(const ContextRecord& record, size_t first = 0);

}  // namespace winsim
