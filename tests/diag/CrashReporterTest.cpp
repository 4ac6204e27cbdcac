/*
 * Tests how CrashReporter finds, loads and starts the crash agent library from a simulated
 * install, and how it hands crash key values to that agent. Each test builds an InstalledProgram,
 * which lays out the files and starts the simulated world. The test then calls
 * CrashReporter::Start and checks three things: the agent's record file, the debug output, and the
 * call counts of simulated system calls. Faults injected through the world make individual calls
 * fail, which drives the error paths. Each InstalledProgram stops the world when it is destroyed,
 * so tests that loop create one per case.
 */
#include "diag/CrashReporter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "diag/FileVersion.h"
#include "diag/WendleAgent.h"
#include "platform/platform.h"
#include "tests/support/TestWorld.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/Paths.h"
#include "winsim/sim/Text.h"
#include "winsim/sim/World.h"

namespace fs = std::filesystem;
using testing_support::ReadFileText;
using testing_support::SplitLines;
using testing_support::TempDir;
using testing_support::WriteFileText;

namespace {

// Where the database lands when SHGetKnownFolderPath answers in the basic scene; the same string
// is also expected as metricsDir.
constexpr char kDatabaseDir[] = R"(C:\Users\Tester\AppData\Local\MirvaneFG\Crashes)";
// Appended after the wide version to form the agent's pipe name.
constexpr char kPipeSuffix[] = "-D6C5F7E9-7E4B-1B0B-2E3B-1E5A9E4C5F1D";

// What stands in the agent library's place.
enum class Library { Agent, NotAnAgent, EmptyFile, Directory, None };

// The program installed the way the host installs it, in a private folder:
//   <tmp>/host/MirvaneFG/MirvaneFG   the program as GetModuleFileNameW reports it (with ".exe")
//   <tmp>/host/client_extension_v2.dll, <tmp>/host/crashpad_handler.exe
// with a simulated desktop whose system drive is <tmp>/C.
class InstalledProgram {
 public:
  // The executable sits one folder below the library and handler, so the reporter's "parent dir"
  // is the folder above the executable's own directory.
  explicit InstalledProgram(Library library = Library::Agent, bool handler = true,
                            std::optional<fs::path> exe = std::nullopt) {
    const fs::path host = HostDir();
    fs::create_directories(host);
    const fs::path dll = host / "client_extension_v2.dll";
    switch (library) {
      // Copies the built agent library into place under the name the reporter looks for.
      case Library::Agent: fs::copy_file(WENDLE_AGENT_PATH, dll); break;
      case Library::NotAnAgent: fs::copy_file(WENDLE_NOT_AN_AGENT_PATH, dll); break;
      case Library::EmptyFile: WriteFileText(dll, ""); break;
      // A directory with the library's name counts as a missing library.
      case Library::Directory: fs::create_directories(dll); break;
      case Library::None: break;
    }
    // An empty file is enough, since a successful Start needs only the handler's presence.
    if (handler) WriteFileText(host / "crashpad_handler.exe", "");

    winsim::WorldOptions options;
    options.simRoot = dir_.path() / "C";
    // GetModuleFileNameW reports this path with ".exe" appended; passing an exe path overrides it.
    options.exePath = exe ? *exe : host / "MirvaneFG" / "MirvaneFG";
    fs::create_directories(options.simRoot);
    // The world must run before any CrashReporter call, because the reporter's system calls and
    // file paths go through it.
    winsim::World::Start(testing_support::BasicScene(), options);
  }
  // Stops the world before dir_ is destroyed, so the temporary tree outlives the simulation.
  ~InstalledProgram() { winsim::World::Stop(); }

  fs::path HostDir() const { return dir_.path() / "host"; }
  // Maps the Windows path of the expected database to its location under the simulated system
  // drive.
  fs::path DatabaseDir() const { return winsim::HostPath(winsim::Utf8ToWide(kDatabaseDir)); }
  std::string DebugOutput() const { return ReadFileText(winsim::World::Get().DebugOutputPath()); }
  // The lines of the agent's record in the database directory it was given.
  std::vector<std::string> Record(const fs::path& databaseDir) const {
    return SplitLines(ReadFileText(databaseDir / "agent-record.txt"));
  }
  std::vector<std::string> Record() const { return Record(DatabaseDir()); }
  // The Windows spelling of a host path, as the agent receives it in its arguments.
  static std::string WindowsName(const fs::path& hostPath) {
    return winsim::WideToUtf8(winsim::WindowsPath(hostPath));
  }
  // Registers a fault that makes the named simulated call fail for the given number of calls.
  static void AddFault(const std::string& call, int32_t times) {
    winsim::SceneFault fault;
    fault.call = call;
    fault.times = times;
    winsim::World::Get().faults().Add(fault);
  }
  // How many times the named simulated call has been made since the world started.
  static uint64_t Calls(const std::string& call) { return winsim::World::Get().faults().Calls(call); }

