# The Windows side of the build: included by the top-level CMakeLists.txt when the target is
# Windows (the mingw-w64 toolchain of cmake/mingw-w64-x86_64.cmake). It defines `mirvane_win32`,
# which the seam target `mirvane_platform` links: the definitions the product's Windows headers are
# compiled with and the system import libraries.

# resources/ compiles the program's version resource.
enable_language(RC)

add_library(mirvane_win32 INTERFACE)
target_compile_definitions(mirvane_win32 INTERFACE
  UNICODE _UNICODE
  # Windows 10 is the oldest system we run on. APIs newer than the first Windows 10 release are
  # still looked up with GetProcAddress: an exe that imports them would not even load on an older
  # build of Windows 10, nor under Wine.
  _WIN32_WINNT=0x0A00 WINVER=0x0A00
  # The product uses std::min/std::max; winsim has no such macros either.
  NOMINMAX
  # C99 printf family: the log's formats (%zu, %llu, %ls) behave as on every other platform.
  __USE_MINGW_ANSI_STDIO=1)
# Import libraries only add a DLL import when a symbol of theirs is used, so listing the ones later
# parts of the product need costs nothing today.
target_link_libraries(mirvane_win32 INTERFACE
  kernel32 user32 gdi32 shell32 version ole32 dwmapi dxgi d3d11 d3dcompiler_47 shcore)

# A window of our own for the smoke test to aim at (tests/wine/smoke.sh).
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../tools/testwindow ${CMAKE_BINARY_DIR}/tools/testwindow)
