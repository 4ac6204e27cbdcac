// Draws of a 4-vertex triangle strip without vertex buffers, as the product draws: the quad covers
// the viewport the right way up, blend and rasterizer states apply, viewport and scissor limit the
// pixels, and each stage reads its own constant buffers, textures and samplers. Also clears.
#include "tests/winsim/gpu/GpuFixture.h"

namespace gpu_test {
namespace {

// The quad: vertex i at ((i & 1), (i >> 1)) in viewport uv, y down.
const char* kQuadVs = R"(
  cbuffer Placement : register(b0) { float2 scale; float2 pad; };
  struct VSOut { float4 position : SV_Position; float2 uv : TEXCOORD0; };
  VSOut VSMain(uint id : SV_VertexID) {
    VSOut o;
    o.uv = float2(id & 1, id >> 1);
    o.position = float4((o.uv * float2(2, -2) + float2(-1, 1)) * scale, 0, 1);
    return o;
  })";

class DrawTest : public GpuFixture {
 protected:
  void SetUp() override {
    // The fixture's setup runs first so that device_ exists for the shader and the buffer. Scale
    // (1, 1) makes the quad fill the viewport.
    GpuFixture::SetUp();
    vs_ = VertexShader(kQuadVs);
    const float placement[4] = {1, 1, 0, 0};
    placement_ = ConstantBuffer(placement, 16);
  }

  // Draws the quad into `target` (whole viewport unless `viewport`), with `ps`.
  void DrawQuad(ID3D11RenderTargetView* target, ID3D11PixelShader* ps, UINT width, UINT height,
                const D3D11_VIEWPORT* viewport = nullptr) {
    // The default viewport covers the whole target, with depth from 0 to 1.
    const D3D11_VIEWPORT full{0, 0, float(width), float(height), 0, 1};
    context_->RSSetViewports(1, viewport ? viewport : &full);
    // Takes the address of the local pointer because the call expects an array of views.
    context_->OMSetRenderTargets(1, &target, nullptr);
    // There is no input layout and no vertex buffer: positions come from SV_VertexID alone. Ids 0
    // to 3 give uv (0,0), (1,0), (0,1) and (1,1), which map to clip (-1,1), (1,1), (-1,-1) and
    // (1,-1), each times scale.
    context_->IASetInputLayout(nullptr);
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    context_->VSSetShader(vs_.Get(), nullptr, 0);
    ID3D11Buffer* placement = placement_.Get();
    // placement_ is bound on every draw, so a test that replaces it before calling DrawQuad
    // changes the quad's size.
    context_->VSSetConstantBuffers(0, 1, &placement);
    context_->PSSetShader(ps, nullptr, 0);
    // Four vertices of a strip form two triangles that together cover the viewport.
    context_->Draw(4, 0);
  }

  // Premultiplied-alpha over: out = src + dst * (1 - src.a), for colour and alpha alike. The
  // equation applies only when enable is true.
  ComPtr<ID3D11BlendState> Blend(bool enable) {
    D3D11_BLEND_DESC desc{};
    desc.RenderTarget[0].BlendEnable = enable;
    desc.RenderTarget[0].SrcBlend = D3D11_BLEND_ONE;
    desc.RenderTarget[0].DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
    desc.RenderTarget[0].BlendOp = D3D11_BLEND_OP_ADD;
    desc.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
    desc.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
    desc.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
    desc.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    ComPtr<ID3D11BlendState> state;
    EXPECT_EQ(S_OK, device_->CreateBlendState(&desc, &state));
    return state;
  }

  // Solid fill with depth clipping on; only culling, winding and scissor vary between uses.
  // Scissor rectangles have no effect unless scissor is true.
  ComPtr<ID3D11RasterizerState> Rasterizer(D3D11_CULL_MODE cull, bool frontCounterClockwise, bool scissor) {
    D3D11_RASTERIZER_DESC desc{};
    desc.FillMode = D3D11_FILL_SOLID;
    desc.CullMode = cull;
    desc.FrontCounterClockwise = frontCounterClockwise;
    desc.DepthClipEnable = TRUE;
    desc.ScissorEnable = scissor;
    ComPtr<ID3D11RasterizerState> state;
    EXPECT_EQ(S_OK, device_->CreateRasterizerState(&desc, &state));
    return state;
  }

  ComPtr<ID3D11VertexShader> vs_;
  ComPtr<ID3D11Buffer> placement_;
};

// Writes the interpolated uv as red and green, so the picture shows where each corner of the quad
// landed.
const char* kUvPs = R"(
  float4 PSMain(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
    return float4(uv, 0.25, 1);
  })";

