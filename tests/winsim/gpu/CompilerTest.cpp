// The HLSL compiler: D3DCompile and D3DCompileFromFile for each stage, the compiler's messages in
// error blobs, macros and includes (standard handler and the application's own), and the build
// step, which must make exactly the bytecode D3DCompile makes.
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "tests/winsim/gpu/GpuFixture.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/Paths.h"
#include "winsim/sim/World.h"

namespace gpu_test {
namespace {

class CompilerTest : public GpuFixture {
 protected:
  // Returns the blob's text, or an empty string for a null blob, so callers can stream the error
  // text of a call that produced no messages. The std::string stops at the first zero byte, and
  // the expectation checks that the last byte of the blob is that zero.
  static std::string Text(ID3DBlob* blob) {
    if (!blob) return "";
    const char* text = static_cast<const char*>(blob->GetBufferPointer());
    EXPECT_EQ('\0', text[blob->GetBufferSize() - 1]) << "compiler messages end with a zero";
    return text;
  }
  // Writes `text` to the Windows path `path` of the simulated drive.
  static void WriteFile(const std::wstring& path, const std::string& text) {
    // Maps the Windows path onto the host file that backs the simulated drive, so
    // D3DCompileFromFile can later open the file under the Windows name.
    testing_support::WriteFileText(winsim::HostPath(path), text);
  }
};

// SCALE is never defined here, so every compile of this source must supply it, either as a macro
// or through an include; otherwise compilation fails.
const char* kInvert = R"(
  Texture2D<float4> source : register(t0);
  RWTexture2D<float4> target : register(u0);
  [numthreads(8, 8, 1)]
  void CSMain(uint3 id : SV_DispatchThreadID) { target[id.xy] = float4(1 - source[id.xy].rgb, 1) * SCALE; })";

TEST_F(CompilerTest, ErrorsComeBackInTheErrorBlob) {
  // The undefined name sits on the third source line, so the message must carry the source name
  // passed to D3DCompile followed by ":3".
  const std::string source = "[numthreads(1, 1, 1)]\nvoid CSMain() {\n  float x = undefinedThing;\n}\n";
  ComPtr<ID3DBlob> code, errors;
  EXPECT_EQ(E_FAIL, D3DCompile(source.data(), source.size(), "broken.hlsl", nullptr, nullptr, "CSMain", "cs_5_0", 0,
                               0, &code, &errors));
  // On failure no bytecode blob is returned; only the error blob is filled.
  EXPECT_FALSE(code);
  const std::string text = Text(errors.Get());
  EXPECT_NE(std::string::npos, text.find("broken.hlsl:3")) << text;
  EXPECT_NE(std::string::npos, text.find("undefinedThing")) << text;
}

// One bad compile request: name labels the test case, and message is a substring the error blob
// must contain.
struct BadRequest {
  const char* name;
  const char* entry;
  const char* target;
  const char* message;
};

// Lets gtest print the case by its name instead of dumping the struct's bytes.
void PrintTo(const BadRequest& c, std::ostream* os) { *os << c.name; }

class BadRequestTest : public CompilerTest, public ::testing::WithParamInterface<BadRequest> {};

TEST_P(BadRequestTest, FailsWithAMessage) {
  const std::string source = "[numthreads(1, 1, 1)] void CSMain() {}";
  ComPtr<ID3DBlob> code, errors;
  EXPECT_EQ(E_FAIL, D3DCompile(source.data(), source.size(), "s.hlsl", nullptr, nullptr, GetParam().entry,
                               GetParam().target, 0, 0, &code, &errors));
  EXPECT_FALSE(code);
  EXPECT_NE(std::string::npos, Text(errors.Get()).find(GetParam().message)) << Text(errors.Get());
}

// cs_6_0 is a target this compiler rejects, and its message must name that target; "Main" is
// absent from a source that defines only CSMain.
INSTANTIATE_TEST_SUITE_P(Requests, BadRequestTest,
                         ::testing::Values(BadRequest{"UnknownTarget", "CSMain", "cs_6_0", "cs_6_0"},
                                           BadRequest{"MissingEntryPoint", "Main", "cs_5_0", "Entry point not found"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Unbindable {
  const char* name;
  // Each declaration also defines Read(), which the fixed shader body below calls, so the declared
  // resource is really used.
  const char* declaration;  // of `thing`, which the shader reads
  const char* message;
};

void PrintTo(const Unbindable& c, std::ostream* os) { *os << c.name; }

class UnbindableResourceTest : public CompilerTest, public ::testing::WithParamInterface<Unbindable> {};

TEST_P(UnbindableResourceTest, FailsToCompileWithTheReason) {
  const std::string source = std::string(GetParam().declaration) +
                             "\nRWTexture2D<float4> target : register(u0);\n"
                             "[numthreads(1, 1, 1)] void CSMain() { target[uint2(0, 0)] = Read(); }\n";
  ComPtr<ID3DBlob> code, errors;
  EXPECT_EQ(E_FAIL, D3DCompile(source.data(), source.size(), "s.hlsl", nullptr, nullptr, "CSMain", "cs_5_0", 0, 0,
                               &code, &errors));
  EXPECT_FALSE(code);
  EXPECT_NE(std::string::npos, Text(errors.Get()).find(GetParam().message)) << Text(errors.Get());
}

// The last case pairs a bindable t0 texture with a UAV at u32, so the only reason left for failure
// is the UAV register's range.
INSTANTIATE_TEST_SUITE_P(
    Resources, UnbindableResourceTest,
    ::testing::Values(
        Unbindable{"StructuredBuffer",
                   "StructuredBuffer<float4> thing : register(t0); float4 Read() { return thing[0]; }",
                   "structured and raw buffers are not supported"},
        Unbindable{"TypedBuffer", "Buffer<float4> thing : register(t0); float4 Read() { return thing[0]; }",
                   "only non-array 2-D textures"},
        Unbindable{"TextureArray",
                   "Texture2DArray<float4> thing : register(t0); float4 Read() { return thing[uint3(0, 0, 0)]; }",
                   "only non-array 2-D textures"},
        Unbindable{"UavBeyondTheTextureRange",
                   "Texture2D<float4> thing : register(t0); RWTexture2D<float4> late : register(u32);"
                   "float4 Read() { late[uint2(0, 0)] = 1; return thing[uint2(0, 0)]; }",
                   "register of class 'u' outside its range"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CompilerTest, MacrosReachThePreprocessor) {
  // The macro list ends with a pair of nulls; without it the compiler would read past the array.
  const D3D_SHADER_MACRO defines[] = {{"SCALE", "0.5"}, {nullptr, nullptr}};
  ComPtr<ID3DBlob> code, errors;
  ASSERT_EQ(S_OK, D3DCompile(kInvert, std::strlen(kInvert), "invert.hlsl", defines, nullptr, "CSMain", "cs_5_0",
                             D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &errors))
      << Text(errors.Get());
  ComPtr<ID3D11ComputeShader> shader;
  // Passing the compiled bytes to the device shows that the blob is usable bytecode, not just a
  // success code.
  ASSERT_EQ(S_OK, device_->CreateComputeShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, &shader));
  const Image quarter = MakeImage(8, 8, [](uint32_t, uint32_t) { return Rgba{0.25f, 0.5f, 1, 1}; });
  auto source = Texture(8, 8, DXGI_FORMAT_R16G16B16A16_FLOAT, D3D11_BIND_SHADER_RESOURCE, &quarter);
  auto target = Texture(8, 8, DXGI_FORMAT_R16G16B16A16_FLOAT, D3D11_BIND_UNORDERED_ACCESS);
  auto srv = Srv(source.Get());
  auto uav = Uav(target.Get());
  // One group of 8x8 threads covers the whole 8x8 texture.
  Run(shader.Get(), {srv.Get()}, {uav.Get()}, 1, 1);
  // Worked example with SCALE 0.5: rgb (0.25, 0.5, 1) inverts to (0.75, 0.5, 0), and alpha is 1;
  // scaling gives (0.375, 0.25, 0, 0.5). All of these are exact in half floats, so the tolerance
  // is zero.
  EXPECT_TRUE(ImagesNear(MakeImage(8, 8, [](uint32_t, uint32_t) { return Rgba{0.375f, 0.25f, 0, 0.5f}; }),
                         Read(target.Get()), 0.0f));
}

TEST_F(CompilerTest, CompileFromFileResolvesIncludesBesideTheIncludingFile) {
  WriteFile(L"C:\\Shaders\\fg\\pass.hlsl",
            "#include \"lib\\common.hlsli\"\n"
            "RWTexture2D<float4> target : register(u0);\n"
            "[numthreads(1, 1, 1)] void CSMain() { target[uint2(0, 0)] = Answer(); }\n");
  // Included from lib\, so "values.hlsli" is lib\values.hlsli.
  WriteFile(L"C:\\Shaders\\fg\\lib\\common.hlsli", "#include \"values.hlsli\"\nfloat4 Answer() { return VALUE; }\n");
  // This file exists only under lib\, so the include in common.hlsli resolves only if it is looked
  // up beside common.hlsli rather than beside pass.hlsl.
  WriteFile(L"C:\\Shaders\\fg\\lib\\values.hlsli", "#define VALUE float4(4, 2, 0, 1)\n");
  ComPtr<ID3DBlob> code, errors;
  // The standard handler resolves each include relative to the file that contains it.
  ASSERT_EQ(S_OK, D3DCompileFromFile(L"C:\\Shaders\\fg\\pass.hlsl", nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE,
                                     "CSMain", "cs_5_0", 0, 0, &code, &errors))
      << Text(errors.Get());
  ComPtr<ID3D11ComputeShader> shader;
  ASSERT_EQ(S_OK, device_->CreateComputeShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, &shader));
  auto target = Texture(1, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_BIND_UNORDERED_ACCESS);
  auto uav = Uav(target.Get());
  Run(shader.Get(), {}, {uav.Get()}, 1, 1);
  const Image result = Read(target.Get());
  ASSERT_EQ(1u, result.texels.size());
  // A 32-bit float target holds the macro's values exactly.
  EXPECT_EQ((Rgba{4, 2, 0, 1}), result.at(0, 0));
}

TEST_F(CompilerTest, CompileFromFileReportsMissingFilesAndIncludes) {
  ComPtr<ID3DBlob> code, errors;
  // The expected codes tell the two cases apart: a missing file inside an existing folder gives
  // file-not-found, while a missing folder gives path-not-found.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
            D3DCompileFromFile(L"C:\\Windows\\missing.hlsl", nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE, "CSMain",
                               "cs_5_0", 0, 0, &code, &errors));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND),
            D3DCompileFromFile(L"C:\\NoSuchFolder\\missing.hlsl", nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE,
                               "CSMain", "cs_5_0", 0, 0, &code, &errors));
  // The main file exists but its include does not. That is a compile error, E_FAIL, and the
  // message must name the missing include.
  WriteFile(L"C:\\Shaders\\lonely.hlsl", "#include \"absent.hlsli\"\n[numthreads(1, 1, 1)] void CSMain() {}\n");
  EXPECT_EQ(E_FAIL, D3DCompileFromFile(L"C:\\Shaders\\lonely.hlsl", nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE,
                                       "CSMain", "cs_5_0", 0, 0, &code, &errors));
  EXPECT_NE(std::string::npos, Text(errors.Get()).find("absent.hlsli")) << Text(errors.Get());
}

// An include handler of the application's own: serves files from memory and counts Open/Close.
class MemoryInclude : public ID3DInclude {
 public:
  // Include name to file contents. Open hands out pointers into these strings, so an entry must
  // not change while a compile is running.
  std::map<std::string, std::string> files;
  // One entry for each successful Open, in call order.
  std::vector<std::pair<std::string, const void*>> opens;  // name and parent data
  int closes = 0;

