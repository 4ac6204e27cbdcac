// winsim's kernel functions behave as the product expects of Windows.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "tests/support/TestWorld.h"
#include "winsim/sim/Paths.h"
#include "winsim/sim/World.h"
#include "winsim/windows.h"

using testing_support::ReadFileText;
using testing_support::TestWorld;

namespace {

TEST(KernelTest, CommandLineSplitsTheWindowsWay) {
  TestWorld world(testing_support::BasicScene());
  struct Case {
    const wchar_t* line;
    std::vector<std::wstring> args;
  };
  // Two backslashes before a quote give one backslash and an opening quote ("a\\"b c" becomes a\b
  // c); backslash-quote gives a literal quote; "" gives an empty argument; a backslash not before
  // a quote stays; "" inside quotes gives one quote; runs of spaces and tabs separate.
  const Case cases[] = {
      {L"prog a b", {L"prog", L"a", L"b"}},
      {L"\"C:\\Program Files\\x.exe\" \"two words\"", {L"C:\\Program Files\\x.exe", L"two words"}},
      {L"p a\\\\\"b c\"", {L"p", L"a\\b c"}},
      {L"p \\\"q\\\" \"\"", {L"p", L"\"q\"", L""}},
      {L"p C:\\dir\\ end", {L"p", L"C:\\dir\\", L"end"}},
      {L"p \"a\"\"b\"", {L"p", L"a\"b"}},
      {L"p   spaced\tout ", {L"p", L"spaced", L"out"}},
  };
  for (const auto& c : cases) {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(c.line, &count);
    ASSERT_NE(argv, nullptr);
    std::vector<std::wstring> got(argv, argv + count);
    EXPECT_EQ(got, c.args) << testing::PrintToString(std::wstring(c.line));
    // The array and its strings are one allocation, released with a single LocalFree.
    LocalFree(argv);
  }
}

TEST(KernelTest, CodePageConversionsRoundTripAndReportSizes) {
  TestWorld world(testing_support::BasicScene());
  const char* utf8 = "Grüße 测试 €";
  // A length of -1 counts the terminator, so needed includes the NUL and the string below ends
  // with it.
  const int needed = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  std::wstring wide(size_t(needed), L'\0');
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), needed), needed);
  EXPECT_EQ(wide, std::wstring(L"Grüße 测试 €") + L'\0');
  char back[64];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, back, sizeof back, nullptr, nullptr),
            int(std::strlen(utf8) + 1));
  EXPECT_STREQ(back, utf8);
  // The ANSI code page (1252) keeps Latin letters and the euro sign, and loses the rest to '?'.
  char ansi[64];
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, ansi, sizeof ansi, nullptr, nullptr);
  // n - 1 drops the terminator; each Chinese character becomes '?', while ü, ß and € take their
  // single bytes 0xFC, 0xDF and 0x80 in code page 1252.
  EXPECT_EQ(std::string(ansi, size_t(n - 1)), "Gr\xFC\xDF"
                                              "e ?? \x80");
  char tiny[3];
  // Three bytes cannot hold the converted string, so the call returns 0 and sets
  // ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, tiny, sizeof tiny, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

TEST(KernelTest, PathsMapTheSystemDriveAndTheHostRoot) {
  TestWorld world(testing_support::BasicScene());
  const auto root = winsim::World::Get().options().simRoot;
  EXPECT_EQ(winsim::HostPath(L"C:\\Users\\Tester"), root / "Users" / "Tester");
  // The drive letter is matched without case, and forward slashes and doubled or trailing
  // separators are normalised away.
  EXPECT_EQ(winsim::HostPath(L"c:/Users//Tester/"), root / "Users" / "Tester");
  // Z: maps to the host's root, and a relative path stays relative.
  EXPECT_EQ(winsim::HostPath(L"Z:\\tmp\\x.txt"), std::filesystem::path("/tmp/x.txt"));
  EXPECT_EQ(winsim::HostPath(L"rel\\a.log"), std::filesystem::path("rel/a.log"));
  EXPECT_EQ(winsim::WindowsPath(root / "Users" / "Tester"), L"C:\\Users\\Tester");
  // A host path outside the simulation root comes back under Z:.
  EXPECT_EQ(winsim::WindowsPath("/usr/bin/env"), L"Z:\\usr\\bin\\env");
}

