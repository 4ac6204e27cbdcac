// FGInterpolator's passes as the device receives them: which views, samplers and constant buffer
// each dispatch sees, the dispatch sizes, the constants written, the binding cache, and when no
// GPU work is issued at all.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "tests/interp/InterpolatorFixture.h"
#include "winsim/gpu/ContextRecord.h"

namespace interp_test {
namespace {

using Microsoft::WRL::ComPtr;
using winsim::RecordedCall;
using winsim::RecordedPass;
using Kind = RecordedCall::Kind;

// Pairs a recorded pass with the shader-slot name NameOf gives its shader, so tests can pick
// passes by name through Named and still see them in recorded order.
struct NamedPass {
  std::string name;
  RecordedPass pass;
};

// Every test records the immediate context from SetUp on; record_->calls only grows, so a test
// marks its start with the current size and reads the calls after it.
class InterpolatorDispatchTest : public InterpolatorFixture {
 protected:
  void SetUp() override {
    InterpolatorFixture::SetUp();
    // Recording starts after the base SetUp because it needs device_; the assert stops the test if
    // no record could be started.
    record_ = winsim::StartContextRecord(device_.Get());
    ASSERT_NE(record_, nullptr);
  }
  void TearDown() override {
    // Shutdown comes before StopContextRecord so any calls it makes still land in the record; the
    // base TearDown calls Shutdown again, which ShutdownLogsOnlyAfterInit shows adds no second log
    // line.
    interpolator_.Shutdown();
    winsim::StopContextRecord(device_.Get());
    InterpolatorFixture::TearDown();
  }

  void Init(uint32_t width, uint32_t height, ColorMode mode = ColorMode::Sdr) {
    // frame_ is made at the interpolator's own size and in the input format of that mode, so
    // SubmitFrame copies into a matching texture; a later Init in the same test replaces frame_
    // and releases the old one.
    ASSERT_TRUE(interpolator_.Init(device_.Get(), width, height, false, mode));
    frame_ = Texture(width, height,
                     mode == ColorMode::HdrScRgb ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_B8G8R8A8_UNORM,
                     D3D11_BIND_SHADER_RESOURCE);
  }

  // The passes recorded by `action`, named after the interpolator's shader slots.
  std::vector<NamedPass> Record(const std::function<void()>& action) {
    // Only calls from this index on belong to action; earlier calls, such as those of a previous
    // Record, are left out.
    const size_t first = record_->calls.size();
    action();
    std::vector<NamedPass> out;
    for (const RecordedPass& p : winsim::RecordedPasses(*record_, first)) {
      out.push_back({interpolator_.shaders().NameOf(p.shader), p});
    }
    return out;
  }
  // Counts calls of every kind, not just dispatches, so 0 means the context was not touched at
  // all.
  size_t CallsSince(size_t first) const { return record_->calls.size() - first; }

  // The twelve constant fields last written into `buffer`.
  std::vector<uint32_t> Constants(ID3D11Buffer* buffer) {
    // Each WriteBuffer to buffer anywhere in the log replaces fields, so the last write wins; if
    // buffer was never written the result stays empty, which is why callers check for twelve
    // fields.
    std::vector<uint32_t> fields;
    for (const RecordedCall& c : record_->calls) {
      if (c.kind == Kind::WriteBuffer && c.objects[0] == buffer) {
        fields.assign(12, 0);
        // 48 bytes are twelve 4-byte fields; the write is taken to be at least that long.
        std::memcpy(fields.data(), c.bytes.data(), 48);
      }
    }
    return fields;
  }

