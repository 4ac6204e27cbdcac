// mirvane-interp-bench: what the interpolator costs on winsim's GPU (lavapipe, which runs the
// shaders on the CPU), and how much memory its textures take.
//
//   mirvane-interp-bench [--runs N]
//
// For 640x360 and 1920x1080 and both shader profiles: the wall time of SubmitFrame and of
// Interpolate(0.5) until the GPU has finished them, and of each pass alone (the passes of one call
// recorded from winsim's device context, then replayed one at a time, each waited for), summed per
// shader. Medians over N runs (default 3). Then the memory of the whole resource set at 1920x1080
// and 3840x2160. Tables in Markdown, for the README.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/mirvane-interp/InterpolationEngine.h"
#include "winsim/gpu/ContextRecord.h"

namespace {

using Clock = std::chrono::steady_clock;
using winsim::RecordedPass;

struct Size {
  uint32_t width, height;
};

// Takes a copy so that sorting leaves the caller's samples as they were. Empty input gives 0. For
// an even count it averages the two middle values: {1, 3, 5, 9} gives mid 2 and (3 + 5) / 2 = 4.
double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

// A textured frame moved by `shift` pixels, so that the passes see real motion.
std::vector<uint8_t> Picture(Size size, int shift) {
  // The byte count is computed in size_t, at 4 bytes per BGRA pixel.
  std::vector<uint8_t> bgra(size_t(size.width) * size.height * 4);
  for (uint32_t y = 0; y < size.height; ++y) {
    for (uint32_t x = 0; x < size.width; ++x) {
      // Pixel x shows what the unshifted frame has at x + shift, so Picture(size, 12) is
      // Picture(size, 0) moved 12 pixels to the left.
      const uint32_t u = x + uint32_t(shift);
      uint8_t* p = &bgra[(size_t(y) * size.width + x) * 4];
      p[0] = uint8_t((u * 7 + y * 3) ^ (u * y >> 5));
      p[1] = uint8_t((u >> 3) * 37 + (y >> 3) * 91);
      // Red is a checkerboard of 24-pixel squares: (0,0) gives 30 and (24,0) gives 220.
      p[2] = uint8_t(((u / 24 + y / 24) & 1) ? 220 : 30);
      p[3] = 255;
    }
  }
  return bgra;
}

// RecordedPass holds untyped const pointers, and the D3D11 binding calls need typed non-const
// ones.
template <typename T>
T* As(const void* object) {
  return static_cast<T*>(const_cast<void*>(object));
}

// Binds a recorded pass's state, dispatches it and unbinds its views again.
void Replay(ID3D11DeviceContext* context, const RecordedPass& pass) {
  // Every view list is bound from slot 0 with the count that was recorded.
  std::vector<ID3D11ShaderResourceView*> srvs;
  for (const void* v : pass.srvs) srvs.push_back(As<ID3D11ShaderResourceView>(v));
  std::vector<ID3D11UnorderedAccessView*> uavs;
  for (const void* v : pass.uavs) uavs.push_back(As<ID3D11UnorderedAccessView>(v));
  std::vector<ID3D11SamplerState*> samplers;
  for (const void* s : pass.samplers) samplers.push_back(As<ID3D11SamplerState>(s));
  ID3D11Buffer* constants = As<ID3D11Buffer>(pass.constants);
  context->CSSetShader(As<ID3D11ComputeShader>(pass.shader), nullptr, 0);
  context->CSSetShaderResources(0, UINT(srvs.size()), srvs.data());
  context->CSSetUnorderedAccessViews(0, UINT(uavs.size()), uavs.data(), nullptr);
  context->CSSetSamplers(0, UINT(samplers.size()), samplers.data());
  // Only constant buffer slot 0 is set.
  context->CSSetConstantBuffers(0, 1, &constants);
  context->Dispatch(pass.groups[0], pass.groups[1], pass.groups[2]);
  // Binding null views over the same slots means a texture written through a UAV here can be read
  // as an SRV by the next replayed pass, which D3D11 does not allow while it is still bound for
  // writing.
  std::fill(srvs.begin(), srvs.end(), nullptr);
  std::fill(uavs.begin(), uavs.end(), nullptr);
  context->CSSetUnorderedAccessViews(0, UINT(uavs.size()), uavs.data(), nullptr);
  context->CSSetShaderResources(0, UINT(srvs.size()), srvs.data());
}

// Median milliseconds per shader (summed over its dispatches in one call), in first-use order.
struct CallCost {
  double total = 0.0;                                  // the call, until the GPU finished it
  // Rows are one per shader name, not one per dispatch.
  std::vector<std::pair<std::string, double>> passes;  // each pass alone
  // The sum of the per-shader medians, not a median of per-run sums.
  double passSum = 0.0;
  // The number of recorded dispatches, which can exceed the number of rows when a shader
  // dispatches more than once.
  size_t dispatches = 0;
};

struct Measured {
  CallCost submit, interpolate;
  // Stays false on any early return, and WinMain then aborts.
  bool ok = false;
};

Measured Measure(Size size, bool lightweight, int runs) {
  Measured m;
  InterpolationEngine engine;
  if (!engine.Init(size.width, size.height, lightweight, ColorMode::Sdr)) return m;
  FGInterpolator& interpolator = engine.interpolator();
  ID3D11DeviceContext* context = engine.context();
  // Two frames in, so that Interpolate has work; a first Interpolate builds the GPU pipelines.
  const std::vector<uint8_t> frames[2] = {Picture(size, 0), Picture(size, 12)};
  // With multiplier 1 there is no Interpolate. The second Push, with multiplier 2, runs one
  // Interpolate(0.5) between the two frames and discards the result.
  engine.Push(frames[0].data(), 1, [](const uint8_t*) {});
  engine.Push(frames[1].data(), 2, [](const uint8_t*) {});

  // A standalone BGRA8 texture holding frames[0], with pitch width * 4, that every SubmitFrame in
  // the timing submits.
  D3D11_TEXTURE2D_DESC desc{size.width, size.height, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0},
                            D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  D3D11_SUBRESOURCE_DATA data{frames[0].data(), size.width * 4, 0};
  Microsoft::WRL::ComPtr<ID3D11Texture2D> frame;
  if (FAILED(engine.device()->CreateTexture2D(&desc, &data, &frame))) return m;

  // The time includes WaitForGpu, its probe copy and map as well, so queued GPU work is counted.
  auto timed = [&](auto&& work) {
    const auto start = Clock::now();
    work();
    engine.WaitForGpu();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  auto call = [&](bool submit) {
    if (submit) {
      interpolator.SubmitFrame(frame.Get());
    } else {
      interpolator.Interpolate(0.5f);
    }
  };

  // The passes of each call, recorded without running them.
  winsim::ContextRecord* record = winsim::StartContextRecord(engine.device());
  if (!record) return m;
  // The calls are captured but their dispatches do not run. afterSubmit marks where the
  // Interpolate passes begin in the same record.
  record->runDispatches = false;
  call(true);
  const std::vector<RecordedPass> submitPasses = winsim::RecordedPasses(*record);
  const size_t afterSubmit = record->calls.size();
  call(false);
  const std::vector<RecordedPass> interpolatePasses = winsim::RecordedPasses(*record, afterSubmit);
  winsim::StopContextRecord(engine.device());

  const FGShaders& shaders = interpolator.shaders();
  // Names are collected in first-use order for the rows. Each run times the whole call once, then
  // replays every recorded pass on its own with its own wait, adding the times of passes that
  // share a shader.
  auto measure = [&](bool submit, const std::vector<RecordedPass>& passes, CallCost* cost) {
    std::vector<double> totals;
    std::map<std::string, std::vector<double>> perShader;
    std::vector<std::string> order;
    for (const RecordedPass& p : passes) {
      const std::string name = shaders.NameOf(p.shader);
      if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
    }
    for (int run = 0; run < runs; ++run) {
      totals.push_back(timed([&] { call(submit); }));
      std::map<std::string, double> sums;
      // With one wait per dispatch, passSum can differ from the total of the call.
      for (const RecordedPass& p : passes) sums[shaders.NameOf(p.shader)] += timed([&] { Replay(context, p); });
      for (const auto& [name, ms] : sums) perShader[name].push_back(ms);
    }
    cost->total = Median(totals);
    cost->dispatches = passes.size();
    for (const std::string& name : order) {
      cost->passes.emplace_back(name, Median(perShader[name]));
      cost->passSum += cost->passes.back().second;
    }
  };
  measure(true, submitPasses, &m.submit);
  measure(false, interpolatePasses, &m.interpolate);
  engine.Shutdown();
  m.ok = true;
  return m;
}

}  // namespace

// Only --runs N is accepted; anything else, including --runs with no value, prints usage and
// returns 2. A value that is not a number parses to 0 and is clamped to 1, and 500 becomes 100.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int runs = 3;
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; args && i < count; ++i) {
    if (std::wstring(args[i]) == L"--runs" && i + 1 < count) {
      runs = std::clamp(int(std::wcstol(args[++i], nullptr, 10)), 1, 100);
    } else {
      std::fputs("usage: mirvane-interp-bench [--runs N]\n", stderr);
      LocalFree(args);
      return 2;
    }
  }
  LocalFree(args);
  // The interpolator's log lines then go to standard error, so the tables on the original standard
  // output stay Markdown only.
  FILE* out = InterpolationEngine::TakeStandardOutput();
  if (!out) return 1;

  // Four columns in order: 640x360 standard, 640x360 lightweight, 1920x1080 standard, 1920x1080
  // lightweight.
  const Size sizes[] = {{640, 360}, {1920, 1080}};
  struct Column {
    std::string title;
    Measured m;
  };
  std::vector<Column> columns;
  for (const Size& size : sizes) {
    for (bool lightweight : {false, true}) {
      std::fprintf(stderr, "mirvane-interp-bench: %ux%u %s...\n", size.width, size.height,
                   lightweight ? "lightweight" : "standard");
      Column c{std::to_string(size.width) + "x" + std::to_string(size.height) +
                   (lightweight ? " lightweight" : " standard"),
               Measure(size, lightweight, runs)};
      // A single failure ends the bench before any table is printed.
      if (!c.m.ok) {
        std::fprintf(stderr, "mirvane-interp-bench: the interpolator could not run at %ux%u\n", size.width,
                     size.height);
        return 1;
      }
      columns.push_back(std::move(c));
    }
  }

  std::fprintf(out, "Interpolator cost on winsim's GPU (lavapipe, CPU), wall time in ms, median of %d runs\n\n", runs);
  auto header = [&](const char* first) {
    std::fprintf(out, "| %s |", first);
    for (const Column& c : columns) std::fprintf(out, " %s |", c.title.c_str());
    std::fprintf(out, "\n|---|");
    for (size_t i = 0; i < columns.size(); ++i) std::fprintf(out, "---:|");
    std::fprintf(out, "\n");
  };
  // The pointer to member picks submit or interpolate. The rows come from the first column and are
  // read by index in every column, so each column must list its shaders in the same order.
  auto table = [&](const char* title, CallCost Measured::*which) {
    std::fprintf(out, "%s\n\n", title);
    header("pass");
    for (size_t row = 0; row < (columns[0].m.*which).passes.size(); ++row) {
      std::fprintf(out, "| %s |", (columns[0].m.*which).passes[row].first.c_str());
      for (const Column& c : columns) std::fprintf(out, " %.2f |", (c.m.*which).passes[row].second);
      std::fprintf(out, "\n");
    }
    std::fprintf(out, "| sum of the %zu passes alone |", (columns[0].m.*which).dispatches);
    for (const Column& c : columns) std::fprintf(out, " %.2f |", (c.m.*which).passSum);
    std::fprintf(out, "\n| **the call** |");
    for (const Column& c : columns) std::fprintf(out, " **%.2f** |", (c.m.*which).total);
    std::fprintf(out, "\n\n");
  };
  table("SubmitFrame (per captured frame)", &Measured::submit);
  table("Interpolate (per generated frame)", &Measured::interpolate);

  std::fprintf(out, "Memory of the resource set (every texture of the interpolator, SDR frames)\n\n");
  std::fprintf(out, "| size | standard | lightweight |\n|---|---:|---:|\n");
  // Each size and profile gets a fresh engine. Its TexelBytes are divided by 1,048,576 to give
  // MiB, so one 1920x1080 BGRA8 texture counts as about 7.9.
  for (const Size& size : {Size{1920, 1080}, Size{3840, 2160}}) {
    std::fprintf(out, "| %ux%u |", size.width, size.height);
    for (bool lightweight : {false, true}) {
      InterpolationEngine engine;
      // A failed Init here returns 1 even though part of the memory table has already been
      // written.
      if (!engine.Init(size.width, size.height, lightweight, ColorMode::Sdr)) return 1;
      std::fprintf(out, " %.1f MiB |", double(engine.interpolator().resources().TexelBytes()) / (1024.0 * 1024.0));
      engine.Shutdown();
    }
    std::fprintf(out, "\n");
  }
  std::fclose(out);
  return 0;
}
