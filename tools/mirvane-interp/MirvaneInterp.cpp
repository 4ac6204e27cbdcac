// mirvane-interp: the frame interpolator as a video tool.
//
//   mirvane-interp --size WxH --mult M [--prec 16|32] [--hdr]
//     Stream mode. Reads raw frames from standard input (BGRA, W*H*4 bytes each, rows top to
//     bottom, no header; with --hdr RGBA16F scRGB, W*H*8 bytes). After the first frame it writes
//     nothing; after each later frame it writes the M-1 frames generated between that frame and
//     the one before, in the same format, and flushes. Exits 0 at the end of the input.
//
//   mirvane-interp --mult M [--prec 16|32] INPUT OUTPUT
//     File mode. Y4M in and out (8-bit 4:2:0 or 4:4:4); any other container through the ffmpeg
//     command when it is installed. The output has M times the frame rate. A progress line goes
//     to standard error.
//
// --prec 32 (the default) runs the standard shader profile, 16 the lightweight one. The
// interpolator's log lines go to standard error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/mirvane-interp/InterpolationEngine.h"
#include "tools/mirvane-interp/Y4mVideo.h"

namespace {

constexpr char kUsage[] =
    "usage: mirvane-interp --size WxH --mult M [--prec 16|32] [--hdr]   (raw frames on stdin/stdout)\n"
    "       mirvane-interp --mult M [--prec 16|32] INPUT OUTPUT         (Y4M, or anything ffmpeg reads)\n";

struct Options {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t multiplier = 0;
  bool lightweight = false;
  bool hdr = false;
  std::string input;
  std::string output;
};

std::string Narrow(const wchar_t* wide) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size_t(bytes > 0 ? bytes : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), bytes, nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

std::optional<uint32_t> Number(const std::string& text, uint32_t max) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
  if (value == 0 || value > max) return std::nullopt;
  return uint32_t(value);
}

std::optional<Options> ParseOptions() {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::nullopt;
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(Narrow(wide[i]));
  LocalFree(wide);
  Options o;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--size" && hasValue) {
      const std::string v = args[++i];
      const size_t x = v.find('x');
      auto w = Number(v.substr(0, x), 16384);
      auto h = x == std::string::npos ? std::nullopt : Number(v.substr(x + 1), 16384);
      if (!w || !h) return std::nullopt;
      o.width = *w;
      o.height = *h;
    } else if (a == "--mult" && hasValue) {
      auto m = Number(args[++i], 64);
      if (!m) return std::nullopt;
      o.multiplier = *m;
    } else if (a == "--prec" && hasValue) {
      const std::string p = args[++i];
      if (p != "16" && p != "32") return std::nullopt;
      o.lightweight = p == "16";
    } else if (a == "--hdr") {
      o.hdr = true;
    } else if (!a.empty() && a[0] != '-') {
      files.push_back(a);
    } else {
      return std::nullopt;
    }
  }
  if (o.multiplier == 0) return std::nullopt;
  if (files.size() == 2 && o.width == 0 && !o.hdr) {
    o.input = files[0];
    o.output = files[1];
    return o;
  }
  if (files.empty() && o.width != 0) return o;
  return std::nullopt;
}

// Reads exactly `size` bytes unless the input ends first.
bool ReadWhole(FILE* in, uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const size_t n = std::fread(data + done, 1, size - done, in);
    if (n == 0) return false;
    done += n;
  }
  return true;
}

