# Cross-compiles MirvaneFG for 64-bit Windows with mingw-w64 (Debian package
# g++-mingw-w64-x86-64-posix). Used by the `windows` preset:
#   cmake --preset windows && cmake --build --preset windows
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MIRVANE_MINGW_TRIPLE x86_64-w64-mingw32)

# The -posix variant: its libstdc++ has std::thread and std::mutex (over winpthreads), which the
# -win32 variant of GCC 12 lacks.
set(CMAKE_C_COMPILER ${MIRVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MIRVANE_MINGW_TRIPLE}-g++-posix)
# The version resource is compiled by windres; cmake/WindowsBuild.cmake enables the RC language.
set(CMAKE_RC_COMPILER ${MIRVANE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MIRVANE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything the GCC runtime brings (libgcc, libstdc++, winpthreads) is linked in, so the exe needs
# no DLL beside it: only system DLLs, which Windows 10 and Wine both have.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