  HRESULT STDMETHODCALLTYPE Open(D3D_INCLUDE_TYPE, LPCSTR pFileName, LPCVOID pParentData, LPCVOID* ppData,
                                 UINT* pBytes) override {
    // An unknown name fails without being recorded, so opens lists only the files that were
    // served.
    auto it = files.find(pFileName);
    if (it == files.end()) return E_FAIL;
    opens.emplace_back(pFileName, pParentData);
    *ppData = it->second.data();
    *pBytes = UINT(it->second.size());
    return S_OK;
  }
  // Counts each call whatever pointer it gets; the test compares the count with the number of
  // successful opens.
  HRESULT STDMETHODCALLTYPE Close(LPCVOID) override {
    ++closes;
    return S_OK;
  }
};

TEST_F(CompilerTest, TheApplicationsIncludeHandlerIsAskedAndEveryFileClosed) {
  MemoryInclude include;
  include.files["outer.hlsli"] = "#include \"inner.hlsli\"\n";
  include.files["inner.hlsli"] = "#define SCALE 1\n";
  // SCALE reaches kInvert only through outer.hlsli including inner.hlsli, so a successful compile
  // already shows that both files were served.
  const std::string source = std::string("#include \"outer.hlsli\"\n") + kInvert;
  ComPtr<ID3DBlob> code, errors;
  ASSERT_EQ(S_OK, D3DCompile(source.data(), source.size(), "main.hlsl", nullptr, &include, "CSMain", "cs_5_0", 0, 0,
                             &code, &errors))
      << Text(errors.Get());
  ASSERT_EQ(2u, include.opens.size());
  EXPECT_EQ("outer.hlsli", include.opens[0].first);
  EXPECT_EQ(nullptr, include.opens[0].second);  // included by the source itself
  EXPECT_EQ("inner.hlsli", include.opens[1].first);
  // The parent of the nested include is the data pointer that Open returned for outer.hlsli.
  EXPECT_EQ(include.files["outer.hlsli"].data(), include.opens[1].second);
  // One Close for each successful Open.
  EXPECT_EQ(2, include.closes);
}

// Reads a host file as raw bytes. A file that can't be opened yields an empty vector, which the
// build-step test treats as a failure.
std::vector<uint8_t> ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(CompilerTest, TheBuildStepMakesTheBytecodeD3DCompileMakes) {
  struct Shader {
    const char* source;
    const char* built;
    const char* entry;
    const char* target;
    // Each list ends with a null pair, and data() is passed straight to the compiler as the macro
    // array.
    std::vector<D3D_SHADER_MACRO> defines;
  } shaders[] = {
      {"invert.hlsl", "invert.cso", "CSMain", "cs_5_0", {{"SCALE", "0.5"}, {nullptr, nullptr}}},
      {"quad.hlsl", "quad_vs.cso", "VSMain", "vs_4_0", {{nullptr, nullptr}}},
  };
  for (const Shader& s : shaders) {
    const std::vector<uint8_t> built = ReadHostFile(std::string(GPU_TEST_SHADER_BUILD_DIR) + "/" + s.built);
    ASSERT_FALSE(built.empty()) << s.built;
    // Turns the host source path into its name on the simulated drive, so the standard include
    // handler resolves includes beside it.
    const std::wstring path = winsim::WindowsPath(std::string(GPU_TEST_SHADER_SOURCE_DIR) + "/" + s.source);
    ComPtr<ID3DBlob> code, errors;
    // The byte-for-byte comparison below only holds if these defines, entry point, target and zero
    // flags are the ones the build step used.
    ASSERT_EQ(S_OK, D3DCompileFromFile(path.c_str(), s.defines.data(), D3D_COMPILE_STANDARD_FILE_INCLUDE, s.entry,
                                       s.target, 0, 0, &code, &errors))
        << Text(errors.Get());
    const auto* compiled = static_cast<const uint8_t*>(code->GetBufferPointer());
    EXPECT_EQ(built, std::vector<uint8_t>(compiled, compiled + code->GetBufferSize())) << s.source;
  }
  // The built file is also passed to the device directly, so build output is checked as loadable
  // bytecode and not only as equal bytes.
  const std::vector<uint8_t> invert = ReadHostFile(std::string(GPU_TEST_SHADER_BUILD_DIR) + "/invert.cso");
  ComPtr<ID3D11ComputeShader> shader;
  EXPECT_EQ(S_OK, device_->CreateComputeShader(invert.data(), invert.size(), nullptr, &shader));
}

TEST_F(CompilerTest, AnInjectedFaultFailsD3DCompile) {
  // Registers a fault on D3DCompile that returns E_OUTOFMEMORY. The two calls below expect it to
  // fail the first call and leave the second one untouched.
  winsim::World::Get().faults().Add({"D3DCompile", int32_t(E_OUTOFMEMORY), 0, 1});
  ComPtr<ID3DBlob> code, errors;
  const std::string source = "[numthreads(1, 1, 1)] void CSMain() {}";
  EXPECT_EQ(E_OUTOFMEMORY, D3DCompile(source.data(), source.size(), "s.hlsl", nullptr, nullptr, "CSMain", "cs_5_0", 0,
                                      0, &code, &errors));
  EXPECT_EQ(S_OK, D3DCompile(source.data(), source.size(), "s.hlsl", nullptr, nullptr, "CSMain", "cs_5_0", 0, 0,
                             &code, &errors));
}

}  // namespace
}  // namespace gpu_test
