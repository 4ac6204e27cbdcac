/*
 * Answers the two shell folder queries, in their CSIDL and known-folder forms, from the simulated
 * local app-data path. A scene fault is checked first and its HRESULT is returned. Any other
 * folder gets E_INVALIDARG.
 */
#include <cstring>

#include "winsim/shell.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/Paths.h"

const KNOWNFOLDERID FOLDERID_LocalAppData = winsim::ParseGuid("F1B32785-6FBA-4FCF-9D55-7B8E7F157091");

HRESULT WINAPI SHGetFolderPathW(HWND, int folder, HANDLE, DWORD, LPWSTR path) {
  if (auto fault = winsim::FaultFor("SHGetFolderPathW")) return fault->result;
  // The low byte strips flag bits such as CSIDL_FLAG_CREATE from the folder value.
  if ((folder & 0xFF) != CSIDL_LOCAL_APPDATA) return E_INVALIDARG;
  const std::wstring local = winsim::LocalAppDataPath();
  // The caller's buffer holds MAX_PATH wide characters including the terminator, so a path of
  // MAX_PATH characters or more fails instead of being copied.
  if (local.size() >= MAX_PATH) return E_FAIL;
  std::wmemcpy(path, local.c_str(), local.size() + 1);
  return S_OK;
}

HRESULT WINAPI SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD, HANDLE, PWSTR* path) {
  *path = nullptr;
  if (auto fault = winsim::FaultFor("SHGetKnownFolderPath")) return fault->result;
  if (!(id == FOLDERID_LocalAppData)) return E_INVALIDARG;
  const std::wstring local = winsim::LocalAppDataPath();
  *path = static_cast<PWSTR>(CoTaskMemAlloc((local.size() + 1) * sizeof(wchar_t)));
  std::wmemcpy(*path, local.c_str(), local.size() + 1);
  return S_OK;
}
