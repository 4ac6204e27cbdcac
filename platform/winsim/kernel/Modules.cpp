/*
 * Simulates module, resource and version-information calls. A fixed table of system modules
 * answers GetModuleHandleW, LoadLibraryExW, GetModuleFileNameW and GetProcAddress with preset
 * handles and function pointers. Any other library is opened on the host with dlopen and
 * reference-counted in g_loaded under g_loadedMutex. Resources are those registered through
 * RegisterEmbeddedResources: an HRSRC points at one of them, and its HGLOBAL is that resource's
 * data pointer. Version information is built from one embedded resource, and VerQueryValueW
 * recognizes it by the magic at the start of VersionBlock.
 */
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "winsim/kernel.h"
#include "winsim/shell.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/Paths.h"
#include "winsim/sim/Resources.h"
#include "winsim/sim/Text.h"
#include "winsim/sim/World.h"
#include "winsim/user.h"

namespace {

// The system DLLs of the simulation, with the exports the product looks up at run time. Their
// module handles are fixed values far from anything the host hands out.
struct SystemModule {
  const char* name;
  uintptr_t handle;
  // GetProcAddress looks these up by exact, case-sensitive name, so a module with an empty list
  // fails every lookup.
  std::vector<std::pair<const char*, FARPROC>> exports;
};

NTSTATUS WINAPI RtlGetVersionImpl(PRTL_OSVERSIONINFOW info) {
  // The numbers come from the scene's os settings. Only these fields and an empty service-pack
  // string are written, and 0 is returned as the success status.
  const auto& os = winsim::World::Get().scene().os;
  info->dwMajorVersion = os.major;
  info->dwMinorVersion = os.minor;
  info->dwBuildNumber = os.build;
  info->dwPlatformId = 2;  // VER_PLATFORM_WIN32_NT
  info->szCSDVersion[0] = 0;
  return 0;
}

template <typename F>
FARPROC AsFarProc(F* f) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(f));
}

const std::vector<SystemModule>& SystemModules() {
  static const std::vector<SystemModule> modules = {
      {"kernel32.dll", 0x7FF810000000, {{"WTSGetActiveConsoleSessionId", AsFarProc(&WTSGetActiveConsoleSessionId)}}},
      {"user32.dll",
       0x7FF820000000,
       {{"SetProcessDpiAwarenessContext", AsFarProc(&SetProcessDpiAwarenessContext)},
        {"GetDpiForSystem", AsFarProc(&GetDpiForSystem)}}},
      {"ntdll.dll", 0x7FF830000000, {{"RtlGetVersion", AsFarProc(&RtlGetVersionImpl)}}},
      {"shell32.dll", 0x7FF840000000, {}},
      {"version.dll", 0x7FF850000000, {}},
      {"shcore.dll", 0x7FF860000000, {{"GetDpiForMonitor", AsFarProc(&GetDpiForMonitor)}}},
  };
  return modules;
}

constexpr uintptr_t kMainModule = 0x140000000;

std::string Lower(std::string s) {
  // Converting through unsigned char keeps tolower's argument in range for bytes above 127, such
  // as UTF-8 continuation bytes.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// "C:\Windows\System32\USER32" -> "user32.dll"
std::string ModuleBaseName(LPCWSTR name) {
  std::string base = Lower(winsim::WideToUtf8(name));
  const size_t slash = base.find_last_of("\\/");
  if (slash != std::string::npos) base = base.substr(slash + 1);
  if (base.find('.') == std::string::npos) base += ".dll";
  return base;
}

// Callers pass names already lowercased by ModuleBaseName, so "USER32" and "User32.DLL" both find
// "user32.dll".
const SystemModule* FindSystemModule(const std::string& baseName) {
  for (const auto& m : SystemModules()) {
    if (baseName == m.name) return &m;
  }
  return nullptr;
}

const SystemModule* SystemModuleByHandle(HMODULE h) {
  for (const auto& m : SystemModules()) {
    if (reinterpret_cast<uintptr_t>(h) == m.handle) return &m;
  }
  return nullptr;
}

// Host shared objects loaded for ".dll" files that are not system modules.
struct Loaded {
  void* handle;
  // Counts LoadLibraryExW calls not yet matched by FreeLibrary, while dlopen's own count for the
  // library is kept at one.
  int refs;
};
std::mutex g_loadedMutex;
// Keyed by the dlopen handle, which is also the HMODULE returned to callers.
std::map<void*, Loaded> g_loaded;

std::vector<winsim::EmbeddedResource>& Resources() {
  // Registration order is kept, and FindEmbeddedResource returns the first match, so a resource
  // registered earlier wins over a later duplicate.
  static std::vector<winsim::EmbeddedResource> resources;
  return resources;
}

bool IsMainModule(HMODULE module) {
  // A null HMODULE stands for the running program, just like kMainModule.
  return module == nullptr || reinterpret_cast<uintptr_t>(module) == kMainModule;
}

// The version block GetFileVersionInfoW hands out: our magic, then the fixed file information.
struct VersionBlock {
  // The magic lets VerQueryValueW reject a buffer that GetFileVersionInfoW did not fill.
  uint32_t magic;
  VS_FIXEDFILEINFO fixed;
};

bool IsRunningProgram(LPCWSTR fileName) {
  wchar_t own[4096];
  GetModuleFileNameW(nullptr, own, 4096);
  std::error_code ec;
  // The error_code makes equivalent return false instead of throwing when either path does not
  // exist. This second test accepts other spellings that resolve to the same executable file.
  return winsim::HostPath(fileName) == winsim::HostPath(own) ||
         std::filesystem::equivalent(winsim::HostPath(fileName), winsim::World::Get().options().exePath, ec);
}

}  // namespace

