#include "diag/StatsIpc.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestWorld.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/Handles.h"
#include "winsim/sim/World.h"

using testing_support::LogCapture;
using testing_support::TestWorld;

namespace {

std::atomic<bool> gRefuseThreads{false};

}  // namespace

// std::thread starts its threads through pthread_create, and this program's definition comes
// first in symbol lookup: while gRefuseThreads is set, thread creation fails as it does on a
// system out of resources.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (gRefuseThreads) return EAGAIN;
  return next(thread, attributes, start, argument);
}

namespace {

using Bytes = std::vector<uint8_t>;

// How long a client tries to reach the server, whose pipe may be between two instances.
constexpr auto kReachTime = std::chrono::seconds(10);

Bytes LittleEndian(std::initializer_list<uint32_t> words) {
  Bytes bytes;
  for (uint32_t w : words) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(w >> (8 * i)));
  }
  return bytes;
}

const Bytes kRequest = LittleEndian({0x52534746, 1});

// The reply to a good request: "FGSP", version 1, the record, 16 zero bytes.
Bytes ReplyOf(const StatsRecord& r) {
  return LittleEndian({0x50534746, 1, r.hz, r.seconds, r.srcFpsSumX100, r.outFpsSumX100, 0, 0, 0, 0});
}

std::wstring PipeName() { return L"\\\\.\\pipe\\MirvaneFG_Stats_" + std::to_wstring(GetCurrentProcessId()); }

// A client of this process's statistics pipe, as a host opens it.
HANDLE OpenStatsPipe() {
  const auto deadline = std::chrono::steady_clock::now() + kReachTime;
  for (;;) {
    HANDLE pipe = CreateFileW(PipeName().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE || std::chrono::steady_clock::now() > deadline) return pipe;
    if (GetLastError() == ERROR_PIPE_BUSY) {
      WaitNamedPipeW(PipeName().c_str(), 1000);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

// Everything the server sends until it disconnects.
Bytes ReadToEnd(HANDLE pipe) {
  Bytes received;
  uint8_t buffer[64];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) received.insert(received.end(), buffer, buffer + got);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BROKEN_PIPE)) << "the server ends the connection";
  return received;
}

// Sends `request` and returns what came back.
Bytes Exchange(const Bytes& request) {
  HANDLE pipe = OpenStatsPipe();
  if (pipe == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "statistics pipe not reachable: " << GetLastError();
    return {};
  }
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(pipe, request.data(), DWORD(request.size()), &written, nullptr));
  Bytes reply = ReadToEnd(pipe);
  CloseHandle(pipe);
  return reply;
}

// One connection as a host makes it, which a server may drop: what came back, empty if nothing.
Bytes ExchangeOnce(const Bytes& request) {
  HANDLE pipe = OpenStatsPipe();
  if (pipe == INVALID_HANDLE_VALUE) return {};
  DWORD got = 0;
  Bytes received;
  if (WriteFile(pipe, request.data(), DWORD(request.size()), &got, nullptr)) {
    uint8_t buffer[64];
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) received.insert(received.end(), buffer, buffer + got);
  }
  CloseHandle(pipe);
  return received;
}

size_t CountOf(const std::vector<std::string>& lines, const std::string& line) {
  return size_t(std::count(lines.begin(), lines.end(), line));
}

class StatsIpcTest : public ::testing::Test {
 protected:
  // The server is process-wide: each test starts from the record of a session that has not
  // published yet.
  void SetUp() override { server_.Publish(StatsRecord{}); }
  void TearDown() override {
    server_.Stop();
    EXPECT_EQ(winsim::World::Get().handles().Size(), 0u) << "the server closed every handle it opened";
  }

  TestWorld world_{testing_support::BasicScene()};
  StatsIpc& server_ = StatsIpc::Instance();
  const std::string started_ =
      "[INFO]  [StatsIpc] Server started, pipe=\\\\.\\pipe\\MirvaneFG_Stats_" + std::to_string(GetCurrentProcessId());
  const std::string stopped_ = "[INFO]  [StatsIpc] Server stopped";
};