 private:
  // Constructed before the constructor body runs, so dir_.path() is already valid there.
  TempDir dir_;
};

// The agent's record after init with these versions and the database size option.
std::vector<std::string> ExpectedStartRecord(const InstalledProgram& program, const std::string& databaseDir,
                                             const std::string& versionW, const std::string& versionUtf8) {
  // Order matters: the record is compared line by line, 19 init lines and then the option line, 20
  // in all.
  return {
      "init handlerPath=" + InstalledProgram::WindowsName(program.HostDir() / "crashpad_handler.exe"),
      "init databaseDir=" + databaseDir,
      "init metricsDir=" + databaseDir,
      "init appId=4f1c9e07ab",
      "init appKey=7a3e5c12-9b04-4d6f-8e21-3f5a9c0b7d64",
      "init appVersion=" + versionW,
      "init productName=MirvaneFG",
      "init companyName=MirvaneFG",
      "init processName=MirvaneFG",
      "init appVersionUtf8=" + versionUtf8,
      "init uploadEnabled=1",
      "init handlerTimeoutMs=5000",
      "init uploadThrottled=0",
      "init minidumpEnabled=1",
      "init handlerRestart=1",
      "init fullMemoryDump=0",
      "init verboseLog=0",
      "init reserved=null",
      R"(init pipeName=\\.\pipe\MirvaneFG-)" + versionW + kPipeSuffix,
      "option 1=10485760",
  };
}

TEST(CrashReporterTest, StartsTheAgentWithItsNineteenArgumentsAndTheDatabaseSizeOption) {
  InstalledProgram program;
  CrashReporter reporter;
  // Empty versions make the reporter fall back to the program's file version.
  ASSERT_TRUE(reporter.Start(L"", "")) << program.DebugOutput();

  const std::string fileVersion = ReadProgramFileVersion().ToString();
  EXPECT_EQ(program.Record(), ExpectedStartRecord(program, kDatabaseDir, fileVersion, fileVersion));
  EXPECT_EQ(program.DebugOutput(), "");
  // Zero calls shows that the fallback loader is not used when LoadLibraryExW succeeds.
  EXPECT_EQ(InstalledProgram::Calls("LoadLibraryW"), 0u) << "LoadLibraryExW alone loads it";
}

TEST(CrashReporterTest, EmptyVersionsDefaultToTheFileVersionEachOnItsOwn) {
  struct Case {
    std::wstring versionW;
    std::string versionUtf8;
    std::string expectedW;  // empty: the file version
    std::string expectedUtf8;
  };
  // The wide and UTF-8 versions default separately: an empty one takes the file version without
  // affecting the other.
  const Case cases[] = {
      {L"", "", "", ""},
      {L"2.4.0.17", "", "2.4.0.17", ""},
      {L"", "2.4.0.17-rc1", "", "2.4.0.17-rc1"},
      // The wide version reaches the agent and the pipe name whole, outside ASCII too.
      {L"2.4 \u03b2", "2.4 \u03b2", "2.4 \u03b2", "2.4 \u03b2"},
  };
  for (const Case& c : cases) {
    InstalledProgram program;
    CrashReporter reporter;
    ASSERT_TRUE(reporter.Start(c.versionW, c.versionUtf8)) << program.DebugOutput();
    const std::string fileVersion = ReadProgramFileVersion().ToString();
    // An empty expectation stands for the file version read at run time.
    EXPECT_EQ(program.Record(),
              ExpectedStartRecord(program, kDatabaseDir, c.expectedW.empty() ? fileVersion : c.expectedW,
                                  c.expectedUtf8.empty() ? fileVersion : c.expectedUtf8))
        << c.expectedW << " / " << c.expectedUtf8;
  }
}

TEST(CrashReporterTest, MissingInstallPiecesAreReportedBeforeAnythingIsLoaded) {
  struct Case {
    const char* name;
    Library library;
    bool handler;
    std::optional<fs::path> exe;
    std::string message;
  };
  const Case cases[] = {
      {"no library", Library::None, true, {}, "[Wendle] client_extension_v2.dll not found in parent dir\n"},
      {"a folder of the library's name", Library::Directory, true, {},
       "[Wendle] client_extension_v2.dll not found in parent dir\n"},
      {"neither file", Library::None, false, {}, "[Wendle] client_extension_v2.dll not found in parent dir\n"},
      {"no handler", Library::Agent, false, {}, "[Wendle] crashpad_handler.exe not found in parent dir\n"},
      // Z:\MirvaneFG.exe: its directory is the bare drive, which has no parent.
      {"program at the root", Library::Agent, true, fs::path("/MirvaneFG"), "[Wendle] parent dir of exe is empty\n"},
  };
  for (const Case& c : cases) {
    InstalledProgram program(c.library, c.handler, c.exe);
    CrashReporter reporter;
    EXPECT_FALSE(reporter.Start(L"", "")) << c.name;
    EXPECT_EQ(program.DebugOutput(), c.message) << c.name;
    // These checks happen before any load, so LoadLibraryExW is never reached.
    EXPECT_EQ(InstalledProgram::Calls("LoadLibraryExW"), 0u) << c.name;
    // A failed check creates no database folder.
    EXPECT_FALSE(fs::exists(program.DatabaseDir())) << c.name;
  }
}

TEST(CrashReporterTest, LibraryThatMakesNoAgentIsReported) {
  struct Case {
    const char* name;
    Library library;
    std::vector<std::pair<std::string, int32_t>> faults;  // call, times
  };
  const Case cases[] = {
      {"library without the factory", Library::NotAnAgent, {}},
      {"file that is no library", Library::EmptyFile, {}},
      {"both loads fail", Library::Agent, {{"LoadLibraryExW", -1}}},
      {"LoadLibraryW fails after LoadLibraryExW", Library::Agent, {{"LoadLibraryExW", 1}, {"LoadLibraryW", 1}}},
  };
  for (const Case& c : cases) {
    InstalledProgram program(c.library);
    // Faults are added after the world starts, because the world is what holds them.
    for (const auto& [call, times] : c.faults) InstalledProgram::AddFault(call, times);
    CrashReporter reporter;
    EXPECT_FALSE(reporter.Start(L"", "")) << c.name;
    EXPECT_EQ(program.DebugOutput(), "[Wendle] CreateWendleAgent failed\n") << c.name;
    EXPECT_FALSE(fs::exists(program.DatabaseDir())) << c.name;
  }
}

// One failed LoadLibraryExW is recovered through a single LoadLibraryW call.
TEST(CrashReporterTest, LoadLibraryWLoadsTheAgentWhenLoadLibraryExWFails) {
  InstalledProgram program;
  InstalledProgram::AddFault("LoadLibraryExW", 1);
  CrashReporter reporter;
  ASSERT_TRUE(reporter.Start(L"", "")) << program.DebugOutput();
  EXPECT_EQ(InstalledProgram::Calls("LoadLibraryW"), 1u);
  // 20 lines: the 19 init arguments and the one option.
  EXPECT_EQ(program.Record().size(), 20u);
  EXPECT_EQ(program.DebugOutput(), "");
}

TEST(CrashReporterTest, FailedInitDropsTheAgentAndALaterStartTriesAgain) {
  struct Case {
    const char* name;
    // Captureless lambdas convert to these plain function pointers.
    void (*obstruct)(const InstalledProgram&);
    void (*clear)(const InstalledProgram&);
  };
  const Case cases[] = {
      {"folders cannot be created", [](const InstalledProgram&) { InstalledProgram::AddFault("CreateDirectoryW", -1); },
       [](const InstalledProgram&) { winsim::World::Get().faults().Clear(); }},
      {"a file where the database goes",
       [](const InstalledProgram& p) { WriteFileText(p.DatabaseDir(), "in the way"); },
       [](const InstalledProgram& p) { fs::remove(p.DatabaseDir()); }},
  };
  for (const Case& c : cases) {
    InstalledProgram program;
    c.obstruct(program);
    CrashReporter reporter;
    EXPECT_FALSE(reporter.Start(L"", "")) << c.name;
    // 2: the stand-in agent's answer for a database directory it cannot use.
    EXPECT_EQ(program.DebugOutput(), "[Wendle] InitWendleManager2 failed, ret=2\n") << c.name;
    // After a failed init the agent is gone, so this key must never show up in the later record.
    reporter.SetKeyValue("dropped", "yes");

    c.clear(program);
    // Unlike a second Start on a running agent, a Start after a failed init loads and initializes
    // again.
    ASSERT_TRUE(reporter.Start(L"", "")) << c.name << "\n" << program.DebugOutput();
    const std::string fileVersion = ReadProgramFileVersion().ToString();
    // The record equals a fresh start exactly, with no line for the key set while no agent ran.
    EXPECT_EQ(program.Record(), ExpectedStartRecord(program, kDatabaseDir, fileVersion, fileVersion)) << c.name;
  }
}

TEST(CrashReporterTest, DatabaseGoesUnderTheProgramDirectoryWithoutLocalAppData) {
  InstalledProgram program;
  InstalledProgram::AddFault("SHGetKnownFolderPath", -1);
  CrashReporter reporter;
  ASSERT_TRUE(reporter.Start(L"", "")) << program.DebugOutput();
  // Without LocalAppData, the database goes under the program's folder, two MirvaneFG levels deep.
  const fs::path database = program.HostDir() / "MirvaneFG" / "MirvaneFG" / "Crashes";
  const std::string fileVersion = ReadProgramFileVersion().ToString();
  EXPECT_EQ(program.Record(database),
            ExpectedStartRecord(program, InstalledProgram::WindowsName(database), fileVersion, fileVersion));
  // The LocalAppData location is never created in this case.
  EXPECT_FALSE(fs::exists(program.DatabaseDir()));
}

TEST(CrashReporterTest, SecondStartKeepsTheRunningAgent) {
  InstalledProgram program;
  CrashReporter reporter;
  ASSERT_TRUE(reporter.Start(L"1.0", "1.0"));
  // The second Start reports success but keeps the first agent with its 1.0 versions.
  EXPECT_TRUE(reporter.Start(L"2.0", "2.0"));
  EXPECT_EQ(program.Record(), ExpectedStartRecord(program, kDatabaseDir, "1.0", "1.0"));
  EXPECT_EQ(InstalledProgram::Calls("LoadLibraryExW"), 1u);
}

TEST(CrashReporterTest, KeyValuesReachTheAgentOnlyWhileItRuns) {
  InstalledProgram program;
  CrashReporter reporter;
  // Before Start there is no agent, so this key is dropped.
  reporter.SetKeyValue("too_early", "x");
  ASSERT_TRUE(reporter.Start(L"", ""));
  reporter.SetKeyValue("active_gpu", "NVIDIA GeForce RTX 4070 [NVIDIA] (10DE:2786, VRAM=12282MB)");
  reporter.SetKeyValue("gpu_driver", "32.0.15.6094");
  reporter.SetKeyValue("active_gpu", "Intel\u00ae Arc\u2122 A770 [Intel]");
  reporter.Shutdown();
  reporter.SetKeyValue("too_late", "x");

  std::vector<std::string> record = program.Record();
  // 20 start lines plus the three keys set while the agent ran; the early and late keys are
  // absent.
  ASSERT_EQ(record.size(), 23u);
  // Drops the start record and leaves only the key lines, in call order and including the repeated
  // key.
  record.erase(record.begin(), record.begin() + 20);
  EXPECT_EQ(record, (std::vector<std::string>{
                        "key active_gpu=NVIDIA GeForce RTX 4070 [NVIDIA] (10DE:2786, VRAM=12282MB)",
                        "key gpu_driver=32.0.15.6094",
                        "key active_gpu=Intel\u00ae Arc\u2122 A770 [Intel]",
                    }));
}

TEST(CrashReporterTest, ProcessKeyValuesWithoutAStartedAgentGoNowhere) {
  InstalledProgram program;
  // The process-wide setter with no started reporter creates no files and writes no output.
  SetCrashKeyValue("active_gpu", "anything");
  EXPECT_FALSE(fs::exists(program.DatabaseDir()));
  EXPECT_EQ(program.DebugOutput(), "");
}

// Under the Itanium C++ ABI a pointer to a virtual member function holds 1 + its byte offset in
// the virtual table.
template <typename Method>
size_t VirtualSlot(Method method) {
  struct Representation {
    uintptr_t pointer;
    ptrdiff_t adjustment;
  };
  // A member function pointer here is a function word plus a this-adjustment.
  static_assert(sizeof(Method) == sizeof(Representation));
  Representation r;
  std::memcpy(&r, &method, sizeof r);
  // The result is 1-based. For example, with 8-byte pointers a byte offset of 8 is stored as 9,
  // and (9 - 1) / 8 + 1 gives slot 2.
  return (r.pointer - 1) / sizeof(void*) + 1;
}

TEST(CrashReporterTest, AgentOperationsSitInTheSlotsOfTheAgentsLibrary) {
  // The slots must match the agent library's table layout, or calls through the interface reach
  // the wrong entry.
  EXPECT_EQ(VirtualSlot(&WendleAgent::InitWendleManager2), 2u);
  EXPECT_EQ(VirtualSlot(&WendleAgent::SetOption), 13u);
  EXPECT_EQ(VirtualSlot(&WendleAgent::SetKeyValue), 19u);
}

}  // namespace
