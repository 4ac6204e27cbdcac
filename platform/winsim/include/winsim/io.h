// Named pipes and the file I/O calls that work on them, with overlapped (asynchronous) I/O.
//
// A pipe \\.\pipe\NAME is a Unix-domain socket in the simulated root, so another process started
// on the same root (a client tool, a test) reaches a running program's pipe. What winsim models:
// - byte-type pipes in byte read mode, blocking wait mode, one instance per name (nMaxInstances
//   1; other modes fail with ERROR_INVALID_PARAMETER); every client is a local one;
// - a client may open the instance before the server calls ConnectNamedPipe (which then reports
//   ERROR_PIPE_CONNECTED); a second client gets ERROR_PIPE_BUSY while the instance is taken, and
//   ERROR_FILE_NOT_FOUND once no instance of the name exists;
// - overlapped operations that cannot finish at once return ERROR_IO_PENDING and complete on
//   another thread, which fills the OVERLAPPED and then signals its event (or, when it has none,
//   the pipe handle); CancelIoEx ends them with ERROR_OPERATION_ABORTED;
// - FlushFileBuffers returns once the other end has read everything written to it.
// Unlike Windows, data the server wrote stays readable by the client after DisconnectNamedPipe,
// and a client sees ERROR_BROKEN_PIPE whether the server disconnected or closed its handle.
#pragma once

#include "winsim/kernel.h"
#include "winsim/types.h"

typedef struct _OVERLAPPED {
  ULONG_PTR Internal;      // the operation's status while and after it runs
  ULONG_PTR InternalHigh;  // bytes transferred
  union {
    struct {
      DWORD Offset;
      DWORD OffsetHigh;
    };
    PVOID Pointer;
  };
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

// Access rights and creation of files (the pipe client opens the pipe by name).
#define GENERIC_READ 0x80000000ul
#define GENERIC_WRITE 0x40000000ul
#define OPEN_EXISTING 3
#define FILE_FLAG_OVERLAPPED 0x40000000ul

// CreateNamedPipeW: open mode, pipe mode, instances and waits.
#define PIPE_ACCESS_INBOUND 0x00000001ul
#define PIPE_ACCESS_OUTBOUND 0x00000002ul
#define PIPE_ACCESS_DUPLEX 0x00000003ul
#define PIPE_TYPE_BYTE 0x00000000ul
#define PIPE_TYPE_MESSAGE 0x00000004ul
#define PIPE_READMODE_BYTE 0x00000000ul
#define PIPE_READMODE_MESSAGE 0x00000002ul
#define PIPE_WAIT 0x00000000ul
#define PIPE_NOWAIT 0x00000001ul
#define PIPE_ACCEPT_REMOTE_CLIENTS 0x00000000ul
#define PIPE_REJECT_REMOTE_CLIENTS 0x00000008ul
#define NMPWAIT_USE_DEFAULT_WAIT 0x00000000ul
#define NMPWAIT_WAIT_FOREVER 0xFFFFFFFFul

// Errors of pipes and overlapped I/O.
#define ERROR_BROKEN_PIPE 109L
#define ERROR_SEM_TIMEOUT 121L
#define ERROR_INVALID_NAME 123L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_PIPE_BUSY 231L
#define ERROR_NO_DATA 232L
#define ERROR_PIPE_NOT_CONNECTED 233L
#define ERROR_MORE_DATA 234L
#define ERROR_PIPE_CONNECTED 535L
#define ERROR_PIPE_LISTENING 536L
#define ERROR_OPERATION_ABORTED 995L
#define ERROR_IO_INCOMPLETE 996L
#define ERROR_IO_PENDING 997L
#define ERROR_NOT_FOUND 1168L

// Server side. Fails with INVALID_HANDLE_VALUE (not null), as on Windows.
HANDLE WINAPI CreateNamedPipeW(LPCWSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances,
                               DWORD outBufferSize, DWORD inBufferSize, DWORD defaultTimeOut,
                               LPSECURITY_ATTRIBUTES attributes);
BOOL WINAPI ConnectNamedPipe(HANDLE pipe, LPOVERLAPPED overlapped);
BOOL WINAPI DisconnectNamedPipe(HANDLE pipe);

// Client side. CreateFileW opens pipe names only; the program opens its files through the CRT.
HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD shareMode,
                          LPSECURITY_ATTRIBUTES attributes, DWORD creationDisposition,
                          DWORD flagsAndAttributes, HANDLE templateFile);
BOOL WINAPI WaitNamedPipeW(LPCWSTR name, DWORD timeOut);

// Either end.
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
                     LPOVERLAPPED overlapped);
BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                      LPOVERLAPPED overlapped);
BOOL WINAPI FlushFileBuffers(HANDLE file);
BOOL WINAPI GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytesTransferred,
                                BOOL wait);
BOOL WINAPI CancelIoEx(HANDLE file, LPOVERLAPPED overlapped);
