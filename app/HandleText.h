#pragma once

// A handle in a log line, as the Windows build's "%p" prints it (mingw-w64's C99 printf): 16
// lower-case hexadecimal digits, zero-padded, without a prefix. glibc's "%p" brings its own "0x"
// and drops the zeros, so a line written "HWND=0x%p" read "HWND=0x0x2a00" on Linux; lines print
// handles with "%s" and this instead, and both builds write the same text.
struct HandleText {
  char digits[17];
};

HandleText FormatHandle(const void* handle);
