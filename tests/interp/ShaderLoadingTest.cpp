// FGInterpolator's shader loading: the three sources in their order, the per-pass fallback from
// the lightweight to the standard profile, and what each situation logs. The program runs from a
// private folder and works in another, so that the disk holds exactly what a test puts there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "interp/FGInterpolator.h"
#include "platform/platform.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestWorld.h"
#include "tests/winsim/gpu/GpuFixture.h"
#include "winsim/gpu/GpuViolations.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/World.h"

namespace {

namespace fs = std::filesystem;
using Microsoft::WRL::ComPtr;
using testing_support::LogCapture;

const char* const kLoadingStarts = "[INFO]  FG: Loading ALL compute shaders...";
const char* const kLoadingDone = "[INFO]  FG: ALL shaders loaded successfully";

std::string LoadFailed(const std::string& pass) {
  return "[ERROR] FG: Load " + pass + " failed (no DLL/CSO/HLSL found)";
}
std::string FallingBack(const std::string& pass) {
  return "[WARN]  FG: " + pass +
         " unavailable in the current shader profile, falling back to the standard profile for this shader";
}
std::string AlsoFailed(const std::string& pass) {
  return "[ERROR] FG: " + pass + " also failed with the standard profile \u2014 no usable shader at all";
}

// The messages from "Loading ALL" up to the first line that is not about loading shaders.
std::vector<std::string> LoadingMessages(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  bool in = false;
  for (const std::string& line : log) {
    if (line == kLoadingStarts) in = true;
    if (!in) continue;
    if (line.find("FG: Sampler") != std::string::npos || line.find("FG: All textures") != std::string::npos ||
        line.find("FGInterpolator: Shutdown") != std::string::npos) {
      break;
    }
    out.push_back(line);
  }
  return out;
}

class ShaderLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = dir_.path() / "program";
    work_ = dir_.path() / "tree" / "work";
    fs::create_directories(program_);
    fs::create_directories(work_);
    winsim::WorldOptions options;
    options.simRoot = dir_.path() / "C";
    options.exePath = program_ / "MirvaneFG";
    fs::create_directories(options.simRoot);
    winsim::World::Start(gpu_test::GpuScene(), options);
    previousDirectory_ = fs::current_path();
    fs::current_path(work_);
    violationsAtStart_ = winsim::GpuViolations();
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0};
    ASSERT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 1, D3D11_SDK_VERSION,
                                      &device_, nullptr, nullptr));
  }

  void TearDown() override {
    interpolator_.Shutdown();
    device_.Reset();
    EXPECT_EQ(violationsAtStart_, winsim::GpuViolations()) << winsim::LastGpuViolation();
    fs::current_path(previousDirectory_);
    winsim::World::Stop();
  }

  // Makes the embedded-shader lookups numbered `nths` (from 1, counted from now, ascending) find
  // nothing.
  void HideResourceLookups(std::vector<int> nths) {
    for (size_t i = 0; i < nths.size(); ++i) {
      // A fault skips only the calls that no earlier fault answered.
      AddLookupFault(nths[i] - 1 - int(i), 1);
    }
  }
  void HideAllResources() { AddLookupFault(0, -1); }
  void AddLookupFault(int skip, int times) {
    winsim::SceneFault fault;
    fault.call = "FindResourceW";
    fault.lastError = ERROR_RESOURCE_NAME_NOT_FOUND;
    fault.skip = skip;
    fault.times = times;
    winsim::World::Get().faults().Add(fault);
  }

  uint64_t Calls(const char* call) { return winsim::World::Get().faults().Calls(call); }

  // Copies what the build placed next to the program (e.g. "fg_fp32_op_cso") into `folder`.
  static void CopyShipped(const std::string& shipped, const fs::path& folder) {
    fs::create_directories(folder);
    fs::copy(fs::path(MIRVANE_SHADER_DIR) / shipped, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }

  bool Init(bool lightweight) { return interpolator_.Init(device_.Get(), 64, 36, lightweight, ColorMode::Sdr); }

  testing_support::TempDir dir_;
  fs::path program_;
  fs::path work_;
  fs::path previousDirectory_;
  uint64_t violationsAtStart_ = 0;
  ComPtr<ID3D11Device> device_;
  FGInterpolator interpolator_;
};

