// Windows.Graphics.Capture as C++/WinRT projects it, for the part the product uses: the capture
// item of a window or monitor, the free-threaded frame pool, the session and its frames, the
// WinRT wrapper of a Direct3D device, and the C++/WinRT basics they need (hstring, hresult_error,
// com_ptr, guid_of, put_abi, get_activation_factory). Names and shapes are C++/WinRT's, so that the
// same product code compiles against the real SDK.
//
// A projected object (GraphicsCaptureItem, Direct3D11CaptureFramePool, ...) is a counted reference
// to a runtime object, one pointer wide: null, copyable, compared with nullptr. Its methods throw
// winrt::hresult_error when the call fails. The runtime objects are winsim's own (platform/winsim/
// wgc/) and count as live COM objects while referenced.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "winsim/com.h"
#include "winsim/d3d11.h"
#include "winsim/dxgi.h"
#include "winsim/types.h"

// Result codes of the Windows Runtime.
#define RO_E_CLOSED ((HRESULT)0x80000013L)
#define E_ILLEGAL_METHOD_CALL ((HRESULT)0x8000000EL)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)

// windows.graphics.capture.interop.h: capture items for HWNDs and HMONITORs, from the activation
// factory of Windows.Graphics.Capture.GraphicsCaptureItem.
struct IGraphicsCaptureItemInterop : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateForWindow(HWND window, REFIID riid, void** result) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateForMonitor(HMONITOR monitor, REFIID riid, void** result) = 0;
};
WINSIM_INTERFACE_UUID(IGraphicsCaptureItemInterop, "3628E81B-3CAC-4C60-B7F4-23CE0E0C3356");

// windows.graphics.directx.direct3d11.interop.h: the DXGI object behind a WinRT Direct3D device or
// surface, and the wrapping of a DXGI device.
namespace Windows::Graphics::DirectX::Direct3D11 {
struct IDirect3DDxgiInterfaceAccess : public ::IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetInterface(REFIID iid, void** p) = 0;
};
}  // namespace Windows::Graphics::DirectX::Direct3D11
WINSIM_INTERFACE_UUID(Windows::Graphics::DirectX::Direct3D11::IDirect3DDxgiInterfaceAccess,
                      "A9B3D012-3DF2-4EE3-B8D1-8695F457D3C1");

HRESULT WINAPI CreateDirect3D11DeviceFromDXGIDevice(IDXGIDevice* dxgiDevice, IInspectable** graphicsDevice);

namespace winsim::wgc {
// The activation factory of a runtime class (by its full name), as `riid`.
// REGDB_E_CLASSNOTREG for a class the simulated system does not have.
HRESULT GetActivationFactory(const wchar_t* runtimeClass, REFIID riid, void** factory);
// The full name of a projected runtime class, for get_activation_factory.
template <typename T>
struct RuntimeClassName;
}  // namespace winsim::wgc

namespace winrt {

struct hresult {
  int32_t value = 0;
  constexpr hresult() noexcept = default;
  constexpr hresult(int32_t const code) noexcept : value(code) {}
  constexpr operator int32_t() const noexcept { return value; }
};

struct hstring {
  hstring() noexcept = default;
  hstring(wchar_t const* text) : text_(text ? text : L"") {}
  hstring(std::wstring_view text) : text_(text) {}
  wchar_t const* c_str() const noexcept { return text_.c_str(); }
  uint32_t size() const noexcept { return uint32_t(text_.size()); }
  bool empty() const noexcept { return text_.empty(); }
  operator std::wstring_view() const noexcept { return text_; }
  friend bool operator==(hstring const& a, hstring const& b) noexcept { return a.text_ == b.text_; }

 private:
  std::wstring text_;
};

// What every failing projected call throws. Without a message of its own, message() is the
// system's text for the code.
struct hresult_error {
  hresult_error() noexcept = default;
  explicit hresult_error(hresult const code) noexcept : code_(code) {}
  hresult_error(hresult const code, hstring const& message) : code_(code), message_(message) {}
  hresult code() const noexcept { return code_; }
  hstring message() const;