int RunStream(const Options& o, FILE* frames) {
  InterpolationEngine engine;
  if (!engine.Init(o.width, o.height, o.lightweight, o.hdr ? ColorMode::HdrScRgb : ColorMode::Sdr)) return 1;
  std::vector<uint8_t> frame(engine.FrameBytes());
  bool ok = true;
  while (ok && ReadWhole(stdin, frame.data(), frame.size())) {
    engine.Push(frame.data(), o.multiplier, [&](const uint8_t* generated) {
      ok = ok && std::fwrite(generated, 1, engine.FrameBytes(), frames) == engine.FrameBytes();
    });
    ok = ok && std::fflush(frames) == 0;
  }
  engine.Shutdown();
  if (!ok) {
    std::fprintf(stderr, "mirvane-interp: cannot write to standard output\n");
    return 1;
  }
  return 0;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Quoted(const std::string& path) {
  std::string out = "'";
  for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A Y4M file, or the ffmpeg command converting from or to one.
struct Stream {
  FILE* file = nullptr;
  bool piped = false;
  ~Stream() {
    if (file) piped ? pclose(file) : std::fclose(file);
  }
};

bool OpenInput(const std::string& path, Stream* s) {
  s->piped = !EndsWith(path, ".y4m");
  s->file = s->piped ? popen(("ffmpeg -loglevel error -i " + Quoted(path) + " -f yuv4mpegpipe -pix_fmt yuv444p -").c_str(), "r")
                     : std::fopen(path.c_str(), "rb");
  return s->file != nullptr;
}

bool OpenOutput(const std::string& path, Stream* s) {
  s->piped = !EndsWith(path, ".y4m");
  s->file = s->piped ? popen(("ffmpeg -loglevel error -y -f yuv4mpegpipe -i - " + Quoted(path)).c_str(), "w")
                     : std::fopen(path.c_str(), "wb");
  return s->file != nullptr;
}

int RunFiles(const Options& o) {
  Stream in, out;
  if (!OpenInput(o.input, &in)) {
    std::fprintf(stderr, "mirvane-interp: cannot open %s\n", o.input.c_str());
    return 1;
  }
  Y4mReader reader(in.file);
  Y4mFormat format;
  std::string error;
  if (!reader.ReadHeader(&format, &error)) {
    std::fprintf(stderr, "mirvane-interp: %s: %s%s\n", o.input.c_str(), error.c_str(),
                 in.piped ? " (is ffmpeg installed?)" : "");
    return 1;
  }
  if (!OpenOutput(o.output, &out)) {
    std::fprintf(stderr, "mirvane-interp: cannot open %s\n", o.output.c_str());
    return 1;
  }
  Y4mFormat outFormat = format;
  outFormat.rateNumerator *= o.multiplier;
  Y4mWriter writer(out.file);
  if (!writer.WriteHeader(outFormat)) {
    std::fprintf(stderr, "mirvane-interp: cannot write %s\n", o.output.c_str());
    return 1;
  }
  InterpolationEngine engine;
  if (!engine.Init(format.width, format.height, o.lightweight, ColorMode::Sdr)) return 1;
  std::vector<uint8_t> frame;
  uint64_t inputs = 0, outputs = 0;
  bool ok = true;
  const auto start = std::chrono::steady_clock::now();
  while (ok && reader.ReadFrame(&frame)) {
    engine.Push(frame.data(), o.multiplier, [&](const uint8_t* generated) {
      ok = ok && writer.WriteFrame(generated);
      ++outputs;
    });
    ok = ok && writer.WriteFrame(frame.data());
    ++outputs;
    ++inputs;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "\rmirvane-interp: %llu frames in, %llu out, %.2f input frames/s", (unsigned long long)inputs,
                 (unsigned long long)outputs, seconds > 0 ? double(inputs) / seconds : 0.0);
  }
  std::fprintf(stderr, "\n");
  engine.Shutdown();
  if (!ok) {
    std::fprintf(stderr, "mirvane-interp: cannot write %s\n", o.output.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const std::optional<Options> options = ParseOptions();
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Standard output belongs to the frames (stream mode) or may be the output file's pipe.
  FILE* frames = InterpolationEngine::TakeStandardOutput();
  if (!frames) {
    std::fprintf(stderr, "mirvane-interp: cannot use standard output\n");
    return 1;
  }
  const int code = options->input.empty() ? RunStream(*options, frames) : RunFiles(*options);
  std::fclose(frames);
  return code;
}