TEST(KernelTest, TextModeFilesUseCrLfAndBinaryModeDoesNot) {
  TestWorld world(testing_support::BasicScene());
  FILE* text = _wfopen(L"C:\\t.txt", L"w");
  ASSERT_NE(text, nullptr);
  std::fputs("a\nb\n", text);
  std::fclose(text);
  // Text mode writes each \n as \r\n.
  EXPECT_EQ(ReadFileText(world.root() / "C" / "t.txt"), "a\r\nb\r\n");
  FILE* append = _wfopen(L"C:\\t.txt", L"a");
  std::fputs("c\n", append);
  std::fclose(append);
  FILE* read = _wfopen(L"C:\\t.txt", L"r");
  char buffer[32] = {};
  // Reading in text mode turns each CR LF back into \n: the 9 bytes on disk read as 6.
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, read), 6u);
  EXPECT_STREQ(buffer, "a\nb\nc\n");
  std::fclose(read);
  FILE* binary = _wfopen(L"C:\\b.bin", L"wb");
  std::fputs("x\n", binary);
  std::fclose(binary);
  EXPECT_EQ(ReadFileText(world.root() / "C" / "b.bin"), "x\n");
  struct _stat64 st {};
  EXPECT_EQ(_wstat64(L"C:\\t.txt", &st), 0);
  // Three lines of 3 bytes each ("a\r\n", "b\r\n", "c\r\n") make 9.
  EXPECT_EQ(st.st_size, 9);
  EXPECT_EQ(_wremove(L"C:\\t.txt"), 0);
  EXPECT_EQ(_wstat64(L"C:\\t.txt", &st), -1);
}

TEST(KernelTest, ProgramVersionAndModulesAreVisible) {
  TestWorld world(testing_support::BasicScene());
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  ASSERT_GT(length, 0u);
  EXPECT_TRUE(std::wstring(path).ends_with(L"winsim_tests.exe"));
  // The test program runs from the host file system, so its path is under Z:.
  EXPECT_EQ(std::wstring(path).substr(0, 3), L"Z:\\");
  wchar_t small[5];
  // A 5-character buffer gets the first 4 characters and a terminator; the call returns 5 and sets
  // ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
  EXPECT_EQ(std::wstring(small), std::wstring(path).substr(0, 4));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  // This test program embeds no resources, so it has no version.
  EXPECT_EQ(GetFileVersionInfoSizeW(path, nullptr), 0u);
  HMODULE user32 = GetModuleHandleW(L"USER32");
  ASSERT_NE(user32, nullptr);
  EXPECT_NE(GetProcAddress(user32, "GetDpiForSystem"), nullptr);
  EXPECT_EQ(GetProcAddress(user32, "NoSuchFunction"), nullptr);
  EXPECT_EQ(GetModuleHandleW(L"nosuch.dll"), nullptr);
}

TEST(KernelTest, InjectedFaultFailsTheCallAsOftenAsAsked) {
  winsim::Scene scene = testing_support::BasicScene();
  // Per the calls below, this fault lets one call through, then fails the next two with
  // ERROR_ACCESS_DENIED.
  scene.faults.push_back({"CreateDirectoryW", 0, ERROR_ACCESS_DENIED, 2, 1, 0.0});
  TestWorld world(scene);
  EXPECT_TRUE(CreateDirectoryW(L"C:\\one", nullptr));  // skipped
  EXPECT_FALSE(CreateDirectoryW(L"C:\\two", nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(CreateDirectoryW(L"C:\\two", nullptr));
  EXPECT_TRUE(CreateDirectoryW(L"C:\\two", nullptr));  // used up
  // The fault is used up, and the previous call created C:\two, so this one fails on its own.
  EXPECT_FALSE(CreateDirectoryW(L"C:\\two", nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
}

TEST(KernelTest, FindFilesMatchesPatternsWithoutCase) {
  TestWorld world(testing_support::BasicScene());
  // Only the first two names match: the match ignores case, and "*" spans the one- and two-digit
  // endings.
  for (const char* name : {"MirvaneFG_last_session_1.json", "mirvanefg_LAST_session_22.json", "other.txt"}) {
    testing_support::WriteFileText(world.root() / "C" / "d" / name, "{}");
  }
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(L"C:\\d\\MirvaneFG_last_session_*.json", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // FindFirstFileW already returned the first match, so counting starts at 1.
  int found = 1;
  while (FindNextFileW(find, &data)) ++found;
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
  EXPECT_EQ(found, 2);
  EXPECT_TRUE(FindClose(find));
  // A pattern with no match returns INVALID_HANDLE_VALUE and sets ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(FindFirstFileW(L"C:\\d\\*.bmp", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

}  // namespace
