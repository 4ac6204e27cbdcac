/*
 * Creates and releases the interpolator's GPU objects. Init unbinds what earlier passes left on
 * the old context, takes the device's immediate context and the frame size, then builds the
 * shaders, samplers, both constant buffers and every texture, in that order. On the first failure
 * it logs one line and undoes everything through Shutdown. CreateTextures sizes each texture from
 * the pyramid helpers over the flow size, and fills the ones a pass may read before anything
 * writes them from a shared zero buffer that is freed afterwards. FGShaders::NameOf maps a shader
 * object back to its pass name by comparing pointers.
 */
#include "interp/FGInterpolator.h"

#include <memory>

#include "app/Logger.h"

using Microsoft::WRL::ComPtr;

void FGShaders::Release() {
  mipmaps.Reset();
  generate.Reset();
  for (auto& s : alpha) s.Reset();
  for (auto& s : beta) s.Reset();
  for (auto& s : gamma) s.Reset();
  for (auto& s : delta) s.Reset();
}

// A null argument returns before any comparison, since otherwise it would equal the Get() of any
// empty slot.
std::string FGShaders::NameOf(const void* shader) const {
  if (!shader) return "";
  if (shader == mipmaps.Get()) return "mipmaps";
  if (shader == generate.Get()) return "generate";
  struct Family {
    const char* name;
    const Microsoft::WRL::ComPtr<ID3D11ComputeShader>* slots;
    int count;
  };
  // The counts must match the array sizes in FGShaders. Families are searched in this order, so
  // the first slot that holds an object gives its name.
  for (const Family& f : {Family{"alpha", alpha, 4}, Family{"beta", beta, 5}, Family{"gamma", gamma, 5},
                          Family{"delta", delta, 10}}) {
    for (int i = 0; i < f.count; ++i) {
      if (shader == f.slots[i].Get()) return f.name + std::to_string(i);
    }
  }
  return "";
}

bool FGInterpolator::Init(ID3D11Device* device, uint32_t width, uint32_t height, bool lightweight,
                          ColorMode colorMode) {
  // The objects about to be replaced may still be bound from the last frame.
  ReleaseBindings();
  device_ = device;
  context_.Reset();
  device_->GetImmediateContext(&context_);

  width_ = width;
  height_ = height;
  lightweight_ = lightweight;
  colorMode_ = colorMode;
  scale_ = 1.0f;
  // The flow size, from which the pyramid and every intermediate texture are derived, is the frame
  // size here, and scale_ reaches the constants as 1.
  flowWidth_ = width;
  flowHeight_ = height;
  LogInfo("FGInterpolator: Init %ux%u (flow %ux%u) colorMode=%s", width_, height_, flowWidth_, flowHeight_,
          ColorModeName(colorMode_));

  // Each failure logs one line and calls Shutdown, which runs because device_ is already set and
  // leaves initialized_ false.
  if (!LoadShaders()) {
    LogError("FG: Shader compilation failed");
    Shutdown();
    return false;
  }
  if (!CreateSamplers()) {
    LogError("FG: Sampler creation failed");
    Shutdown();
    return false;
  }
  if (!CreateConstantBuffer(cbFrame_) || !CreateConstantBuffer(cbInterp_)) {
    LogError("FG: CB creation failed");
    Shutdown();
    return false;
  }
  if (!CreateTextures()) {
    LogError("FG: Texture creation failed");
    Shutdown();
    return false;
  }
  // Set only after every step has succeeded; SubmitFrame and Interpolate do nothing until then.
  initialized_ = true;
  return true;
}

void FGInterpolator::Shutdown() {
  if (!device_) return;
  // Unbinding comes before the objects and context_ are released, because it needs the context,
  // and the context would otherwise keep the bound objects alive.
  ReleaseBindings();
  shaders_.Release();
  sampler0_.Reset();
  sampler1_.Reset();
  sampler2_.Reset();
  cbFrame_.Reset();
  cbInterp_.Reset();
  textures_.Release();
  context_.Reset();
  device_.Reset();
  initialized_ = false;
  ready_ = false;
  frameCounter = 0;
  LogInfo("FGInterpolator: Shutdown complete");
}

