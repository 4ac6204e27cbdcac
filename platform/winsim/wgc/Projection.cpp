// The projected types' methods: each calls its runtime object's interface and throws
// winrt::hresult_error when the call fails. Also the system's answers about the capture types.
#include <algorithm>
#include <iterator>

#include "FramePool.h"
#include "ItemInterop.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/World.h"

namespace winsim::wgc {

namespace {

constexpr uint32_t kFirstCaptureBuild = 18362;  // Windows 10 1903

// The runtime object interface a projected object holds; E_POINTER for a null object.
template <typename Abi>
Abi* AbiOf(const winrt::Windows::Foundation::IUnknown& object) {
  // A null projected object becomes an E_POINTER hresult_error instead of a null dereference in
  // the caller.
  void* abi = winrt::get_abi(object);
  if (!abi) throw winrt::hresult_error(E_POINTER);
  return static_cast<Abi*>(abi);
}

// A projected object of type T taking over a new reference to `abi`.
template <typename T>
T Take(::IUnknown* abi) {
  // Starting from nullptr means nothing is released when the slot is overwritten. A null `abi`
  // gives an empty projected object rather than an error.
  T object{nullptr};
  *winrt::put_abi(object) = abi;
  return object;
}

}  // namespace

// Every capture type is gated on the scene's build number, so a scene set to an older build makes
// the whole API look absent.
bool CaptureTypesPresent() { return World::Get().scene().os.build >= kFirstCaptureBuild; }

// The fault is looked up by call name and only its HRESULT is kept. std::nullopt tells the caller
// to proceed normally.
std::optional<HRESULT> FaultResult(const char* call) {
  if (auto fault = FaultFor(call)) return fault->result;
  return std::nullopt;
}

HRESULT GetActivationFactory(const wchar_t* runtimeClass, REFIID riid, void** factory) {
  if (!factory) return E_POINTER;
  *factory = nullptr;
  // Only GraphicsCaptureItem has a factory. Any other class name, or any class on a build without
  // capture, gives REGDB_E_CLASSNOTREG with `*factory` left null.
  if (!CaptureTypesPresent() || std::wstring_view(runtimeClass) != L"Windows.Graphics.Capture.GraphicsCaptureItem") {
    return REGDB_E_CLASSNOTREG;
  }
  // The singleton answers only IUnknown and its interop interface. Other IIDs give E_NOINTERFACE.
  return ItemInterop::Instance().QueryInterface(riid, factory);
}

}  // namespace winsim::wgc

