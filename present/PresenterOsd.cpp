// The on-screen display: the frame-rate text drawn with GDI into a premultiplied BGRA box, kept in
// a dynamic texture and composited over every presented frame by a textured quad.
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/Logger.h"
#include "present/Presenter.h"

using Microsoft::WRL::ComPtr;

namespace {

// The quad covers the box at the back buffer's top-left corner; on an scRGB back buffer the pixel
// shader turns the sRGB-encoded texture into linear light before blending.
const char kOsdShader[] = R"(
cbuffer CB : register(b0) {
  float2 gPosNDC;
  float2 gSizeNDC;
  float2 gUvScale;
  float2 gPad_;
};
Texture2D gTex : register(t0);
SamplerState gSamp : register(s0);

struct VSOut {
  float4 position : SV_Position;
  float2 uv : TEXCOORD0;
};

VSOut VSMain(uint id : SV_VertexID) {
  float2 uv = float2((id & 1) ? 1.0 : 0.0, (id & 2) ? 1.0 : 0.0);
  VSOut o;
  o.position = float4(gPosNDC.x + uv.x * gSizeNDC.x, gPosNDC.y - uv.y * gSizeNDC.y, 0.0, 1.0);
  o.uv = uv * gUvScale;
  return o;
}

float SrgbToLinear(float v) { return v <= 0.04045 ? v / 12.92 : pow((v + 0.055) / 1.055, 2.4); }

float4 PSMain(VSOut input) : SV_Target {
  float4 c = gTex.Sample(gSamp, input.uv);
  if (gPad_.x > 0.5) {
    float3 rgb = c.a > 1e-4 ? c.rgb / c.a : c.rgb;
    rgb = float3(SrgbToLinear(rgb.r), SrgbToLinear(rgb.g), SrgbToLinear(rgb.b));
    c.rgb = rgb * c.a;
  }
  return c;
}
)";

// Mirrors the shader's cbuffer CB field for field: 32 bytes, a multiple of 16 as constant buffers
// need. pad[0] reaches the pixel shader as gPad_.x, and a value above 0.5 turns on the
// sRGB-to-linear path.
struct OsdConstants {
  float posNdc[2];
  float sizeNdc[2];
  float uvScale[2];
  float pad[2];
};

// GDI colours of the box: the key colour is the background; the main and the secondary text are
// drawn in two nearly equal greens so that each pixel says which part it belongs to.
constexpr COLORREF kKeyColor = RGB(255, 0, 255);
constexpr COLORREF kMainColor = RGB(6, 222, 7);
constexpr COLORREF kSecondaryColor = RGB(7, 222, 8);
// Alpha of key-colour pixels. The black background is drawn at 153/255, so under the ONE /
// INV_SRC_ALPHA blend 102/255 of the frame beneath shows through.
constexpr uint32_t kBackgroundAlpha = 153;
// Alpha of fully covered secondary-text pixels, so the secondary part is fainter than the main
// text, which gets 255.
constexpr uint32_t kSecondaryAlpha = 115;

// Rounds to the nearest integer and never returns less than 1; e.g. RoundScaled(16 * 1.5) = 24 and
// RoundScaled(6 * 1.5) = 9.
uint32_t RoundScaled(double value) { return std::max<uint32_t>(1, uint32_t(value + 0.5)); }

