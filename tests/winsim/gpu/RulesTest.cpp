// Direct3D rules that the product must not break by luck: objects belong to their device, views
// suit their texture, nothing is read and written at once, GenerateMips needs its flag, shaders
// need bytecode of their stage. Each broken rule fails the call and is counted.
#include <cstring>

#include "tests/winsim/gpu/GpuFixture.h"

namespace gpu_test {
namespace {

// Fixture with a second device for ownership checks and a shader that reads t0 and writes u0 at
// the same texel.
class RulesTest : public GpuFixture {
 protected:
  // A separate hardware device from the fixture's; EXPECT because the helper returns a value.
  ComPtr<ID3D11Device> OtherDevice() {
    ComPtr<ID3D11Device> other;
    EXPECT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                      &other, nullptr, nullptr));
    return other;
  }

  // The shader writes source + 1 at the same coordinates it reads, so one shader serves both the
  // same-texture conflict and the different-levels case.
  const char* kAddOne = R"(
    Texture2D<float4> source : register(t0);
    RWTexture2D<float4> target : register(u0);
    [numthreads(8, 8, 1)]
    void CSMain(uint3 id : SV_DispatchThreadID) { target[id.xy] = source[id.xy] + 1; })";
};

// A texture and view made on another device must be refused by view creation, by copies and by
// binding, each reported separately.
TEST_F(RulesTest, ObjectsOfAnotherDeviceAreRefused) {
  auto other = OtherDevice();
  const auto desc = TextureDesc(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE);
  ComPtr<ID3D11Texture2D> foreign;
  ASSERT_EQ(S_OK, other->CreateTexture2D(&desc, nullptr, &foreign));
  ComPtr<ID3D11ShaderResourceView> foreignView;
  ASSERT_EQ(S_OK, other->CreateShaderResourceView(foreign.Get(), nullptr, &foreignView));
  auto local = Texture(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);

  ComPtr<ID3D11ShaderResourceView> view;
  EXPECT_EQ(E_INVALIDARG, device_->CreateShaderResourceView(foreign.Get(), nullptr, &view));
  ExpectViolation("belongs to another device");
  // CopyResource returns nothing, so only the recorded violation shows the refusal.
  context_->CopyResource(local.Get(), foreign.Get());
  ExpectViolation("belongs to another device");
  ID3D11ShaderResourceView* views[] = {foreignView.Get()};
  context_->CSSetShaderResources(0, 1, views);
  ExpectViolation("belongs to another device");
}

// Three refusals on one B8G8R8A8 texture: a view of another format, a UAV without the UAV bind
// flag, and a view starting at a level the texture does not have.
TEST_F(RulesTest, AViewMustSuitItsTexture) {
  auto texture = Texture(8, 8, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
  D3D11_SHADER_RESOURCE_VIEW_DESC srvDesc{};
  srvDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  srvDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  srvDesc.Texture2D.MipLevels = 1;
  ComPtr<ID3D11ShaderResourceView> srv;
  EXPECT_EQ(E_INVALIDARG, device_->CreateShaderResourceView(texture.Get(), &srvDesc, &srv));
  ExpectViolation("does not suit a DXGI_FORMAT_B8G8R8A8_UNORM texture");

  ComPtr<ID3D11UnorderedAccessView> uav;
  // A null description asks for a view of the whole texture, which is refused only because of its
  // bind flags.
  EXPECT_EQ(E_INVALIDARG, device_->CreateUnorderedAccessView(texture.Get(), nullptr, &uav));
  ExpectViolation("without the bind flag");

  srvDesc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  srvDesc.Texture2D.MostDetailedMip = 1;
  EXPECT_EQ(E_INVALIDARG, device_->CreateShaderResourceView(texture.Get(), &srvDesc, &srv));
  ExpectViolation("mip range outside the texture");
}

// The same texture bound as SRV and UAV must stop the dispatch. The texture was made without data
// and must still read all zeros; had the shader run, every texel would be 1.
TEST_F(RulesTest, ATextureBoundAsUavAndSrvAtOnceStopsTheDispatch) {
  const UINT bind = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS;
  auto texture = Texture(8, 8, DXGI_FORMAT_R16G16B16A16_FLOAT, bind);
  auto srv = Srv(texture.Get());
  auto uav = Uav(texture.Get());
  auto shader = ComputeShader(kAddOne);
  Run(shader.Get(), {srv.Get()}, {uav.Get()}, 1, 1);
  ExpectViolation("bound as UAV (u0) and SRV (t0) at once");
  EXPECT_TRUE(ImagesNear(MakeImage(8, 8, [](uint32_t, uint32_t) { return Rgba{0, 0, 0, 0}; }), Read(texture.Get()),
                         0.0f));
}

// A 16x16 texture with two levels: level 0 read through an SRV, level 1 (8x8) written through a
// UAV. Level 0 holds zeros, so every texel of level 1 must become exactly 1.
TEST_F(RulesTest, DifferentMipsOfOneTextureMayBeReadAndWrittenTogether) {
  const UINT bind = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS;
  auto texture = Texture(16, 16, DXGI_FORMAT_R16G16B16A16_FLOAT, bind, nullptr, 2);
  D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
  desc.Format = DXGI_FORMAT_R16G16B16A16_FLOAT;
  desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  desc.Texture2D.MostDetailedMip = 0;
  desc.Texture2D.MipLevels = 1;
  ComPtr<ID3D11ShaderResourceView> level0;
  ASSERT_EQ(S_OK, device_->CreateShaderResourceView(texture.Get(), &desc, &level0));
  auto level1 = Uav(texture.Get(), 1);
  auto shader = ComputeShader(kAddOne);
  Run(shader.Get(), {level0.Get()}, {level1.Get()}, 1, 1);
  EXPECT_TRUE(
      ImagesNear(MakeImage(8, 8, [](uint32_t, uint32_t) { return Rgba{1, 1, 1, 1}; }), Read(texture.Get(), 1), 0.0f));
}

// Pixel shader reads t0 while the same texture is the render target; Draw must report it.
TEST_F(RulesTest, DrawingIntoATextureThePixelShaderReadsIsRefused) {
  auto texture = Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
  auto srv = Srv(texture.Get());
  auto rtv = Rtv(texture.Get());
  // Vertex id 0 to 3 maps to (-1, 1), (1, 1), (-1, -1), (1, -1), a triangle strip that covers the
  // whole viewport.
  auto vs = VertexShader(R"(float4 VSMain(uint id : SV_VertexID) : SV_Position {
      return float4(float2(id & 1, id >> 1) * float2(2, -2) + float2(-1, 1), 0, 1); })");
  auto ps = PixelShader(R"(Texture2D<float4> t : register(t0);
      float4 PSMain(float4 p : SV_Position) : SV_Target { return t.Load(int3(p.xy, 0)) + 0.5; })");
  ID3D11ShaderResourceView* views[] = {srv.Get()};
  ID3D11RenderTargetView* targets[] = {rtv.Get()};
  const D3D11_VIEWPORT viewport{0, 0, 4, 4, 0, 1};
  // The SRV is bound before the render target; the conflict is expected to be reported at Draw.
  context_->PSSetShaderResources(0, 1, views);
  context_->OMSetRenderTargets(1, targets, nullptr);
  context_->RSSetViewports(1, &viewport);
  context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  context_->VSSetShader(vs.Get(), nullptr, 0);
  context_->PSSetShader(ps.Get(), nullptr, 0);
  context_->Draw(4, 0);
  ExpectViolation("bound as render target and SRV (t0) at once");
}

