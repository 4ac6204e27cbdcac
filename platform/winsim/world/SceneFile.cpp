/*
 * Turns a scene's JSON text into a Scene, or throws a SceneError naming the source, the key path
 * and the first problem found. ParseScene parses the text and hands the root to ReadScene, which
 * walks it with ObjectReader. Each typed getter marks its key as known, leaves the field alone
 * when the key is absent, and type-checks and converts it when present. Nested objects and arrays
 * open nested readers whose paths extend the parent's, so an error reads like "scene.json:
 * windows[2].content.fps: must be above 0". A reader that is destroyed with no exception in flight
 * rejects every key no getter asked for, so it must go out of scope only after all its fields are
 * read. LoadSceneFile adds reading the file and rewrites relative content paths against the scene
 * file's folder.
 */
#include "winsim/sim/SceneFile.h"

#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

namespace winsim {
namespace {

using nlohmann::json;

// Reads one JSON object into a struct, remembering where it is so that every error names the
// offending key by its full path, and refusing keys that no field takes.
class ObjectReader {
 public:
  // object_ and origin_ are held by reference, so the JSON value and the origin string must
  // outlive the reader. A value that is not an object fails at once, under the reader's own path.
  ObjectReader(const json& object, std::string path, const std::string& origin)
      : object_(object), path_(std::move(path)), origin_(origin) {
    if (!object_.is_object()) Fail(path_, "expected an object");
  }

  // Unknown keys are checked here, after every getter has run, and noexcept(false) lets the
  // SceneError leave the destructor. While another exception is already unwinding, a second throw
  // would terminate the program, so the check is skipped and the first error stands.
  ~ObjectReader() noexcept(false) {
    if (std::uncaught_exceptions() > 0) return;
    for (const auto& [key, value] : object_.items()) {
      if (!known_.count(key)) Fail(Child(key), "unknown key");
    }
  }

  // An absent key leaves out as it was, so callers set defaults in the struct beforehand. A
  // present value goes through ReadInt's range check for T.
  template <typename T>
  void Int(const char* key, T& out) {
    if (const json* v = Find(key)) out = ReadInt<T>(*v, Child(key));
  }
  void Bool(const char* key, bool& out) {
    if (const json* v = Find(key)) {
      if (!v->is_boolean()) Fail(Child(key), "expected true or false");
      out = v->get<bool>();
    }
  }
  template <typename T>
  void Number(const char* key, T& out) {
    // Any JSON number is accepted, integer or fractional, and get<T> converts it to T.
    if (const json* v = Find(key)) {
      if (!v->is_number()) Fail(Child(key), "expected a number");
      out = v->get<T>();
    }
  }
  void String(const char* key, std::string& out) {
    if (const json* v = Find(key)) {
      if (!v->is_string()) Fail(Child(key), "expected a string");
      out = v->get<std::string>();
    }
  }
  void Strings(const char* key, std::vector<std::string>& out) {
    // A present array replaces the old contents rather than appending to them, and an empty array
    // gives an empty vector.
    if (const json* v = Find(key)) {
      out.clear();
      ForEach(*v, Child(key), [&](const json& item, const std::string& where) {
        if (!item.is_string()) Fail(where, "expected a string");
        out.push_back(item.get<std::string>());
      });
    }
  }
  void Ints(const char* key, std::vector<int>& out) {
    if (const json* v = Find(key)) {
      out.clear();
      ForEach(*v, Child(key), [&](const json& item, const std::string& where) {
        out.push_back(ReadInt<int>(item, where));
      });
    }
  }
  // Four integers, each checked as int32_t under its own indexed path such as rect[2]. A rectangle
  // with zero width or height passes; only an inverted one fails.
  void Rect(const char* key, SceneRect& out) {
    const json* v = Find(key);
    if (!v) return;
    const std::string where = Child(key);
    if (!v->is_array() || v->size() != 4) Fail(where, "expected [left, top, right, bottom]");
    out = {ReadInt<int32_t>((*v)[0], where + "[0]"), ReadInt<int32_t>((*v)[1], where + "[1]"),
           ReadInt<int32_t>((*v)[2], where + "[2]"), ReadInt<int32_t>((*v)[3], where + "[3]")};
    if (out.right < out.left || out.bottom < out.top) Fail(where, "right/bottom before left/top");
  }
  // A nested object read by `read(reader)`.
  template <typename Fn>
  void Object(const char* key, Fn read) {
    if (const json* v = Find(key)) {
      // The nested reader is destroyed at the end of this block, which runs its unknown-key check
      // before the parent reads on.
      ObjectReader nested(*v, Child(key), origin_);
      read(nested);
    }
  }
  // An array of objects, each read into a new element by `read(reader, element)`.
  template <typename T, typename Fn>
  void Objects(const char* key, std::vector<T>& out, Fn read) {
    if (const json* v = Find(key)) {
      out.clear();
      ForEach(*v, Child(key), [&](const json& item, const std::string& where) {
        // Each element starts from T's defaults, so fields an item leaves out never carry over
        // from the previous element.
        T element{};
        ObjectReader nested(item, where, origin_);
        read(nested, element);
        out.push_back(std::move(element));
      });
    }
  }