// One DIB pixel (0x00RRGGBB) as premultiplied BGRA (0xAARRGGBB).
uint32_t OsdPixel(uint32_t dib, bool inSecondary) {
  uint32_t r, g, b, a;
  const uint32_t rgb = dib & 0xFFFFFF;
  // The exact key colour becomes the translucent black background.
  if (rgb == 0xFF00FF) {
    r = g = b = 0;
    a = kBackgroundAlpha;
  } else if (rgb == 0x06DE07 || rgb == 0x07DE08) {
    // Both greens come out as the same colour; only the alpha, 255 or 115, tells main text from
    // secondary.
    r = 6, g = 222, b = 7;
    a = rgb == 0x06DE07 ? 255 : kSecondaryAlpha;
  } else {
    // Antialiased edges: the green channel tells the text's coverage over the key colour, and the
    // alpha blends from the background's towards the text's.
    const uint32_t c = std::min<uint32_t>(((rgb >> 8) & 0xFF) * 255 / 222, 255);
    // Worked example: a green channel of 111 gives c = 111 * 255 / 222 = 127, and the colour
    // becomes (2, 110, 3).
    r = c * 6 / 255, g = c * 222 / 255, b = c * 7 / 255;
    // k is the alpha's slope over coverage. At c = 0 both parts give 39015 / 255 = 153, the
    // background alpha. At c = 255 main gives (26010 + 39015) / 255 = 255 and secondary gives
    // (-9690 + 39015) / 255 = 115, matching the exact-colour alphas. For c = 127 in main text, a =
    // 51969 / 255 = 203.
    const int k = inSecondary ? -38 : 102;
    a = uint32_t(std::min(std::max((k * int(c) + 39015) / 255, 0), 255));
  }
  // Rounds channel * a / 255 to the nearest value; e.g. g = 110 at a = 203 gives (22330 + 127) /
  // 255 = 88.
  auto premultiply = [a](uint32_t channel) { return (channel * a + 127) / 255; };
  // Packed as 0xAARRGGBB, whose little-endian bytes are the B, G, R, A order of the B8G8R8A8
  // texture.
  return a << 24 | premultiply(r) << 16 | premultiply(g) << 8 | premultiply(b);
}

}  // namespace

// Drops any previous texture and view first, so a second call replaces them. It returns true in
// every case. A texture failure leaves osdTexture_ empty, which makes RenderOsdText return at
// once. A view failure leaves osdSrv_ empty, which makes DrawOsd skip.
bool Presenter::CreateOsdTexture() {
  osdSrv_.Reset();
  osdTexture_.Reset();
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = kOsdTexWidth;
  desc.Height = kOsdTexHeight;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;  // sRGB-encoded in both colour modes
  desc.SampleDesc = {1, 0};
  desc.Usage = D3D11_USAGE_DYNAMIC;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  HRESULT hr = device_->CreateTexture2D(&desc, nullptr, &osdTexture_);
  if (FAILED(hr)) {
    LogWarn("OSD staging texture failed (0x%08X)", unsigned(hr));
    osdTexture_.Reset();
  } else {
    // Set only when the texture exists. RenderOsdText clamps the box to these sizes, and DrawOsd
    // divides by them for the UV scale.
    osdTexWidth_ = kOsdTexWidth;
    osdTexHeight_ = kOsdTexHeight;
    hr = device_->CreateShaderResourceView(osdTexture_.Get(), nullptr, &osdSrv_);
    if (FAILED(hr)) {
      LogWarn("OSD SRV failed (0x%08X)", unsigned(hr));
      osdSrv_.Reset();
    }
  }
  // Cleared in all cases, so the next RenderOsdText draws into the new texture even when the text
  // is unchanged.
  osdValid_ = false;
  return true;  // without a texture the OSD simply stays off
}