// Dispatch and Draw with no shader bound are refused, and so is a group count above Direct3D's
// limit of 65535 per dimension.
TEST_F(RulesTest, WorkWithoutItsStateIsRefused) {
  context_->Dispatch(1, 1, 1);
  ExpectViolation("Dispatch without a compute shader");
  context_->Draw(4, 0);
  ExpectViolation("Draw without a vertex shader");
  auto shader = ComputeShader(kAddOne);
  context_->CSSetShader(shader.Get(), nullptr, 0);
  context_->Dispatch(65536, 1, 1);
  ExpectViolation("more than 65535 thread groups");
}

// The texture has both bind flags GenerateMips needs but not the misc flag, which alone must make
// the call fail.
TEST_F(RulesTest, GenerateMipsNeedsTheMiscFlag) {
  auto texture = Texture(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET,
                         nullptr, 0);
  auto srv = Srv(texture.Get());
  context_->GenerateMips(srv.Get());
  ExpectViolation("without D3D11_RESOURCE_MISC_GENERATE_MIPS");
}

// CreateComputeShader must refuse vertex-shader bytecode, a buffer that is not winsim bytecode,
// and bytecode whose header was altered.
TEST_F(RulesTest, ShadersNeedBytecodeOfTheirStage) {
  auto vertexCode = Compile(R"(float4 VSMain() : SV_Position { return 0; })", "VSMain", "vs_4_0");
  ASSERT_TRUE(vertexCode);
  ComPtr<ID3D11ComputeShader> compute;
  EXPECT_EQ(E_INVALIDARG, device_->CreateComputeShader(vertexCode->GetBufferPointer(), vertexCode->GetBufferSize(),
                                                       nullptr, &compute));
  ExpectViolation("bytecode of a vertex shader");

  // Only the first word is set; the other 15 are zero.
  const uint32_t garbage[16] = {0xDEADBEEF};
  EXPECT_EQ(E_INVALIDARG, device_->CreateComputeShader(garbage, sizeof(garbage), nullptr, &compute));
  ExpectViolation("not winsim bytecode");

  // A header that no longer describes its SPIR-V (the first binding's register changed).
  auto computeCode = Compile(kAddOne, "CSMain", "cs_5_0");
  ASSERT_TRUE(computeCode);
  // Copies the compiled bytecode into words so one word can be changed; the size is taken as a
  // multiple of 4 bytes.
  std::vector<uint32_t> words(computeCode->GetBufferSize() / 4);
  std::memcpy(words.data(), computeCode->GetBufferPointer(), computeCode->GetBufferSize());
  // The buffer keeps its size and every other word, so only the header check can refuse it.
  words[9] += 1;
  EXPECT_EQ(E_INVALIDARG, device_->CreateComputeShader(words.data(), words.size() * 4, nullptr, &compute));
  ExpectViolation("header does not match");
  // None of the refused calls may leave a shader in compute.
  EXPECT_FALSE(compute);
}

// Compute stages have 16 sampler slots and 64 UAV slots; starting at the last valid slot with a
// count of 2 puts the second slot past the end.
TEST_F(RulesTest, SlotsBeyondDirect3DsLimitsAreRefused) {
  ID3D11SamplerState* none[2] = {};
  context_->CSSetSamplers(15, 2, none);
  ExpectViolation("CSSetSamplers: slots 15..17 out of range");
  ID3D11UnorderedAccessView* noViews[2] = {};
  context_->CSSetUnorderedAccessViews(63, 2, noViews, nullptr);
  ExpectViolation("CSSetUnorderedAccessViews: slots 63..65 out of range");
}

}  // namespace
}  // namespace gpu_test
