// COM basics: GUIDs, IUnknown, __uuidof, IID_PPV_ARGS and Microsoft::WRL::ComPtr.
//
// An interface names its GUID with WINSIM_INTERFACE_UUID right after its declaration; __uuidof
// then works on the type exactly as with the Windows compilers.
#pragma once

#include <cstring>
#include <type_traits>
#include <utility>

#include "winsim/types.h"

// Defines the GUID layout with its aliases and equality, a compile-time GUID parser, IUnknown and
// IInspectable, and a reference-counting ComPtr. WINSIM_INTERFACE_UUID creates a UuidTraits
// specialisation, and __uuidof reads it. Taking &comPtr yields a ComPtrRef, which releases the
// held reference and converts to the out-parameter types that COM calls expect. IID_PPV_ARGS pairs
// an interface's GUID with such an out-pointer, taken from either a raw T** or &comPtr.
typedef struct _GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
typedef GUID KNOWNFOLDERID;
typedef const KNOWNFOLDERID& REFKNOWNFOLDERID;

// The 4+2+2+8 byte fields leave no padding, so comparing the bytes compares every field.
inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
#define IsEqualIID(a, b) IsEqualGUID(a, b)

namespace winsim {

// The throw makes an invalid character a compile error when evaluated in a constant expression; at
// run time it throws a const char*.
constexpr uint32_t HexDigit(char c) {
  return c >= '0' && c <= '9'   ? uint32_t(c - '0')
         : c >= 'a' && c <= 'f' ? uint32_t(c - 'a' + 10)
         : c >= 'A' && c <= 'F' ? uint32_t(c - 'A' + 10)
                                : throw "invalid hex digit in GUID";
}

constexpr uint32_t HexField(const char* s, int digits) {
  uint32_t v = 0;
  // Digits are read most significant first: "1f" gives 1*16 + 15 = 31.
  for (int i = 0; i < digits; ++i) v = v * 16 + HexDigit(s[i]);
  return v;
}

// Parses "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" at compile time.
constexpr GUID ParseGuid(const char* s) {
  GUID g{};
  // The offsets skip the dashes at positions 8, 13, 18 and 23 without checking them. The fourth
  // group fills Data4[0..1] and the last twelve digits fill Data4[2..7].
  g.Data1 = HexField(s, 8);
  g.Data2 = uint16_t(HexField(s + 9, 4));
  g.Data3 = uint16_t(HexField(s + 14, 4));
  g.Data4[0] = uint8_t(HexField(s + 19, 2));
  g.Data4[1] = uint8_t(HexField(s + 21, 2));
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = uint8_t(HexField(s + 24 + 2 * i, 2));
  return g;
}

// Left undefined, so __uuidof on a type without WINSIM_INTERFACE_UUID fails to compile.
template <typename T>
struct UuidTraits;

}  // namespace winsim

// The constexpr member forces the text to be parsed at compile time, so an invalid digit stops the
// build.
#define WINSIM_INTERFACE_UUID(T, text)                  \
  template <>                                           \
  struct winsim::UuidTraits<T> {                        \
    static constexpr GUID value = winsim::ParseGuid(text); \
  }

// Stripping const and references lets a cv-qualified or reference type find the same
// specialisation.
#define __uuidof(T) (::winsim::UuidTraits<std::remove_cv_t<std::remove_reference_t<T>>>::value)

struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

  // Derives the IID from the out-pointer's type, so the GUID always matches the interface being
  // requested.
  template <typename Q>
  HRESULT QueryInterface(Q** pp) {
    return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
  }

 protected:
  // Protected, so an object cannot be deleted through an IUnknown*; its lifetime goes through
  // Release.
  virtual ~IUnknown() = default;
};
WINSIM_INTERFACE_UUID(IUnknown, "00000000-0000-0000-C000-000000000046");

// The base of every Windows Runtime object's interfaces. winsim's runtime objects answer
// GetIids with none and GetRuntimeClassName with the empty (null) string.
typedef struct HSTRING__* HSTRING;
enum TrustLevel { BaseTrust = 0, PartialTrust = 1, FullTrust = 2 };

struct IInspectable : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetIids(ULONG* iidCount, IID** iids) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* className) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* trustLevel) = 0;
};
WINSIM_INTERFACE_UUID(IInspectable, "AF86E2E0-B12D-4C6A-9C5A-D7AA65101E90");

namespace Microsoft::WRL {

template <typename T>
class ComPtr;

namespace Details {
// What &comPtr returns: it releases the held reference and lends its slot to an out-parameter.
template <typename T>
class ComPtrRef {
 public:
  explicit ComPtrRef(ComPtr<T>* p) : ptr_(p) {}
  // Each conversion releases the held object before lending the slot, so the callee's write does
  // not leak the previous reference.
  operator T**() { return ptr_->ReleaseAndGetAddressOf(); }
  operator void**() { return reinterpret_cast<void**>(ptr_->ReleaseAndGetAddressOf()); }
  // Excluded when T is IUnknown, where it would duplicate the T** conversion and make conversions
  // ambiguous.
  operator IUnknown**()
    requires(!std::is_same_v<T, IUnknown>)
  {
    return reinterpret_cast<IUnknown**>(ptr_->ReleaseAndGetAddressOf());
  }
  // Reads the current pointer without releasing it.
  T* operator*() { return ptr_->Get(); }
  ComPtr<T>* Owner() const { return ptr_; }