// Compiles both entry points of kOsdShader at run time for shader model 4.0. It then creates what
// DrawOsd binds: the shaders, a dynamic constant buffer, a premultiplied blend state, a point
// sampler and a no-cull rasterizer. The first failure is logged and returns false, leaving the
// objects made before it in place.
bool Presenter::CreateOsdPipeline() {
  auto compile = [](const char* entry, const char* target, const char* what, ID3DBlob** code) {
    ComPtr<ID3DBlob> errors;
    const HRESULT hr =
        D3DCompile(kOsdShader, sizeof(kOsdShader) - 1, nullptr, nullptr, nullptr, entry, target, 0, 0, code, &errors);
    if (FAILED(hr)) {
      const std::string message =
          errors ? std::string(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize())
                 : std::string("(no msg)");
      LogError("OSD %s compile failed: %s", what, message.c_str());
      return false;
    }
    return true;
  };
  ComPtr<ID3DBlob> vsCode, psCode;
  if (!compile("VSMain", "vs_4_0", "VS", vsCode.GetAddressOf()) ||
      !compile("PSMain", "ps_4_0", "PS", psCode.GetAddressOf())) {
    return false;
  }

  HRESULT hr = device_->CreateVertexShader(vsCode->GetBufferPointer(), vsCode->GetBufferSize(), nullptr, &osdVS_);
  if (FAILED(hr)) {
    LogError("CreateVertexShader failed: 0x%08X", unsigned(hr));
    return false;
  }
  hr = device_->CreatePixelShader(psCode->GetBufferPointer(), psCode->GetBufferSize(), nullptr, &osdPS_);
  if (FAILED(hr)) {
    LogError("CreatePixelShader failed: 0x%08X", unsigned(hr));
    return false;
  }

  D3D11_BUFFER_DESC cb{};
  cb.ByteWidth = sizeof(OsdConstants);
  cb.Usage = D3D11_USAGE_DYNAMIC;
  cb.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  cb.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  hr = device_->CreateBuffer(&cb, nullptr, &osdConstants_);
  if (FAILED(hr)) {
    LogError("OSD CB create failed: 0x%08X", unsigned(hr));
    return false;
  }

  D3D11_BLEND_DESC blend{};
  blend.AlphaToCoverageEnable = FALSE;
  blend.IndependentBlendEnable = FALSE;
  D3D11_RENDER_TARGET_BLEND_DESC& target = blend.RenderTarget[0];
  target.BlendEnable = TRUE;
  target.SrcBlend = D3D11_BLEND_ONE;  // the box is premultiplied
  // With SrcBlend ONE, the result is texel + destination * (1 - texel alpha). A background texel
  // with alpha 153 keeps 102/255 of the frame beneath and adds nothing, since its colour is black.
  target.DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
  target.BlendOp = D3D11_BLEND_OP_ADD;
  target.SrcBlendAlpha = D3D11_BLEND_ONE;
  target.DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
  target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
  target.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  hr = device_->CreateBlendState(&blend, &osdBlend_);
  if (FAILED(hr)) {
    LogError("OSD BlendState failed: 0x%08X", unsigned(hr));
    return false;
  }

  D3D11_SAMPLER_DESC sampler{};
  // The quad matches the box pixel for pixel, so point sampling reads one texel per pixel and
  // keeps the glyph edges as GDI drew them.
  sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
  sampler.AddressU = D3D11_TEXTURE_ADDRESS_CLAMP;
  sampler.AddressV = D3D11_TEXTURE_ADDRESS_CLAMP;
  sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  sampler.MipLODBias = 0.0f;
  sampler.MaxAnisotropy = 0;
  sampler.ComparisonFunc = D3D11_COMPARISON_FUNC(0);
  sampler.MinLOD = 0.0f;
  sampler.MaxLOD = D3D11_FLOAT32_MAX;
  hr = device_->CreateSamplerState(&sampler, &osdSampler_);
  if (FAILED(hr)) {
    LogError("OSD Sampler failed: 0x%08X", unsigned(hr));
    return false;
  }

  D3D11_RASTERIZER_DESC raster{};
  raster.FillMode = D3D11_FILL_SOLID;
  // No culling, so the strip's triangles are drawn whatever their winding after the vertex shader
  // flips Y downward.
  raster.CullMode = D3D11_CULL_NONE;
  raster.FrontCounterClockwise = FALSE;
  raster.DepthClipEnable = TRUE;
  raster.ScissorEnable = FALSE;
  raster.MultisampleEnable = FALSE;
  raster.AntialiasedLineEnable = FALSE;
  hr = device_->CreateRasterizerState(&raster, &osdRasterizer_);
  if (FAILED(hr)) {
    LogError("OSD Rasterizer failed: 0x%08X", unsigned(hr));
    return false;
  }
  return true;
}

