// The module list of the program's process: the program itself, then the modules the scene says
// were loaded into it (hooks, security products), each under a handle of its own.
#include <cstring>
#include <string>

#include "winsim/kernel.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/Text.h"
#include "winsim/sim/World.h"

namespace {

// Scene modules get handles far from the program's and the system modules' ones, 1 MiB apart.
constexpr uintptr_t kFirstSceneModule = 0x7FFA00000000;
// Scene module i gets the handle kFirstSceneModule + i * kSceneModuleStride, so index 2, for
// example, is 0x7FFA00200000.
constexpr uintptr_t kSceneModuleStride = 0x100000;

bool IsOwnProcess(HANDLE process) { return process == GetCurrentProcess(); }

HMODULE SceneModuleHandle(size_t index) {
  return reinterpret_cast<HMODULE>(kFirstSceneModule + index * kSceneModuleStride);
}

// The scene module behind `module`, or -1.
long SceneModuleIndex(HMODULE module) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(module);
  const size_t count = winsim::World::Get().scene().modules.size();
  // A value below the base, or one that falls between two strides, names no scene module.
  if (value < kFirstSceneModule || (value - kFirstSceneModule) % kSceneModuleStride != 0) return -1;
  const size_t index = (value - kFirstSceneModule) / kSceneModuleStride;
  // Indices past the scene's current list are refused, so a handle maps back only while its module
  // is listed.
  return index < count ? long(index) : -1;
}

}  // namespace

BOOL WINAPI EnumProcessModulesEx(HANDLE process, HMODULE* modules, DWORD bytes, LPDWORD needed, DWORD) {
  if (winsim::FailedByFault("EnumProcessModulesEx", ERROR_PARTIAL_COPY)) return FALSE;
  if (!IsOwnProcess(process)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // bytes 0 with a null modules pointer is allowed, which asks only for the needed size.
  if (!needed || (bytes && !modules)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto& sceneModules = winsim::World::Get().scene().modules;
  const size_t total = 1 + sceneModules.size();
  // Only whole handles are written. With three scene modules and 16 bytes of 8-byte handles, two
  // are written and needed is 32, which tells the caller to retry with a larger buffer.
  const size_t fits = bytes / sizeof(HMODULE);
  for (size_t i = 0; i < total && i < fits; ++i) {
    modules[i] = i == 0 ? GetModuleHandleW(nullptr) : SceneModuleHandle(i - 1);
  }
  *needed = DWORD(total * sizeof(HMODULE));
  return TRUE;
}

DWORD WINAPI GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR fileName, DWORD size) {
  if (winsim::FailedByFault("GetModuleFileNameExA", ERROR_INVALID_HANDLE)) return 0;
  if (!IsOwnProcess(process)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  if (!fileName || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::wstring path;
  // A null module means the program itself, as does the program's own handle.
  if (module == nullptr || module == GetModuleHandleW(nullptr)) {
    wchar_t own[4096];
    if (GetModuleFileNameW(nullptr, own, 4096) == 0) return 0;
    path = own;
  } else if (const long index = SceneModuleIndex(module); index >= 0) {
    path = winsim::Utf8ToWide(winsim::World::Get().scene().modules[size_t(index)]);
  } else {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  const std::string ansi = winsim::WideToAnsi(path, GetACP());
  // The copy leaves room for the terminator: a 10-byte name into size 5 copies 4 bytes and returns
  // 4.
  const size_t copied = ansi.size() < size ? ansi.size() : size - 1;
  std::memcpy(fileName, ansi.data(), copied);
  fileName[copied] = 0;
  return DWORD(copied);
}
