// Reference counting of the objects a D3D11 device makes, as Direct3D does it: an object keeps
// its device alive while the application holds it (external references), and the immediate
// context keeps what is bound to it alive without keeping the device alive (internal references,
// see InternalRef). So releasing every application reference to a device destroys it, its context
// and all that was only still bound, even when the application left things bound.
//
// An object's destructor must not use its device: with only internal references left, the device
// may already be gone.
#pragma once

#include <atomic>
#include <cstdint>

#include "com/LiveComObject.h"
#include "winsim/d3d11.h"

namespace winsim {

class D3D11Device;

template <typename... Interfaces>
class DeviceChild : public Interfaces... {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override {
    const uint64_t before = counts_.fetch_add(1);
    if ((before & kExternalMask) == 0) deviceInterface_->AddRef();
    return ULONG((before & kExternalMask) + 1);
  }
  ULONG STDMETHODCALLTYPE Release() override {
    const uint64_t now = counts_.fetch_sub(1) - 1;
    const ULONG external = ULONG(now & kExternalMask);
    if (external == 0) {
      ID3D11Device* device = deviceInterface_;
      if (now == 0) delete this;
      device->Release();
    }
    return external;
  }
  void STDMETHODCALLTYPE GetDevice(ID3D11Device** ppDevice) override {
    if (!ppDevice) return;
    deviceInterface_->AddRef();
    *ppDevice = deviceInterface_;
  }

  void AddInternalRef() { counts_.fetch_add(kInternalOne); }
  void ReleaseInternal() {
    if (counts_.fetch_sub(kInternalOne) - kInternalOne == 0) delete this;
  }

  // The device that made this object (borrowed; valid while the caller holds this object through
  // an external reference).
  D3D11Device* device() const { return device_; }

 protected:
  // Starts with one external reference, `internalRefs` internal ones (the immediate context is
  // made with none external and one internal, held by its device).
  DeviceChild(D3D11Device* device, ID3D11Device* deviceInterface, uint32_t externalRefs = 1,
              uint32_t internalRefs = 0)
      : device_(device),
        deviceInterface_(deviceInterface),
        counts_(uint64_t(internalRefs) * kInternalOne + externalRefs) {
    if (externalRefs) deviceInterface_->AddRef();
  }
  virtual ~DeviceChild() = default;

 private:
  static constexpr uint64_t kExternalMask = 0xFFFFFFFFull;
  static constexpr uint64_t kInternalOne = 1ull << 32;

  D3D11Device* device_;
  ID3D11Device* deviceInterface_;
  std::atomic<uint64_t> counts_;
  LiveComObject live_;
};

// An internal reference to a device child (a binding, or a view's hold on its resource).
template <typename T>
class InternalRef {
 public:
  InternalRef() = default;
  explicit InternalRef(T* p) : ptr_(p) {
    if (ptr_) ptr_->AddInternalRef();
  }
  InternalRef(const InternalRef& other) : InternalRef(other.ptr_) {}
  InternalRef& operator=(const InternalRef& other) {
    Reset(other.ptr_);
    return *this;
  }
  ~InternalRef() { Reset(nullptr); }

  void Reset(T* p) {
    if (p == ptr_) return;
    if (p) p->AddInternalRef();
    T* old = ptr_;
    ptr_ = p;
    if (old) old->ReleaseInternal();
  }
  T* Get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

}  // namespace winsim
