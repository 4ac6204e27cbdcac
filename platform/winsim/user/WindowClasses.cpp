/*
 * Keeps the registered window classes behind one mutex. Register appends a class under the next
 * atom. Find returns a copy of the class that matches a name or an atom.
 */
#include "winsim/sim/WindowClasses.h"

#include <strings.h>

namespace winsim {

ATOM WindowClasses::Register(WindowClass windowClass, DWORD* error) {
  std::lock_guard lock(mutex_);
  if (windowClass.name.empty()) {
    *error = ERROR_INVALID_PARAMETER;
    return 0;
  }
  // Names compare case-insensitively, so "Main" and "MAIN" clash.
  for (const auto& c : classes_) {
    if (strcasecmp(c.name.c_str(), windowClass.name.c_str()) == 0) {
      *error = ERROR_CLASS_ALREADY_EXISTS;
      return 0;
    }
  }
  windowClass.atom = nextAtom_++;
  classes_.push_back(std::move(windowClass));
  return classes_.back().atom;
}

std::optional<WindowClass> WindowClasses::Find(LPCSTR nameOrAtom) const {
  if (!nameOrAtom) return std::nullopt;
  std::lock_guard lock(mutex_);
  for (const auto& c : classes_) {
    // IS_INTRESOURCE treats a pointer value below 0x10000 as an atom rather than a string.
    const bool match = IS_INTRESOURCE(nameOrAtom) ? c.atom == ATOM(reinterpret_cast<uintptr_t>(nameOrAtom))
                                                  : strcasecmp(c.name.c_str(), nameOrAtom) == 0;
    if (match) return c;
  }
  return std::nullopt;
}

}  // namespace winsim
