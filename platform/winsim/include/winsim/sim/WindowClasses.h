// The window classes the program registered.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "winsim/user.h"

namespace winsim {

struct WindowClass {
  std::string name;  // as registered (ANSI)
  ATOM atom = 0;
  WNDPROC wndProc = nullptr;
  HBRUSH background = nullptr;  // what a window of the class shows before anything is drawn in it
};

class WindowClasses {
 public:
  // The new class's atom; 0 with `*error` set when the name is missing or already taken.
  ATOM Register(WindowClass windowClass, DWORD* error);
  // By name (any letter case) or by atom (an integer resource value).
  std::optional<WindowClass> Find(LPCSTR nameOrAtom) const;

 private:
  mutable std::mutex mutex_;
  std::vector<WindowClass> classes_;
  ATOM nextAtom_ = 0xC000;  // where Windows numbers registered classes from
};

}  // namespace winsim