namespace winrt {

using winsim::wgc::AbiOf;
using winsim::wgc::Take;
namespace abi = winsim::wgc::abi;
using Windows::Graphics::SizeInt32;

hstring hresult_error::message() const {
  // An explicit message wins. Otherwise the code is matched against a fixed table, and codes not
  // in it read "Unknown error".
  if (!message_.empty()) return message_;
  struct Text {
    int32_t code;
    const wchar_t* text;
  };
  static constexpr Text kTexts[] = {
      {E_FAIL, L"Unspecified error"},
      {E_INVALIDARG, L"The parameter is incorrect."},
      {E_NOINTERFACE, L"No such interface supported"},
      {E_POINTER, L"Invalid pointer"},
      {E_OUTOFMEMORY, L"Not enough memory resources are available to complete this operation."},
      {RO_E_CLOSED, L"The object has been closed."},
      {E_ILLEGAL_METHOD_CALL, L"A method was called at an unexpected time."},
      {REGDB_E_CLASSNOTREG, L"Class not registered"},
  };
  for (const Text& t : kTexts) {
    if (t.code == code_.value) return t.text;
  }
  return L"Unknown error";
}

namespace Windows::Foundation::Metadata {
bool ApiInformation::IsTypePresent(hstring const& typeName) {
  // An injected fault makes every type look absent, even on a build that has them.
  if (winsim::FaultFor("ApiInformation::IsTypePresent")) return false;
  static constexpr std::wstring_view kCaptureTypes[] = {
      L"Windows.Graphics.Capture.GraphicsCaptureItem", L"Windows.Graphics.Capture.GraphicsCaptureSession",
      L"Windows.Graphics.Capture.Direct3D11CaptureFramePool", L"Windows.Graphics.Capture.Direct3D11CaptureFrame"};
  const std::wstring_view name = typeName;
  // A name counts only if it exactly matches one of the four capture types (case-sensitive) and
  // the scene's build has them.
  return winsim::wgc::CaptureTypesPresent() && std::find(std::begin(kCaptureTypes), std::end(kCaptureTypes), name) !=
                                                    std::end(kCaptureTypes);
}
}  // namespace Windows::Foundation::Metadata

namespace Windows::Graphics::Capture {

// Each member below follows one pattern: fetch the runtime object's interface, call it, and let
// check_hresult throw on failure. So a failed call never returns a half-filled value.
SizeInt32 IGraphicsCaptureItem::Size() const {
  SizeInt32 size;
  check_hresult(AbiOf<abi::IGraphicsCaptureItem>(*this)->get_Size(&size));
  return size;
}

DirectX::Direct3D11::IDirect3DSurface Direct3D11CaptureFrame::Surface() const {
  abi::IDirect3DSurface* surface = nullptr;
  check_hresult(AbiOf<abi::IDirect3D11CaptureFrame>(*this)->get_Surface(&surface));
  // The returned projected object adopts the surface reference the frame handed out.
  return Take<DirectX::Direct3D11::IDirect3DSurface>(surface);
}

SizeInt32 Direct3D11CaptureFrame::ContentSize() const {
  SizeInt32 size;
  check_hresult(AbiOf<abi::IDirect3D11CaptureFrame>(*this)->get_ContentSize(&size));
  return size;
}

void Direct3D11CaptureFrame::Close() const { check_hresult(AbiOf<abi::IDirect3D11CaptureFrame>(*this)->Close()); }

bool GraphicsCaptureSession::IsSupported() {
  // It has its own fault name, separate from IsTypePresent, so the two checks can be failed
  // independently.
  if (winsim::FaultFor("GraphicsCaptureSession::IsSupported")) return false;
  return winsim::wgc::CaptureTypesPresent();
}

void GraphicsCaptureSession::StartCapture() const {
  check_hresult(AbiOf<abi::IGraphicsCaptureSession>(*this)->StartCapture());
}

bool GraphicsCaptureSession::IsCursorCaptureEnabled() const {
  bool value = false;
  check_hresult(AbiOf<abi::IGraphicsCaptureSession>(*this)->get_IsCursorCaptureEnabled(&value));
  return value;
}

// This overload is the property setter; the one above is the getter.
void GraphicsCaptureSession::IsCursorCaptureEnabled(bool value) const {
  check_hresult(AbiOf<abi::IGraphicsCaptureSession>(*this)->put_IsCursorCaptureEnabled(value));
}

bool GraphicsCaptureSession::IsBorderRequired() const {
  bool value = false;
  check_hresult(AbiOf<abi::IGraphicsCaptureSession>(*this)->get_IsBorderRequired(&value));
  return value;
}

void GraphicsCaptureSession::IsBorderRequired(bool value) const {
  check_hresult(AbiOf<abi::IGraphicsCaptureSession>(*this)->put_IsBorderRequired(value));
}

void GraphicsCaptureSession::Close() const { check_hresult(AbiOf<abi::IGraphicsCaptureSession>(*this)->Close()); }

Direct3D11CaptureFramePool Direct3D11CaptureFramePool::CreateFreeThreaded(
    DirectX::Direct3D11::IDirect3DDevice const& device, DirectX::DirectXPixelFormat pixelFormat,
    int32_t numberOfBuffers, SizeInt32 const& size) {
  winsim::wgc::FramePool* pool = nullptr;
  // The device goes through get_abi directly, not AbiOf. A null device reaches FramePool::Create
  // as null instead of throwing E_POINTER here.
  check_hresult(winsim::wgc::FramePool::Create(static_cast<abi::IDirect3DDevice*>(get_abi(device)),
                                               int32_t(pixelFormat), numberOfBuffers, size, &pool));
  // The pool is upcast to its ABI interface before Take stores it as IUnknown, so the projected
  // object holds the default interface pointer.
  return Take<Direct3D11CaptureFramePool>(static_cast<abi::IDirect3D11CaptureFramePool*>(pool));
}

void Direct3D11CaptureFramePool::Recreate(DirectX::Direct3D11::IDirect3DDevice const& device,
                                          DirectX::DirectXPixelFormat pixelFormat, int32_t numberOfBuffers,
                                          SizeInt32 const& size) const {
  // As in CreateFreeThreaded, a null device is passed on to the pool rather than rejected here.
  check_hresult(AbiOf<abi::IDirect3D11CaptureFramePool>(*this)->Recreate(
      static_cast<abi::IDirect3DDevice*>(get_abi(device)), int32_t(pixelFormat), numberOfBuffers, size));
}

Direct3D11CaptureFrame Direct3D11CaptureFramePool::TryGetNextFrame() const {
  abi::IDirect3D11CaptureFrame* frame = nullptr;
  check_hresult(AbiOf<abi::IDirect3D11CaptureFramePool>(*this)->TryGetNextFrame(&frame));
  // Only a failing HRESULT throws. A null frame is adopted as an empty Direct3D11CaptureFrame,
  // which the caller must test.
  return Take<Direct3D11CaptureFrame>(frame);
}

GraphicsCaptureSession Direct3D11CaptureFramePool::CreateCaptureSession(GraphicsCaptureItem const& item) const {
  abi::IGraphicsCaptureSession* session = nullptr;
  // Both AbiOf calls run before the pool method. So a null pool or a null item throws E_POINTER
  // and CreateCaptureSession is never called.
  check_hresult(AbiOf<abi::IDirect3D11CaptureFramePool>(*this)->CreateCaptureSession(
      AbiOf<abi::IGraphicsCaptureItem>(item), &session));
  return Take<GraphicsCaptureSession>(session);
}

void Direct3D11CaptureFramePool::Close() const {
  check_hresult(AbiOf<abi::IDirect3D11CaptureFramePool>(*this)->Close());
}

}  // namespace Windows::Graphics::Capture

}  // namespace winrt
