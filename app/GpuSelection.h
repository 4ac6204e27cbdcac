#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

// One DXGI adapter as enumerated, with the output that shows the target monitor (if any).
struct AdapterEntry {
  Microsoft::WRL::ComPtr<IDXGIAdapter1> adapter;
  DXGI_ADAPTER_DESC1 desc{};
  uint32_t index = 0;
  int32_t targetOutput = -1;
};

// The session's GPUs: finds the monitor that shows the target window and the adapter driving it,
// chooses the GPU that generates frames, creates one device (or two, when capture and generation
// run on different GPUs) and reads the monitor's geometry, name and refresh rate. Also offers the
// capture chain its search for another adapter that owns the monitor and the cross-adapter
// staging bridge. Main thread only; everything is released by Shutdown in reverse order.
class GpuSelection {
 public:
  // Runs the steps below in order. 0 on success, else the session code 11 (with its log line).
  int Init(HWND targetWindow);
  void Shutdown();

  // The steps of Init, each false after logging its error.
  bool CreateAdapterList(HWND targetWindow);
  void ChoosePreferredGpu();
  bool ChooseOutputAdapter();
  bool CreatePrimaryDevice();
  void CreateCaptureDevice();
  bool ReadTargetMonitor();

  // When no capture runs yet on a single device: looks for another adapter that owns the target
  // monitor and creates the capture device on it. True when one was found (dualDevice is then set).
  bool FindCaptureAdapter();
  // The duplication on the capture adapter failed too: the session runs on one device.
  void ClearDualDevice() { dualDevice_ = false; }
  // The staging texture on the capture device and the target texture on the generation device
  // through which a capture on another GPU reaches this one. 0, or the session code 15.
  int CreateStagingBridge(uint32_t width, uint32_t height, bool hdr);

  static bool IsLowEndDevice(uint32_t deviceId);

  // What the session reads after Init.
  const std::vector<AdapterEntry>& adapters() const { return adapters_; }
  int32_t preferredIndex() const { return preferredIndex_; }
  int32_t outputIndex() const { return outputIndex_; }
  int32_t captureOutput() const { return captureOutput_; }
  bool dualDevice() const { return dualDevice_; }
  ID3D11Device* device() const { return device_.Get(); }
  ID3D11DeviceContext* context() const { return context_.Get(); }
  ID3D11Device* captureDevice() const { return captureDevice_.Get(); }
  ID3D11DeviceContext* captureContext() const { return captureContext_.Get(); }
  D3D_FEATURE_LEVEL featureLevel() const { return featureLevel_; }
  bool lowEndGpu() const { return lowEndGpu_; }
  HMONITOR targetMonitor() const { return targetMonitor_; }
  const RECT& monitorRect() const { return monitorRect_; }
  const char* monitorDevice() const { return monitorDevice_; }
  const std::string& monitorName() const { return monitorName_; }
  uint32_t refreshHz() const { return refreshHz_; }
  ID3D11Texture2D* stagingTexture() const { return stagingTexture_.Get(); }
  ID3D11Texture2D* bridgeTexture() const { return bridgeTexture_.Get(); }

 private:
  // Creates a device the way every device of the session is created (hardware, 11_1 or 11_0).
  HRESULT CreateDevice(IDXGIAdapter1* adapter, Microsoft::WRL::ComPtr<ID3D11Device>& device,
                       Microsoft::WRL::ComPtr<ID3D11DeviceContext>& context);
  uint32_t PrimaryAdapterIndex() const;

  Microsoft::WRL::ComPtr<IDXGIFactory2> factory_;
  std::vector<AdapterEntry> adapters_;
  HMONITOR targetMonitor_ = nullptr;
  int32_t preferredIndex_ = -1;
  int32_t outputIndex_ = -1;
  int32_t captureOutput_ = -1;
  bool dualDevice_ = false;
  Microsoft::WRL::ComPtr<ID3D11Device> device_;
  Microsoft::WRL::ComPtr<ID3D11DeviceContext> context_;
  D3D_FEATURE_LEVEL featureLevel_ = D3D_FEATURE_LEVEL_11_0;
  Microsoft::WRL::ComPtr<ID3D11Device> captureDevice_;
  Microsoft::WRL::ComPtr<ID3D11DeviceContext> captureContext_;
  bool lowEndGpu_ = false;
  RECT monitorRect_{};
  char monitorDevice_[32] = {};
  std::string monitorName_;
  uint32_t refreshHz_ = 60;
  Microsoft::WRL::ComPtr<ID3D11Texture2D> stagingTexture_;
  Microsoft::WRL::ComPtr<ID3D11Texture2D> bridgeTexture_;
};