TEST_F(DrawTest, TheQuadCoversTheViewportWithUvFromTheTopLeft) {
  auto target = Texture(16, 8, DXGI_FORMAT_R16G16B16A16_FLOAT, D3D11_BIND_RENDER_TARGET);
  auto rtv = Rtv(target.Get());
  auto ps = PixelShader(kUvPs);
  DrawQuad(rtv.Get(), ps.Get(), 16, 8);
  // Attributes are interpolated at pixel centres.
  const Image expected = MakeImage(16, 8, [](uint32_t x, uint32_t y) {
    // Pixel (x, y) has its centre at (x + 0.5, y + 0.5). On the 16-wide row, pixel 0 gets u =
    // 0.03125 and pixel 15 gets 0.96875. v works the same way over 8 rows and grows downwards.
    return Rgba{(x + 0.5f) / 16, (y + 0.5f) / 8, 0.25f, 1};
  });
  // The tolerance of 1/1024 leaves room for the target's 16-bit float storage.
  EXPECT_TRUE(ImagesNear(expected, Read(target.Get()), 1.0f / 1024));
}

TEST_F(DrawTest, PremultipliedBlendComposesOverTheTarget) {
  auto target = Texture(16, 4, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  auto rtv = Rtv(target.Get());
  const float background[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  // The target stores this background in 8 bits, which is why the expected image passes it through
  // Unorm8.
  context_->ClearRenderTargetView(rtv.Get(), background);
  // Premultiplied colour whose alpha grows to the right.
  auto ps = PixelShader(R"(
    float4 PSMain(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
      float alpha = floor(position.x) / 15.0;
      return float4(0.9, 0.1, 0.5, 1) * alpha;
    })");
  // Without this state bound, the shader output would simply replace the background.
  auto blend = Blend(true);
  context_->OMSetBlendState(blend.Get(), nullptr, 0xFFFFFFFF);
  DrawQuad(rtv.Get(), ps.Get(), 16, 4);
  // position.x is the pixel centre, so floor gives the column: alpha is 0 at x = 0 (background
  // unchanged) and 1 at x = 15, where out = (0.9, 0.1, 0.5, 1) and the background is gone.
  const Image expected = MakeImage(16, 4, [](uint32_t x, uint32_t) {
    const float a = x / 15.0f;
    const Rgba src{0.9f * a, 0.1f * a, 0.5f * a, a};
    const Rgba dst{Unorm8(0.2f), Unorm8(0.4f), Unorm8(0.6f), 1};
    Rgba out;
    for (size_t c = 0; c < 4; ++c) out[c] = Unorm8(src[c] + dst[c] * (1 - a));
    return out;
  });
  // The tolerance is just over one 8-bit step, to allow for rounding in the blend.
  EXPECT_TRUE(ImagesNear(expected, Read(target.Get()), 1.01f / 255));
}

TEST_F(DrawTest, ViewportAndScissorLimitTheDrawnPixels) {
  auto target = Texture(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  auto rtv = Rtv(target.Get());
  auto ps = PixelShader(R"(float4 PSMain() : SV_Target { return float4(1, 1, 1, 1); })");
  // The scissor rectangle only takes effect through a rasterizer state with ScissorEnable set.
  auto scissorOn = Rasterizer(D3D11_CULL_NONE, false, true);
  context_->RSSetState(scissorOn.Get());
  // Covers rows 6 to 15 across the full width.
  const D3D11_RECT scissor{0, 6, 16, 16};
  context_->RSSetScissorRects(1, &scissor);
  const D3D11_VIEWPORT viewport{4, 2, 8, 8, 0, 1};  // x 4..12, y 2..10
  // The quad fills the viewport, so it draws x 4..11 and y 2..9. The scissor then cuts this to y
  // 6..9.
  DrawQuad(rtv.Get(), ps.Get(), 16, 16, &viewport);
  const Image expected = MakeImage(16, 16, [](uint32_t x, uint32_t y) {
    const bool drawn = x >= 4 && x < 12 && y >= 6 && y < 10;
    return drawn ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 0};
  });
  // Undrawn pixels are expected to be (0,0,0,0), the target's untouched contents.
  EXPECT_TRUE(ImagesNear(expected, Read(target.Get()), 0.0f));
}

// With setState false the rasterizer state stays null, which means Direct3D's default: back faces
// culled and clockwise as the front.
struct CullCase {
  const char* name;
  bool setState;
  D3D11_CULL_MODE cull;
  bool frontCounterClockwise;
  bool drawn;
};

void PrintTo(const CullCase& c, std::ostream* os) { *os << c.name; }

class CullTest : public DrawTest, public ::testing::WithParamInterface<CullCase> {};

TEST_P(CullTest, TheQuadIsClockwiseOnScreen) {
  const CullCase& c = GetParam();
  auto target = Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  auto rtv = Rtv(target.Get());
  auto ps = PixelShader(R"(float4 PSMain() : SV_Target { return float4(1, 0, 0, 1); })");
  ComPtr<ID3D11RasterizerState> state;
  if (c.setState) state = Rasterizer(c.cull, c.frontCounterClockwise, false);
  // Binding a null state restores the default rasterizer state.
  context_->RSSetState(state.Get());
  DrawQuad(rtv.Get(), ps.Get(), 4, 4);
  const Rgba colour = c.drawn ? Rgba{1, 0, 0, 1} : Rgba{0, 0, 0, 0};
  Image expected;
  expected.width = expected.height = 4;
  expected.texels.assign(16, colour);
  EXPECT_TRUE(ImagesNear(expected, Read(target.Get()), 0.0f));
}

// The first triangle runs top-left, top-right, bottom-left on screen, which is clockwise. It is
// front-facing unless FrontCounterClockwise is set, so only CullFront, and CullBack with
// counter-clockwise fronts, draw nothing.
INSTANTIATE_TEST_SUITE_P(Rasterizer, CullTest,
                         ::testing::Values(CullCase{"DefaultState", false, D3D11_CULL_BACK, false, true},
                                           CullCase{"CullBack", true, D3D11_CULL_BACK, false, true},
                                           CullCase{"CullFront", true, D3D11_CULL_FRONT, false, false},
                                           CullCase{"CullBackCounterClockwiseFront", true, D3D11_CULL_BACK, true,
                                                    false},
                                           CullCase{"CullNone", true, D3D11_CULL_NONE, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrawTest, EachStageReadsItsOwnRegisters) {
  // The vertex stage's b0 shrinks the quad to the middle half; the pixel stage's b0 (another
  // buffer) tints the texture it samples at t0 with s0.
  const float half[4] = {0.5f, 0.5f, 0, 0};
  // Replaces the vertex stage's b0 before DrawQuad binds it. Scale 0.5 puts the quad at clip
  // -0.5..0.5, which is pixels 2..5 of 8.
  placement_ = ConstantBuffer(half, 16);
  const float tint[4] = {1, 0.5f, 0.25f, 1};
  // A separate buffer for the pixel stage's b0. If the stages shared registers, the quad's size or
  // its colour would come out wrong.
  auto tintBuffer = ConstantBuffer(tint, 16);
  const Image white = MakeImage(2, 2, [](uint32_t, uint32_t) { return Rgba{1, 1, 1, 1}; });
  auto texture = Texture(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, &white);
  auto srv = Srv(texture.Get());
  // Point sampling of a uniformly white texture makes the sampled value exactly 1 wherever the
  // quad falls.
  auto sampler = Sampler(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP);
  auto ps = PixelShader(R"(
    cbuffer Tint : register(b0) { float4 tint; };
    Texture2D<float4> image : register(t0);
    SamplerState pointSampler : register(s0);
    float4 PSMain(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
      return image.Sample(pointSampler, uv) * tint;
    })");
  ID3D11Buffer* tintPtr = tintBuffer.Get();
  ID3D11ShaderResourceView* srvPtr = srv.Get();
  ID3D11SamplerState* samplerPtr = sampler.Get();
  context_->PSSetConstantBuffers(0, 1, &tintPtr);
  context_->PSSetShaderResources(0, 1, &srvPtr);
  context_->PSSetSamplers(0, 1, &samplerPtr);
  auto target = Texture(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  auto rtv = Rtv(target.Get());
  DrawQuad(rtv.Get(), ps.Get(), 8, 8);
  const Image expected = MakeImage(8, 8, [](uint32_t x, uint32_t y) {
    const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
    // White times tint, with green and blue rounded to 8 bits by the target.
    return inside ? Rgba{1, Unorm8(0.5f), Unorm8(0.25f), 1} : Rgba{0, 0, 0, 0};
  });
  EXPECT_TRUE(ImagesNear(expected, Read(target.Get()), 0.0f));
}

// The test is parameterised by the render-target format.
class ClearTest : public GpuFixture, public ::testing::WithParamInterface<DXGI_FORMAT> {};

TEST_P(ClearTest, ClearsOnlyTheViewsMipLevel) {
  const DXGI_FORMAT format = GetParam();
  // Two mip levels: 8x8 and 4x4.
  auto texture = Texture(8, 8, format, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, nullptr, 2);
  auto level1 = Rtv(texture.Get(), 1);
  const float colour[4] = {0.25f, 0.5f, 1.0f, 0.75f};
  context_->ClearRenderTargetView(level1.Get(), colour);
  // The expected texel is the clear colour after a round trip through the format; for example, 0.5
  // in an 8-bit channel becomes 128/255. That lets the comparison use a tolerance of 0.
  Rgba stored{colour[0], colour[1], colour[2], colour[3]};
  uint8_t bytes[16];
  EncodeTexel(format, stored, bytes);
  stored = DecodeTexel(format, bytes);
  Image expected;
  expected.width = expected.height = 4;
  expected.texels.assign(16, stored);
  EXPECT_TRUE(ImagesNear(expected, Read(texture.Get(), 1), 0.0f));
  // Level 0 stays zero because the view limits the clear to level 1.
  EXPECT_TRUE(ImagesNear(MakeImage(8, 8, [](uint32_t, uint32_t) { return Rgba{0, 0, 0, 0}; }),
                         Read(texture.Get(), 0), 0.0f));
}

// FormatLabel turns each format into the test's name suffix.
INSTANTIATE_TEST_SUITE_P(FrameFormats, ClearTest,
                         ::testing::Values(DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM,
                                           DXGI_FORMAT_R16G16B16A16_FLOAT),
                         [](const auto& info) { return FormatLabel(info.param); });

}  // namespace
}  // namespace gpu_test