  [[noreturn]] void Fail(const std::string& where, const std::string& problem) const {
    // An empty path means the root object.
    throw SceneError(origin_ + ": " + (where.empty() ? "top level" : where) + ": " + problem);
  }

 private:
  // Joins paths with a dot, and at the root the key stands alone: "os" then "major" gives
  // "os.major".
  std::string Child(const std::string& key) const { return path_.empty() ? key : path_ + "." + key; }

  // The key is marked known even when it is absent, so asking for an optional key never makes the
  // destructor report it as unknown.
  const json* Find(const char* key) {
    known_.insert(key);
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }

  template <typename Fn>
  void ForEach(const json& array, const std::string& where, Fn fn) {
    if (!array.is_array()) Fail(where, "expected an array");
    for (size_t i = 0; i < array.size(); ++i) fn(array[i], where + "[" + std::to_string(i) + "]");
  }

  // Accepts a JSON integer, or a string holding a decimal number or a 0x-prefixed hexadecimal one.
  // The value goes through long double before the range check against T.
  template <typename T>
  T ReadInt(const json& v, const std::string& where) const {
    long double value = 0;
    // A JSON float such as 1.0 is not an integer here and falls through to the last branch.
    if (v.is_number_integer()) {
      value = v.is_number_unsigned() ? (long double)v.get<uint64_t>() : (long double)v.get<int64_t>();
    } else if (v.is_string()) {
      const std::string text = v.get<std::string>();
      size_t used = 0;
      try {
        // Hex needs at least one digit after the prefix. "0x" alone is read as decimal, stops
        // after "0", and fails.
        const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        value = (long double)std::stoull(hex ? text.substr(2) : text, &used, hex ? 16 : 10);
        // used counted only the digits after the prefix, so the prefix's two characters are added
        // back before the length check: for "0x1F", stoull uses 2 and the total is 4.
        used += hex ? 2 : 0;
      } catch (const std::exception&) {
        used = 0;
      }
      // Trailing characters fail as well: "12px" stops after 2 of its 4 characters.
      if (used == 0 || used != text.size()) Fail(where, "expected an integer, got \"" + text + "\"");
    } else {
      Fail(where, "expected an integer");
    }
    // For T = uint8_t, 300 is above 255 and fails here instead of wrapping in the cast.
    if (value < (long double)std::numeric_limits<T>::min() ||
        value > (long double)std::numeric_limits<T>::max()) {
      Fail(where, "integer out of range");
    }
    return T(value);
  }