 private:
  hresult code_ = int32_t(0x80004005u);  // E_FAIL
  hstring message_;
};

inline void check_hresult(hresult const result) {
  if (result.value < 0) throw hresult_error(result);
}

using guid = ::GUID;

template <typename T>
constexpr guid const& guid_of() noexcept {
  return __uuidof(T);
}

namespace Windows::Foundation {
struct IUnknown;
}

// A counted reference to a classic COM interface.
template <typename T>
struct com_ptr {
  using type = T;

  com_ptr(std::nullptr_t = nullptr) noexcept {}
  com_ptr(com_ptr const& other) noexcept : m_ptr(other.m_ptr) { add_ref(); }
  com_ptr(com_ptr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
  ~com_ptr() noexcept { release_ref(); }
  com_ptr& operator=(com_ptr const& other) noexcept {
    if (this != &other) {
      other.add_ref();
      release_ref();
      m_ptr = other.m_ptr;
    }
    return *this;
  }
  com_ptr& operator=(com_ptr&& other) noexcept {
    if (this != &other) {
      release_ref();
      m_ptr = std::exchange(other.m_ptr, nullptr);
    }
    return *this;
  }
  com_ptr& operator=(std::nullptr_t) noexcept {
    release_ref();
    return *this;
  }

  explicit operator bool() const noexcept { return m_ptr != nullptr; }
  T* operator->() const noexcept { return m_ptr; }
  T& operator*() const noexcept { return *m_ptr; }
  T* get() const noexcept { return m_ptr; }
  // Releases what is held and lends the slot to an out-parameter.
  T** put() noexcept {
    release_ref();
    return &m_ptr;
  }
  void** put_void() noexcept { return reinterpret_cast<void**>(put()); }
  void attach(T* value) noexcept {
    release_ref();
    m_ptr = value;
  }
  T* detach() noexcept { return std::exchange(m_ptr, nullptr); }

  // The same object as another interface: com_ptr<U> for a classic COM interface, the projected
  // type for a projected one. Throws hresult_error (E_NOINTERFACE) when the object lacks it.
  template <typename U>
  auto as() const;

 private:
  void add_ref() const noexcept {
    if (m_ptr) m_ptr->AddRef();
  }
  void release_ref() noexcept {
    if (T* p = std::exchange(m_ptr, nullptr)) p->Release();
  }

  T* m_ptr = nullptr;
};

template <typename T>
bool operator==(com_ptr<T> const& a, std::nullptr_t) noexcept {
  return a.get() == nullptr;
}

namespace Windows::Foundation {

// The base of every projected type: one counted pointer to the runtime object's interface (the
// type's default interface).
struct IUnknown {
  IUnknown() noexcept = default;
  IUnknown(std::nullptr_t) noexcept {}
  IUnknown(IUnknown const& other) noexcept : m_ptr(other.m_ptr) { add_ref(); }
  IUnknown(IUnknown&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
  ~IUnknown() noexcept { release_ref(); }
  IUnknown& operator=(IUnknown const& other) noexcept {
    if (this != &other) {
      other.add_ref();
      release_ref();
      m_ptr = other.m_ptr;
    }
    return *this;
  }
  IUnknown& operator=(IUnknown&& other) noexcept {
    if (this != &other) {
      release_ref();
      m_ptr = std::exchange(other.m_ptr, nullptr);
    }
    return *this;
  }
  IUnknown& operator=(std::nullptr_t) noexcept {
    release_ref();
    return *this;
  }

  explicit operator bool() const noexcept { return m_ptr != nullptr; }

  // As com_ptr::as: the same object as another interface, classic or projected.
  template <typename U>
  auto as() const;

 protected:
  void add_ref() const noexcept {
    if (m_ptr) static_cast<::IUnknown*>(m_ptr)->AddRef();
  }
  void release_ref() noexcept {
    if (void* p = std::exchange(m_ptr, nullptr)) static_cast<::IUnknown*>(p)->Release();
  }

  void* m_ptr = nullptr;
};

inline bool operator==(IUnknown const& a, std::nullptr_t) noexcept { return !a; }
inline bool operator==(IUnknown const& a, IUnknown const& b) noexcept {
  return *reinterpret_cast<void* const*>(&a) == *reinterpret_cast<void* const*>(&b);
}

struct IInspectable : IUnknown {
  IInspectable(std::nullptr_t = nullptr) noexcept {}
};

}  // namespace Windows::Foundation

// The interface pointer a projected object holds, and its slot for an out-parameter (released
// first). A projected object is exactly that one pointer.
inline void* get_abi(Windows::Foundation::IUnknown const& object) noexcept {
  return *reinterpret_cast<void* const*>(&object);
}
inline void** put_abi(Windows::Foundation::IUnknown& object) noexcept {
  object = nullptr;
  return reinterpret_cast<void**>(&object);
}
template <typename T>
void** put_abi(com_ptr<T>& object) noexcept {
  return object.put_void();
}

namespace impl {
// Queries `object` (a COM interface pointer, not null) for U.
template <typename U>
auto QueryAs(::IUnknown* object) {
  if constexpr (std::is_base_of_v<::IUnknown, U>) {
    com_ptr<U> result;
    check_hresult(object->QueryInterface(guid_of<U>(), result.put_void()));
    return result;
  } else {
    static_assert(std::is_base_of_v<Windows::Foundation::IUnknown, U>, "as<U>() needs a COM or projected type");
    U result{nullptr};
    check_hresult(object->QueryInterface(guid_of<U>(), put_abi(result)));
    return result;
  }
}
}  // namespace impl

template <typename T>
template <typename U>
auto com_ptr<T>::as() const {
  if (!m_ptr) throw hresult_error(E_POINTER);
  return impl::QueryAs<U>(m_ptr);
}

template <typename U>
auto Windows::Foundation::IUnknown::as() const {
  if (!m_ptr) throw hresult_error(E_POINTER);
  return impl::QueryAs<U>(static_cast<::IUnknown*>(m_ptr));
}

// The activation factory of runtime class `Class` as the classic interface `Interface`.
template <typename Class, typename Interface>
com_ptr<Interface> get_activation_factory() {
  com_ptr<Interface> factory;
  check_hresult(winsim::wgc::GetActivationFactory(winsim::wgc::RuntimeClassName<Class>::value, guid_of<Interface>(),
                                                  factory.put_void()));
  return factory;
}

namespace Windows::Foundation::Metadata {
struct ApiInformation {
  // Whether the system has the runtime type of that full name.
  static bool IsTypePresent(hstring const& typeName);
};
}  // namespace Windows::Foundation::Metadata

namespace Windows::Graphics {
struct SizeInt32 {
  int32_t Width = 0;
  int32_t Height = 0;
  bool operator==(SizeInt32 const&) const = default;
};
}  // namespace Windows::Graphics

namespace Windows::Graphics::DirectX {
enum class DirectXPixelFormat : int32_t {
  Unknown = 0,
  R16G16B16A16Float = 10,
  R8G8B8A8UIntNormalized = 28,
  B8G8R8A8UIntNormalized = 87,
};
}  // namespace Windows::Graphics::DirectX

namespace Windows::Graphics::DirectX::Direct3D11 {
// A Direct3D device as the Windows Runtime sees it; made by CreateDirect3D11DeviceFromDXGIDevice.
struct IDirect3DDevice : Foundation::IInspectable {
  IDirect3DDevice(std::nullptr_t = nullptr) noexcept {}
};
// A frame's texture; its ID3D11Texture2D comes through IDirect3DDxgiInterfaceAccess.
struct IDirect3DSurface : Foundation::IInspectable {
  IDirect3DSurface(std::nullptr_t = nullptr) noexcept {}
};
}  // namespace Windows::Graphics::DirectX::Direct3D11

namespace Windows::Graphics::Capture {

// What can be captured: a window or a monitor. Size is the window's visible frame (its extended
// frame bounds) or the monitor, at the time of the call.
struct IGraphicsCaptureItem : Foundation::IInspectable {
  IGraphicsCaptureItem(std::nullptr_t = nullptr) noexcept {}
  Graphics::SizeInt32 Size() const;
};
struct GraphicsCaptureItem : IGraphicsCaptureItem {
  GraphicsCaptureItem(std::nullptr_t) noexcept {}
};

// A captured frame, holding one of its pool's buffers until it is closed (or its last reference
// goes).
struct Direct3D11CaptureFrame : Foundation::IInspectable {
  Direct3D11CaptureFrame(std::nullptr_t) noexcept {}
  // The buffer's texture: the pool's buffer size, B8G8R8A8, the image at (0, 0).
  DirectX::Direct3D11::IDirect3DSurface Surface() const;
  // The item's size when the frame was taken.
  Graphics::SizeInt32 ContentSize() const;
  void Close() const;
};

struct GraphicsCaptureSession : Foundation::IInspectable {
  GraphicsCaptureSession(std::nullptr_t) noexcept {}
  static bool IsSupported();
  // Frames start arriving in the pool from here on.
  void StartCapture() const;
  bool IsCursorCaptureEnabled() const;
  void IsCursorCaptureEnabled(bool value) const;
  bool IsBorderRequired() const;
  void IsBorderRequired(bool value) const;
  void Close() const;
};

// Buffers that captured frames arrive in. A frame enters only while a buffer is free (not held by
// an unclosed frame nor waiting unread); waiting frames are handed out oldest first.
struct Direct3D11CaptureFramePool : Foundation::IInspectable {
  Direct3D11CaptureFramePool(std::nullptr_t) noexcept {}
  static Direct3D11CaptureFramePool CreateFreeThreaded(DirectX::Direct3D11::IDirect3DDevice const& device,
                                                       DirectX::DirectXPixelFormat pixelFormat,
                                                       int32_t numberOfBuffers, Graphics::SizeInt32 const& size);
  // New buffers (device, format, count, size) for the frames that arrive from now on.
  void Recreate(DirectX::Direct3D11::IDirect3DDevice const& device, DirectX::DirectXPixelFormat pixelFormat,
                int32_t numberOfBuffers, Graphics::SizeInt32 const& size) const;
  // The oldest waiting frame; null when none is waiting.
  Direct3D11CaptureFrame TryGetNextFrame() const;
  GraphicsCaptureSession CreateCaptureSession(GraphicsCaptureItem const& item) const;
  void Close() const;
};

}  // namespace Windows::Graphics::Capture

}  // namespace winrt

template <>
struct winsim::wgc::RuntimeClassName<winrt::Windows::Graphics::Capture::GraphicsCaptureItem> {
  static constexpr const wchar_t* value = L"Windows.Graphics.Capture.GraphicsCaptureItem";
};

// The IIDs of the projected types: an interface's own, a runtime class's default interface's.
WINSIM_INTERFACE_UUID(winrt::Windows::Foundation::IInspectable, "AF86E2E0-B12D-4C6A-9C5A-D7AA65101E90");
WINSIM_INTERFACE_UUID(winrt::Windows::Graphics::DirectX::Direct3D11::IDirect3DDevice,
                      "A37624AB-8D5F-4650-9D3E-9EAE3D9BC670");
WINSIM_INTERFACE_UUID(winrt::Windows::Graphics::DirectX::Direct3D11::IDirect3DSurface,
                      "0BF4A146-13C1-4694-BEE3-7ABF15EAF586");
WINSIM_INTERFACE_UUID(winrt::Windows::Graphics::Capture::IGraphicsCaptureItem, "79C3F95B-31F7-4EC2-A464-632EF5D30760");
WINSIM_INTERFACE_UUID(winrt::Windows::Graphics::Capture::GraphicsCaptureItem, "79C3F95B-31F7-4EC2-A464-632EF5D30760");
WINSIM_INTERFACE_UUID(winrt::Windows::Graphics::Capture::Direct3D11CaptureFrame,
                      "FA50C623-38DA-4B32-ACF3-FA9734AD800E");
WINSIM_INTERFACE_UUID(winrt::Windows::Graphics::Capture::GraphicsCaptureSession,
                      "814E42A9-F70F-4AD7-939B-FDDCC6EB880D");
WINSIM_INTERFACE_UUID(winrt::Windows::Graphics::Capture::Direct3D11CaptureFramePool,
                      "24EB6D22-1975-422E-82E7-780DBD8DDF24");