 private:
  ComPtr<T>* ptr_;
};
}  // namespace Details

template <typename T>
class ComPtr {
 public:
  using InterfaceType = T;

  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Adds its own reference, and the caller keeps the one it had; Attach adopts a reference
  // instead.
  ComPtr(T* p) : ptr_(p) { InternalAddRef(); }
  ComPtr(const ComPtr& other) : ptr_(other.ptr_) { InternalAddRef(); }
  template <typename U>
    requires std::is_convertible_v<U*, T*>
  ComPtr(const ComPtr<U>& other) : ptr_(other.Get()) {
    InternalAddRef();
  }
  // A move takes over the reference with no AddRef or Release.
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ~ComPtr() { InternalRelease(); }

  ComPtr& operator=(std::nullptr_t) {
    InternalRelease();
    return *this;
  }
  ComPtr& operator=(T* p) {
    // The temporary AddRefs the new pointer, and the old one is released only when the temporary
    // dies after the swap.
    if (ptr_ != p) ComPtr(p).Swap(*this);
    return *this;
  }
  ComPtr& operator=(const ComPtr& other) {
    if (ptr_ != other.ptr_) ComPtr(other).Swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    // No self check is needed: on a self-move the temporary takes the pointer, and the swap hands
    // it back.
    ComPtr(std::move(other)).Swap(*this);
    return *this;
  }

  void Swap(ComPtr& other) { std::swap(ptr_, other.ptr_); }

  T* Get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  // Overloaded, so &p does not give the ComPtr's address; GetAddressOf gives the slot without
  // releasing.
  Details::ComPtrRef<T> operator&() { return Details::ComPtrRef<T>(this); }

  T* const* GetAddressOf() const { return &ptr_; }
  T** GetAddressOf() { return &ptr_; }
  T** ReleaseAndGetAddressOf() {
    InternalRelease();
    return &ptr_;
  }
  // Returns the count that Release reported, or 0 when already empty.
  ULONG Reset() { return InternalRelease(); }
  // Takes over an existing reference without calling AddRef.
  void Attach(T* p) {
    InternalRelease();
    ptr_ = p;
  }
  // Hands the reference to the caller, who then owns its Release.
  T* Detach() { return std::exchange(ptr_, nullptr); }

  // The out-pointer gets its own reference; an empty ComPtr writes null and still returns S_OK.
  HRESULT CopyTo(T** out) const {
    InternalAddRef();
    *out = ptr_;
    return S_OK;
  }
  template <typename U>
  HRESULT As(ComPtr<U>* out) const {
    // An empty source returns E_POINTER and leaves out untouched. Otherwise out is released first
    // and then filled by QueryInterface.
    if (!ptr_) return E_POINTER;
    return ptr_->QueryInterface(__uuidof(U), reinterpret_cast<void**>(out->ReleaseAndGetAddressOf()));
  }
  template <typename U>
  HRESULT As(Details::ComPtrRef<U> out) const {
    // Accepts &other by unwrapping it to the ComPtr it came from.
    return As(out.Owner());
  }

 private:
  void InternalAddRef() const {
    if (ptr_) ptr_->AddRef();
  }
  ULONG InternalRelease() {
    ULONG left = 0;
    if (T* p = std::exchange(ptr_, nullptr)) left = p->Release();
    return left;
  }

  T* ptr_ = nullptr;
};

template <typename T, typename U>
bool operator==(const ComPtr<T>& a, const ComPtr<U>& b) {
  // Compares addresses as void*, so pointers to different interface types can be compared.
  return static_cast<const void*>(a.Get()) == static_cast<const void*>(b.Get());
}
template <typename T>
bool operator==(const ComPtr<T>& a, std::nullptr_t) {
  return a.Get() == nullptr;
}

}  // namespace Microsoft::WRL

namespace winsim {
// UuidOfPointee and PpvArgs each overload on T** and on ComPtrRef, so IID_PPV_ARGS accepts both
// &raw and &comPtr.
template <typename T>
constexpr REFIID UuidOfPointee(T**) {
  return __uuidof(T);
}
template <typename T>
constexpr REFIID UuidOfPointee(Microsoft::WRL::Details::ComPtrRef<T>) {
  return __uuidof(T);
}
template <typename T>
void** PpvArgs(T** pp) {
  static_assert(std::is_base_of_v<IUnknown, T>, "IID_PPV_ARGS needs a COM interface");
  return reinterpret_cast<void**>(pp);
}
template <typename T>
void** PpvArgs(Microsoft::WRL::Details::ComPtrRef<T> ref) {
  // Goes through the void** conversion, which releases whatever the ComPtr held.
  return static_cast<void**>(ref);
}
}  // namespace winsim

// pp is evaluated twice, once for each argument.
#define IID_PPV_ARGS(pp) ::winsim::UuidOfPointee(pp), ::winsim::PpvArgs(pp)

// COM apartment and task memory.
#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)
HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coInit);
void WINAPI CoUninitialize();
LPVOID WINAPI CoTaskMemAlloc(SIZE_T size);
void WINAPI CoTaskMemFree(LPVOID p);