TEST_F(StatsIpcTest, EachClientGetsTheLatestRecord) {
  LogCapture log;
  ASSERT_TRUE(server_.Start());
  EXPECT_EQ(Exchange(kRequest), ReplyOf(StatsRecord{})) << "all zero before the first publish";

  const StatsRecord first{144, 12, 35964, 71928};
  server_.Publish(first);
  EXPECT_EQ(Exchange(kRequest), ReplyOf(first));
  EXPECT_EQ(Exchange(kRequest), ReplyOf(first));
  const StatsRecord second{60, 13, 0xFFFFFFFF, 1};
  server_.Publish(second);
  EXPECT_EQ(Exchange(kRequest), ReplyOf(second));

  server_.Stop();
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{started_, stopped_}));
}

TEST_F(StatsIpcTest, BadRequestIsLoggedAndAnsweredWithNothing) {
  struct Case {
    Bytes request;
    std::string warning;
  };
  const Case cases[] = {
      {LittleEndian({0x52534746, 2}), "read=8 magic=0x52534746 ver=2"},
      {LittleEndian({0x50534746, 1}), "read=8 magic=0x50534746 ver=1"},
      {LittleEndian({0x52534746}), "read=4 magic=0x52534746 ver=0"},
  };
  ASSERT_TRUE(server_.Start());
  for (const auto& c : cases) {
    LogCapture log;
    EXPECT_EQ(Exchange(c.request), Bytes{}) << c.warning;
    // The line is written before the server lets the client go.
    EXPECT_TRUE(log.Has("[WARN]  [StatsIpc] Bad request: " + c.warning)) << testing::PrintToString(log.Messages());
  }
  server_.Publish(StatsRecord{75, 1, 3000, 7500});
  EXPECT_EQ(Exchange(kRequest), ReplyOf(StatsRecord{75, 1, 3000, 7500})) << "the server goes on";
}

TEST_F(StatsIpcTest, SilentClientIsDroppedAfterFiveSecondsWithoutALogLine) {
  LogCapture log;
  ASSERT_TRUE(server_.Start());
  HANDLE silent = OpenStatsPipe();
  ASSERT_NE(silent, INVALID_HANDLE_VALUE) << GetLastError();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadToEnd(silent), Bytes{});
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  CloseHandle(silent);
  EXPECT_EQ(Exchange(kRequest), ReplyOf(StatsRecord{}));
  EXPECT_EQ(log.Messages(), std::vector<std::string>{started_});
}

TEST_F(StatsIpcTest, StopReturnsPromptlyWhateverAConnectedClientLeavesUndone) {
  struct Case {
    const char* client;
    Bytes sent;
  };
  // Silent: the server waits for the request. Not reading: the server waits for the reply to be
  // taken before it lets the client go.
  const Case cases[] = {{"sends nothing", {}}, {"sends its request and never reads the reply", kRequest}};
  for (const auto& c : cases) {
    std::vector<std::string> messages;
    std::chrono::steady_clock::duration stopTime{};
    HANDLE client = INVALID_HANDLE_VALUE;
    {
      LogCapture log;
      ASSERT_TRUE(server_.Start());
      client = OpenStatsPipe();
      ASSERT_NE(client, INVALID_HANDLE_VALUE) << GetLastError();
      DWORD written = 0;
      if (!c.sent.empty()) WriteFile(client, c.sent.data(), DWORD(c.sent.size()), &written, nullptr);
      // Time for the server to take the client and get to its wait.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const auto start = std::chrono::steady_clock::now();
      server_.Stop();
      stopTime = std::chrono::steady_clock::now() - start;
      messages = log.Messages();
    }
    // Well before the 5 s a stalled client is otherwise given; the client is let go.
    EXPECT_LT(stopTime, std::chrono::milliseconds(2500)) << c.client;
    const Bytes received = ReadToEnd(client);
    if (c.sent.empty()) {
      EXPECT_EQ(received, Bytes{});
    }
    CloseHandle(client);
    EXPECT_EQ(messages, (std::vector<std::string>{started_, stopped_})) << c.client;
  }
}