  const json& object_;
  std::string path_;
  const std::string& origin_;
  // Collects every key looked up, whether or not it was present.
  std::set<std::string> known_;
};

void ReadContent(ObjectReader& r, SceneContent& c) {
  r.String("kind", c.kind);
  // kind is checked right after it is read. If the key is absent, the value already in c.kind must
  // itself be one of the five names.
  if (c.kind != "solid" && c.kind != "procedural" && c.kind != "image" && c.kind != "pan" && c.kind != "video") {
    r.Fail("kind", "unknown content \"" + c.kind + "\"");
  }
  r.Number("fps", c.fps);
  // The negated comparison rejects zero and negative rates.
  if (!(c.fps > 0.0)) r.Fail("fps", "must be above 0");
  r.Int("color", c.color);
  r.String("path", c.path);
  // Only the file-backed kinds need a path. A path given for solid or procedural content is still
  // read and kept.
  if ((c.kind == "image" || c.kind == "pan" || c.kind == "video") && c.path.empty()) {
    r.Fail("path", "a " + c.kind + " content needs a file");
  }
  r.Number("panX", c.panX);
  r.Number("panY", c.panY);
  r.Int("seed", c.seed);
  r.Objects("stalls", c.stalls, [](ObjectReader& st, SceneStall& stall) {
    st.Number("at", stall.at);
    st.Number("duration", stall.duration);
  });
  r.Int("repeatEvery", c.repeatEvery);
}

// Recursive: children are read by this same function, so windows nest as deep as the JSON does,
// each level under a path like windows[0].children[1].
void ReadWindow(ObjectReader& r, SceneWindow& w) {
  r.Int("hwnd", w.hwnd);
  r.Int("pid", w.pid);
  r.String("className", w.className);
  r.String("title", w.title);
  r.Rect("rect", w.rect);
  r.Int("invisibleBorder", w.invisibleBorder);
  r.Rect("client", w.client);
  r.Bool("visible", w.visible);
  r.Bool("minimized", w.minimized);
  r.Int("owner", w.owner);
  r.Int("displayAffinity", w.displayAffinity);
  r.Bool("cloaked", w.cloaked);
  r.Object("content", [&](ObjectReader& c) { ReadContent(c, w.content); });
  r.Objects("children", w.children, ReadWindow);
}

// Fields are read in the order of the getters below. Checks that span several lists run last, once
// all of them have been read.
Scene ReadScene(ObjectReader& r) {
  Scene s;
  r.String("name", s.name);
  r.Object("os", [&](ObjectReader& o) {
    o.Int("major", s.os.major);
    o.Int("minor", s.os.minor);
    o.Int("build", s.os.build);
    o.Int("ansiCodePage", s.os.ansiCodePage);
    o.Strings("missingExports", s.os.missingExports);
  });
  // The check runs after the os object closes, so it also applies to the preset code page when the
  // scene leaves it out. It reports under os.ansiCodePage through the root reader.
  if (s.os.ansiCodePage != 1252 && s.os.ansiCodePage != 65001) {
    r.Fail("os.ansiCodePage", "only 1252 and 65001 are simulated");
  }
  r.String("userName", s.userName);
  r.Int("systemDpi", s.systemDpi);
  // clock defaults to "virtual" when absent, and becomes a ClockMode only after it has been
  // validated.
  std::string clock = "virtual";
  r.String("clock", clock);
  if (clock != "virtual" && clock != "real") r.Fail("clock", "expected \"virtual\" or \"real\"");
  s.clockMode = clock == "real" ? ClockMode::Real : ClockMode::Virtual;
  r.Object("localTimeAtStart", [&](ObjectReader& t) {
    // localTimeAtStart is assigned only when the object is present; otherwise s.localTimeAtStart
    // keeps its default.
    SceneLocalTime lt;
    t.Int("year", lt.year);
    t.Int("month", lt.month);
    t.Int("day", lt.day);
    t.Int("hour", lt.hour);
    t.Int("minute", lt.minute);
    t.Int("second", lt.second);
    t.Int("millisecond", lt.millisecond);
    s.localTimeAtStart = lt;
  });
  r.Objects("monitors", s.monitors, [](ObjectReader& m, SceneMonitor& mon) {
    m.String("gdiName", mon.gdiName);
    m.String("friendlyName", mon.friendlyName);
    m.Rect("rect", mon.rect);
    m.Int("refreshHz", mon.refreshHz);
    m.Int("rotation", mon.rotation);
    m.Int("colorSpace", mon.colorSpace);
    m.Int("bitsPerColor", mon.bitsPerColor);
    m.Number("minLuminance", mon.minLuminance);
    m.Number("maxLuminance", mon.maxLuminance);
    m.Number("maxFullFrameLuminance", mon.maxFullFrameLuminance);
    m.Int("dpi", mon.dpi);
    m.String("outputTechnology", mon.outputTechnology);
    m.Bool("primary", mon.primary);
  });
  r.Objects("gpus", s.gpus, [](ObjectReader& g, SceneGpu& gpu) {
    g.String("description", gpu.description);
    g.Int("vendorId", gpu.vendorId);
    g.Int("deviceId", gpu.deviceId);
    g.Int("subSysId", gpu.subSysId);
    g.Int("revision", gpu.revision);
    g.Int("dedicatedVideoMemory", gpu.dedicatedVideoMemory);
    g.Int("dedicatedSystemMemory", gpu.dedicatedSystemMemory);
    g.Int("sharedSystemMemory", gpu.sharedSystemMemory);
    g.Int("luidLow", gpu.luidLow);
    g.Int("luidHigh", gpu.luidHigh);
    g.Int("flags", gpu.flags);
    g.Ints("monitors", gpu.monitors);
    g.Bool("preferredForPerformance", gpu.preferredForPerformance);
    g.Int("driverVersion", gpu.driverVersion);
    g.Int("maxFeatureLevel", gpu.maxFeatureLevel);
    g.Strings("unsupported", gpu.unsupported);
    g.Bool("tearingSupported", gpu.tearingSupported);
  });
  r.Objects("processes", s.processes, [](ObjectReader& p, SceneProcess& proc) {
    p.Int("pid", proc.pid);
    p.String("imagePath", proc.imagePath);
    p.Bool("accessDenied", proc.accessDenied);
  });
  r.Objects("windows", s.windows, ReadWindow);
  r.Bool("consoleWindow", s.consoleWindow);
  r.Strings("modules", s.modules);
  r.Object("session", [&](ObjectReader& o) {
    o.Bool("remote", s.session.remote);
    o.Int("id", s.session.id);
    o.Int("consoleId", s.session.consoleId);
    o.Bool("dwmComposition", s.session.dwmComposition);
  });
  r.Object("pointer", [&](ObjectReader& o) {
    o.Bool("visible", s.pointer.visible);
    o.Int("x", s.pointer.x);
    o.Int("y", s.pointer.y);
    o.Number("speedX", s.pointer.speedX);
    o.Number("speedY", s.pointer.speedY);
  });
  r.Objects("faults", s.faults, [](ObjectReader& f, SceneFault& fault) {
    f.String("call", fault.call);
    if (fault.call.empty()) f.Fail("call", "a fault needs the name of the call it breaks");
    // result is read into a 64-bit temporary seeded from the preset, so both signed and unsigned
    // 32-bit forms fit. The cast through uint32_t keeps the bits: 0xFFFFFFFF (4294967295) is
    // stored as -1.
    int64_t result = fault.result;
    f.Int("result", result);
    if (result < INT32_MIN || result > int64_t(UINT32_MAX)) f.Fail("result", "not a 32-bit result");
    fault.result = int32_t(uint32_t(result));
    f.Int("lastError", fault.lastError);
    f.Int("times", fault.times);
    f.Int("skip", fault.skip);
    f.Number("fromSeconds", fault.fromSeconds);
  });

  r.Objects("timeline", s.timeline, [](ObjectReader& e, SceneEvent& event) {
    e.Number("at", event.at);
    e.String("kind", event.kind);
    if (event.kind != "moveWindow" && event.kind != "showWindow" && event.kind != "hideWindow" &&
        event.kind != "closeWindow" && event.kind != "setForeground" && event.kind != "postToOverlay" &&
        event.kind != "closeOtherPrograms" && event.kind != "changeMonitorMode" && event.kind != "removeDevice") {
      e.Fail("kind", "unknown event \"" + event.kind + "\"");
    }
    e.Int("hwnd", event.hwnd);
    e.Rect("rect", event.rect);
    e.Int("message", event.message);
    e.Int("wParam", event.wParam);
    // Only postToOverlay needs a nonzero message; other kinds may leave message at its preset.
    if (event.kind == "postToOverlay" && event.message == 0) {
      e.Fail("message", "a postToOverlay event needs the message it posts");
    }
    e.Int("monitor", event.monitor);
    e.Int("width", event.width);
    e.Int("height", event.height);
    e.Int("refreshHz", event.refreshHz);
    e.Int("gpu", event.gpu);
    // For changeMonitorMode, a width or height of zero or below and a refresh rate of zero are all
    // rejected.
    if (event.kind == "changeMonitorMode") {
      if (event.width <= 0) e.Fail("width", "a changeMonitorMode event needs the new width");
      if (event.height <= 0) e.Fail("height", "a changeMonitorMode event needs the new height");
      if (event.refreshHz == 0) e.Fail("refreshHz", "a changeMonitorMode event needs the new refresh rate");
    }
  });

  // A scene without monitors or GPUs gets one of each.
  for (size_t i = 0; i < s.timeline.size(); ++i) {
    const SceneEvent& event = s.timeline[i];
    const std::string at = "timeline[" + std::to_string(i) + "]";
    // std::max with 1 counts the monitor or GPU added later for an empty list, so with none listed
    // only index 0 is accepted.
    if (event.kind == "changeMonitorMode" && event.monitor >= std::max<size_t>(s.monitors.size(), 1)) {
      r.Fail(at + ".monitor", "no monitor " + std::to_string(event.monitor));
    }
    if (event.kind == "removeDevice" && event.gpu >= std::max<size_t>(s.gpus.size(), 1)) {
      r.Fail(at + ".gpu", "no GPU " + std::to_string(event.gpu));
    }
  }

  for (size_t g = 0; g < s.gpus.size(); ++g) {
    for (int m : s.gpus[g].monitors) {
      // A GPU's monitor indexes must name existing monitors, with the same allowance for one
      // default monitor. Negative indexes fail as well.
      if (m < 0 || size_t(m) >= std::max<size_t>(s.monitors.size(), 1)) {
        r.Fail("gpus[" + std::to_string(g) + "].monitors", "no monitor " + std::to_string(m));
      }
    }
  }
  return s;
}

}  // namespace

// Syntax errors are rethrown as SceneError with the origin in front, so callers only need to catch
// one exception type.
Scene ParseScene(const std::string& jsonText, const std::string& origin) {
  json root;
  try {
    root = json::parse(jsonText);
  } catch (const json::parse_error& e) {
    throw SceneError(origin + ": not valid JSON: " + e.what());
  }
  Scene scene;
  {
    // The reader lives in its own block so that its destructor, which checks the top-level keys
    // and may throw, runs before the scene is returned.
    ObjectReader reader(root, "", origin);
    scene = ReadScene(reader);
  }
  return scene;
}

namespace {

// Content files named relative to the scene file are found next to it.
void ResolveContentPaths(std::vector<SceneWindow>& windows, const std::filesystem::path& base) {
  for (auto& w : windows) {
    // Absolute and empty paths stay as they are. Children are handled recursively with the same
    // base folder.
    if (!w.content.path.empty() && std::filesystem::path(w.content.path).is_relative()) {
      // lexically_normal folds "." and "a/.." without touching the file system: "../clips/a.y4m"
      // beside /s/scenes/x.json becomes /s/clips/a.y4m.
      w.content.path = (base / w.content.path).lexically_normal().string();
    }
    ResolveContentPaths(w.children, base);
  }
}

}  // namespace

// The whole file is read in binary mode and parsed with its path as the origin. Relative content
// paths resolve against the scene file's absolute folder, not the working directory.
Scene LoadSceneFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SceneError(path.string() + ": cannot open the scene file");
  std::ostringstream text;
  text << in.rdbuf();
  Scene scene = ParseScene(text.str(), path.string());
  ResolveContentPaths(scene.windows, std::filesystem::absolute(path).parent_path());
  return scene;
}

}  // namespace winsim
