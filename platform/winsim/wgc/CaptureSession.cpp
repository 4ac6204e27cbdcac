/*
 * Implements the capture session. StartCapture tells the pool to begin delivering frames of the
 * item, and Close or destruction tells it to stop. The cursor and border settings are stored
 * booleans, available only when the simulated system's build is high enough.
 */
#include "CaptureSession.h"

#include "FramePool.h"
#include "winsim/sim/World.h"

namespace winsim::wgc {

namespace {
constexpr uint32_t kCursorSettingBuild = 19041;
constexpr uint32_t kBorderSettingBuild = 20348;

// Compares against the build number of the simulated operating system in the world's scene.
bool SystemHas(uint32_t build) { return World::Get().scene().os.build >= build; }

// A setting of a later interface of the session: systems before `build` lack that interface.
HRESULT ReadSetting(uint32_t build, bool setting, bool* value) {
  if (!value) return E_POINTER;
  // Reading is not subject to FaultResult, unlike writing. On a build below the threshold, *value
  // is left untouched.
  if (!SystemHas(build)) return E_NOINTERFACE;
  *value = setting;
  return S_OK;
}

HRESULT WriteSetting(const char* call, uint32_t build, bool* setting, bool value) {
  if (auto fault = FaultResult(call)) return *fault;
  if (!SystemHas(build)) return E_NOINTERFACE;
  *setting = value;
  return S_OK;
}
}  // namespace

CaptureSession::CaptureSession(FramePool* pool, CaptureItem* item) : pool_(pool), item_(item) {}

CaptureSession::~CaptureSession() { Close(); }

HRESULT STDMETHODCALLTYPE CaptureSession::StartCapture() {
  if (auto fault = FaultResult("GraphicsCaptureSession::StartCapture")) return *fault;
  if (closed_) return RO_E_CLOSED;
  // The checks run in this order, so a closed session reports RO_E_CLOSED even if it had been
  // started.
  if (started_) return E_ILLEGAL_METHOD_CALL;
  started_ = true;
  pool_->StartCapture(item_.Get());
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CaptureSession::get_IsCursorCaptureEnabled(bool* value) {
  return ReadSetting(kCursorSettingBuild, cursor_, value);
}

HRESULT STDMETHODCALLTYPE CaptureSession::put_IsCursorCaptureEnabled(bool value) {
  return WriteSetting("GraphicsCaptureSession::IsCursorCaptureEnabled", kCursorSettingBuild, &cursor_, value);
}

HRESULT STDMETHODCALLTYPE CaptureSession::get_IsBorderRequired(bool* value) {
  return ReadSetting(kBorderSettingBuild, border_, value);
}

HRESULT STDMETHODCALLTYPE CaptureSession::put_IsBorderRequired(bool value) {
  return WriteSetting("GraphicsCaptureSession::IsBorderRequired", kBorderSettingBuild, &border_, value);
}

HRESULT STDMETHODCALLTYPE CaptureSession::Close() {
  // Close is idempotent and stops the pool only if capture was started, so the destructor can call
  // it unconditionally.
  if (closed_) return S_OK;
  closed_ = true;
  if (started_) pool_->StopCapture();
  return S_OK;
}

}  // namespace winsim::wgc