bool FGInterpolator::CreateSamplers() {
  struct SamplerSetup {
    ComPtr<ID3D11SamplerState>* slot;
    D3D11_TEXTURE_ADDRESS_MODE address;
    float border;
    D3D11_COMPARISON_FUNC comparison;
  };
  const SamplerSetup setups[] = {
      {std::addressof(sampler0_), D3D11_TEXTURE_ADDRESS_BORDER, 0.0f, D3D11_COMPARISON_FUNC(0)},
      {std::addressof(sampler1_), D3D11_TEXTURE_ADDRESS_BORDER, 1.0f, D3D11_COMPARISON_FUNC(0)},
      {std::addressof(sampler2_), D3D11_TEXTURE_ADDRESS_CLAMP, 0.0f, D3D11_COMPARISON_ALWAYS},
  };
  // The three samplers differ only in address mode, border colour and comparison function. A
  // failure stops the loop, and samplers already made stay until Shutdown.
  for (const SamplerSetup& setup : setups) {
    D3D11_SAMPLER_DESC desc{};
    desc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    desc.AddressU = desc.AddressV = desc.AddressW = setup.address;
    desc.MipLODBias = 0.0f;
    desc.MaxAnisotropy = 0;
    desc.ComparisonFunc = setup.comparison;
    for (float& c : desc.BorderColor) c = setup.border;
    desc.MinLOD = 0.0f;
    desc.MaxLOD = 0.0f;
    // ReleaseAndGetAddressOf drops any sampler that a previous Init left in the slot.
    if (FAILED(device_->CreateSamplerState(&desc, setup.slot->ReleaseAndGetAddressOf()))) return false;
  }
  return true;
}

bool FGInterpolator::CreateConstantBuffer(ComPtr<ID3D11Buffer>& out) {
  D3D11_BUFFER_DESC desc{};
  // Matches sizeof(FGConstants). DYNAMIC usage with CPU write is what the WRITE_DISCARD Map in
  // WriteConstants needs.
  desc.ByteWidth = 48;
  desc.Usage = D3D11_USAGE_DYNAMIC;
  desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  out.Reset();
  return SUCCEEDED(device_->CreateBuffer(&desc, nullptr, &out));
}

bool FGInterpolator::CreateTexture(FGTexture& out, uint32_t width, uint32_t height, DXGI_FORMAT format,
                                   unsigned options) {
  out.Reset();
  D3D11_TEXTURE2D_DESC desc{};
  // A zero extent becomes 1, so a 0 x 5 request makes a 1 x 5 texture.
  desc.Width = width ? width : 1;
  desc.Height = height ? height : 1;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = format;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = (options & kShaderResourceOnly) ? D3D11_BIND_SHADER_RESOURCE
                                                    : D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS;
  D3D11_SUBRESOURCE_DATA initial{};
  if (options & kZeroFilled) {
    // The zero buffer only grows and is shared by every zero-filled texture. A 1920 x 1080 HDR
    // input frame has a 15360-byte pitch and needs 16588800 bytes.
    const UINT pitch = desc.Width * FGBytesPerTexel(format);
    if (zeros_.size() < size_t(pitch) * desc.Height) zeros_.resize(size_t(pitch) * desc.Height);
    initial.pSysMem = zeros_.data();
    initial.SysMemPitch = pitch;
  }
  const HRESULT hr = device_->CreateTexture2D(&desc, (options & kZeroFilled) ? &initial : nullptr, &out.texture);
  if (FAILED(hr)) {
    LogError("FG: CreateTex2D %ux%u fmt=%d failed: 0x%08X", width, height, int(format), unsigned(hr));
    return false;
  }
  if (options & kSrv) {
    D3D11_SHADER_RESOURCE_VIEW_DESC srv{};
    srv.Format = format;
    srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    srv.Texture2D.MostDetailedMip = 0;
    srv.Texture2D.MipLevels = 1;
    // A view that cannot be made stays empty and the call still returns true; only a failure to
    // create the texture itself returns false.
    if (FAILED(device_->CreateShaderResourceView(out.texture.Get(), &srv, &out.srv))) out.srv.Reset();
  }
  if (options & kUav) {
    D3D11_UNORDERED_ACCESS_VIEW_DESC uav{};
    uav.Format = format;
    uav.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2D;
    uav.Texture2D.MipSlice = 0;
    if (FAILED(device_->CreateUnorderedAccessView(out.texture.Get(), &uav, &out.uav))) out.uav.Reset();
  }
  return true;
}

