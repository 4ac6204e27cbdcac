// Reference counting for winsim's GPU COM objects that stand on their own (factory, adapters,
// outputs, blobs, the device). Each class adds its QueryInterface.
#pragma once

#include <atomic>

#include "com/LiveComObject.h"
#include "winsim/com.h"

namespace winsim {

template <typename... Interfaces>
class ComObject : public Interfaces... {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

  // Hands out `object` as the interface the caller asked for, with a reference.
  template <typename T>
  static HRESULT Give(T* object, void** out) {
    object->AddRef();
    *out = object;
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
  LiveComObject live_;
};

}  // namespace winsim
