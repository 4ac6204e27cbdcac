/*
 * Finds, loads and starts the crash-reporting agent, held in one process-wide CrashReporter that
 * is never destroyed. Start works out all paths from the program's directory: the agent library
 * and handler come from its parent, and the crash database from local application data. It then
 * fills in any empty version from the file version resource, builds a pipe name for that version
 * and calls the agent's init. StartCrashReporting and SetCrashKeyValue both use the same reporter,
 * so key/value pairs reach reports only after a successful Start.
 */
#include "diag/CrashReporter.h"

#include <vector>

#include "diag/FileVersion.h"
#include "diag/WendleAgent.h"

namespace {

constexpr wchar_t kAppName[] = L"MirvaneFG";
constexpr char kAppId[] = "4f1c9e07ab";
constexpr char kAppKey[] = "7a3e5c12-9b04-4d6f-8e21-3f5a9c0b7d64";
constexpr wchar_t kPipeSuffix[] = L"D6C5F7E9-7E4B-1B0B-2E3B-1E5A9E4C5F1D";
// Option 1 of the agent, given 10 MiB.
constexpr int32_t kDatabaseSizeOption = 1;
constexpr int64_t kDatabaseSizeBytes = 10 * 1024 * 1024;

// Everything up to the last separator; empty when there is none.
std::wstring DirectoryOf(const std::wstring& path) {
  // Either slash counts as a separator: "C:\a\b.exe" gives "C:\a", and "C:" gives "".
  const size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

std::wstring ProgramDirectory() {
  // Room for the longest path Windows has.
  std::vector<wchar_t> path(32768);
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
  // A length equal to the buffer size means the path was cut short. Both that case and zero give
  // an empty result, which Start treats as failure.
  if (length == 0 || length >= path.size()) return {};
  return DirectoryOf(std::wstring(path.data(), length));
}

bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates each missing folder along `path`; a folder that cannot be made is left for the agent to
// report.
void CreateDirectoryWithParents(const std::wstring& path) {
  size_t separator = 0;
  do {
    // Each search starts one past the previous separator, so "C:\x\y" yields "C:", then "C:\x",
    // then the whole path once npos makes substr take everything.
    separator = path.find_first_of(L"\\/", separator + 1);
    const std::wstring prefix = path.substr(0, separator);
    // A bare drive such as "C:" is skipped. Other failures, including folders that already exist,
    // are ignored.
    if (!prefix.empty() && prefix.back() != L':') CreateDirectoryW(prefix.c_str(), nullptr);
  } while (separator != std::wstring::npos);
}

// <local application data>\MirvaneFG\Crashes, under the program's directory when the known folder
// is unavailable.
std::wstring DatabaseDirectory(const std::wstring& exeDir) {
  PWSTR localAppData = nullptr;
  std::wstring base = exeDir;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &localAppData)) &&
      localAppData) {
    base = localAppData;
  }
  // The shell string must be freed even on failure, and CoTaskMemFree accepts null, so the free is
  // unconditional.
  CoTaskMemFree(localAppData);
  return base + L"\\" + kAppName + L"\\Crashes";
}

CrashReporter& ProcessReporter() {
  // Never destroyed: the agent must outlive every other object of the process.
  static CrashReporter* const reporter = new CrashReporter();
  return *reporter;
}

}  // namespace