bool FGInterpolator::CreateTextures() {
  const DXGI_FORMAT colorFormat =
      colorMode_ == ColorMode::HdrScRgb ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_B8G8R8A8_UNORM;
  const DXGI_FORMAT rgba8 = DXGI_FORMAT_R8G8B8A8_UNORM;
  const DXGI_FORMAT r8 = DXGI_FORMAT_R8_UNORM;
  const DXGI_FORMAT rgba16f = DXGI_FORMAT_R16G16B16A16_FLOAT;
  const unsigned both = kSrv | kUav;
  const FGExtent base{flowWidth_, flowHeight_};
  FGResources& r = textures_;

  auto make = [&](FGTexture& t, FGExtent size, DXGI_FORMAT format, unsigned options) {
    return CreateTexture(t, size.width, size.height, format, options);
  };
  auto makeAll = [&](auto& group, FGExtent size, DXGI_FORMAT format, unsigned options) {
    for (FGTexture& t : group) {
      if (!make(t, size, format, options)) return false;
    }
    return true;
  };

  bool ok = [&] {
    // Read by the first Interpolate before a second frame has been submitted: start them black.
    if (!makeAll(r.inputFrames, {width_, height_}, colorFormat, kSrv | kZeroFilled)) return false;
    for (int i = 0; i < kFGLevels; ++i) {
      // For a 1920 x 1080 base, S(1) is 960 x 540, H(1) 480 x 270 and Q(1) 240 x 135; at level 6,
      // S is 30 x 16 and Q is 8 x 4.
      if (!make(r.pyramid[i], FGLevelS(base, i), r8, both)) return false;
    }
    for (int i = 0; i < kFGLevels; ++i) {
      if (!makeAll(r.alphaHalf[i], FGLevelH(base, i), rgba8, both)) return false;
      if (!makeAll(r.alphaQuarter[i], FGLevelQ(base, i), rgba8, both)) return false;
    }
    for (int i = 0; i < kFGLevels; ++i) {
      // Clearing first lets a repeated Init size each ring afresh: three entries at level 0, two
      // at the other levels.
      r.alphaHistory[i].clear();
      r.alphaHistory[i].resize(FGHistoryLength(i));
      // Entries no frame has written yet are read as "nothing known" (all zero).
      for (auto& entry : r.alphaHistory[i]) {
        if (!makeAll(entry, FGLevelQ(base, i), rgba8, both | kZeroFilled)) return false;
      }
    }
    if (!makeAll(r.betaA, FGLevelQ(base, 0), rgba8, both)) return false;
    if (!makeAll(r.betaB, FGLevelQ(base, 0), rgba8, both)) return false;
    for (int k = 0; k < kFGBetaLevels; ++k) {
      // Beta levels halve Q(0): for a 1920 x 1080 base that is 480 x 270 at k = 0 and 15 x 8 at k
      // = 5.
      if (!make(r.betaPyramid[k], FGBetaLevel(base, k), r8, both)) return false;
    }
    for (int i = kFGLevels - 1; i >= 0; --i) {
      if (!makeAll(r.gammaA[i], FGLevelQ(base, i), rgba8, both)) return false;
      if (!makeAll(r.gammaB[i], FGLevelQ(base, i), rgba8, both)) return false;
      // The stage outputs are RGBA16F, while their intermediates are RGBA8.
      if (!make(r.gammaOut[i], FGLevelQ(base, i), rgba16f, both)) return false;
    }
    for (int i = kFGFineLevels - 1; i >= 0; --i) {
      if (!makeAll(r.deltaA[i], FGLevelQ(base, i), rgba8, both)) return false;
      if (!makeAll(r.deltaB[i], FGLevelQ(base, i), rgba8, both)) return false;
      if (!makeAll(r.deltaOut[i], FGLevelQ(base, i), rgba16f, both)) return false;
    }
    // Stands for "no coarser result" and is never written: zero by construction.
    if (!make(r.zeroTex, {4, 4}, rgba16f, kSrv | kShaderResourceOnly | kZeroFilled)) return false;
    // The output needs only a UAV: the generate pass writes it, and Interpolate hands out the
    // texture itself.
    return make(r.output, {width_, height_}, colorFormat, kUav);
  }();
  // Every early return of the lambda reaches this point, so the zero buffer is freed on failure
  // too; textures already made are left for Init's Shutdown.
  zeros_.clear();
  zeros_.shrink_to_fit();
  if (!ok) return false;
  LogInfo("FG: All textures created");
  return true;
}
