// gpu_bench: what one compute pass costs on winsim's GPU (the CPU device), at the full frame size
// (1920x1080) and at the size the interpolator mostly works at (480x270). The pass samples two
// frames bilinearly and writes their blend as half floats, like an interpolation pass.
//
//   gpu_bench [--benchmark_filter=...]
// BM_SinglePass waits for each pass; BM_FrameOf25Passes records 25 passes (an interpolated frame's
// worth) and waits once, and reports the wall time per pass. "Time" is wall time, "CPU" the CPU
// time of the whole process (the CPU device runs shaders on threads of its own): on a machine
// shared with other work, CPU time is the steadier figure.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "tests/support/TestWorld.h"
#include "winsim/d3d11.h"
#include "winsim/d3dcompiler.h"

namespace {

using Microsoft::WRL::ComPtr;

const char* kPass = R"(
  Texture2D<float4> previous : register(t0);
  Texture2D<float4> current : register(t1);
  SamplerState linearBorder : register(s0);
  cbuffer Frame : register(b0) { float2 texel; float t; float pad; };
  RWTexture2D<float4> result : register(u0);
  [numthreads(8, 8, 1)]
  void CSMain(uint3 id : SV_DispatchThreadID) {
    float2 uv = (float2(id.xy) + 0.5) * texel;
    result[id.xy] = lerp(previous.SampleLevel(linearBorder, uv, 0), current.SampleLevel(linearBorder, uv, 0), t);
  })";

// One device with the pass's resources at a frame size.
class PassRig {
 public:
  PassRig(UINT width, UINT height) : width_(width), height_(height) {
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION, &device_, nullptr,
                      &context_);
    ComPtr<ID3DBlob> code, errors;
    D3DCompile(kPass, std::strlen(kPass), "pass.hlsl", nullptr, nullptr, "CSMain", "cs_5_0", 0, 0, &code, &errors);
    device_->CreateComputeShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, &shader_);
    for (auto& frame : frames_) {
      frame = Texture(DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
      ComPtr<ID3D11ShaderResourceView> view;
      device_->CreateShaderResourceView(frame.Get(), nullptr, &view);
      views_.push_back(view);
    }
    result_ = Texture(DXGI_FORMAT_R16G16B16A16_FLOAT, D3D11_BIND_UNORDERED_ACCESS);
    device_->CreateUnorderedAccessView(result_.Get(), nullptr, &uav_);
    D3D11_TEXTURE2D_DESC probe{1, 1, 1, 1, DXGI_FORMAT_R16G16B16A16_FLOAT, {1, 0}, D3D11_USAGE_STAGING, 0,
                               D3D11_CPU_ACCESS_READ, 0};
    device_->CreateTexture2D(&probe, nullptr, &probe_);
    D3D11_SAMPLER_DESC sampler{};
    sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_BORDER;
    device_->CreateSamplerState(&sampler, &sampler_);
    const float constants[4] = {1.0f / width, 1.0f / height, 0.5f, 0};
    D3D11_BUFFER_DESC cb{16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA init{constants, 0, 0};
    device_->CreateBuffer(&cb, &init, &constants_);
  }

  bool ok() const { return shader_ && uav_ && probe_ && constants_; }

  void Pass() {
    ID3D11ShaderResourceView* srvs[] = {views_[0].Get(), views_[1].Get()};
    ID3D11UnorderedAccessView* uavs[] = {uav_.Get()};
    ID3D11SamplerState* samplers[] = {sampler_.Get()};
    ID3D11Buffer* cbs[] = {constants_.Get()};
    context_->CSSetShader(shader_.Get(), nullptr, 0);
    context_->CSSetShaderResources(0, 2, srvs);
    context_->CSSetUnorderedAccessViews(0, 1, uavs, nullptr);
    context_->CSSetSamplers(0, 1, samplers);
    context_->CSSetConstantBuffers(0, 1, cbs);
    context_->Dispatch((width_ + 7) / 8, (height_ + 7) / 8, 1);
    ID3D11UnorderedAccessView* none[] = {nullptr};
    context_->CSSetUnorderedAccessViews(0, 1, none, nullptr);
  }

  // Waits until every pass so far has finished (one texel read back).
  void Wait() {
    const D3D11_BOX texel{0, 0, 0, 1, 1, 1};
    context_->CopySubresourceRegion(probe_.Get(), 0, 0, 0, 0, result_.Get(), 0, &texel);
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (SUCCEEDED(context_->Map(probe_.Get(), 0, D3D11_MAP_READ, 0, &mapped))) context_->Unmap(probe_.Get(), 0);
  }

 private:
  ComPtr<ID3D11Texture2D> Texture(DXGI_FORMAT format, UINT bind) {
    D3D11_TEXTURE2D_DESC desc{width_, height_, 1, 1, format, {1, 0}, D3D11_USAGE_DEFAULT, bind, 0, 0};
    ComPtr<ID3D11Texture2D> texture;
    device_->CreateTexture2D(&desc, nullptr, &texture);
    return texture;
  }

  UINT width_, height_;
  ComPtr<ID3D11Device> device_;
  ComPtr<ID3D11DeviceContext> context_;
  ComPtr<ID3D11ComputeShader> shader_;
  ComPtr<ID3D11Texture2D> frames_[2];
  std::vector<ComPtr<ID3D11ShaderResourceView>> views_;
  ComPtr<ID3D11Texture2D> result_;
  ComPtr<ID3D11UnorderedAccessView> uav_;
  ComPtr<ID3D11Texture2D> probe_;
  ComPtr<ID3D11SamplerState> sampler_;
  ComPtr<ID3D11Buffer> constants_;
};

void BM_SinglePass(benchmark::State& state) {
  PassRig rig(UINT(state.range(0)), UINT(state.range(1)));
  if (!rig.ok()) return state.SkipWithError("could not set up the pass");
  rig.Pass();
  rig.Wait();  // compiles the pipeline's code before timing
  for (auto _ : state) {
    rig.Pass();
    rig.Wait();
  }
}
BENCHMARK(BM_SinglePass)->Args({1920, 1080})->Args({480, 270})->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_FrameOf25Passes(benchmark::State& state) {
  constexpr int kPasses = 25;
  PassRig rig(UINT(state.range(0)), UINT(state.range(1)));
  if (!rig.ok()) return state.SkipWithError("could not set up the pass");
  rig.Pass();
  rig.Wait();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPasses; ++i) rig.Pass();
    rig.Wait();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // Wall time of one pass within a frame's worth of passes.
  state.counters["ms_per_pass"] = seconds * 1e3 / (double(state.iterations()) * kPasses);
}
BENCHMARK(BM_FrameOf25Passes)->Args({480, 270})->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  testing_support::TestWorld world(testing_support::BasicScene());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