// Rebuilds the OSD texture only when the text has changed, the last picture is invalid, or a
// second's worth of QPC ticks has passed. Empty text only marks the OSD invalid, so DrawOsd skips.
// Otherwise the text is drawn with GDI onto a key-colour fill in a top-down 32-bit DIB. Each pixel
// is converted with OsdPixel and copied to the texture's top-left corner.
void Presenter::RenderOsdText() {
  if (!osdTexture_) return;
  if (osdText_.empty()) {
    osdValid_ = false;
    osdRenderedText_.clear();
    return;
  }
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  // Re-rendered at least once a second even when unchanged.
  const bool stale = osdRenderedQpc_ <= 0 || qpcFrequency_ <= 0 || now.QuadPart - osdRenderedQpc_ >= qpcFrequency_;
  // A zero timestamp or an unknown frequency counts as stale, so in that case every call
  // re-renders.
  if (osdValid_ && osdText_ == osdRenderedText_ && !stale) return;

  // Splits at the first bar only: "a|b|c" gives main "a" and secondary "b|c". With no bar,
  // substr(0, npos) keeps the whole text as main.
  const size_t bar = osdText_.find('|');
  const std::string mainText = osdText_.substr(0, bar);
  const bool hasSecondary = bar != std::string::npos;
  const std::string secondaryText = hasSecondary ? osdText_.substr(bar + 1) : std::string();

  // Sizes grow with the overlay's height: s from 720 lines, t from 1080.
  const double h = double(height_);
  const double s = h > 0 ? std::clamp(h / 720.0, 1.0, 4.0) : 1.0;
  const double t = h > 0 ? std::clamp(h / 1080.0, 1.0, 3.0) : 1.0;
  // For an overlay 1080 lines high, s = 1.5 and t = 1: box 32 high, padding 9, gap 3, fonts 24 and
  // 18. For 2160 lines, s = 3 and t = 2: box 64, padding 18, gap 6, fonts 48 and 36. Up to 720
  // lines, or at height 0, both factors are 1.
  const uint32_t boxHeightWanted = RoundScaled(32 * t);
  const int padding = int(RoundScaled(6 * s));
  const int gap = int(RoundScaled(2 * s));
  const int mainFontHeight = int(RoundScaled(16 * s));
  const int secondaryFontHeight = int(RoundScaled(12 * s));

  // The memory DC takes the screen's format, and both DCs are released on each of the two exit
  // paths below.
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  auto makeFont = [](int height) {
    return CreateFontA(height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, "Noto Sans SC");
  };
  HFONT mainFont = makeFont(mainFontHeight);
  HFONT secondaryFont = makeFont(secondaryFontHeight);
  // What the DC held, put back before the fonts and the bitmap are deleted (a selected object
  // cannot be).
  HGDIOBJ oldFont = SelectObject(memory, mainFont);

  // DT_CALCRECT only computes the text's extent into r and draws nothing. The font is selected
  // first because the extent depends on it.
  auto measure = [&](HFONT font, const std::string& text) {
    RECT r{0, 0, 0, 0};
    SelectObject(memory, font);
    DrawTextA(memory, text.c_str(), int(text.size()), &r, DT_CALCRECT | DT_SINGLELINE);
    return r;
  };
  const RECT mainSize = measure(mainFont, mainText);
  const RECT secondarySize = hasSecondary ? measure(secondaryFont, secondaryText) : RECT{0, 0, 0, 0};
  const int mainWidth = mainSize.right - mainSize.left, mainHeight = mainSize.bottom - mainSize.top;
  const int secondaryWidth = secondarySize.right - secondarySize.left;
  const int secondaryHeight = secondarySize.bottom - secondarySize.top;

  // Main text with padding on both sides, plus the gap and the secondary text when present. E.g.
  // widths 100 and 60 with padding 9 and gap 3 give 100 + 18 + 60 + 3 = 181. The result is clamped
  // to the 2048 x 128 texture; the height stays below 128, since t stops at 3, giving 96.
  int boxWidth = mainWidth + 2 * padding + (hasSecondary ? secondaryWidth + gap : 0);
  boxWidth = std::min(boxWidth, int(osdTexWidth_));
  const int boxHeight = int(std::min(boxHeightWanted, osdTexHeight_));

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = boxWidth;
  info.bmiHeader.biHeight = -boxHeight;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  // bits points at the DIB's own pixels, which GDI draws into and the conversion loop below reads
  // directly.
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) {
    // The OSD state stays as it was; the next present tries again.
    if (bitmap) DeleteObject(bitmap);
    SelectObject(memory, oldFont);
    DeleteDC(memory);
    DeleteObject(mainFont);
    DeleteObject(secondaryFont);
    ReleaseDC(nullptr, screen);
    return;
  }
  HGDIOBJ oldBitmap = SelectObject(memory, bitmap);

  // Every pixel starts as the key colour, which OsdPixel turns into the translucent background.
  RECT box{0, 0, boxWidth, boxHeight};
  HBRUSH key = CreateSolidBrush(kKeyColor);
  FillRect(memory, &box, key);
  DeleteObject(key);
  // Transparent mode stops DrawTextA from filling the cells behind the glyphs. Only glyph pixels
  // and their antialiased edges then differ from the key colour.
  SetBkMode(memory, TRANSPARENT);

  SelectObject(memory, mainFont);
  SetTextColor(memory, kMainColor);
  // Vertically centred: with a box 32 high and text 24 high, the top is at 4.
  RECT mainRect{padding, (boxHeight - mainHeight) / 2, boxWidth, boxHeight};
  DrawTextA(memory, mainText.c_str(), int(mainText.size()), &mainRect, DT_SINGLELINE);
  // Computed outside the branch because the conversion loop also uses it to tell which columns are
  // secondary.
  const int secondaryLeft = padding + mainWidth + gap;
  if (hasSecondary) {
    SelectObject(memory, secondaryFont);
    SetTextColor(memory, kSecondaryColor);
    // Nudged down by a quarter of the font-height difference so both parts share a baseline.
    RECT secondaryRect{secondaryLeft,
                       (boxHeight - secondaryHeight) / 2 + (mainFontHeight - secondaryFontHeight) / 4, boxWidth,
                       boxHeight};
    DrawTextA(memory, secondaryText.c_str(), int(secondaryText.size()), &secondaryRect, DT_SINGLELINE);
  }

  // Columns from secondaryLeft across the measured secondary width count as secondary. Edge pixels
  // there get an alpha heading towards 115 instead of 255.
  std::vector<uint32_t> pixels(size_t(boxWidth) * size_t(boxHeight));
  const auto* dib = static_cast<const uint32_t*>(bits);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const int x = int(i % size_t(boxWidth));
    const bool inSecondary = hasSecondary && x >= secondaryLeft && x < secondaryLeft + secondaryWidth;
    pixels[i] = OsdPixel(dib[i], inSecondary);
  }

  D3D11_MAPPED_SUBRESOURCE mapped{};
  // WRITE_DISCARD leaves the contents undefined, so each written row is zero-filled past the box.
  // Rows below the box are left undefined but never sampled, since DrawOsd's UV scale stops at the
  // box's height.
  if (SUCCEEDED(context_->Map(osdTexture_.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) {
    const size_t rowBytes = size_t(boxWidth) * 4, texRowBytes = size_t(osdTexWidth_) * 4;
    for (int row = 0; row < boxHeight; ++row) {
      // Rows step by the driver's RowPitch, which can exceed four bytes times the texture width.
      auto* dst = static_cast<uint8_t*>(mapped.pData) + size_t(mapped.RowPitch) * size_t(row);
      std::memcpy(dst, pixels.data() + size_t(row) * size_t(boxWidth), rowBytes);
      if (texRowBytes > rowBytes) std::memset(dst + rowBytes, 0, texRowBytes - rowBytes);
    }
    context_->Unmap(osdTexture_.Get(), 0);
  }

  SelectObject(memory, oldBitmap);
  SelectObject(memory, oldFont);
  DeleteObject(bitmap);
  DeleteObject(mainFont);
  DeleteObject(secondaryFont);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  // Recording the text, size and time is what lets the next call skip the redraw; DrawOsd reads
  // the size.
  osdRenderedText_ = osdText_;
  osdTextWidth_ = uint32_t(boxWidth);
  osdTextHeight_ = uint32_t(boxHeight);
  osdValid_ = true;
  osdRenderedQpc_ = now.QuadPart;
}

// Draws the box as a four-vertex strip with no vertex buffer, into rtv_ at the back buffer's
// top-left corner, over whatever is already there. It needs a valid rendered box, the OSD pipeline
// and a non-zero back-buffer size, which it divides by.
void Presenter::DrawOsd() {
  if (!osdValid_ || osdTextWidth_ == 0 || !osdSrv_ || !osdVS_ || !osdPS_ || !osdBlend_ || width_ == 0 ||
      height_ == 0) {
    return;
  }
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (SUCCEEDED(context_->Map(osdConstants_.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) {
    OsdConstants c{};
    // NDC (-1, 1) is the top-left corner. E.g. a 181 x 32 box on 1920 x 1080 spans 2 * 181 / 1920
    // ≈ 0.189 across and 2 * 32 / 1080 ≈ 0.059 down.
    c.posNdc[0] = -1.0f;
    c.posNdc[1] = 1.0f;
    c.sizeNdc[0] = 2.0f * float(osdTextWidth_) / float(width_);
    c.sizeNdc[1] = 2.0f * float(osdTextHeight_) / float(height_);
    // The UVs cover only the box inside the larger texture: 181 / 2048 ≈ 0.088 across and 32 / 128
    // = 0.25 down.
    c.uvScale[0] = osdTexWidth_ ? float(osdTextWidth_) / float(osdTexWidth_) : 1.0f;
    c.uvScale[1] = osdTexHeight_ ? float(osdTextHeight_) / float(osdTexHeight_) : 1.0f;
    // Turns on the shader's sRGB-to-linear step for an scRGB back buffer, since the texture holds
    // sRGB-encoded values in both modes.
    c.pad[0] = colorMode_ == ColorMode::HdrScRgb ? 1.0f : 0.0f;
    std::memcpy(mapped.pData, &c, sizeof(c));
    context_->Unmap(osdConstants_.Get(), 0);
  }

  ID3D11RenderTargetView* target = rtv_.Get();
  context_->OMSetRenderTargets(1, &target, nullptr);
  D3D11_VIEWPORT viewport{0.0f, 0.0f, float(width_), float(height_), 0.0f, 1.0f};
  context_->RSSetViewports(1, &viewport);
  const float factor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  context_->OMSetBlendState(osdBlend_.Get(), factor, 0xFFFFFFFF);
  context_->RSSetState(osdRasterizer_.Get());
  // No input layout: VSMain derives each corner from the bits of SV_VertexID, so ids 0 to 3 give
  // (0,0), (1,0), (0,1) and (1,1).
  context_->IASetInputLayout(nullptr);
  context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  context_->VSSetShader(osdVS_.Get(), nullptr, 0);
  context_->PSSetShader(osdPS_.Get(), nullptr, 0);
  ID3D11Buffer* constants = osdConstants_.Get();
  context_->VSSetConstantBuffers(0, 1, &constants);
  context_->PSSetConstantBuffers(0, 1, &constants);
  ID3D11ShaderResourceView* srv = osdSrv_.Get();
  context_->PSSetShaderResources(0, 1, &srv);
  ID3D11SamplerState* sampler = osdSampler_.Get();
  context_->PSSetSamplers(0, 1, &sampler);
  context_->Draw(4, 0);
  // Clears pixel-shader slot 0, so the OSD texture does not stay bound after the draw.
  ID3D11ShaderResourceView* none = nullptr;
  context_->PSSetShaderResources(0, 1, &none);
}
