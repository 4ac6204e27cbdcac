/*
 * Checks the winsim world's simulated clock. Virtual time stands still while the test thread runs
 * and advances only inside Sleep and waits. Scheduled callbacks fire in time order as a wait
 * passes their time, and timed or infinite waits on events end as the Win32 calls describe. A
 * second suite checks that timeline events in a parsed scene change a window at exactly their
 * times.
 */
#include "winsim/sim/Clock.h"
#include "winsim/sim/SceneFile.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/support/TestWorld.h"
#include "winsim/sim/World.h"
#include "winsim/windows.h"

namespace {

class VirtualClockTest : public ::testing::Test {
 protected:
  // world_ is declared before clock_, so the world is started before clock_ binds to its clock;
  // members initialise in declaration order.
  testing_support::TestWorld world_{testing_support::BasicScene()};
  winsim::Clock& clock_ = winsim::World::Get().clock();
};

TEST_F(VirtualClockTest, AdvancesOnlyWhenTheMainThreadWaits) {
  LARGE_INTEGER f, a, b;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&a);
  const ULONGLONG tick = GetTickCount64();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // real time passes, virtual does not
  QueryPerformanceCounter(&b);
  EXPECT_EQ(a.QuadPart, b.QuadPart);
  Sleep(250);
  QueryPerformanceCounter(&b);
  // 250 ms of virtual time is a quarter of the counter's ticks per second.
  EXPECT_EQ(b.QuadPart - a.QuadPart, f.QuadPart / 4);
  EXPECT_EQ(GetTickCount64() - tick, 250u);
}

TEST_F(VirtualClockTest, EventsRunInTimeOrderAtTheirTime) {
  std::vector<std::pair<int, int64_t>> ran;
  auto record = [&](int id) { return [&, id] { ran.emplace_back(id, clock_.NowNs()); }; };
  clock_.Schedule(30'000'000, record(3));
  clock_.Schedule(10'000'000, record(1));
  clock_.Schedule(10'000'000, record(2));  // same time: scheduling order
  const auto cancelled = clock_.Schedule(20'000'000, record(99));
  clock_.Cancel(cancelled);
  // Sleeping 25 ms passes the two 10 ms events but not the 30 ms one. The cancelled 20 ms event
  // never runs, so exactly two entries are recorded.
  Sleep(25);
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[0], std::make_pair(1, int64_t(10'000'000)));
  EXPECT_EQ(ran[1], std::make_pair(2, int64_t(10'000'000)));
  // Five more milliseconds reach 30 ms, the time of the last event.
  Sleep(5);
  ASSERT_EQ(ran.size(), 3u);
  EXPECT_EQ(ran[2], std::make_pair(3, int64_t(30'000'000)));
}

TEST_F(VirtualClockTest, TimedWaitEndsWhenAnEventSignalsOrAtTheTimeOut) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  clock_.Schedule(40'000'000, [event] { SetEvent(event); });
  const int64_t start = clock_.NowNs();
  // The wait ends at the scheduled 40 ms rather than at its 100 ms timeout, so the clock advances
  // exactly 40 ms.
  EXPECT_EQ(WaitForSingleObject(event, 100), WAIT_OBJECT_0);
  EXPECT_EQ(clock_.NowNs() - start, 40'000'000);
  // Auto-reset: consumed by the wait, so the next one times out after exactly its time.
  EXPECT_EQ(WaitForSingleObject(event, 100), WAIT_TIMEOUT);
  // The first wait took 40 ms and the timed-out one took 100 ms: 140 ms in all.
  EXPECT_EQ(clock_.NowNs() - start, 140'000'000);
  EXPECT_TRUE(CloseHandle(event));
  // A second close of the same handle fails with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(CloseHandle(event));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(VirtualClockTest, AnotherThreadCanEndAnInfiniteWait) {
  HANDLE a = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE b = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread t([b] {
    // This is real time. The main thread sits in an INFINITE wait meanwhile, and only this
    // thread's SetEvent can end it.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    SetEvent(b);
  });
  const HANDLE both[] = {a, b};
  // WAIT_OBJECT_0 + 1 names b, the second handle in the array.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
  t.join();
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0) << "manual reset stays signalled";
  // With wait-all and a timeout of 0, the unsignalled `a` makes the call return WAIT_TIMEOUT at
  // once.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
  CloseHandle(a);
  CloseHandle(b);
  // Once both handles are closed, the world counts no live kernel handles.
  EXPECT_EQ(winsim::World::Get().live().Count(winsim::LiveKind::KernelHandle), 0);
}

}  // namespace

namespace {

TEST(TimelineTest, SceneEventsChangeTheDesktopAtTheirTime) {
  winsim::Scene scene = winsim::ParseScene(R"({
    "windows": [{"hwnd": "0x500", "title": "A", "rect": [0, 0, 100, 100]}],
    "timeline": [
      {"at": 1.0, "kind": "moveWindow", "hwnd": "0x500", "rect": [10, 20, 310, 220]},
      {"at": 2.0, "kind": "hideWindow", "hwnd": "0x500"},
      {"at": 3.0, "kind": "closeWindow", "hwnd": "0x500"}
    ]})", "timeline");
  testing_support::TestWorld world(scene);
  const HWND hwnd = reinterpret_cast<HWND>(0x500);
  RECT r{};
  // At 999 ms the move due at 1.0 s has not run yet, so the right edge is still 100.
  Sleep(999);
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.right, 100);
  Sleep(1);
  GetWindowRect(hwnd, &r);
  EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{10, 20, 310, 220}));
  EXPECT_TRUE(IsWindowVisible(hwnd));
  Sleep(1000);
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_TRUE(IsWindow(hwnd));
  Sleep(1000);
  EXPECT_FALSE(IsWindow(hwnd));
}

}  // namespace