class EmbeddedProfileTest : public ShaderLoadingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EmbeddedProfileTest, EveryPassComesFromTheResourcesWithoutDiskAccess) {
  LogCapture log;
  ASSERT_TRUE(Init(GetParam()));
  EXPECT_EQ(LoadingMessages(log.Messages()), (std::vector<std::string>{kLoadingStarts, kLoadingDone}));
  EXPECT_EQ(Calls("FindResourceW"), 25u);
  EXPECT_EQ(Calls("_wfopen"), 0u);
  EXPECT_EQ(Calls("D3DCompileFromFile"), 0u);
  EXPECT_EQ(interpolator_.lightweight(), GetParam());
  const FGShaders& s = interpolator_.shaders();
  std::vector<ID3D11ComputeShader*> slots = {s.mipmaps.Get(), s.generate.Get()};
  for (auto& p : s.alpha) slots.push_back(p.Get());
  for (auto& p : s.beta) slots.push_back(p.Get());
  for (auto& p : s.gamma) slots.push_back(p.Get());
  for (auto& p : s.delta) slots.push_back(p.Get());
  ASSERT_EQ(slots.size(), 26u);
  for (size_t i = 0; i < slots.size(); ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
}

INSTANTIATE_TEST_SUITE_P(Profiles, EmbeddedProfileTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Lightweight" : "Standard"; });

// Lookups in load order: mipmaps 1, generate 2, alpha0-3 3-6, beta0-4 7-11, gamma0-4 12-16,
// delta1-9 17-25 (plus one per fallback).
TEST_F(ShaderLoadingTest, PassMissingFromLightweightSetFallsBackForThatPassOnly) {
  // gamma2 lightweight (14), and gamma3 lightweight (16) after gamma2's standard lookup (15).
  HideResourceLookups({14, 16});
  LogCapture log;
  ASSERT_TRUE(Init(true));
  EXPECT_EQ(LoadingMessages(log.Messages()),
            (std::vector<std::string>{kLoadingStarts, LoadFailed("gamma2.hlsl"), FallingBack("gamma2.hlsl"),
                                      LoadFailed("gamma3.hlsl"), FallingBack("gamma3.hlsl"), kLoadingDone}));
  EXPECT_EQ(Calls("FindResourceW"), 27u);
  EXPECT_TRUE(interpolator_.lightweight());
  EXPECT_NE(interpolator_.shaders().gamma[2], nullptr);
}

TEST_F(ShaderLoadingTest, PassMissingEverywhereStopsLoading) {
  struct Case {
    bool lightweight;
    std::vector<int> hiddenLookups;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {false, {14}, {kLoadingStarts, LoadFailed("gamma2.hlsl"), "[ERROR] FG: Shader compilation failed"}},
      {true,
       {14, 15},
       {kLoadingStarts, LoadFailed("gamma2.hlsl"), FallingBack("gamma2.hlsl"), LoadFailed("gamma2.hlsl"),
        AlsoFailed("gamma2.hlsl"), "[ERROR] FG: Shader compilation failed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lightweight ? "lightweight" : "standard");
    winsim::World::Get().faults().Clear();
    const uint64_t lookupsBefore = Calls("FindResourceW");
    HideResourceLookups(c.hiddenLookups);
    LogCapture log;
    EXPECT_FALSE(Init(c.lightweight));
    EXPECT_EQ(LoadingMessages(log.Messages()), c.messages);
    EXPECT_TRUE(log.Has("[INFO]  FGInterpolator: Shutdown complete"));
    // Nothing after the missing pass was attempted.
    EXPECT_EQ(Calls("FindResourceW") - lookupsBefore, c.hiddenLookups.back() - c.hiddenLookups.front() + 14u);
    EXPECT_FALSE(interpolator_.initialized());
    EXPECT_EQ(interpolator_.shaders().gamma[0], nullptr);
  }
}

TEST_F(ShaderLoadingTest, ZeroLengthCompiledObjectIsSkipped) {
  HideAllResources();
  // The program's folder has empty files; the working directory's copies are good.
  CopyShipped("fg_fp32_op_cso", work_ / "shaders" / "fg_fp32_op_cso");
  for (const auto& entry : fs::directory_iterator(work_ / "shaders" / "fg_fp32_op_cso")) {
    testing_support::WriteFileText(program_ / "shaders" / "fg_fp32_op_cso" / entry.path().filename(), "");
  }
  ASSERT_TRUE(Init(false));
  // One device call per pass: an empty file never reaches the device.
  EXPECT_EQ(Calls("ID3D11Device::CreateComputeShader"), 25u);
  EXPECT_EQ(Calls("_wfopen"), 50u);
  EXPECT_EQ(Calls("D3DCompileFromFile"), 0u);
}

TEST_F(ShaderLoadingTest, CompiledObjectsInTheProgramFolderComeFirst) {
  HideAllResources();
  CopyShipped("fg_fp16_cso", program_ / "shaders" / "fg_fp16_cso");
  ASSERT_TRUE(Init(true));
  EXPECT_EQ(Calls("_wfopen"), 25u);
  EXPECT_EQ(Calls("D3DCompileFromFile"), 0u);
}

TEST_F(ShaderLoadingTest, SourcesAreCompiledWhenNoCompiledCopyExists) {
  HideAllResources();
  // "../shaders/<profile>/" from the working directory: the third candidate.
  CopyShipped("fg_fp32_op", work_.parent_path() / "shaders" / "fg_fp32_op");
  LogCapture log;
  ASSERT_TRUE(Init(false));
  EXPECT_EQ(LoadingMessages(log.Messages()), (std::vector<std::string>{kLoadingStarts, kLoadingDone}));
  EXPECT_EQ(Calls("D3DCompileFromFile"), 25u * 3u);
}

TEST_F(ShaderLoadingTest, LightweightSourcesFallBackToTheStandardFolder) {
  HideAllResources();
  // Only the standard sources, in the program folder: the lightweight profile's secondary folder.
  CopyShipped("fg_fp32_op", program_ / "shaders" / "fg_fp32_op");
  LogCapture log;
  ASSERT_TRUE(Init(true));
  EXPECT_EQ(LoadingMessages(log.Messages()), (std::vector<std::string>{kLoadingStarts, kLoadingDone}));
  EXPECT_EQ(Calls("D3DCompileFromFile"), 25u * 5u);
}

TEST_F(ShaderLoadingTest, CompileErrorOfTheLastCandidateIsReported) {
  HideAllResources();
  testing_support::WriteFileText(work_.parent_path() / "shaders" / "fg" / "mipmaps.hlsl", "this is not HLSL\n");
  LogCapture log;
  EXPECT_FALSE(Init(false));
  const auto messages = LoadingMessages(log.Messages());
  ASSERT_GE(messages.size(), 3u);
  // The compiler's text, which may run over several lines, follows the pass name.
  EXPECT_EQ(messages[1].rfind("[ERROR] FG: Compile mipmaps.hlsl: ", 0), 0u) << messages[1];
  EXPECT_NE(log.Messages().end(), std::find_if(log.Messages().begin(), log.Messages().end(), [](const std::string& m) {
              return m.find("mipmaps.hlsl(1)") != std::string::npos;
            }));
  // generate is still tried after mipmaps failed; then loading stops.
  EXPECT_EQ(messages[messages.size() - 2], LoadFailed("generate.hlsl"));
  EXPECT_EQ(messages.back(), "[ERROR] FG: Shader compilation failed");
}

TEST_F(ShaderLoadingTest, EmbeddedLookupMatchesNamesExactly) {
  ASSERT_TRUE(Init(false));
  struct Case {
    const wchar_t* name;
    bool found;
  };
  const Case cases[] = {
      {L"gamma0.hlsl", true}, {L"Gamma0.hlsl", false}, {L"gamma0.HLSL", false},
      {L"gamma0", false},     {L"gamma0.hlsl ", false}, {L"delta0.hlsl", false},
  };
  for (const Case& c : cases) {
    const uint64_t before = Calls("FindResourceW");
    const bool found = interpolator_.LoadEmbeddedShader(c.name) != nullptr;
    EXPECT_EQ(found, c.found) << fs::path(c.name).string();
    // A name without a catalogue row never reaches the resources.
    EXPECT_EQ(Calls("FindResourceW") - before, c.found ? 1u : 0u) << fs::path(c.name).string();
  }
  LogCapture log;
  EXPECT_EQ(interpolator_.LoadShader(L"GAMMA0.hlsl"), nullptr);
  EXPECT_TRUE(log.Has(LoadFailed("GAMMA0.hlsl")));
}

TEST_F(ShaderLoadingTest, FineStageFirstPassIsTheCoarseStageObject) {
  const int64_t liveBefore = winsim::World::Get().live().Count(winsim::LiveKind::ComObject);
  ASSERT_TRUE(Init(false));
  EXPECT_EQ(interpolator_.shaders().delta[0].Get(), interpolator_.shaders().gamma[0].Get());
  // Re-loading replaces both references; releasing everything gets back to where we started.
  ASSERT_TRUE(interpolator_.LoadShaders());
  EXPECT_EQ(interpolator_.shaders().delta[0].Get(), interpolator_.shaders().gamma[0].Get());
  interpolator_.Shutdown();
  EXPECT_EQ(winsim::World::Get().live().Count(winsim::LiveKind::ComObject), liveBefore);
}

}  // namespace
