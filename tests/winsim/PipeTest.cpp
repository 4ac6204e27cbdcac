// winsim's named pipes behave as a pipe server and its clients expect of Windows: overlapped
// connects, reads and writes that complete from another thread, cancellation, busy and missing
// instances, broken pipes, and clients in another process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/TestWorld.h"
#include "winsim/sim/Handles.h"
#include "winsim/sim/World.h"
#include "winsim/windows.h"

using testing_support::TestWorld;

namespace {

constexpr wchar_t kName[] = L"\\\\.\\pipe\\WinsimPipeTest";
// How long a test waits for something that must happen (it normally takes microseconds).
constexpr DWORD kPatienceMs = 10000;

// Pipes are for talking to other threads and processes, which live in host time.
winsim::Scene RealTimeScene() {
  winsim::Scene scene = testing_support::BasicScene();
  scene.clockMode = winsim::ClockMode::Real;
  return scene;
}

// An OVERLAPPED with a manual-reset event of its own.
struct Overlapped {
  Overlapped() { ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  ~Overlapped() { CloseHandle(ov.hEvent); }
  Overlapped(const Overlapped&) = delete;
  Overlapped& operator=(const Overlapped&) = delete;
  bool Signaled(DWORD ms = 0) const { return WaitForSingleObject(ov.hEvent, ms) == WAIT_OBJECT_0; }
  OVERLAPPED ov{};
};

HANDLE MakeServer(const wchar_t* name = kName) {
  return CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 64, 64, 0, nullptr);
}

HANDLE OpenClient(DWORD flags = 0) {
  return CreateFileW(kName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
}

bool WriteText(HANDLE pipe, const std::string& text) {
  DWORD written = 0;
  return WriteFile(pipe, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
}

// A blocking read of at most `size` bytes; empty on failure.
std::string ReadText(HANDLE pipe, DWORD size = 64) {
  char buffer[64];
  DWORD got = 0;
  if (!ReadFile(pipe, buffer, size, &got, nullptr)) return "";
  return std::string(buffer, got);
}

// Runs `body` in a forked process whose world is a copy of this one (same simulated root); the
// process exits with what `body` returns. Only while this process runs no other thread.
pid_t StartChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  return child;
}

int WaitChild(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class PipeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (HANDLE h : {server_, client_}) {
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    EXPECT_EQ(winsim::World::Get().handles().Size(), 0u) << "every pipe and event handle is closed";
  }

  // A server instance whose client opened the pipe before ConnectNamedPipe.
  void Connect() {
    server_ = MakeServer();
    ASSERT_NE(server_, INVALID_HANDLE_VALUE) << GetLastError();
    client_ = OpenClient();
    ASSERT_NE(client_, INVALID_HANDLE_VALUE) << GetLastError();
    Overlapped connect;
    ASSERT_FALSE(ConnectNamedPipe(server_, &connect.ov));
    ASSERT_EQ(GetLastError(), DWORD(ERROR_PIPE_CONNECTED));
  }

  // Starts ConnectNamedPipe on an instance that no client has opened yet.
  void StartPendingConnect(Overlapped& connect) {
    ASSERT_FALSE(ConnectNamedPipe(server_, &connect.ov));
    ASSERT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
    EXPECT_FALSE(connect.Signaled());
  }

  // A client opens the pipe: the pending connect completes, and the client's bytes arrive.
  void ClientArrivesAndSends(Overlapped& connect, const std::string& text) {
    client_ = OpenClient();
    ASSERT_NE(client_, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(OutcomeOf(connect), DWORD(ERROR_SUCCESS));
    EXPECT_TRUE(WriteText(client_, text));
    EXPECT_EQ(ServerRead(), text);
  }

  // Starts an overlapped read on the server end that finds nothing to read yet.
  void StartPendingRead(Overlapped& read) {
    DWORD got = 0;
    ASSERT_FALSE(ReadFile(server_, readBuffer_, sizeof readBuffer_, &got, &read.ov));
    ASSERT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
    EXPECT_FALSE(read.Signaled());
  }

  // How a pending server operation ended, once its event says it has: ERROR_SUCCESS or its error.
  DWORD OutcomeOf(Overlapped& op, DWORD* bytes = nullptr) {
    if (!op.Signaled(kPatienceMs)) return WAIT_TIMEOUT;
    DWORD transferred = 7;
    const DWORD error = GetOverlappedResult(server_, &op.ov, &transferred, FALSE) ? DWORD(ERROR_SUCCESS) : GetLastError();
    if (bytes) *bytes = transferred;
    return error;
  }

  // Reads on the server end, overlapped, waiting for the result when the read is pending;
  // "error N" when it fails.
  std::string ServerRead(DWORD size = 64) {
    Overlapped read;
    char buffer[64];
    DWORD got = 0;
    if (!ReadFile(server_, buffer, size, &got, &read.ov) &&
        (GetLastError() != ERROR_IO_PENDING || !GetOverlappedResult(server_, &read.ov, &got, TRUE))) {
      return "error " + std::to_string(GetLastError());
    }
    return std::string(buffer, got);
  }

  TestWorld world_{RealTimeScene()};
  HANDLE server_ = INVALID_HANDLE_VALUE;
  HANDLE client_ = INVALID_HANDLE_VALUE;
  char readBuffer_[8] = {};
};

TEST_F(PipeTest, PendingConnectCompletesWhenAClientOpensThePipe) {
  server_ = MakeServer();
  ASSERT_NE(server_, INVALID_HANDLE_VALUE) << GetLastError();
  Overlapped connect;
  StartPendingConnect(connect);
  DWORD bytes = 0;
  EXPECT_FALSE(GetOverlappedResult(server_, &connect.ov, &bytes, FALSE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_INCOMPLETE));
  ClientArrivesAndSends(connect, "ping");
}

TEST_F(PipeTest, ClientThatCameFirstIsConnectedAndBytesFlowBothWays) {
  Connect();
  EXPECT_TRUE(WriteText(client_, "request"));
  EXPECT_EQ(ServerRead(), "request");

  // A write with room in the pipe finishes at once, and its OVERLAPPED and event say so too.
  Overlapped write;
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(server_, "reply", 5, &written, &write.ov)) << GetLastError();
  EXPECT_EQ(written, 5u);
  EXPECT_TRUE(write.Signaled());
  written = 0;
  EXPECT_TRUE(GetOverlappedResult(server_, &write.ov, &written, FALSE));
  EXPECT_EQ(written, 5u);
  EXPECT_EQ(ReadText(client_), "reply");
}

TEST_F(PipeTest, WhoMayOpenTheNameFollowsTheInstance) {
  // No instance: not found, and nothing to wait for.
  EXPECT_EQ(OpenClient(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(WaitNamedPipeW(kName, NMPWAIT_USE_DEFAULT_WAIT));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

  // A listening instance is free; the name is taken, whatever its case or separators.
  server_ = MakeServer();
  ASSERT_NE(server_, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_TRUE(WaitNamedPipeW(kName, 1000));
  EXPECT_EQ(MakeServer(L"//./PIPE/winsimpipetest"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PIPE_BUSY));

  // Its one client takes it, before and after ConnectNamedPipe: the next one finds it busy.
  client_ = OpenClient();
  ASSERT_NE(client_, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_EQ(OpenClient(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PIPE_BUSY));
  EXPECT_FALSE(WaitNamedPipeW(kName, 50));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SEM_TIMEOUT));
  Overlapped connect;
  EXPECT_FALSE(ConnectNamedPipe(server_, &connect.ov));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PIPE_CONNECTED));
  EXPECT_EQ(OpenClient(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PIPE_BUSY));

  // Closing the instance removes the name.
  CloseHandle(server_);
  server_ = INVALID_HANDLE_VALUE;
  EXPECT_EQ(OpenClient(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(std::filesystem::is_empty(winsim::World::Get().options().simRoot / ".pipe"));
}

TEST_F(PipeTest, NamesAndModesWinsimDoesNotModelAreRefused) {
  struct Case {
    std::wstring name;
    DWORD openMode;
    DWORD pipeMode;
    DWORD maxInstances;
    DWORD error;
  };
  const DWORD duplex = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
  const Case cases[] = {
      {L"\\\\.\\pipe\\", duplex, 0, 1, ERROR_INVALID_NAME},
      {L"\\\\.\\pipe\\a\\b", duplex, 0, 1, ERROR_INVALID_NAME},
      {L"C:\\Temp\\notapipe", duplex, 0, 1, ERROR_INVALID_NAME},
      {L"\\\\.\\pipe\\" + std::wstring(200, L'x'), duplex, 0, 1, ERROR_FILENAME_EXCED_RANGE},
      {kName, duplex, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, ERROR_INVALID_PARAMETER},
      {kName, duplex, PIPE_NOWAIT, 1, ERROR_INVALID_PARAMETER},
      {kName, duplex, 0, 2, ERROR_INVALID_PARAMETER},
      {kName, FILE_FLAG_OVERLAPPED, 0, 1, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    HANDLE pipe = CreateNamedPipeW(c.name.c_str(), c.openMode, c.pipeMode, c.maxInstances, 64, 64, 0, nullptr);
    EXPECT_EQ(pipe, INVALID_HANDLE_VALUE) << testing::PrintToString(c.name);
    EXPECT_EQ(GetLastError(), c.error) << testing::PrintToString(c.name);
  }
  // Files are opened through the CRT; CreateFileW serves pipes only.
  EXPECT_EQ(CreateFileW(L"C:\\Temp\\file.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
}

TEST_F(PipeTest, CancelEndsAPendingReadWithOperationAborted) {
  Connect();
  Overlapped read;
  StartPendingRead(read);
  EXPECT_TRUE(CancelIoEx(server_, &read.ov));
  DWORD got = 7;
  EXPECT_EQ(OutcomeOf(read, &got), DWORD(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(CancelIoEx(server_, &read.ov)) << "nothing is left to cancel";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_FOUND));

  // The connection outlives the cancelled read.
  EXPECT_TRUE(WriteText(client_, "after"));
  EXPECT_EQ(ServerRead(), "after");
}

TEST_F(PipeTest, CancelEndsAPendingConnect) {
  server_ = MakeServer();
  ASSERT_NE(server_, INVALID_HANDLE_VALUE) << GetLastError();
  Overlapped connect;
  StartPendingConnect(connect);
  EXPECT_TRUE(CancelIoEx(server_, nullptr));
  EXPECT_EQ(OutcomeOf(connect), DWORD(ERROR_OPERATION_ABORTED));
  // The instance still listens: a client that comes now is there for the next connect.
  client_ = OpenClient();
  ASSERT_NE(client_, INVALID_HANDLE_VALUE) << GetLastError();
  Overlapped again;
  EXPECT_FALSE(ConnectNamedPipe(server_, &again.ov));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PIPE_CONNECTED));
}

TEST_F(PipeTest, ClosingTheClientBreaksThePipe) {
  Connect();
  Overlapped read;
  StartPendingRead(read);
  CloseHandle(client_);
  client_ = INVALID_HANDLE_VALUE;
  EXPECT_EQ(OutcomeOf(read), DWORD(ERROR_BROKEN_PIPE));

  Overlapped write;
  DWORD written = 0;
  EXPECT_FALSE(WriteFile(server_, "late", 4, &written, &write.ov));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_DATA));
}

TEST_F(PipeTest, OperationWithoutAnEventSignalsThePipeHandle) {
  Connect();
  OVERLAPPED bare{};
  DWORD got = 0;
  EXPECT_FALSE(ReadFile(server_, readBuffer_, sizeof readBuffer_, &got, &bare));
  ASSERT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
  EXPECT_EQ(WaitForSingleObject(server_, 0), DWORD(WAIT_TIMEOUT));

  // GetOverlappedResult waits for the handle when asked to; the data comes from another thread.
  std::thread writer([this] { WriteText(client_, "late"); });
  EXPECT_TRUE(GetOverlappedResult(server_, &bare, &got, TRUE)) << GetLastError();
  writer.join();
  EXPECT_EQ(std::string(readBuffer_, got), "late");
  EXPECT_EQ(WaitForSingleObject(server_, 0), DWORD(WAIT_OBJECT_0));
}

TEST_F(PipeTest, DisconnectEndsPendingIoAndTheInstanceListensAgain) {
  Connect();
  Overlapped read;
  StartPendingRead(read);
  EXPECT_TRUE(DisconnectNamedPipe(server_));
  EXPECT_EQ(OutcomeOf(read), DWORD(ERROR_PIPE_NOT_CONNECTED));
  DWORD got = 0;
  EXPECT_FALSE(ReadFile(server_, readBuffer_, sizeof readBuffer_, &got, &read.ov));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PIPE_NOT_CONNECTED));
  EXPECT_EQ(ReadText(client_), "");
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BROKEN_PIPE));
  CloseHandle(client_);

  Overlapped connect;
  StartPendingConnect(connect);
  ClientArrivesAndSends(connect, "second");
}