bool CrashReporter::Start(const std::wstring& appVersionW, const std::string& appVersionUtf8) {
  // Once an agent is running, later calls change nothing, even if they pass other versions.
  if (agent_) return true;

  const std::wstring exeDir = ProgramDirectory();
  if (exeDir.empty()) {
    OutputDebugStringW(L"[Wendle] GetExeDir failed\n");
    return false;
  }
  // The agent's files sit one level above the program, so "D:\App\bin" looks in "D:\App". A
  // program at a drive root has no such parent.
  const std::wstring parent = DirectoryOf(exeDir);
  if (parent.empty()) {
    OutputDebugStringW(L"[Wendle] parent dir of exe is empty\n");
    return false;
  }
  const std::wstring libraryPath = parent + L"\\client_extension_v2.dll";
  const std::wstring handlerPath = parent + L"\\crashpad_handler.exe";
  if (!IsFile(libraryPath)) {
    OutputDebugStringW(L"[Wendle] client_extension_v2.dll not found in parent dir\n");
    return false;
  }
  if (!IsFile(handlerPath)) {
    OutputDebugStringW(L"[Wendle] crashpad_handler.exe not found in parent dir\n");
    return false;
  }

  // The library is loaded only after both files were found.
  WendleAgent* agent = CreateAgent(libraryPath);
  if (!agent) {
    OutputDebugStringW(L"[Wendle] CreateWendleAgent failed\n");
    return false;
  }

  const std::wstring databaseDir = DatabaseDirectory(exeDir);
  CreateDirectoryWithParents(databaseDir);

  std::wstring versionW = appVersionW;
  std::string versionUtf8 = appVersionUtf8;
  if (versionW.empty() || versionUtf8.empty()) {
    // The file version is digits and dots, the same text in either form.
    const std::string fileVersion = ReadProgramFileVersion().ToString();
    if (versionW.empty()) versionW.assign(fileVersion.begin(), fileVersion.end());
    if (versionUtf8.empty()) versionUtf8 = fileVersion;
  }
  // Because the version is part of the pipe name, two versions running at once use different
  // pipes.
  const std::wstring pipeName = std::wstring(L"\\\\.\\pipe\\") + kAppName + L"-" + versionW + L"-" + kPipeSuffix;

  const int result = agent->InitWendleManager2(
      handlerPath.c_str(), databaseDir.c_str(), databaseDir.c_str(), kAppId, kAppKey, versionW.c_str(),
      kAppName, kAppName, kAppName, versionUtf8.c_str(), 1, 5000, 0, 1, 1, 0, 0, nullptr, pipeName.c_str());
  // Any nonzero result leaves agent_ null, so a later Start tries again and reuses the module that
  // is already loaded.
  if (result != 0) {
    // The agent is dropped, not deleted: it belongs to its library, which stays loaded.
    OutputDebugStringW((L"[Wendle] InitWendleManager2 failed, ret=" + std::to_wstring(result) + L"\n").c_str());
    return false;
  }
  agent->SetOption(kDatabaseSizeOption, kDatabaseSizeBytes);
  // agent_ is set last, so SetKeyValue never reaches an agent whose init failed.
  agent_ = agent;
  return true;
}

WendleAgent* CrashReporter::CreateAgent(const std::wstring& libraryPath) {
  if (!module_) {
    // Loading tries the extended loader first, then the plain one. A module kept from an earlier
    // call skips both.
    module_ = LoadLibraryExW(libraryPath.c_str(), nullptr, 0);
    if (!module_) module_ = LoadLibraryW(libraryPath.c_str());
    if (!module_) return nullptr;
  }
  auto create = reinterpret_cast<CreateWendleAgentFn>(
      reinterpret_cast<void*>(GetProcAddress(module_, kCreateWendleAgentExport)));
  // A missing export gives null rather than a call through a null pointer.
  return create ? create() : nullptr;
}

void CrashReporter::SetKeyValue(const std::string& key, const std::string& value) {
  if (agent_) agent_->SetKeyValue(key.c_str(), value.c_str());
}

void CrashReporter::Shutdown() {
  // The pointer is cleared before its owning library is unloaded.
  agent_ = nullptr;
  if (module_) FreeLibrary(module_);
  module_ = nullptr;
}

// Either function creates the reporter on first use, so calling SetCrashKeyValue before Start only
// creates an idle reporter.
bool StartCrashReporting(const std::wstring& appVersionW, const std::string& appVersionUtf8) {
  return ProcessReporter().Start(appVersionW, appVersionUtf8);
}

void SetCrashKeyValue(const std::string& key, const std::string& value) { ProcessReporter().SetKeyValue(key, value); }
