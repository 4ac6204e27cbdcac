// The rotate-crop blit of Desktop Duplication on a rotated display: the duplicated desktop image
// arrives in the display's unrotated scan-out orientation, while the capture region is in the
// rotated coordinates the user sees. One full-viewport quad turns the region upright into the
// frame texture. Main thread only, on the capture device's immediate context.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// The pixel shader's constant buffer (register b0), 32 bytes.
struct RotateCropConstants {
  int32_t regionX = 0;  // region origin in rotated desktop coordinates, relative to the output
  int32_t regionY = 0;
  uint32_t srcWidth = 0;  // the duplicated (unrotated) desktop texture
  uint32_t srcHeight = 0;
  uint32_t rotation = 0;  // DXGI_MODE_ROTATION: 2, 3 or 4
  uint32_t padding[3] = {0, 0, 0};
};
static_assert(sizeof(RotateCropConstants) == 32, "the shader's constant buffer is 32 bytes");

class RotateCrop {
 public:
  RotateCrop() = default;
  ~RotateCrop() { Shutdown(); }
  RotateCrop(const RotateCrop&) = delete;
  RotateCrop& operator=(const RotateCrop&) = delete;

  // Builds the shader pair, the constant buffer and the rasterizer state on `device` unless all
  // four exist: the pair from resources 301/302 (stored scrambled), or else compiled from
  // rotate_crop.hlsl on disk. False, after an ERROR line, when the shaders are nowhere to be found
  // or an object cannot be created; objects made before the failure are re-made on the next call.
  bool EnsureRotateCropShaders(ID3D11Device* device);

  // Draws the region described by `constants` from `desktop` into `target` (`width` x `height`),
  // leaving the shader resource and render target unbound afterwards; the other pipeline state
  // stays set. False, after an ERROR line, when the constants cannot be written. Requires
  // EnsureRotateCropShaders to have succeeded.
  bool Draw(ID3D11DeviceContext* context, ID3D11ShaderResourceView* desktop, ID3D11RenderTargetView* target,
            const RotateCropConstants& constants, uint32_t width, uint32_t height);

  // Releases the four objects.
  void Shutdown();

  bool Ready() const { return rcVertexShader && rcPixelShader && rcConstants && rcRasterizer; }

 private:
  // Compiles VSMain and PSMain from the first candidate rotate_crop.hlsl whose vertex shader
  // compiles. False after the ERROR line that says why.
  bool CompileFromDisk(Microsoft::WRL::ComPtr<ID3DBlob>& vertexCode, Microsoft::WRL::ComPtr<ID3DBlob>& pixelCode);
  bool CreateObjects(ID3D11Device* device, const void* vertexCode, size_t vertexSize, const void* pixelCode,
                     size_t pixelSize);

  Microsoft::WRL::ComPtr<ID3D11VertexShader> rcVertexShader;
  Microsoft::WRL::ComPtr<ID3D11PixelShader> rcPixelShader;
  Microsoft::WRL::ComPtr<ID3D11Buffer> rcConstants;
  Microsoft::WRL::ComPtr<ID3D11RasterizerState> rcRasterizer;
};