TEST_F(PipeTest, FlushReturnsOnceTheClientHasReadEverything) {
  Connect();
  Overlapped write;
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(server_, "0123456789", 10, &written, &write.ov)) << GetLastError();
  std::atomic<bool> flushed{false};
  std::thread flusher([this, &flushed] {
    FlushFileBuffers(server_);
    flushed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(flushed) << "nothing has been read yet";
  EXPECT_EQ(ReadText(client_, 4), "0123");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(flushed) << "part of the data is still unread";
  EXPECT_EQ(ReadText(client_), "456789");
  flusher.join();
  EXPECT_TRUE(flushed);
}

TEST_F(PipeTest, ServerAndClientTalkAcrossProcesses) {
  // The client process opens the pipe as soon as the server has made it.
  const pid_t child = StartChild([] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    HANDLE pipe = INVALID_HANDLE_VALUE;
    while (pipe == INVALID_HANDLE_VALUE && std::chrono::steady_clock::now() < deadline) {
      pipe = OpenClient();
      if (pipe == INVALID_HANDLE_VALUE) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (pipe == INVALID_HANDLE_VALUE) return 1;
    const bool answered = WriteText(pipe, "ping from " + std::to_string(getpid())) && ReadText(pipe) == "pong";
    CloseHandle(pipe);
    return answered ? 0 : 2;
  });
  ASSERT_GT(child, 0);

  server_ = MakeServer();
  ASSERT_NE(server_, INVALID_HANDLE_VALUE) << GetLastError();
  Overlapped connect;
  if (!ConnectNamedPipe(server_, &connect.ov)) {
    const DWORD error = GetLastError();
    ASSERT_TRUE(error == ERROR_PIPE_CONNECTED || (error == ERROR_IO_PENDING && connect.Signaled(kPatienceMs)))
        << error;
  }
  EXPECT_EQ(ServerRead(), "ping from " + std::to_string(child));
  Overlapped write;
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(server_, "pong", 4, &written, &write.ov)) << GetLastError();
  EXPECT_TRUE(FlushFileBuffers(server_));
  EXPECT_EQ(WaitChild(child), 0);
  EXPECT_EQ(ServerRead(), "error " + std::to_string(ERROR_BROKEN_PIPE)) << "the client process has ended";
}

TEST_F(PipeTest, InstanceOfAnEndedProcessIsGone) {
  // The process ends without closing its instance; its socket file stays behind.
  const pid_t child = StartChild([] { return MakeServer() == INVALID_HANDLE_VALUE ? 1 : 0; });
  ASSERT_GT(child, 0);
  ASSERT_EQ(WaitChild(child), 0);
  EXPECT_FALSE(std::filesystem::is_empty(winsim::World::Get().options().simRoot / ".pipe"));

  EXPECT_EQ(OpenClient(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(WaitNamedPipeW(kName, 50));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  server_ = MakeServer();
  EXPECT_NE(server_, INVALID_HANDLE_VALUE) << GetLastError();
}

}  // namespace
