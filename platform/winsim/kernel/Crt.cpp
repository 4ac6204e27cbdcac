// The wide CRT file calls. Windows text mode is simulated with a glibc custom stream over the host
// file: "\n" is written as "\r\n" and "\r\n" reads as "\n", so files look as they do on Windows.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "winsim/crt.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/Paths.h"
#include "winsim/sim/Text.h"

namespace {

// The fopencookie cookie: it holds the binary host FILE that the text-mode callbacks read and
// write, and it is deleted by TextClose.
struct TextStream {
  FILE* file;
  int pendingCr = 0;  // a '\r' read last, held back until we know whether '\n' follows
};

ssize_t TextWrite(void* cookie, const char* buffer, size_t size) {
  auto* s = static_cast<TextStream*>(cookie);
  std::string out;
  // One extra byte in sixteen is reserved for inserted carriage returns; the string grows past
  // that if it needs to.
  out.reserve(size + size / 16);
  for (size_t i = 0; i < size; ++i) {
    if (buffer[i] == '\n') out += '\r';
    out += buffer[i];
  }
  if (std::fwrite(out.data(), 1, out.size(), s->file) != out.size()) return -1;
  // It reports the caller's byte count rather than the expanded one, as the stream expects for the
  // bytes it handed over.
  return ssize_t(size);
}

ssize_t TextRead(void* cookie, char* buffer, size_t size) {
  auto* s = static_cast<TextStream*>(cookie);
  size_t n = 0;
  while (n < size) {
    int c = s->pendingCr ? '\r' : std::fgetc(s->file);
    s->pendingCr = 0;
    if (c == EOF) break;
    if (c == '\r') {
      // A '\r' not followed by '\n' is kept, and the next byte is pushed back for the following
      // read; at end of file the lone '\r' is returned.
      int next = std::fgetc(s->file);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, s->file);
      }
    }
    buffer[n++] = char(c);
  }
  return ssize_t(n);
}

int TextClose(void* cookie) {
  auto* s = static_cast<TextStream*>(cookie);
  const int r = std::fclose(s->file);
  delete s;
  return r;
}

// Seeks go straight to the host file, so offsets are host bytes, in which each translated newline
// counts as two.
int TextSeek(void* cookie, off64_t* offset, int whence) {
  auto* s = static_cast<TextStream*>(cookie);
  if (fseeko(s->file, *offset, whence) != 0) return -1;
  *offset = ftello(s->file);
  return 0;
}

}  // namespace

FILE* _wfopen(const wchar_t* path, const wchar_t* mode) {
  if (!path || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  if (auto fault = winsim::FaultFor("_wfopen")) {
    // A configured fault fails the call, using its lastError as errno, or EACCES when it has none.
    errno = fault->lastError ? int(fault->lastError) : EACCES;
    return nullptr;
  }
  std::string narrowMode;
  bool binary = false;
  // Only r, w, a and + are kept; b selects binary, and any other letters are dropped.
  for (const wchar_t* m = mode; *m; ++m) {
    if (*m == L'b') binary = true;
    if (*m == L'r' || *m == L'w' || *m == L'a' || *m == L'+') narrowMode += char(*m);
  }
  const std::string host = winsim::HostPath(path).string();
  // The host file is always opened in binary mode; text translation is added on top by the cookie
  // stream unless b was asked for.
  FILE* file = std::fopen(host.c_str(), (narrowMode + "b").c_str());
  if (!file || binary) return file;
  cookie_io_functions_t io{TextRead, TextWrite, TextSeek, TextClose};
  FILE* text = fopencookie(new TextStream{file}, narrowMode.c_str(), io);
  // On failure the host file is closed, while the errno from fopencookie is kept.
  if (!text) {
    const int err = errno;
    std::fclose(file);
    errno = err;
  }
  return text;
}

int _wremove(const wchar_t* path) {
  if (auto fault = winsim::FaultFor("_wremove")) {
    errno = fault->lastError ? int(fault->lastError) : EACCES;
    return -1;
  }
  return std::remove(winsim::HostPath(path).c_str());
}

int _wstat64(const wchar_t* path, struct _stat64* buffer) {
  struct stat st {};
  if (stat(winsim::HostPath(path).c_str(), &st) != 0) return -1;
  *buffer = {};
  buffer->st_size = int64_t(st.st_size);
  // Only the size and the directory or regular-file bit are filled in; every other field stays
  // zero.
  buffer->st_mode = (unsigned short)(S_ISDIR(st.st_mode) ? 0x4000 : 0x8000);
  return 0;
}
