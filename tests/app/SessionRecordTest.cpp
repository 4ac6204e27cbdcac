/*
 * Tests the per-process session record inside a simulated Windows world: the exact JSON line and
 * its escaping, the replace-through-a-temporary-file write, silent failure, and the cleanup that
 * decides from name, process identity, creation time and age which records in the log folder to
 * delete. Each test builds a TestWorld from a scene, plants files through the host path of the log
 * folder, back-dates them with utimensat, and injects failures through winsim::World's fault list
 * before calling the code under test. MonitorFriendlyName is checked against scenes of named and
 * unnamed monitors, including failing display-configuration calls.
 */
#include "app/SessionRecord.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/TestWorld.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/World.h"

// Passed to posix_spawnp so the spawned child inherits this test's environment, including PATH for
// the lookup of "sleep".
extern char** environ;

using testing_support::ReadFileText;
using testing_support::TestWorld;
using testing_support::WriteFileText;
namespace fs = std::filesystem;

namespace {

// FILETIME units.
constexpr uint64_t kSecond = 10'000'000;
// One tick is 100 ns, so a second is 10'000'000 ticks and a day is 86'400 of those.
constexpr uint64_t kDay = 86'400 * kSecond;
// The FILETIME value of the Unix epoch, which SetLastWrite subtracts to turn ticks into POSIX
// time.
constexpr uint64_t kUnixEpochTicks = 116'444'736'000'000'000ull;

// Joins the two 32-bit halves into one count: high 1 and low 5 give 4294967301.
uint64_t Ticks(const FILETIME& time) { return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

uint64_t NowTicks() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return Ticks(now);
}

// The creation time the system reports for process `pid`.
uint64_t CreationTicks(DWORD pid) {
  // EXPECT rather than ASSERT, so a failed open is reported while the function still returns a
  // value; the FILETIMEs are zero-initialised for that path.
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  EXPECT_NE(process, nullptr) << pid;
  FILETIME creation{}, exit{}, kernel{}, user{};
  EXPECT_TRUE(GetProcessTimes(process, &creation, &exit, &kernel, &user));
  CloseHandle(process);
  return Ticks(creation);
}

void SetLastWrite(const fs::path& path, uint64_t ticks) {
  // Example: ticks = kUnixEpochTicks + 15 s + 3 ticks gives tv_sec 15 and tv_nsec 300, since each
  // remaining tick is 100 ns.
  const uint64_t sinceEpoch = ticks - kUnixEpochTicks;
  timespec times[2];
  times[0].tv_sec = time_t(sinceEpoch / kSecond);
  times[0].tv_nsec = long(sinceEpoch % kSecond) * 100;
  // Access and modification times get the same value; the cleanup judges age by the last write.
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Takes a 64-bit id so tests can also build names whose digits do not fit 32 bits, such as
// 4'294'967'296 + kOtherProgram.
std::string RecordName(uint64_t pid) { return "MirvaneFG_last_session_" + std::to_string(pid) + ".json"; }

// The error_code overload turns a missing folder into an empty list instead of an exception;
// sorting makes the comparison with expected vectors independent of directory order.
std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Field order is hz, sec, src, out, matching the "hz", "sec", "src_sum" and "out_sum" keys of the
// line.
SessionRecordStats Stats(uint32_t hz, uint32_t sec, double src, double out) { return {hz, sec, src, out}; }

// A desktop whose local application-data folder holds the records.
class SessionRecordTest : public ::testing::Test {
 protected:
  // A fresh world per test, so no record or fault carries over; own_ is where WriteSessionRecord
  // is expected to put this process's record.
  void SetUp() override {
    world_ = std::make_unique<TestWorld>(testing_support::BasicScene());
    own_ = world_->LogFolder() / RecordName(getpid());
  }

  std::unique_ptr<TestWorld> world_;
  fs::path own_;
};

// The expected strings follow the basic scene's user profile, while LogFolder is the host path of
// that same folder.
TEST_F(SessionRecordTest, PathIsTheLogFolderAndTheProcessId) {
  const std::wstring pid = std::to_wstring(getpid());
  EXPECT_EQ(SessionRecordDir(), L"C:\\Users\\Tester\\AppData\\Local\\Temp\\DozirizAvirazir");
  EXPECT_EQ(SessionRecordPath(),
            L"C:\\Users\\Tester\\AppData\\Local\\Temp\\DozirizAvirazir\\MirvaneFG_last_session_" + pid + L".json");
  EXPECT_TRUE(fs::is_directory(world_->LogFolder()));  // both levels are created on the way
}

TEST_F(SessionRecordTest, RecordIsOneExactJsonLine) {
  struct Case {
    SessionRecordStats stats;
    std::string monitor;
    std::string expected;
  };
  const Case cases[] = {
      {Stats(60, 12, 719.5, 1438.25), "DELL U2720Q",
       R"({"v":2,"hz":60,"sec":12,"src_sum":719.500,"out_sum":1438.250,"monitor":"DELL U2720Q"})"},
      {Stats(144, 1, 29.99951, 0.0004), "",
       R"({"v":2,"hz":144,"sec":1,"src_sum":30.000,"out_sum":0.000,"monitor":""})"},
      {Stats(4294967295u, 4294967295u, 123456789.125, 1e12), "x",
       R"({"v":2,"hz":4294967295,"sec":4294967295,"src_sum":123456789.125,"out_sum":1000000000000.000,"monitor":"x"})"},
      {Stats(60, 3, 1, 2), "My \"Big\" C:\\Screen",
       R"({"v":2,"hz":60,"sec":3,"src_sum":1.000,"out_sum":2.000,"monitor":"My \"Big\" C:\\Screen"})"},
      {Stats(60, 3, 1, 2), "\b\t\n\f\r",
       R"({"v":2,"hz":60,"sec":3,"src_sum":1.000,"out_sum":2.000,"monitor":"\b\t\n\f\r"})"},
      {Stats(60, 3, 1, 2), std::string("a\0b\x01\x0b\x1f\x20\x7f", 8),
       "{\"v\":2,\"hz\":60,\"sec\":3,\"src_sum\":1.000,\"out_sum\":2.000,"
       "\"monitor\":\"a\\u0000b\\u0001\\u000b\\u001f \x7f\"}"},
      {Stats(60, 3, 1, 2), "Büro 测试 \xF0\x9F\x96\xA5",
       "{\"v\":2,\"hz\":60,\"sec\":3,\"src_sum\":1.000,\"out_sum\":2.000,\"monitor\":\"Büro 测试 \xF0\x9F\x96\xA5\"}"},
  };
  // Each case overwrites the previous record, so the file read back is always the current case's
  // line.
  for (const auto& c : cases) {
    EXPECT_EQ(SessionRecordLine(c.stats, c.monitor), c.expected);
    WriteSessionRecord(c.stats, c.monitor);
    // Binary mode, no line end: the file is the line, byte for byte.
    EXPECT_EQ(ReadFileText(own_), c.expected);
  }
}

// With sec 0 the writer produces nothing, not even a temporary file.
TEST_F(SessionRecordTest, SessionWithoutAWholeSecondLeavesNoRecord) {
  WriteSessionRecord(Stats(60, 0, 0, 0), "DELL U2720Q");
  EXPECT_EQ(FilesIn(world_->LogFolder()), std::vector<std::string>{});
}

// Only the record itself may remain, which shows the temporary file was renamed over it rather
// than left behind.
TEST_F(SessionRecordTest, NewRecordReplacesThePreviousOneAndLeavesNoTemporaryFile) {
  WriteSessionRecord(Stats(60, 5, 300, 600), "first");
  WriteSessionRecord(Stats(75, 6, 360, 720), "second");
  EXPECT_EQ(ReadFileText(own_), R"({"v":2,"hz":75,"sec":6,"src_sum":360.000,"out_sum":720.000,"monitor":"second"})");
  EXPECT_EQ(FilesIn(world_->LogFolder()), std::vector<std::string>{RecordName(getpid())});
}

TEST_F(SessionRecordTest, FailedWriteKeepsThePreviousRecordWholeAndCleansUp) {
  const std::string previous = R"({"v":2,"hz":60,"sec":5,"src_sum":300.000,"out_sum":600.000,"monitor":"old"})";
  // The writer's temporary name is the record path plus ".tmp"; the full-disk case plants a
  // symlink to /dev/full there, where every write fails for lack of space.
  const fs::path tmp = own_.string() + ".tmp";
  struct Case {
    const char* what;
    std::function<void()> breakIt;
  };
  const Case cases[] = {
      {"the rename fails",
       [] { winsim::World::Get().faults().Add({"MoveFileExW", 0, ERROR_ACCESS_DENIED, 1, 0, 0.0}); }},
      // The temporary file lands on a full disk: the line is cut short.
      {"the disk is full", [&] { fs::create_symlink("/dev/full", tmp); }},
      {"the temporary file cannot be created",
       [] { winsim::World::Get().faults().Add({"_wfopen_s", 0, 13, 1, 0, 0.0}); }},
  };
  // WriteFileText restores the previous record before each case, and the final listing shows that
  // even the planted symlink was removed.
  for (const auto& c : cases) {
    WriteFileText(own_, previous);
    c.breakIt();
    testing::internal::CaptureStdout();
    WriteSessionRecord(Stats(75, 6, 360, 720), "new");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what;  // silent
    EXPECT_EQ(ReadFileText(own_), previous) << c.what;
    EXPECT_EQ(FilesIn(world_->LogFolder()), std::vector<std::string>{RecordName(getpid())}) << c.what;
  }
}

// The stale record is two days old, past the one-day age limit the cleanup test shows, so its
// survival proves the cleanup did not run.
TEST_F(SessionRecordTest, WithoutLocalAppDataNothingIsWrittenOrCleaned) {
  const fs::path stale = world_->LogFolder() / RecordName(4'000'000'000u);
  WriteFileText(stale, "{}");
  SetLastWrite(stale, NowTicks() - 2 * kDay);
  // With SHGetFolderPathW failing, the directory and path come back empty; the writer must then
  // skip the write without ever calling _wfopen_s.
  winsim::World::Get().faults().Add({"SHGetFolderPathW", int32_t(0x80004005u), 0, -1, 0, 0.0});
  EXPECT_EQ(SessionRecordDir(), L"");
  EXPECT_EQ(SessionRecordPath(), L"");
  WriteSessionRecord(Stats(60, 5, 300, 600), "m");
  CleanupSessionRecords();
  EXPECT_EQ(FilesIn(world_->LogFolder()), std::vector<std::string>{RecordName(4'000'000'000u)});
  EXPECT_EQ(winsim::World::Get().faults().Calls("_wfopen_s"), 0u);
}

// Processes that the records below name. Scene processes stand for other running programs; the
// tests read the creation time they report rather than assuming it.
constexpr DWORD kInstance = 7001;
constexpr DWORD kInstanceOtherCase = 7002;
// An image of a different program, so a record carrying this id is not kept.
constexpr DWORD kOtherProgram = 7003;
// Same image as kInstance, but the process cannot be opened, so only the record's age decides.
constexpr DWORD kNoAccess = 7004;
// Its path is 267 characters long ("C:\", 250 characters, "\" and the 13-character image name).
constexpr DWORD kInstanceWithLongPath = 7005;

winsim::Scene ProcessesScene() {
  winsim::Scene scene = testing_support::BasicScene();
  // The third field marks a process that refuses to be opened.
  scene.processes = {
      {kInstance, "C:\\Program Files\\MirvaneFG\\MirvaneFG.exe", false},
      {kInstanceOtherCase, "C:\\Tools\\mirvanefg.EXE", false},
      {kOtherProgram, "C:\\Program Files\\Emu\\HD-Player.exe", false},
      {kNoAccess, "C:\\Program Files\\MirvaneFG\\MirvaneFG.exe", true},
      // Longer than the 260 characters the image name is read into.
      {kInstanceWithLongPath, "C:\\" + std::string(250, 'd') + "\\MirvaneFG.exe", false},
  };
  return scene;
}

// A real process of another program on the host, ended with the test.
class ChildProcess {
 public:
  // Spawns "sleep 60" through a PATH lookup as a real host process whose image is not the
  // program's; pid_ stays 0 when spawning fails, which the test asserts against.
  ChildProcess() {
    char sleep[] = "sleep";
    char seconds[] = "60";
    char* argv[] = {sleep, seconds, nullptr};
    // posix_spawnp reports failure through its return value, so pid_ is reset explicitly.
    if (posix_spawnp(&pid_, "sleep", nullptr, nullptr, argv, environ) != 0) pid_ = 0;
  }
  // Kills and reaps the child, so no process is left running or unreaped after the test.
  ~ChildProcess() {
    if (pid_ == 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
};

TEST(SessionRecordCleanupTest, DeletesRecordsOfGoneOrReplacedInstancesAndKeepsLiveOnes) {
  TestWorld world(ProcessesScene());
  ChildProcess other;
  ASSERT_NE(other.pid(), 0);
  // Both times are read before any record is written, so the back-dated write times are relative
  // to them.
  const uint64_t now = NowTicks();
  // Read from the world, not assumed, so the 5-second boundary cases sit exactly on and just past
  // the limit.
  const uint64_t instanceStart = CreationTicks(kInstance);
  const std::string prefix = "MirvaneFG_last_session_";
  const std::string ownPid = std::to_string(getpid());

  struct Case {
    std::string name;
    uint64_t lastWrite;
    bool deleted;
  };
  // Worked boundaries: a write at instanceStart - 5 s is kept and one tick earlier is deleted; for
  // kNoAccess, an age of one day minus one tick is kept and exactly one day is deleted. Names
  // lacking the exact case-sensitive prefix and ".json" suffix are never touched, even at three
  // days old.
  const Case cases[] = {
      // Our own id: the exact name is a leftover of an earlier process; the same id written with
      // a leading zero is checked as a record of ours and kept, however old.
      {RecordName(getpid()), now, true},
      {prefix + "00" + ownPid + ".json", now - 2 * kDay, false},
      // A running instance keeps its record while it started no more than 5 s after the write;
      // a later start means the id now belongs to another instance.
      {RecordName(kInstance), instanceStart - 5 * kSecond, false},
      {prefix + "0" + std::to_string(kInstance) + ".json", instanceStart - 5 * kSecond - 1, true},
      {RecordName(kInstanceOtherCase), now, false},
      // The id belongs to another program, or to one whose image name cannot be read.
      {RecordName(kOtherProgram), now, true},
      {RecordName(uint64_t(other.pid())), now, true},
      {RecordName(kInstanceWithLongPath), now, true},
      // No such process.
      {RecordName(4'000'000'000u), now, true},
      {RecordName(4'294'967'295u), now, true},
      // A process we may not ask about: the record ages out after a day.
      {RecordName(kNoAccess), now - kDay + 1, false},
      {prefix + "0" + std::to_string(kNoAccess) + ".json", now - kDay, true},
      // Not record names: only their age counts. The first one's digits, cut to 32 bits, would
      // name the other program.
      {RecordName(4'294'967'296ull + kOtherProgram), now - kDay + 1, false},
      {prefix + "99999999999999999999.json", now - kDay, true},
      {prefix + "0.json", now, false},
      {prefix + ".json", now - kDay + 1, false},
      {prefix + "abc.json", now - kDay, true},
      {prefix + "12x.json", now, false},
      {prefix + std::to_string(kOtherProgram) + ".JSON", now, false},
      {"mirvanefg_last_session_" + std::to_string(kOtherProgram) + ".json", now, false},
      {"mirvanefg_last_session_" + std::to_string(kOtherProgram) + ".json.old", now - 3 * kDay, false},
      {"MirvaneFG.log", now - 3 * kDay, false},
  };
  for (const auto& c : cases) {
    // Every case gets a file named in the scene's log folder, then back-dated to its lastWrite.
    WriteFileText(world.LogFolder() / c.name, "{}");
    SetLastWrite(world.LogFolder() / c.name, c.lastWrite);
  }
  // A directory with a valid record name, three days old, must survive: the cleanup deletes files
  // only.
  const fs::path folderWithRecordName = world.LogFolder() / RecordName(4'000'000'001u);
  fs::create_directory(folderWithRecordName);
  SetLastWrite(folderWithRecordName, now - 3 * kDay);

  testing::internal::CaptureStdout();
  CleanupSessionRecords();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // silent

  // A case expects deletion exactly when its file no longer exists.
  for (const auto& c : cases) EXPECT_EQ(!fs::exists(world.LogFolder() / c.name), c.deleted) << c.name;
  EXPECT_TRUE(fs::is_directory(folderWithRecordName));
}

// With every OpenProcess call denied, kOtherProgram's record cannot be shown to belong to another
// program, so it is kept while young; the record of a missing process falls to the one-day age
// limit instead.
TEST(SessionRecordCleanupTest, ProcessQueriesThatFailForOtherReasonsOnlyAgeTheRecord) {
  TestWorld world(ProcessesScene());
  const uint64_t now = NowTicks();
  const fs::path young = world.LogFolder() / RecordName(kOtherProgram);
  const fs::path old = world.LogFolder() / RecordName(4'000'000'000u);
  WriteFileText(young, "{}");
  SetLastWrite(young, now - kDay + 1);
  WriteFileText(old, "{}");
  SetLastWrite(old, now - kDay);
  winsim::World::Get().faults().Add({"OpenProcess", 0, ERROR_ACCESS_DENIED, -1, 0, 0.0});
  CleanupSessionRecords();
  EXPECT_TRUE(fs::exists(young));
  EXPECT_FALSE(fs::exists(old));
}

// Monitors with and without names, on every kind of connector.
winsim::Scene MonitorsScene() {
  winsim::Scene scene = testing_support::BasicScene();
  // Every monitor is 1920x1080, placed side by side at the given left edge.
  auto monitor = [](std::string gdi, std::string name, std::string technology, int32_t left) {
    winsim::SceneMonitor m;
    m.gdiName = std::move(gdi);
    m.friendlyName = std::move(name);
    m.outputTechnology = std::move(technology);
    m.rect = {left, 0, left + 1920, 1080};
    return m;
  };
  // The six monitors without a GDI name are looked up as DISPLAY1 to DISPLAY6 in list order; the
  // last two carry explicit names.
  scene.monitors = {
      monitor("", "DELL U2720Q", "hdmi", 0),
      monitor("", "", "internal", 1920),
      monitor("", "", "hdmi", 3840),
      monitor("", "", "displayport", 5760),
      monitor("", "", "dvi", 7680),
      monitor("", "", "other", 9600),
      monitor("\\\\.\\DISPLAY12", "Büro 测试", "displayport", 11520),
      monitor("\\\\.\\DISPLAY13", std::string(70, 'n'), "hdmi", 13440),
  };
  // All eight monitors hang off the first adapter.
  scene.gpus[0].monitors = {0, 1, 2, 3, 4, 5, 6, 7};
  return scene;
}

TEST(MonitorFriendlyNameTest, NameOrPlaceholderOfTheMonitorOfTheGdiDevice) {
  TestWorld world(MonitorsScene());
  // Device names match regardless of case; connectors map to fixed placeholders, with dvi and
  // other both "<unknown>"; a 70-character name comes back as 63. Anything but an exact device
  // name yields an empty string.
  const std::pair<std::string, std::string> cases[] = {
      {"\\\\.\\DISPLAY1", "DELL U2720Q"},
      {"\\\\.\\display1", "DELL U2720Q"},
      {"\\\\.\\DISPLAY2", "<internal panel>"},
      {"\\\\.\\DISPLAY3", "<HDMI display>"},
      {"\\\\.\\DISPLAY4", "<DP display>"},
      {"\\\\.\\DISPLAY5", "<unknown>"},
      {"\\\\.\\DISPLAY6", "<unknown>"},
      {"\\\\.\\DISPLAY12", "Büro 测试"},
      // The system keeps 63 characters of a name.
      {"\\\\.\\DISPLAY13", std::string(63, 'n')},
      // No such device: not a prefix, not a longer name, not nothing.
      {"\\\\.\\DISPLAY9", ""},
      {"\\\\.\\DISPLAY", ""},
      {"\\\\.\\DISPLAY1 ", ""},
      {"\\\\.\\DISPLAY1" + std::string(100, '0'), ""},
      {"", ""},
  };
  for (const auto& [device, name] : cases) EXPECT_EQ(MonitorFriendlyName(device), name) << device;
}

TEST(MonitorFriendlyNameTest, UnreadableDisplayConfigurationGivesNoName) {
  struct Case {
    const char* call;
    int32_t times;
    const char* device;
    std::string expected;
  };
  // One failing GetDisplayConfigBufferSizes or QueryDisplayConfig call gives no name at all; one
  // failing DisplayConfigGetDeviceInfo call loses only the first path, so DISPLAY1 is empty while
  // DISPLAY12 is still found.
  const Case cases[] = {
      {"GetDisplayConfigBufferSizes", 1, "\\\\.\\DISPLAY1", ""},
      {"QueryDisplayConfig", 1, "\\\\.\\DISPLAY1", ""},
      // One path's request fails: that path is passed over, the others are still searched.
      {"DisplayConfigGetDeviceInfo", 1, "\\\\.\\DISPLAY1", ""},
      {"DisplayConfigGetDeviceInfo", 1, "\\\\.\\DISPLAY12", "Büro 测试"},
  };
  for (const auto& c : cases) {
    // A fresh world per case, so the single-use fault of one case cannot affect the next.
    TestWorld world(MonitorsScene());
    winsim::World::Get().faults().Add({c.call, 0, ERROR_ACCESS_DENIED, c.times, 0, 0.0});
    testing::internal::CaptureStdout();
    EXPECT_EQ(MonitorFriendlyName(c.device), c.expected) << c.call << " " << c.device;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // silent
  }
}

}  // namespace
