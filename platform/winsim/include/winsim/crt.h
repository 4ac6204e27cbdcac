// The wide-character C runtime calls of the Windows CRT that the product uses for files whose
// names may hold any character.
#pragma once

#include <cstdio>
#include <ctime>

#include "winsim/types.h"

struct _stat64 {
  unsigned int st_dev;
  unsigned short st_ino;
  unsigned short st_mode;
  short st_nlink;
  short st_uid;
  short st_gid;
  unsigned int st_rdev;
  int64_t st_size;
};

// Text mode ("a", "w", "r" without "b") turns "\n" into "\r\n" on writing, as on Windows.
FILE* _wfopen(const wchar_t* path, const wchar_t* mode);
int _wremove(const wchar_t* path);
int _wstat64(const wchar_t* path, struct _stat64* buffer);

// The checked open of the secure CRT (CrtSecure.cpp): 0 and the stream, or the errno value and a
// null stream.
typedef int errno_t;
errno_t _wfopen_s(FILE** file, const wchar_t* path, const wchar_t* mode);
