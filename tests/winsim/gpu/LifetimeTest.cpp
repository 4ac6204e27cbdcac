// Live-object accounting and Direct3D's reference rules: everything made is released with the last
// reference to it, objects still bound to the context live on until unbound (without keeping
// their device alive), and the context and views keep what they need.
#include "tests/winsim/gpu/GpuFixture.h"
#include "winsim/sim/World.h"

namespace gpu_test {
namespace {

// Counts live COM objects in the simulated world's registry. Tests compare this count before and
// after, so they see only objects they made themselves.
int64_t LiveComObjects() { return winsim::World::Get().live().Count(winsim::LiveKind::ComObject); }

// kCopy samples an 8x8 source at texel centres and multiplies each sample by `scale` from b0.
class LifetimeTest : public GpuFixture {
 protected:
  const char* kCopy = R"(
    Texture2D<float4> source : register(t0);
    SamplerState sampler0 : register(s0);
    cbuffer Params : register(b0) { float4 scale; };
    RWTexture2D<float4> target : register(u0);
    [numthreads(8, 8, 1)]
    void CSMain(uint3 id : SV_DispatchThreadID) {
      target[id.xy] = source.SampleLevel(sampler0, (id.xy + 0.5) / 8.0, 0) * scale;
    })";
};

// The fixture's device and context are released first so `before` leaves them out. A device made
// on an explicit adapter needs D3D_DRIVER_TYPE_UNKNOWN, and null feature levels ask for the
// default list.
TEST_F(LifetimeTest, ReleasingEverythingLeavesNoLiveObject) {
  context_.Reset();
  device_.Reset();
  const int64_t before = LiveComObjects();
  {
    ComPtr<IDXGIFactory1> factory;
    ASSERT_EQ(S_OK, CreateDXGIFactory1(IID_PPV_ARGS(&factory)));
    ComPtr<IDXGIAdapter1> adapter;
    ASSERT_EQ(S_OK, factory->EnumAdapters1(0, &adapter));
    ComPtr<IDXGIOutput> output;
    ASSERT_EQ(S_OK, adapter->EnumOutputs(0, &output));
    ASSERT_EQ(S_OK, D3D11CreateDevice(adapter.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0,
                                      D3D11_SDK_VERSION, &device_, nullptr, &context_));
    const Image grey = MakeImage(8, 8, [](uint32_t, uint32_t) { return Rgba{0.5f, 0.5f, 0.5f, 1}; });
    auto source = Texture(8, 8, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, &grey);
    auto target = Texture(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_UNORDERED_ACCESS);
    auto srv = Srv(source.Get());
    auto uav = Uav(target.Get());
    auto sampler = Sampler(D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_BORDER);
    const float scale[4] = {2, 1, 1, 1};
    auto cb = ConstantBuffer(scale, 16);
    auto shader = ComputeShader(kCopy);
    // Left bound on purpose: releasing the device must release what only the context holds.
    ID3D11ShaderResourceView* srvs[] = {srv.Get()};
    ID3D11UnorderedAccessView* uavs[] = {uav.Get()};
    ID3D11SamplerState* samplers[] = {sampler.Get()};
    ID3D11Buffer* cbs[] = {cb.Get()};
    context_->CSSetShader(shader.Get(), nullptr, 0);
    context_->CSSetShaderResources(0, 1, srvs);
    context_->CSSetUnorderedAccessViews(0, 1, uavs, nullptr);
    context_->CSSetSamplers(0, 1, samplers);
    context_->CSSetConstantBuffers(0, 1, cbs);
    context_->Dispatch(1, 1, 1);
    // The factory, adapter, output, device, context, two textures, two views, sampler, buffer and
    // shader alone are more than ten objects.
    EXPECT_GT(LiveComObjects(), before + 10);
    // The context still holds its bindings here. Once the scope's ComPtrs go too, everything has
    // to reach zero.
    context_.Reset();
    device_.Reset();
  }
  EXPECT_EQ(before, LiveComObjects());
}

// `before` is taken after target and uav exist, so the +5 below counts only the five objects made
// in the scope.
TEST_F(LifetimeTest, BoundObjectsOutliveTheirLastApplicationReference) {
  const Image grey = MakeImage(8, 8, [](uint32_t, uint32_t) { return Rgba{0.25f, 0.25f, 0.25f, 1}; });
  auto target = Texture(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_UNORDERED_ACCESS);
  auto uav = Uav(target.Get());
  const int64_t before = LiveComObjects();
  {
    auto source = Texture(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, &grey);
    auto srv = Srv(source.Get());
    auto sampler = Sampler(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP);
    const float scale[4] = {2, 2, 2, 1};
    auto cb = ConstantBuffer(scale, 16);
    auto shader = ComputeShader(kCopy);
    ID3D11ShaderResourceView* srvs[] = {srv.Get()};
    ID3D11SamplerState* samplers[] = {sampler.Get()};
    ID3D11Buffer* cbs[] = {cb.Get()};
    context_->CSSetShader(shader.Get(), nullptr, 0);
    context_->CSSetShaderResources(0, 1, srvs);
    context_->CSSetSamplers(0, 1, samplers);
    context_->CSSetConstantBuffers(0, 1, cbs);
  }
  // The texture, its view, the sampler, the buffer and the shader live on while bound.
  EXPECT_EQ(before + 5, LiveComObjects());
  ID3D11UnorderedAccessView* uavs[] = {uav.Get()};
  context_->CSSetUnorderedAccessViews(0, 1, uavs, nullptr);
  context_->Dispatch(1, 1, 1);
  // 0.25 is stored as 64/255, and scaling by 2 gives 128/255, which is Unorm8(0.5). The tolerance
  // allows just over one 8-bit step.
  EXPECT_TRUE(ImagesNear(MakeImage(8, 8, [](uint32_t, uint32_t) { return Rgba{Unorm8(0.5f), Unorm8(0.5f), Unorm8(0.5f), 1}; }),
                         Read(target.Get()), 1.01f / 255));
  // ClearState drops the context's references, which releases the five bound objects. target and
  // uav are still held here and were already counted in `before`.
  context_->ClearState();
  EXPECT_EQ(before, LiveComObjects());
}

TEST_F(LifetimeTest, TheContextKeepsItsDeviceAndAViewItsTexture) {
  auto texture = Texture(4, 4, DXGI_FORMAT_R8_UNORM, D3D11_BIND_SHADER_RESOURCE);
  auto srv = Srv(texture.Get());
  // The SRV's own reference is then the only thing keeping the texture alive. GetResource returns
  // it, and As checks that it is still a 2D texture.
  texture.Reset();
  ComPtr<ID3D11Resource> resource;
  srv->GetResource(&resource);
  ComPtr<ID3D11Texture2D> again;
  ASSERT_EQ(S_OK, resource.As(&again));
  D3D11_TEXTURE2D_DESC desc;
  again->GetDesc(&desc);
  EXPECT_EQ(DXGI_FORMAT_R8_UNORM, desc.Format);

  // After this only the context refers to the device. GetDevice has to return it, at the 11_1
  // level the fixture asked for first.
  device_.Reset();
  ComPtr<ID3D11Device> device;
  context_->GetDevice(&device);
  ASSERT_TRUE(device);
  EXPECT_EQ(D3D_FEATURE_LEVEL_11_1, device->GetFeatureLevel());
}

}  // namespace
}  // namespace gpu_test