TEST_F(StatsIpcTest, SecondStartKeepsTheOneServerAndStartAfterStopServesAgain) {
  LogCapture log;
  EXPECT_TRUE(server_.Start());
  EXPECT_TRUE(server_.Start());
  EXPECT_EQ(Exchange(kRequest), ReplyOf(StatsRecord{}));
  server_.Stop();
  server_.Stop();
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{started_, stopped_}));

  ASSERT_TRUE(server_.Start());
  server_.Publish(StatsRecord{120, 2, 12000, 24000});
  EXPECT_EQ(Exchange(kRequest), ReplyOf(StatsRecord{120, 2, 12000, 24000}));
}

TEST_F(StatsIpcTest, FailuresAreLoggedAndTheServerGoesOn) {
  struct Case {
    const char* call;
    uint32_t lastError;
    int32_t times;
    int32_t skip;
    // Connections the server may drop before it answers: a client can reach a pipe instance
    // before the server's ConnectNamedPipe on it fails, and is then let go unanswered.
    int minDropped, maxDropped;
    std::string line;
  };
  const Case cases[] = {
      // Retried every 500 ms until a pipe can be made; until then there is nothing to reach.
      {"CreateNamedPipeW", ERROR_ACCESS_DENIED, 2, 0, 0, 0, "[ERROR] [StatsIpc] CreateNamedPipe failed: 5"},
      {"ConnectNamedPipe", ERROR_NOT_ENOUGH_MEMORY, 2, 0, 0, 2, "[ERROR] [StatsIpc] ConnectNamedPipe failed: 8"},
      // The stop event and the connection event are made before the client's I/O event.
      {"CreateEventW", ERROR_NOT_ENOUGH_MEMORY, 1, 2, 1, 1, "[WARN]  [StatsIpc] CreateEvent for client IO failed: 8"},
  };
  for (const auto& c : cases) {
    winsim::World::Get().faults().Add({c.call, 0, c.lastError, c.times, c.skip, 0.0});
    std::vector<std::string> messages;
    Bytes reply;
    int dropped = 0;
    {
      // Checked after the capture, so that a failure's message is not captured with the log.
      LogCapture log;
      ASSERT_TRUE(server_.Start());
      for (; dropped <= c.maxDropped; ++dropped) {
        reply = ExchangeOnce(kRequest);
        if (!reply.empty()) break;
      }
      server_.Stop();
      messages = log.Messages();
    }
    EXPECT_EQ(reply, ReplyOf(StatsRecord{})) << c.call;
    EXPECT_GE(dropped, c.minDropped) << c.call;
    EXPECT_EQ(CountOf(messages, c.line), size_t(c.times)) << c.call << testing::PrintToString(messages);
  }
}

TEST_F(StatsIpcTest, StartFailsWhenTheStopEventOrTheThreadCannotBeMade) {
  winsim::World::Get().faults().Add({"CreateEventW", 0, ERROR_NOT_ENOUGH_MEMORY, 1, 0, 0.0});
  {
    LogCapture log;
    EXPECT_FALSE(server_.Start());
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"[ERROR] [StatsIpc] CreateEvent for stop_event failed: 8"});
  }
  {
    LogCapture log;
    gRefuseThreads = true;
    const bool started = server_.Start();
    gRefuseThreads = false;
    EXPECT_FALSE(started);
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_EQ(log.Messages()[0].rfind("[ERROR] [StatsIpc] Server thread failed to start: ", 0), 0u)
        << log.Messages()[0];
  }
  EXPECT_EQ(winsim::World::Get().handles().Size(), 0u) << "the stop event is closed again";
  // Neither failure leaves the server half started.
  ASSERT_TRUE(server_.Start());
  EXPECT_EQ(Exchange(kRequest), ReplyOf(StatsRecord{}));
}

}  // namespace
