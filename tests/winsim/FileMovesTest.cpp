// winsim's file moves and checked opens behave as the Windows calls do.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "tests/support/TestWorld.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/World.h"
#include "winsim/windows.h"

using testing_support::ReadFileText;
using testing_support::TestWorld;
using testing_support::WriteFileText;
namespace fs = std::filesystem;

namespace {

// Each case gets a fresh TestWorld, so files left by one case cannot affect the next; both paths
// sit in C:\d, which lies under world.root()/C/d on the host.
TEST(FileMovesTest, MoveReplacesOnlyWhenAskedAndOnlyFiles) {
  struct Case {
    const char* what;
    bool targetExists;
    bool targetIsFolder;
    bool sourceExists;
    DWORD flags;
    DWORD error;  // 0: the move succeeds
  };
  const Case cases[] = {
      {"new name", false, false, true, 0, 0},
      {"replace", true, false, true, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, 0},
      {"existing target", true, false, true, MOVEFILE_WRITE_THROUGH, ERROR_ALREADY_EXISTS},
      {"folder in the way", false, true, true, MOVEFILE_REPLACE_EXISTING, ERROR_ACCESS_DENIED},
      {"no source", false, false, false, MOVEFILE_REPLACE_EXISTING, ERROR_FILE_NOT_FOUND},
      {"move at reboot", false, false, true, 0x4 /* MOVEFILE_DELAY_UNTIL_REBOOT */, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    TestWorld world(testing_support::BasicScene());
    const fs::path from = world.root() / "C" / "d" / "new.tmp";
    const fs::path to = world.root() / "C" / "d" / "record.json";
    if (c.sourceExists) WriteFileText(from, "new");
    if (c.targetExists) WriteFileText(to, "old");
    // A folder at the target name fails with ERROR_ACCESS_DENIED even with
    // MOVEFILE_REPLACE_EXISTING, because only a file is replaced.
    if (c.targetIsFolder) fs::create_directories(to);
    // Clearing the last error first gives the check below meaning in the cases that succeed, where
    // the expected error is 0 and a success must leave it at 0.
    SetLastError(0);
    const BOOL moved = MoveFileExW(L"C:\\d\\new.tmp", L"C:\\d\\record.json", c.flags);
    EXPECT_EQ(moved, c.error == 0 ? TRUE : FALSE) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
    if (c.error == 0) {
      EXPECT_FALSE(fs::exists(from)) << c.what;
      EXPECT_EQ(ReadFileText(to), "new") << c.what;
    } else {
      // A failed move leaves the source as it was: present where it was written, absent in the "no
      // source" case.
      EXPECT_EQ(fs::exists(from), c.sourceExists) << c.what;
      if (c.targetExists) {
        EXPECT_EQ(ReadFileText(to), "old") << c.what;
      }
    }
  }
}

TEST(FileMovesTest, InjectedFaultFailsTheMove) {
  constexpr DWORD kSharingViolation = 32;  // ERROR_SHARING_VIOLATION: the file is open elsewhere
  TestWorld world(testing_support::BasicScene());
  WriteFileText(world.root() / "C" / "a", "a");
  // This fault fails only the first MoveFileExW that follows, with the given error; the retry at
  // the end of the test succeeds because the fault is used up.
  winsim::World::Get().faults().Add({"MoveFileExW", 0, kSharingViolation, 1, 0, 0.0});
  EXPECT_FALSE(MoveFileExW(L"C:\\a", L"C:\\b", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), kSharingViolation);
  // The failed call must not have moved the file.
  EXPECT_TRUE(fs::exists(world.root() / "C" / "a"));
  EXPECT_TRUE(MoveFileExW(L"C:\\a", L"C:\\b", MOVEFILE_REPLACE_EXISTING));
}

TEST(FileMovesTest, CheckedOpenReturnsTheErrorAndANullStream) {
  TestWorld world(testing_support::BasicScene());
  // Starting with a non-null pointer shows that a failing _wfopen_s writes nullptr to it rather
  // than leaving it untouched.
  FILE* file = reinterpret_cast<FILE*>(0x1);
  EXPECT_EQ(_wfopen_s(&file, L"C:\\no\\such\\folder\\x.json", L"wb"), ENOENT);
  EXPECT_EQ(file, nullptr);
  // A null out-pointer is refused with EINVAL before any file is touched.
  EXPECT_EQ(_wfopen_s(nullptr, L"C:\\x.json", L"wb"), EINVAL);
  winsim::World::Get().faults().Add({"_wfopen_s", 0, EACCES, 1, 0, 0.0});
  EXPECT_EQ(_wfopen_s(&file, L"C:\\x.json", L"wb"), EACCES);
  EXPECT_EQ(file, nullptr);

  // The one-shot fault is spent, so the same open now succeeds.
  ASSERT_EQ(_wfopen_s(&file, L"C:\\x.json", L"wb"), 0);
  ASSERT_NE(file, nullptr);
  std::fputs("a\nb", file);
  std::fclose(file);
  EXPECT_EQ(ReadFileText(world.root() / "C" / "x.json"), "a\nb");  // binary: no CR added
}

}  // namespace