  winsim::ContextRecord* record_ = nullptr;  // kept by the device's context
  ComPtr<ID3D11Texture2D> frame_;
};

// Raw SRV pointers in argument order, the form RecordedPass::srvs is compared in.
std::vector<const void*> Srvs(std::initializer_list<const FGTexture*> textures) {
  std::vector<const void*> out;
  for (const FGTexture* t : textures) out.push_back(t->srv.Get());
  return out;
}

// Every texture of each listed history entry of level, entry by entry in the order given; alpha3
// writes four UAVs into one entry, so {2, 0} yields eight pointers, entry 2's four first.
std::vector<const void*> HistorySrvs(const FGResources& r, int level, std::initializer_list<int> entries) {
  std::vector<const void*> out;
  for (int e : entries) {
    for (const FGTexture& t : r.alphaHistory[level][size_t(e)]) out.push_back(t.srv.Get());
  }
  return out;
}

// The passes of one shader, in order.
std::vector<RecordedPass> Named(const std::vector<NamedPass>& passes,
                                const std::string& name) {
  // Keeps recorded order, so index n is the shader's nth run: alpha0[6] is level 0 because the
  // levels run from 6 down.
  std::vector<RecordedPass> out;
  for (const auto& p : passes) {
    if (p.name == name) out.push_back(p.pass);
  }
  return out;
}

float FieldAsFloat(uint32_t bits) {
  // memcpy reinterprets the field's bits as a float without breaking aliasing rules.
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

TEST_F(InterpolatorDispatchTest, DispatchSizesAt1080p) {
  Init(1920, 1080);
  // runDispatches is turned off; this test checks only the recorded group counts.
  record_->runDispatches = false;
  const auto submit = Record([&] { interpolator_.SubmitFrame(frame_.Get()); });
  const auto interpolate = Record([&] { interpolator_.Interpolate(0.5f); });
  // 34 = mipmaps + 7 levels × alpha0..alpha2 + 7 × alpha3 + beta0..beta4.
  ASSERT_EQ(submit.size(), 34u);
  // 66 = 7 coarse levels × gamma0..gamma4 + 3 fine levels × (gamma0 + delta1..delta9) + generate.
  ASSERT_EQ(interpolate.size(), 66u);
  // The x, y and z group counts of a pass.
  auto groups = [](const RecordedPass& p) { return std::vector<UINT>(p.groups, p.groups + 3); };
  using G = std::vector<UINT>;
  // Partial tiles round up: 1920 / 30 = 64 per group across, and 1080 / 64 = 16.875 becomes 17.
  EXPECT_EQ(groups(Named(submit, "mipmaps")[0]), (G{30, 17, 1}));
  // alpha0 to alpha2 run per level from 6 down to 0, then alpha3 for every level.
  EXPECT_EQ(groups(Named(submit, "alpha0")[0]), (G{2, 1, 1}));
  // Level 0 works at full frame size: 1920 / 120 = 16 per group across, and 1080 / 16 = 67.5
  // becomes 68.
  EXPECT_EQ(groups(Named(submit, "alpha0")[6]), (G{120, 68, 1}));
  EXPECT_EQ(groups(Named(submit, "alpha1")[6]), (G{120, 68, 1}));
  EXPECT_EQ(groups(Named(submit, "alpha2")[6]), (G{60, 34, 1}));
  EXPECT_EQ(groups(Named(submit, "alpha3")[6]), (G{60, 34, 1}));
  for (const char* beta : {"beta0", "beta1", "beta2", "beta3"}) EXPECT_EQ(groups(Named(submit, beta)[0]), (G{60, 34, 1}));
  EXPECT_EQ(groups(Named(submit, "beta4")[0]), (G{15, 9, 1}));
  EXPECT_EQ(groups(Named(interpolate, "gamma0")[0]), (G{1, 1, 1}));    // level 6
  EXPECT_EQ(groups(Named(interpolate, "gamma4")[6]), (G{60, 34, 1}));   // level 0
  EXPECT_EQ(groups(Named(interpolate, "delta9")[2]), (G{60, 34, 1}));   // level 0
  // generate covers the full frame with the same counts as alpha0 at level 0.
  EXPECT_EQ(groups(interpolate.back().pass), (G{120, 68, 1}));
  EXPECT_EQ(interpolate.back().name, "generate");
  // The fine stage's first pass is the coarse stage's shader.
  EXPECT_EQ(Named(interpolate, "gamma0").size(), 7u + 3u);
}

TEST_F(InterpolatorDispatchTest, SubmitFramePassOrder) {
  Init(64, 36);
  const auto passes = Record([&] { interpolator_.SubmitFrame(frame_.Get()); });
  std::vector<std::string> names;
  for (const auto& p : passes) names.push_back(p.name);
  // alpha0..alpha2 are expected interleaved level by level, while alpha3 runs only after all seven
  // levels have had their first three passes.
  std::vector<std::string> expected = {"mipmaps"};
  for (int level = 6; level >= 0; --level) expected.insert(expected.end(), {"alpha0", "alpha1", "alpha2"});
  for (int level = 6; level >= 0; --level) expected.push_back("alpha3");
  expected.insert(expected.end(), {"beta0", "beta1", "beta2", "beta3", "beta4"});
  EXPECT_EQ(names, expected);
  const FGResources& r = interpolator_.resources();
  // All seven pyramid levels in one pass; alpha3 writes this frame's history entry.
  std::vector<const void*> levels;
  for (const auto& t : r.pyramid) levels.push_back(t.uav.Get());
  // The mipmaps pass writes every pyramid level in one dispatch, so its UAV list must hold all
  // seven, level 0 first.
  EXPECT_EQ(passes[0].pass.uavs, levels);
  // With frameCounter still 0 the frame was copied into input slot 0, the only SRV mipmaps reads.
  EXPECT_EQ(passes[0].pass.srvs, Srvs({&r.inputFrames[0]}));
  const auto alpha3 = Named(passes, "alpha3");
  // alpha3[6] is level 0; at k = 0 it writes entry 0 of the level-0 ring, all four of that entry's
  // textures.
  EXPECT_EQ(alpha3[6].uavs, (std::vector<const void*>{r.alphaHistory[0][0][0].uav.Get(), r.alphaHistory[0][0][1].uav.Get(),
                                                      r.alphaHistory[0][0][2].uav.Get(),
                                                      r.alphaHistory[0][0][3].uav.Get()}));
}

TEST_F(InterpolatorDispatchTest, InputSlotAndGenerateOrderFollowTheFrameCounter) {
  Init(64, 36);
  const FGResources& r = interpolator_.resources();
  struct Case {
    uint64_t k;
    int copiedSlot;
    std::vector<const void*> generateFirstTwo;
  };
  // k = 0 copies into slot 0 and generate reads slot 1 then slot 0; k = 1 copies into slot 1 and
  // reads slot 0 then slot 1, so the other slot comes first and this frame's second.
  const Case cases[] = {
      {0, 0, {r.inputFrames[1].srv.Get(), r.inputFrames[0].srv.Get()}},
      {1, 1, {r.inputFrames[0].srv.Get(), r.inputFrames[1].srv.Get()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("k = " + std::to_string(c.k));
    // Setting frameCounter directly picks the case without submitting frames in between.
    interpolator_.frameCounter = c.k;
    const size_t first = record_->calls.size();
    interpolator_.SubmitFrame(frame_.Get());
    // The copy must be SubmitFrame's first call; CopyResource's objects are destination, then
    // source.
    const RecordedCall& copy = record_->calls[first];
    ASSERT_EQ(copy.kind, Kind::CopyResource);
    EXPECT_EQ(copy.objects, (std::vector<const void*>{r.inputFrames[c.copiedSlot].texture.Get(), frame_.Get()}));
    const auto passes = Record([&] { EXPECT_EQ(interpolator_.Interpolate(0.5f), r.output.texture.Get()); });
    const RecordedPass& generate = passes.back().pass;
    ASSERT_EQ(generate.srvs.size(), 5u);
    EXPECT_EQ(std::vector<const void*>(generate.srvs.begin(), generate.srvs.begin() + 2), c.generateFirstTwo);
    // The last three SRVs are level 0's coarse result and both of level 0's fine-stage outputs.
    EXPECT_EQ(std::vector<const void*>(generate.srvs.begin() + 2, generate.srvs.end()),
              Srvs({&r.gammaOut[0], &r.deltaOut[0][0], &r.deltaOut[0][1]}));
    EXPECT_EQ(generate.uavs, (std::vector<const void*>{r.output.uav.Get()}));
  }
}

TEST_F(InterpolatorDispatchTest, HistoryEntriesPerLevel) {
  Init(64, 36);
  const FGResources& r = interpolator_.resources();
  interpolator_.SubmitFrame(frame_.Get());
  // k = 0: the entry written before (k - 1 mod n), then this frame's (k mod n).
  const auto passes = Record([&] { interpolator_.Interpolate(0.5f); });
  const auto gamma0 = Named(passes, "gamma0");  // levels 6..3, then 2 coarse, 2 fine, 1 coarse, ...
  // Appends one SRV to a copy, for the seed texture gamma0 reads after the history entries.
  auto withExtra = [](std::vector<const void*> v, const void* extra) {
    v.push_back(extra);
    return v;
  };
  // Rings hold 2 entries on levels 1 to 6 and 3 on level 0, so at k = 0 the earlier entry is 1
  // there and 2 on level 0, hence {1, 0} and {2, 0}; level 6 has no level above and seeds from
  // zeroTex.
  EXPECT_EQ(gamma0[0].srvs, withExtra(HistorySrvs(r, 6, {1, 0}), r.zeroTex.srv.Get()));
  // Each coarse level below 6 seeds from gammaOut of the level above it.
  EXPECT_EQ(gamma0[1].srvs, withExtra(HistorySrvs(r, 5, {1, 0}), r.gammaOut[6].srv.Get()));
  // Level 2: the coarse stage seeds from level 3, the fine stage from nothing.
  EXPECT_EQ(gamma0[4].srvs, withExtra(HistorySrvs(r, 2, {1, 0}), r.gammaOut[3].srv.Get()));
  EXPECT_EQ(gamma0[5].srvs, withExtra(HistorySrvs(r, 2, {1, 0}), r.zeroTex.srv.Get()));
  EXPECT_EQ(gamma0[6].srvs, withExtra(HistorySrvs(r, 1, {1, 0}), r.gammaOut[2].srv.Get()));
  // From level 1 on, the fine stage seeds from the fine output of the level above, deltaOut[level
  // + 1][0].
  EXPECT_EQ(gamma0[7].srvs, withExtra(HistorySrvs(r, 1, {1, 0}), r.deltaOut[2][0].srv.Get()));
  EXPECT_EQ(gamma0[8].srvs, withExtra(HistorySrvs(r, 0, {2, 0}), r.gammaOut[1].srv.Get()));
  EXPECT_EQ(gamma0[9].srvs, withExtra(HistorySrvs(r, 0, {2, 0}), r.deltaOut[1][0].srv.Get()));
  const auto delta5 = Named(passes, "delta5");
  // delta5 at level 0 reads both history entries, level 0's coarse result and level 1's fine
  // output.
  EXPECT_EQ(delta5[2].srvs, withExtra(withExtra(HistorySrvs(r, 0, {2, 0}), r.gammaOut[0].srv.Get()),
                                      r.deltaOut[1][0].srv.Get()));
  const auto delta9 = Named(passes, "delta9");
  // delta9 reads its level's deltaB pair plus deltaOut[level + 1][1], with zeroTex at level 2, the
  // first fine level.
  EXPECT_EQ(delta9[0].srvs, Srvs({&r.deltaB[2][0], &r.deltaB[2][1], &r.zeroTex}));
  EXPECT_EQ(delta9[1].srvs, Srvs({&r.deltaB[1][0], &r.deltaB[1][1], &r.deltaOut[2][1]}));
  const auto gamma4 = Named(passes, "gamma4");
  EXPECT_EQ(gamma4[0].srvs.back(), r.betaPyramid[5].srv.Get());  // level 6 reads the top beta level
  EXPECT_EQ(gamma4[6].srvs.back(), r.betaPyramid[0].srv.Get());

  // The three latest level-0 entries, oldest first.
  struct BetaCase {
    uint64_t k;
    std::initializer_list<int> entries;
  };
  // beta0 reads the three level-0 entries with this frame's (k mod 3) last: k = 0 gives 1, 2, 0; k
  // = 2 gives 0, 1, 2; k = 4, where 4 mod 3 = 1, gives 2, 0, 1.
  for (const BetaCase& c : {BetaCase{0, {1, 2, 0}}, BetaCase{2, {0, 1, 2}}, BetaCase{4, {2, 0, 1}}}) {
    // Each case sets the counter itself; only the bindings are compared, not what the rings hold.
    interpolator_.frameCounter = c.k;
    const auto submit = Record([&] { interpolator_.SubmitFrame(frame_.Get()); });
    EXPECT_EQ(Named(submit, "beta0")[0].srvs, HistorySrvs(r, 0, c.entries)) << "k = " << c.k;
  }
}

TEST_F(InterpolatorDispatchTest, SamplersAndConstantBuffersPerPass) {
  Init(64, 36);
  std::vector<NamedPass> passes = Record([&] { interpolator_.SubmitFrame(frame_.Get()); });
  const auto interpolate = Record([&] { interpolator_.Interpolate(0.5f); });
  // Both calls' passes go into one list so a single table covers every shader name.
  passes.insert(passes.end(), interpolate.begin(), interpolate.end());

  // Identify the samplers by their description.
  auto samplerName = [](const void* s) -> std::string {
    // A null slot reads as none, which matches no sampler the table expects.
    if (!s) return "none";
    D3D11_SAMPLER_DESC d;
    static_cast<ID3D11SamplerState*>(const_cast<void*>(s))->GetDesc(&d);
    // Every checked sampler must filter linearly with MaxLOD 0, so address mode and border colour
    // alone tell them apart.
    EXPECT_EQ(d.Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR);
    EXPECT_EQ(d.MaxLOD, 0.0f);
    // Clamp is tested first; the two border samplers differ only in the red and alpha of their
    // border colour, 1 for sampler1 and 0 for sampler0.
    if (d.AddressU == D3D11_TEXTURE_ADDRESS_CLAMP && d.ComparisonFunc == D3D11_COMPARISON_ALWAYS) return "sampler2";
    if (d.AddressU == D3D11_TEXTURE_ADDRESS_BORDER && d.BorderColor[0] == 1.0f && d.BorderColor[3] == 1.0f) {
      return "sampler1";
    }
    if (d.AddressU == D3D11_TEXTURE_ADDRESS_BORDER && d.BorderColor[0] == 0.0f && d.BorderColor[3] == 0.0f) {
      return "sampler0";
    }
    return "other";
  };
  struct Expected {
    std::vector<std::string> samplers;
    std::string constants;  // "" when the pass names none
  };
  // table.at below throws for a name missing here, so every shader name the passes report must be
  // listed.
  const std::map<std::string, Expected> table = {
      {"mipmaps", {{"sampler0"}, "frame"}},  {"alpha0", {{"sampler0"}, ""}},
      {"alpha1", {{"sampler0"}, ""}},        {"alpha2", {{"sampler0"}, ""}},
      {"alpha3", {{"sampler0"}, ""}},        {"beta0", {{"sampler1"}, ""}},
      {"beta1", {{"sampler0"}, ""}},         {"beta2", {{"sampler0"}, ""}},
      {"beta3", {{"sampler0"}, ""}},         {"beta4", {{"sampler0"}, "frame"}},
      {"gamma0", {{"sampler1", "sampler2"}, "interp"}}, {"gamma1", {{"sampler0"}, ""}},
      {"gamma2", {{"sampler0"}, ""}},        {"gamma3", {{"sampler0"}, ""}},
      {"gamma4", {{"sampler0", "sampler2"}, "interp"}}, {"delta5", {{"sampler1", "sampler2"}, "interp"}},
      {"delta1", {{"sampler0"}, ""}},        {"delta2", {{"sampler0"}, ""}},
      {"delta3", {{"sampler0"}, ""}},        {"delta4", {{"sampler0", "sampler2"}, "interp"}},
      {"delta6", {{"sampler0"}, ""}},        {"delta7", {{"sampler0"}, ""}},
      {"delta8", {{"sampler0"}, ""}},        {"delta9", {{"sampler0", "sampler2"}, "interp"}},
      {"generate", {{"sampler0", "sampler2"}, "interp"}},
  };
  // The constant buffers, told apart by field 7 (0.5 for a submitted frame; t for a generated one).
  const void* frameBuffer = Named(passes, "mipmaps")[0].constants;
  const void* interpBuffer = Named(passes, "generate")[0].constants;
  ASSERT_NE(frameBuffer, nullptr);
  ASSERT_NE(interpBuffer, nullptr);
  // The two buffers must be distinct objects, or the per-pass check below could not tell them
  // apart.
  ASSERT_NE(frameBuffer, interpBuffer);
  for (const auto& [name, pass] : passes) {
    SCOPED_TRACE(name);
    const Expected& e = table.at(name);
    // Only the first e.samplers.size() slots are checked; a pass may bind more.
    ASSERT_GE(pass.samplers.size(), e.samplers.size());
    for (size_t i = 0; i < e.samplers.size(); ++i) EXPECT_EQ(samplerName(pass.samplers[i]), e.samplers[i]);
    // Passes with no expected buffer are not checked, whatever they have bound.
    if (!e.constants.empty()) {
      EXPECT_EQ(pass.constants, e.constants == "frame" ? frameBuffer : interpBuffer);
    }
  }
}

TEST_F(InterpolatorDispatchTest, EveryPassUnbindsItsViewsAndTheCacheSkipsRepeatedBindings) {
  Init(64, 36);
  interpolator_.SubmitFrame(frame_.Get());
  // first is taken after SubmitFrame, so only Interpolate's calls are counted and checked.
  const size_t first = record_->calls.size();
  interpolator_.Interpolate(0.5f);
  const auto& calls = record_->calls;
  int samplerCalls = 0, bufferCalls = 0;
  for (size_t i = first; i < calls.size(); ++i) {
    if (calls[i].kind == Kind::SetSamplers) ++samplerCalls;
    if (calls[i].kind == Kind::SetConstantBuffers) ++bufferCalls;
    if (calls[i].kind != Kind::Dispatch) continue;
    // Both unbinding calls must exist after the dispatch before they are read.
    ASSERT_LT(i + 2, calls.size());
    // Right after the dispatch: null UAVs, then null SRVs, from slot 0.
    const RecordedCall& uavs = calls[i + 1];
    const RecordedCall& srvs = calls[i + 2];
    ASSERT_EQ(uavs.kind, Kind::SetUnorderedAccessViews);
    ASSERT_EQ(srvs.kind, Kind::SetShaderResources);
    EXPECT_EQ(uavs.startSlot, 0u);
    EXPECT_EQ(srvs.startSlot, 0u);
    for (const void* v : uavs.objects) EXPECT_EQ(v, nullptr);
    for (const void* v : srvs.objects) EXPECT_EQ(v, nullptr);
    // An empty SRV call would unbind nothing, so at least one null slot is required.
    EXPECT_FALSE(srvs.objects.empty());
  }
  // Passes that name no constant buffer make the next one that does bind it again: per level,
  // gamma4 after gamma1..3 (and at level 6 also gamma0, after SubmitFrame's cbFrame); on the fine
  // levels also delta4 and delta9. generate follows delta9 with the same buffer.
  EXPECT_EQ(bufferCalls, 1 + 7 + 2 * 3);
  // Sampler pairs change between almost every pass, single samplers repeat within the
  // regularisation passes: 66 passes, fewer calls.
  EXPECT_LT(samplerCalls, 66);
  EXPECT_GT(samplerCalls, 30);
}

TEST_F(InterpolatorDispatchTest, ConstantBufferFields) {
  struct Case {
    ColorMode mode;
    float t;
    float written;
  };
  // t is written clamped to [0, 1]: 1.7 becomes 1, -0.2 becomes 0 and NaN becomes 0; exact float
  // equality holds because these results are exact.
  const Case cases[] = {
      {ColorMode::Sdr, 0.25f, 0.25f},
      {ColorMode::Sdr, 1.7f, 1.0f},
      {ColorMode::Sdr, -0.2f, 0.0f},
      {ColorMode::Sdr, std::numeric_limits<float>::quiet_NaN(), 0.0f},
      {ColorMode::HdrScRgb, 0.5f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.t));
    // Each case runs Init afresh; the Shutdown at the loop's end clears the previous case first.
    Init(32, 16, c.mode);
    record_->runDispatches = false;
    const auto submit = Record([&] { interpolator_.SubmitFrame(frame_.Get()); });
    const auto interpolate = Record([&] { interpolator_.Interpolate(c.t); });
    // Fields 4 and 5 carry 1 in scRGB mode and 0 in SDR, in both buffers.
    const uint32_t hdr = c.mode == ColorMode::HdrScRgb ? 1u : 0u;
    auto asBits = [](float f) {
      uint32_t u;
      std::memcpy(&u, &f, 4);
      return u;
    };
    // submit[0] is the mipmaps pass, which binds the frame buffer; the log keeps growing across
    // cases, but this case's writes come last and so win.
    const auto frameFields = Constants(static_cast<ID3D11Buffer*>(const_cast<void*>(submit[0].pass.constants)));
    // Fields 6 and 8 hold 1.0, and fields 0 to 3 and 9 to 11 are zero.
    EXPECT_EQ(frameFields, (std::vector<uint32_t>{0, 0, 0, 0, hdr, hdr, asBits(1.0f), asBits(0.5f), asBits(1.0f), 0,
                                                  0, 0}));
    const auto interpFields =
        Constants(static_cast<ID3D11Buffer*>(const_cast<void*>(interpolate.back().pass.constants)));
    // Asserted before indexing, since an unwritten buffer yields an empty vector.
    ASSERT_EQ(interpFields.size(), 12u);
    EXPECT_EQ(FieldAsFloat(interpFields[7]), c.written);
    EXPECT_EQ(interpFields[4], hdr);
    EXPECT_EQ(interpFields[5], hdr);
    EXPECT_EQ(FieldAsFloat(interpFields[8]), 1.0f);
    interpolator_.Shutdown();
  }
}

TEST_F(InterpolatorDispatchTest, NoGpuWorkWithoutAFrame) {
  Init(32, 16);
  size_t first = record_->calls.size();
  // Before any frame, Interpolate returns nullptr and a null SubmitFrame is ignored; neither makes
  // a single device call.
  EXPECT_EQ(interpolator_.Interpolate(0.5f), nullptr);
  interpolator_.SubmitFrame(nullptr);
  EXPECT_EQ(CallsSince(first), 0u);
  // A null frame does not make the interpolator ready.
  EXPECT_FALSE(interpolator_.ready());

  interpolator_.SubmitFrame(frame_.Get());
  EXPECT_TRUE(interpolator_.ready());
  first = record_->calls.size();
  // Once a frame has arrived, a null submit neither issues calls nor clears ready.
  interpolator_.SubmitFrame(nullptr);
  EXPECT_EQ(CallsSince(first), 0u);
  EXPECT_TRUE(interpolator_.ready());

  interpolator_.Shutdown();
  first = record_->calls.size();
  // After Shutdown both calls return without touching the device, even with a real frame.
  EXPECT_EQ(interpolator_.Interpolate(0.5f), nullptr);
  interpolator_.SubmitFrame(frame_.Get());
  EXPECT_EQ(CallsSince(first), 0u);
}

}  // namespace
}  // namespace interp_test