namespace winsim {

void RegisterEmbeddedResources(const EmbeddedResource* list, size_t count) {
  Resources().insert(Resources().end(), list, list + count);
}

const EmbeddedResource* FindEmbeddedResource(uint16_t type, uint16_t id) {
  for (const auto& r : Resources()) {
    if (r.type == type && r.id == id) return &r;
  }
  return nullptr;
}

}  // namespace winsim

HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName) {
  // Only the system table is searched, so a library opened through LoadLibraryExW is not found
  // here.
  if (!moduleName) return reinterpret_cast<HMODULE>(kMainModule);
  if (const SystemModule* m = FindSystemModule(ModuleBaseName(moduleName))) {
    return reinterpret_cast<HMODULE>(m->handle);
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  std::wstring path;
  if (IsMainModule(module)) {
    // The running binary under its Windows name: a Z:\ path ending in ".exe".
    std::filesystem::path exe = winsim::World::Get().options().exePath;
    // A host binary without the extension still gets a Windows-style name. For example,
    // /opt/app/run becomes Z:\opt\app\run.exe, or a C: path if it lies under the simulation root.
    if (exe.extension() != ".exe") exe += ".exe";
    path = winsim::WindowsPath(exe);
  } else if (const SystemModule* m = SystemModuleByHandle(module)) {
    path = L"C:\\Windows\\System32\\" + winsim::Utf8ToWide(m->name);
  } else {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  // Checked after the module is resolved, so an unknown module reports ERROR_MOD_NOT_FOUND even
  // when size is zero.
  if (size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() >= size) {
    // Truncated and terminated, returning the buffer size, as Windows does.
    std::wmemcpy(fileName, path.c_str(), size - 1);
    fileName[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::wmemcpy(fileName, path.c_str(), path.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return DWORD(path.size());
}

HMODULE WINAPI LoadLibraryExW(LPCWSTR fileName, HANDLE, DWORD) {
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Checked after the null test, so a null name fails with ERROR_INVALID_PARAMETER before the
  // fault injector is asked.
  if (winsim::FailedByFault("LoadLibraryExW", ERROR_MOD_NOT_FOUND)) return nullptr;
  // System modules are never opened on the host. Any spelling of their name returns the fixed
  // handle, and FreeLibrary on it does nothing.
  if (const SystemModule* m = FindSystemModule(ModuleBaseName(fileName))) {
    return reinterpret_cast<HMODULE>(m->handle);
  }
  const std::filesystem::path host = winsim::HostPath(fileName);
  // RTLD_NOW resolves every symbol at load, so a library with unresolved symbols fails here rather
  // than at a later call. RTLD_LOCAL keeps its symbols out of lookups made for other libraries.
  void* handle = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard lock(g_loadedMutex);
  auto [it, inserted] = g_loaded.try_emplace(handle, Loaded{handle, 0});
  ++it->second.refs;
  // Example: loading the same file twice makes refs 2 while the host count stays at one, so the
  // second FreeLibrary is the one that calls dlclose.
  if (!inserted) dlclose(handle);  // dlopen counted it again; we count it ourselves
  return reinterpret_cast<HMODULE>(handle);
}

HMODULE WINAPI LoadLibraryW(LPCWSTR fileName) {
  if (winsim::FailedByFault("LoadLibraryW", ERROR_MOD_NOT_FOUND)) return nullptr;
  return LoadLibraryExW(fileName, nullptr, 0);
}

BOOL WINAPI FreeLibrary(HMODULE module) {
  // System module handles are accepted and ignored, since they were never opened.
  if (SystemModuleByHandle(module)) return TRUE;
  std::lock_guard lock(g_loadedMutex);
  auto it = g_loaded.find(module);
  if (it == g_loaded.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (--it->second.refs == 0) {
    dlclose(it->second.handle);
    g_loaded.erase(it);
  }
  return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
  if (const SystemModule* m = SystemModuleByHandle(module)) {
    const std::string key = std::string(m->name) + "!" + procName;
    // The scene can hide an export by listing it as "module!name", compared case-insensitively.
    // For example, "USER32.DLL!GetDpiForSystem" makes that lookup fail even though the function is
    // in the table.
    for (const auto& missing : winsim::World::Get().scene().os.missingExports) {
      if (Lower(missing) == Lower(key)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
      }
    }
    for (const auto& [name, fn] : m->exports) {
      if (std::strcmp(name, procName) == 0) return fn;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard lock(g_loadedMutex);
  if (g_loaded.count(module)) {
    if (void* symbol = dlsym(module, procName)) return reinterpret_cast<FARPROC>(symbol);
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

HRSRC WINAPI FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  // Only integer ids on the running program are supported; string names and other modules report
  // ERROR_RESOURCE_NAME_NOT_FOUND.
  if (!IsMainModule(module) || !IS_INTRESOURCE(name) || !IS_INTRESOURCE(type)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  if (winsim::FailedByFault("FindResourceW", ERROR_RESOURCE_NAME_NOT_FOUND)) return nullptr;
  const auto* r = winsim::FindEmbeddedResource(uint16_t(reinterpret_cast<uintptr_t>(type)),
                                               uint16_t(reinterpret_cast<uintptr_t>(name)));
  if (!r) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // The HRSRC is the address of the registered resource entry itself, which LoadResource and
  // SizeofResource read back.
  return reinterpret_cast<HRSRC>(const_cast<winsim::EmbeddedResource*>(r));
}

HGLOBAL WINAPI LoadResource(HMODULE, HRSRC resource) {
  if (!resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (winsim::FailedByFault("LoadResource", ERROR_RESOURCE_DATA_NOT_FOUND)) return nullptr;
  return const_cast<unsigned char*>(reinterpret_cast<winsim::EmbeddedResource*>(resource)->data);
}

// The HGLOBAL already points at the resource bytes, so locking returns it unchanged.
LPVOID WINAPI LockResource(HGLOBAL data) { return data; }

DWORD WINAPI SizeofResource(HMODULE, HRSRC resource) {
  return resource ? DWORD(reinterpret_cast<winsim::EmbeddedResource*>(resource)->size) : 0;
}

DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
  if (handle) *handle = 0;
  if (!fileName || !IsRunningProgram(fileName) || !winsim::FindEmbeddedResource(16, 1)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
  }
  return sizeof(VersionBlock);
}

BOOL WINAPI GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD size, LPVOID data) {
  const auto* r = winsim::FindEmbeddedResource(16, 1);
  // At least 20 bytes are needed: a 4-byte magic followed by eight 16-bit version parts.
  if (!fileName || !IsRunningProgram(fileName) || !r || r->size < 20) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  // This minimum equals the size GetFileVersionInfoSizeW reports.
  if (size < sizeof(VersionBlock)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  uint32_t magic;
  uint16_t parts[8];
  std::memcpy(&magic, r->data, 4);
  std::memcpy(parts, r->data + 4, 16);
  if (magic != winsim::kVersionResourceMagic) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return FALSE;
  }
  VersionBlock block{};
  block.magic = winsim::kVersionResourceMagic;
  block.fixed.dwSignature = 0xFEEF04BD;
  block.fixed.dwStrucVersion = 0x00010000;
  // Each pair of 16-bit parts becomes one DWORD with the first part in the high half. For example,
  // parts 1 and 2 give 0x00010002, which reads as version 1.2.
  block.fixed.dwFileVersionMS = (DWORD(parts[0]) << 16) | parts[1];
  block.fixed.dwFileVersionLS = (DWORD(parts[2]) << 16) | parts[3];
  block.fixed.dwProductVersionMS = (DWORD(parts[4]) << 16) | parts[5];
  block.fixed.dwProductVersionLS = (DWORD(parts[6]) << 16) | parts[7];
  block.fixed.dwFileOS = 0x00040004;  // VOS_NT_WINDOWS32
  block.fixed.dwFileType = 1;         // VFT_APP
  std::memcpy(data, &block, sizeof block);
  return TRUE;
}

BOOL WINAPI VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length) {
  const auto* b = static_cast<const VersionBlock*>(block);
  if (!b || b->magic != winsim::kVersionResourceMagic || !subBlock || std::wcscmp(subBlock, L"\\") != 0) {
    return FALSE;  // only the root block (the fixed file information) is simulated
  }
  *buffer = const_cast<VS_FIXEDFILEINFO*>(&b->fixed);
  *length = sizeof(VS_FIXEDFILEINFO);
  return TRUE;
}
