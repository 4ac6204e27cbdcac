#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "interp/ColorMode.h"
#include "interp/FGResources.h"
#include "platform/platform.h"

// The interpolator's compute shaders, one owning reference per slot. delta[0] is the same object
// as gamma[0]: the fine stage's first pass is the coarse stage's, seeded differently.
struct FGShaders {
  Microsoft::WRL::ComPtr<ID3D11ComputeShader> mipmaps;
  Microsoft::WRL::ComPtr<ID3D11ComputeShader> generate;
  Microsoft::WRL::ComPtr<ID3D11ComputeShader> alpha[4];
  Microsoft::WRL::ComPtr<ID3D11ComputeShader> beta[5];
  Microsoft::WRL::ComPtr<ID3D11ComputeShader> gamma[5];
  Microsoft::WRL::ComPtr<ID3D11ComputeShader> delta[10];

  void Release();
  // The pass a shader object serves ("mipmaps", "alpha0", ..., "generate"; gamma0 also for
  // delta[0]); empty for an object in no slot. For tools and tests that read recorded dispatches.
  std::string NameOf(const void* shader) const;
};

// Frame interpolation: turns the two latest captured frames into a frame at any fraction t
// between them, with a fixed chain of compute passes over a seven-level pyramid.
//
// Calling order, all on the thread that owns the device's immediate context: Init; then per
// captured frame SubmitFrame(frame), any number of Interpolate(t), and frameCounter += 1; Shutdown.
// Interpolate compares the frame of the latest SubmitFrame with the one before it, so it runs
// before frameCounter moves on to the next frame's slots.
class FGInterpolator {
 public:
  // Builds every shader, sampler, constant buffer and texture for width x height frames of
  // `colorMode` on `device`, replacing whatever a previous Init built. False (after one error line
  // and a full Shutdown) when anything could not be created. frameCounter and the ready state are
  // kept across a repeated Init.
  bool Init(ID3D11Device* device, uint32_t width, uint32_t height, bool lightweight, ColorMode colorMode);
  // Releases everything; does nothing (and logs nothing) when there is no device.
  void Shutdown();

  // Takes a captured frame (the interpolator's size and colour format) into the input slot and the
  // analysis history of frameCounter. Does nothing before Init or for a null frame.
  void SubmitFrame(ID3D11Texture2D* frame);
  // The generated frame at fraction t (clamped to [0, 1]) from the frame before the latest
  // submitted one (t = 0) to the latest (t = 1). The texture stays owned by the interpolator and is
  // rewritten by the next call. Null, without GPU work, before Init or before the first SubmitFrame.
  ID3D11Texture2D* Interpolate(float t);

  // Shader loading, one pass at a time; `name` is the pass's catalogue file name ("gamma0.hlsl").
  // LoadShaders fills every slot in load order and stops at the first pass no source yields.
  bool LoadShaders();
  // LoadShader in the current profile; in the lightweight profile, then in the standard one.
  Microsoft::WRL::ComPtr<ID3D11ComputeShader> LoadShaderWithFallback(std::wstring_view name);
  // The embedded copy, else the compiled-object file, else the HLSL source compiled now.
  Microsoft::WRL::ComPtr<ID3D11ComputeShader> LoadShader(std::wstring_view name);
  Microsoft::WRL::ComPtr<ID3D11ComputeShader> LoadEmbeddedShader(std::wstring_view name);
  Microsoft::WRL::ComPtr<ID3D11ComputeShader> LoadCsoShader(std::wstring_view name);
  Microsoft::WRL::ComPtr<ID3D11ComputeShader> CompileHlslShader(std::wstring_view name);

  bool CreateSamplers();
  bool CreateTextures();

  bool initialized() const { return initialized_; }
  bool ready() const { return ready_; }
  bool lightweight() const { return lightweight_; }
  ColorMode colorMode() const { return colorMode_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  FGExtent flowSize() const { return {flowWidth_, flowHeight_}; }
  // The shader slots and the textures of the current size, for diagnostics, tools and tests.
  const FGShaders& shaders() const { return shaders_; }
  const FGResources& resources() const { return textures_; }

  // Frames submitted so far; the caller advances it after each frame's SubmitFrame and
  // Interpolate calls. It picks the input slot and the history entries. Shutdown resets it.
  uint64_t frameCounter = 0;

 private:
  enum class SamplerTag { None, One, Two };

  // Up to 16 shader-resource views or 8 unordered-access views of one pass, in slot order.
  template <typename View, int N>
  struct ViewList {
    View* views[N] = {};
    UINT count = 0;
    ViewList() = default;
    ViewList(std::initializer_list<View*> list) { for (View* v : list) views[count++] = v; }
    ViewList& Add(View* v) {
      views[count++] = v;
      return *this;
    }
  };
  using Srvs = ViewList<ID3D11ShaderResourceView, 16>;
  using Uavs = ViewList<ID3D11UnorderedAccessView, 8>;

  // What CreateTexture makes besides the texture.
  enum TextureOptions : unsigned {
    kSrv = 1,              // a shader-resource view
    kUav = 2,              // an unordered-access view
    kShaderResourceOnly = 4,  // bound as shader resource only (never written)
    kZeroFilled = 8,       // starts all zero, because a pass may read it before anything wrote it
  };
  bool CreateTexture(FGTexture& out, uint32_t width, uint32_t height, DXGI_FORMAT format, unsigned options);
  bool CreateConstantBuffer(Microsoft::WRL::ComPtr<ID3D11Buffer>& out);
  void WriteConstants(ID3D11Buffer* buffer, float t);
  // One pass: shader, views, samplers and constant buffer (through the binding cache), dispatch,
  // then the views unbound again so that the next pass may read what this one wrote.
  void RunPass(ID3D11ComputeShader* shader, const Srvs& srvs, const Uavs& uavs, ID3D11SamplerState* sampler0,
               ID3D11SamplerState* sampler1, ID3D11Buffer* constants, UINT groupsX, UINT groupsY);
  // Unbinds what the passes left bound on the context and empties the binding cache.
  void ReleaseBindings();
  // The eight views of the analysis history at `level`: the previous frame's entry, then the
  // latest frame's.
  Srvs HistoryViews(int level) const;
  void RunCoarseStage(int level);
  void RunFineStage(int level);

  Microsoft::WRL::ComPtr<ID3D11Device> device_;
  Microsoft::WRL::ComPtr<ID3D11DeviceContext> context_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t flowWidth_ = 0;
  uint32_t flowHeight_ = 0;
  float scale_ = 1.0f;
  bool lightweight_ = false;
  ColorMode colorMode_ = ColorMode::Sdr;
  bool initialized_ = false;
  bool ready_ = false;

  FGShaders shaders_;
  Microsoft::WRL::ComPtr<ID3D11SamplerState> sampler0_;  // linear, border 0
  Microsoft::WRL::ComPtr<ID3D11SamplerState> sampler1_;  // linear, border 1
  Microsoft::WRL::ComPtr<ID3D11SamplerState> sampler2_;  // linear, clamp
  Microsoft::WRL::ComPtr<ID3D11Buffer> cbFrame_;
  Microsoft::WRL::ComPtr<ID3D11Buffer> cbInterp_;
  FGResources textures_;
  std::vector<uint8_t> zeros_;  // initial data of zero-filled textures, only while they are made

  // What the context has bound at s0/s1 and b0, as far as this object last set it.
  SamplerTag samplerTag_ = SamplerTag::None;
  ID3D11SamplerState* boundSamplers_[2] = {};
  ID3D11Buffer* boundConstants_ = nullptr;
};
