// The program's own windows on the simulated desktop: classes, creation and destruction, message
// queues, z-order, foreground and focus, clicks, regions, display affinity and the timeline events
// that act on windows.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "tests/support/TestWorld.h"
#include "winsim/sim/Desktop.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/SceneFile.h"
#include "winsim/sim/World.h"
#include "winsim/windows.h"

using testing_support::TestWorld;

namespace {

constexpr UINT kDoubleIt = WM_USER + 7;  // the recording procedure answers 2 * wParam

// One record per call of RecordingProc. Tests use these records to check message order, the thread
// the procedure ran on, and whether the window already existed at that point.
struct Received {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  bool windowExisted;
  DWORD thread;
  int createWidth;  // WM_NCCREATE and WM_CREATE: the CREATESTRUCTA's cx
};

// Written only by window procedures, which run on the thread of their window's queue.
std::vector<Received> gReceived;

// Every message is logged first. cx is read from lParam only for the two creation messages,
// because only there is lParam a CREATESTRUCTA pointer. kDoubleIt is answered here, and everything
// else goes to DefWindowProcA.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const bool creating = message == WM_NCCREATE || message == WM_CREATE;
  gReceived.push_back({hwnd, message, wParam, IsWindow(hwnd) != FALSE, GetCurrentThreadId(),
                       creating ? reinterpret_cast<CREATESTRUCTA*>(lParam)->cx : 0});
  if (message == kDoubleIt) return LRESULT(wParam * 2);
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Logs exactly as RecordingProc does, since its return value is discarded. Returning -1 from
// WM_CREATE makes CreateWindowExA fail and destroy the half-made window.
LRESULT CALLBACK RefusingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  RecordingProc(hwnd, message, wParam, lParam);
  return message == WM_CREATE ? -1 : DefWindowProcA(hwnd, message, wParam, lParam);
}

// Message ids for one window in arrival order, with other windows' entries skipped.
std::vector<UINT> MessagesFor(HWND hwnd) {
  std::vector<UINT> out;
  for (const auto& r : gReceived) {
    if (r.hwnd == hwnd) out.push_back(r.message);
  }
  return out;
}

// Only cbSize, the procedure and the name are set, and every other field stays zero. The function
// returns 0 on failure, with the reason left in GetLastError.
ATOM RegisterClass(const char* name, WNDPROC proc = RecordingProc) {
  WNDCLASSEXA c = {};
  c.cbSize = sizeof c;
  c.lpfnWndProc = proc;
  c.lpszClassName = name;
  return RegisterClassExA(&c);
}

// The rectangle is turned into a width and height. The default 200..400 gives a 200 by 200 window
// at (200, 200), which is the cx of 200 that WM_CREATE sees.
HWND Make(const char* className, DWORD exStyle = 0, HWND owner = nullptr, RECT r = {200, 200, 400, 400}) {
  return CreateWindowExA(exStyle, className, "Tool", WS_POPUP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         owner, nullptr, nullptr, nullptr);
}

// Scene windows have fixed handle values, so tests build their HWNDs from integers.
HWND Hwnd(uintptr_t value) { return reinterpret_cast<HWND>(value); }

const HWND kEditor = Hwnd(0x100);    // top of the scene: the foreground window at the start
// A child of the editor covering its top 50 rows, so a hit test at (10, 10) finds it.
const HWND kEditorChild = Hwnd(0x110);
const HWND kEmulator = Hwnd(0x200);

// Two windows of other programs, the editor above the emulator; the emulator's process is 60.
winsim::Scene Desk(uint32_t build = 19045) {
  // The JSON has no os key, so the build is set afterwards, which lets the display affinity test
  // vary it.
  winsim::Scene scene = winsim::ParseScene(R"({
    "monitors": [{"rect": [0, 0, 1920, 1080]}],
    "processes": [{"pid": 50, "imagePath": "C:\\editor.exe"}, {"pid": 60, "imagePath": "C:\\emu.exe"}],
    "windows": [{"hwnd": "0x100", "pid": 50, "title": "Editor", "rect": [0, 0, 800, 600],
                 "children": [{"hwnd": "0x110", "rect": [0, 0, 800, 50]}]},
                {"hwnd": "0x200", "pid": 60, "title": "Emulator", "rect": [100, 100, 740, 580]}]})",
                                           "desk");
  scene.os.build = build;
  return scene;
}

// EnumWindows lists top-level windows from the top of the z-order down. The vector travels through
// LPARAM, and returning TRUE keeps the enumeration going.
std::vector<HWND> ZOrder() {
  std::vector<HWND> order;
  EnumWindows(
      [](HWND hwnd, LPARAM param) {
        reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&order));
  return order;
}

// Used to check that destroyed windows and deleted regions are released in the current world.
int64_t Live(winsim::LiveKind kind) { return winsim::World::Get().live().Count(kind); }
winsim::Desktop& TheDesktop() { return winsim::World::Get().desktop(); }

// The named call fails with lastError. With times at 1 it fails once, as the display affinity test
// shows when its next call succeeds.
void Fail(const char* call, uint32_t lastError, int32_t times = 1) {
  winsim::SceneFault fault;
  fault.call = call;
  fault.lastError = lastError;
  fault.times = times;
  winsim::World::Get().faults().Add(fault);
}

class WindowingTest : public ::testing::Test {
 protected:
  WindowingTest() : world_(Desk()) {
    // gReceived is global and outlives each test, so it is emptied before any window is made.
    // Recorder is registered again for each world, since a fresh world accepts the name.
    gReceived.clear();
    EXPECT_NE(RegisterClass("Recorder"), 0);
  }
  TestWorld world_;
};

TEST_F(WindowingTest, NewWindowGetsItsCreationMessagesAndJoinsTheDesktopHidden) {
  const HWND w = Make("recorder");  // class names match in any letter case
  ASSERT_NE(w, nullptr);
  // Exactly two messages arrive during creation: WM_NCCREATE, then WM_CREATE.
  ASSERT_EQ(gReceived.size(), 2u);
  EXPECT_EQ(gReceived[0].message, UINT(WM_NCCREATE));
  EXPECT_EQ(gReceived[1].message, UINT(WM_CREATE));
  // 200 is the width Make derives from its default rectangle.
  EXPECT_EQ(gReceived[1].createWidth, 200);
  EXPECT_EQ(Live(winsim::LiveKind::Window), 1);

  char text[32] = {};
  GetClassNameA(w, text, sizeof text);
  EXPECT_STREQ(text, "Recorder");
  GetWindowTextA(w, text, sizeof text);
  EXPECT_STREQ(text, "Tool");
  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(w, &pid), GetCurrentThreadId());
  EXPECT_EQ(pid, GetCurrentProcessId());
  RECT r{};
  ASSERT_TRUE(GetWindowRect(w, &r));
  EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{200, 200, 400, 400}));

  // New windows start at the top of the z-order, hidden.
  EXPECT_EQ(ZOrder(), (std::vector<HWND>{w, kEditor, kEmulator}));
  EXPECT_FALSE(IsWindowVisible(w));
  EXPECT_EQ(GetWindowLongPtrA(w, GWL_STYLE), LONG_PTR(WS_POPUP));
  // ShowWindow returns whether the window was visible before: FALSE the first time, TRUE the
  // second. SW_SHOWNOACTIVATE leaves the editor in the foreground.
  EXPECT_FALSE(ShowWindow(w, SW_SHOWNOACTIVATE));
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_EQ(GetWindowLongPtrA(w, GWL_STYLE), LONG_PTR(WS_POPUP | WS_VISIBLE));
  EXPECT_EQ(GetForegroundWindow(), kEditor);
  EXPECT_TRUE(ShowWindow(w, SW_SHOWNOACTIVATE));
}

TEST_F(WindowingTest, ClassesAndWindowsAreRefusedAsWindowsRefusesThem) {
  struct Case {
    const char* what;
    std::function<bool()> call;  // true when the call failed
    DWORD lastError;
  };
  // The cases run in order in one world. RECORDER clashes with Recorder because class names ignore
  // case, and each fault from Fail is consumed by the call made right after it.
  const Case cases[] = {
      {"class name taken", [] { return RegisterClass("RECORDER") == 0; }, ERROR_CLASS_ALREADY_EXISTS},
      {"wrong structure size",
       [] {
         WNDCLASSEXA c = {};
         // A cbSize four bytes short of WNDCLASSEXA is refused.
         c.cbSize = sizeof c - 4;
         c.lpfnWndProc = RecordingProc;
         c.lpszClassName = "Other";
         return RegisterClassExA(&c) == 0;
       },
       ERROR_INVALID_PARAMETER},
      {"unknown class", [] { return Make("Nobody") == nullptr; }, ERROR_CANNOT_FIND_WND_CLASS},
      {"owner that is no window", [] { return Make("Recorder", 0, Hwnd(0x999)) == nullptr; },
       ERROR_INVALID_WINDOW_HANDLE},
      {"child window of the program",
       [] {
         // A WS_CHILD window of the program is refused even with a real parent window.
         return CreateWindowExA(0, "Recorder", "", WS_CHILD, 0, 0, 10, 10, kEditor, nullptr, nullptr, nullptr) ==
                nullptr;
       },
       ERROR_NOT_SUPPORTED},
      {"injected class failure",
       [] {
         Fail("RegisterClassExA", 8);
         return RegisterClass("Fresh") == 0;
       },
       8},
      {"injected window failure",
       [] {
         Fail("CreateWindowExA", 1400);
         return Make("Recorder") == nullptr;
       },
       1400},
  };
  for (const auto& c : cases) {
    // Cleared so that a case whose call fails without setting an error cannot pass on a stale
    // value.
    SetLastError(0);
    EXPECT_TRUE(c.call()) << c.what;
    EXPECT_EQ(GetLastError(), c.lastError) << c.what;
  }
  // No failed creation left a window behind, and the injected class failure left the name Fresh
  // free.
  EXPECT_EQ(Live(winsim::LiveKind::Window), 0);
  EXPECT_NE(RegisterClass("Fresh"), 0) << "an injected failure registers nothing";
}

TEST_F(WindowingTest, WindowRefusingCreationIsDestroyedAgain) {
  ASSERT_NE(RegisterClass("Refuser", RefusingProc), 0);
  // The null comes back only after the window has seen both creation messages and then WM_DESTROY
  // and WM_NCDESTROY.
  EXPECT_EQ(Make("Refuser"), nullptr);
  std::vector<UINT> messages;
  for (const auto& r : gReceived) messages.push_back(r.message);
  EXPECT_EQ(messages, (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
  EXPECT_EQ(Live(winsim::LiveKind::Window), 0);
  // The refused window never stays in the z-order, which is back to the scene's two windows.
  EXPECT_EQ(ZOrder(), (std::vector<HWND>{kEditor, kEmulator}));
}

TEST_F(WindowingTest, DestroyWindowRunsTheProcedureThenRemovesTheWindowAndWhatItHeld) {
  const HWND owner = Make("Recorder");
  const HWND owned = Make("Recorder", 0, owner);
  // On a top-level window, GWLP_HWNDPARENT reads the owner.
  ASSERT_EQ(GetWindowLongPtrA(owned, GWLP_HWNDPARENT), reinterpret_cast<LONG_PTR>(owner));
  // The region, the queued message and the foreground are set up so that destroying the owner can
  // be checked against each of them.
  ASSERT_TRUE(SetWindowRgn(owner, CreateRectRgn(0, 0, 10, 10), TRUE));
  ASSERT_TRUE(PostMessageA(owner, WM_USER, 0, 0));
  // ShowWindow returns FALSE because the window was hidden, and SW_SHOW also activates it.
  ASSERT_TRUE(ShowWindow(owner, SW_SHOW) == FALSE && GetForegroundWindow() == owner);
  // Setup messages are dropped so that the checks below see only the destroy.
  gReceived.clear();

  // Only the window's own thread may destroy it.
  BOOL fromOtherThread = TRUE;
  DWORD otherError = 0;
  // The thread is joined at once, so the captured locals outlive it.
  std::thread([&] {
    fromOtherThread = DestroyWindow(owner);
    otherError = GetLastError();
  }).join();
  EXPECT_FALSE(fromOtherThread);
  EXPECT_EQ(otherError, DWORD(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(gReceived.empty());

  ASSERT_TRUE(DestroyWindow(owner));
  // Only WM_DESTROY and WM_NCDESTROY reach the owner. The owned window is not destroyed with it;
  // it only loses its owner.
  ASSERT_EQ(gReceived.size(), 2u);
  EXPECT_EQ(gReceived[0].message, UINT(WM_DESTROY));
  EXPECT_TRUE(gReceived[0].windowExisted) << "WM_DESTROY comes while the window still exists";
  EXPECT_EQ(gReceived[1].message, UINT(WM_NCDESTROY));
  EXPECT_FALSE(IsWindow(owner));
  EXPECT_TRUE(IsWindow(owned));
  EXPECT_EQ(GetWindowLongPtrA(owned, GWLP_HWNDPARENT), 0) << "ownership ends with the owner";
  EXPECT_EQ(GetForegroundWindow(), kEditor) << "the foreground passes to the next window";
  EXPECT_EQ(Live(winsim::LiveKind::Window), 1);
  EXPECT_EQ(Live(winsim::LiveKind::GdiObject), 0) << "the window's region goes with it";
  MSG msg{};
  // The WM_USER posted to the owner earlier was discarded along with the window.
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "messages for the window are dropped";
  SetLastError(0);
  // A second destroy finds no window.
  EXPECT_FALSE(DestroyWindow(owner));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_TRUE(DestroyWindow(owned));
  EXPECT_EQ(Live(winsim::LiveKind::Window), 0);
}

TEST_F(WindowingTest, PostedMessagesComeInOrderThroughTheFiltersAndQuitComesLast) {
  const HWND a = Make("Recorder");
  const HWND b = Make("Recorder");
  // WM_QUIT is posted first, yet it must come out last, after every other posted message.
  PostQuitMessage(5);
  ASSERT_TRUE(PostMessageA(a, WM_USER + 1, 11, 0));
  ASSERT_TRUE(PostMessageA(b, WM_USER + 2, 22, 0));
  // A null hwnd posts a thread message, which comes back with msg.hwnd null.
  ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 3, 33, 0));
  ASSERT_TRUE(PostMessageA(kEmulator, WM_USER + 4, 44, 0)) << "another program's window takes it";

  MSG msg{};
  // Filtering by b takes b's message from the middle of the queue and leaves the others in order.
  ASSERT_TRUE(PeekMessageA(&msg, b, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT(WM_USER + 2));
  // PM_NOREMOVE looks without taking, so the same thread message shows up again in rest below. The
  // emulator's message never reaches this queue.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER + 3, WM_USER + 3, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, WPARAM(33));
  EXPECT_EQ(msg.hwnd, nullptr);

  // Draining with no filter gives the leftovers in post order, with WM_QUIT last and the exit code
  // 5 in its wParam.
  std::vector<std::pair<UINT, WPARAM>> rest;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) rest.emplace_back(msg.message, msg.wParam);
  EXPECT_EQ(rest, (std::vector<std::pair<UINT, WPARAM>>{{WM_USER + 1, 11}, {WM_USER + 3, 33}, {WM_QUIT, 5}}));

  ASSERT_TRUE(PostMessageA(a, kDoubleIt, 4, 0));
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  // TranslateMessage returns FALSE for a message that is not a key message. DispatchMessageA
  // returns the procedure's answer, 2 * 4 = 8.
  EXPECT_FALSE(TranslateMessage(&msg));
  EXPECT_EQ(DispatchMessageA(&msg), 8);
  EXPECT_EQ(SendMessageA(a, kDoubleIt, 5, 0), 10) << "a send on the window's thread runs at once";
  // Posting to a handle that names no window fails.
  EXPECT_FALSE(PostMessageA(Hwnd(0x999), WM_USER, 0, 0));
}

TEST_F(WindowingTest, EachThreadPumpsItsOwnQueueAndSendersWaitForIt) {
  const HWND mine = Make("Recorder");
  // A message sent from another thread runs on this thread, inside its next PeekMessageA.
  std::future<LRESULT> sent = std::async(std::launch::async, [mine] { return SendMessageA(mine, kDoubleIt, 21, 0); });
  MSG msg{};
  // This thread keeps pumping until the sender has its answer. The sent message runs inside a
  // PeekMessageA but is never returned as msg.
  while (sent.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "a sent message is never returned";
  }
  // 21 doubled by the procedure.
  EXPECT_EQ(sent.get(), 42);
  ASSERT_EQ(MessagesFor(mine).back(), kDoubleIt);
  // The procedure ran on the thread that owns the window, not on the sender's thread.
  EXPECT_EQ(gReceived.back().thread, GetCurrentThreadId());

  // A window made on another thread has its messages in that thread's queue.
  std::promise<HWND> made;
  // posted holds the other thread until the post is done. Without it the drain could run first and
  // find nothing.
  std::promise<void> posted;
  std::future<std::vector<UINT>> seen = std::async(std::launch::async, [&] {
    const HWND theirs = Make("Recorder");
    made.set_value(theirs);
    posted.get_future().wait();
    std::vector<UINT> messages;
    MSG m{};
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) messages.push_back(m.message);
    // The window is destroyed on its own thread because other threads are refused.
    DestroyWindow(theirs);
    return messages;
  });
  const HWND theirs = made.get_future().get();
  ASSERT_TRUE(PostMessageA(theirs, WM_USER + 9, 0, 0));
  // The message went to the creating thread's queue, so this thread's queue stays empty.
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  posted.set_value();
  EXPECT_EQ(seen.get(), (std::vector<UINT>{WM_USER + 9}));
}

TEST_F(WindowingTest, TopMostWindowsStayAboveAndOwnedWindowsAboveTheirOwners) {
  const HWND top = Make("Recorder", WS_EX_TOPMOST);
  const HWND plain = Make("Recorder");
  // The top-most window stays above plain even though plain was made later.
  EXPECT_EQ(ZOrder(), (std::vector<HWND>{top, plain, kEditor, kEmulator}));

  // Owned by the emulator, the window stays above it when the emulator comes to the front.
  EXPECT_EQ(SetWindowLongPtrA(plain, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(kEmulator)), 0);
  // Raising the emulator brings its owned window with it. plain rises above the editor but stays
  // under the top-most window.
  ASSERT_TRUE(SetForegroundWindow(kEmulator));
  EXPECT_EQ(ZOrder(), (std::vector<HWND>{top, plain, kEmulator, kEditor}));
  // Owning a child window means owning its top-level window.
  EXPECT_EQ(SetWindowLongPtrA(top, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(kEditorChild)), 0);
  // The stored owner is kEditor, the root of the child that was given, not the child itself.
  EXPECT_EQ(GetWindowLongPtrA(top, GWLP_HWNDPARENT), reinterpret_cast<LONG_PTR>(kEditor));
  EXPECT_EQ(GetAncestor(top, GA_ROOTOWNER), kEditor);
  EXPECT_EQ(GetAncestor(kEditorChild, GA_ROOT), kEditor);

  // A later top-most window covers the first until that one is raised again.
  const HWND later = Make("Recorder", WS_EX_TOPMOST);
  // A new top-most window goes above the older one, while plain and the scene windows keep their
  // order.
  EXPECT_EQ(ZOrder(), (std::vector<HWND>{later, top, plain, kEmulator, kEditor}));
  ASSERT_TRUE(SetWindowPos(top, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
  EXPECT_EQ(ZOrder(), (std::vector<HWND>{top, later, plain, kEmulator, kEditor}));
  // SWP_NOACTIVATE kept the foreground with the emulator through the reordering.
  EXPECT_EQ(GetForegroundWindow(), kEmulator);

  // Sent to the bottom, a top-most window stops being one; an owned window goes no lower than
  // just above its owner.
  ASSERT_TRUE(SetWindowPos(later, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
  // HWND_BOTTOM clears WS_EX_TOPMOST, so later drops below every window that is not top-most.
  EXPECT_EQ(GetWindowLongPtrA(later, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  EXPECT_EQ(ZOrder(), (std::vector<HWND>{top, plain, kEmulator, kEditor, later}));
  // plain is owned by the emulator, so sending it to the bottom leaves it just above the emulator
  // and the order does not change.
  ASSERT_TRUE(SetWindowPos(plain, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
  EXPECT_EQ(ZOrder(), (std::vector<HWND>{top, plain, kEmulator, kEditor, later}));

  // A window owned by a top-most window is top-most; owner cycles are refused.
  EXPECT_EQ(SetWindowLongPtrA(later, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(top)), 0);
  // Taking a top-most owner makes later top-most too and places it above its owner.
  EXPECT_NE(GetWindowLongPtrA(later, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  EXPECT_EQ(ZOrder(), (std::vector<HWND>{later, top, plain, kEmulator, kEditor}));
  SetLastError(0);
  // Making later the owner of top would close a cycle. The call returns 0 and sets
  // ERROR_INVALID_PARAMETER, and top keeps kEditor as its owner. SetLastError(0) beforehand shows
  // the error comes from this call.
  EXPECT_EQ(SetWindowLongPtrA(top, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(later)), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetWindowLongPtrA(top, GWLP_HWNDPARENT), reinterpret_cast<LONG_PTR>(kEditor));
}

TEST_F(WindowingTest, ForegroundAndFocusFollowActivation) {
  EXPECT_EQ(GetForegroundWindow(), kEditor) << "the top window of the scene starts in the foreground";
  EXPECT_EQ(TheDesktop().Focus(), kEditor);
  const HWND w = Make("Recorder");
  ShowWindow(w, SW_SHOWNOACTIVATE);
  EXPECT_EQ(GetForegroundWindow(), kEditor);
  ShowWindow(w, SW_SHOW);
  EXPECT_EQ(GetForegroundWindow(), w);
  EXPECT_EQ(TheDesktop().Focus(), w);
  // SetFocus(nullptr) returns the old focus and leaves no window with the keyboard.
  EXPECT_EQ(SetFocus(nullptr), w) << "the previous focus, on this thread";
  EXPECT_EQ(TheDesktop().Focus(), nullptr);

  ShowWindow(w, SW_HIDE);
  EXPECT_EQ(GetForegroundWindow(), kEditor) << "hiding the foreground window passes it on";
  ASSERT_TRUE(SetForegroundWindow(kEmulator));
  EXPECT_EQ(TheDesktop().Focus(), kEmulator);
  // The keyboard cannot be handed to another program's window, nor to ours in the background.
  SetLastError(0);
  // The emulator belongs to another program, so the call returns null with ERROR_ACCESS_DENIED.
  EXPECT_EQ(SetFocus(kEmulator), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  // SW_SHOWNA shows w without activating it, so w stays in the background. SetFocus on it is
  // ignored as well, and the emulator keeps the focus.
  ShowWindow(w, SW_SHOWNA);
  EXPECT_EQ(SetFocus(w), nullptr);
  EXPECT_EQ(TheDesktop().Focus(), kEmulator);

  // Minimizing the foreground window takes the foreground from it.
  ShowWindow(kEmulator, SW_MINIMIZE);
  EXPECT_EQ(GetForegroundWindow(), w) << "the next window that can be active";
}

// The window lies exactly over the emulator. A click either lands on the window or falls through
// to the emulator beneath it.
struct ClickCase {
  const char* what;
  DWORD exStyle;
  // Whether SetLayeredWindowAttributes is called. A layered window takes clicks only after that
  // call.
  bool layeredAttributes;
  std::optional<RECT> region;  // relative to the window
  POINT at;
  bool reachesWindow;  // else the emulator beneath
  // Whether the click also brings the window to the foreground.
  bool windowActivated;
};

TEST(WindowClickTest, ClickReachesTheFirstWindowThatTakesInputThere) {
  const ClickCase cases[] = {
      {"plain window", 0, false, std::nullopt, {300, 300}, true, true},
      {"window that never activates", WS_EX_NOACTIVATE, false, std::nullopt, {300, 300}, true, false},
      {"layered, transparent to input", WS_EX_LAYERED | WS_EX_TRANSPARENT, true, std::nullopt, {300, 300}, false, false},
      {"layered, not yet shown", WS_EX_LAYERED, false, std::nullopt, {300, 300}, false, false},
      {"layered and shown", WS_EX_LAYERED, true, std::nullopt, {300, 300}, true, true},
      {"inside its region", 0, false, RECT{0, 0, 100, 100}, {150, 150}, true, true},
      {"outside its region", 0, false, RECT{0, 0, 100, 100}, {300, 300}, false, false},
      {"empty region", 0, false, RECT{0, 0, 0, 0}, {150, 150}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh world for each case keeps one case's windows, regions and foreground out of the
    // next.
    TestWorld world(Desk());
    ASSERT_NE(RegisterClass("Recorder"), 0);
    // Laid exactly over the emulator, which lies under the editor only outside (100..740, 100..580).
    const HWND w = Make("Recorder", c.exStyle, nullptr, RECT{100, 100, 740, 580});
    if (c.layeredAttributes) {
      ASSERT_TRUE(SetLayeredWindowAttributes(w, 0, 255, LWA_ALPHA));
    }
    // Region coordinates are relative to the window's corner at (100, 100). {0, 0, 100, 100}
    // therefore covers screen 100..200: (150, 150) falls inside and (300, 300) outside, and the
    // empty region covers nothing.
    if (c.region) {
      ASSERT_TRUE(SetWindowRgn(w, CreateRectRgn(c.region->left, c.region->top, c.region->right, c.region->bottom), TRUE));
    }
    // The window is shown without activation, then the editor is made foreground. Then the window
    // is raised and the emulator is put directly under it, so the z-order reads window, emulator,
    // editor.
    ShowWindow(w, SW_SHOWNOACTIVATE);
    ASSERT_TRUE(SetForegroundWindow(kEditor));
    ASSERT_TRUE(SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
    SetWindowPos(kEmulator, w, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    const HWND hit = TheDesktop().Click(c.at.x, c.at.y);
    EXPECT_EQ(hit, c.reachesWindow ? w : kEmulator);
    // After the click, the window is foreground if it activates. The editor stays foreground if
    // the window took the click without activating. The emulator comes to the front if the click
    // fell through to it.
    EXPECT_EQ(GetForegroundWindow(), c.windowActivated ? w : (c.reachesWindow ? kEditor : kEmulator));
  }
}

TEST_F(WindowingTest, HiddenAndChildWindowsInHitTests) {
  EXPECT_EQ(TheDesktop().WindowAt(10, 10), kEditorChild) << "the deepest window at the point";
  // (10, 100) lies below the child's 50-row strip, so the editor itself is hit.
  EXPECT_EQ(TheDesktop().WindowAt(10, 100), kEditor);
  // (1000, 1000) lies beyond both scene windows.
  EXPECT_EQ(TheDesktop().WindowAt(1000, 1000), nullptr);
  ShowWindow(kEditor, SW_HIDE);
  EXPECT_EQ(TheDesktop().WindowAt(200, 200), kEmulator);
  // With the editor hidden, its child is skipped as well. Nothing else covers (10, 10), so Click
  // returns null.
  EXPECT_EQ(TheDesktop().Click(10, 10), nullptr);
}

TEST_F(WindowingTest, RegionsAreTheProgramsUntilAWindowTakesThem) {
  const HWND w = Make("Recorder");
  const HRGN first = CreateRectRgn(50, 40, 10, 20);  // corners in any order
  ASSERT_NE(first, nullptr);
  // A region counts as a live GDI object while the program owns it.
  EXPECT_EQ(Live(winsim::LiveKind::GdiObject), 1);
  RECT box{};
  // A window without a region reports ERROR.
  EXPECT_EQ(GetWindowRgnBox(w, &box), ERROR);

  ASSERT_TRUE(SetWindowRgn(w, first, TRUE));
  EXPECT_FALSE(DeleteObject(first)) << "the system owns it now";
  EXPECT_FALSE(SetWindowRgn(w, first, TRUE)) << "and it cannot be given twice";
  EXPECT_EQ(GetWindowRgnBox(w, &box), SIMPLEREGION);
  // The box is normalized from the corners (50, 40) and (10, 20) to left 10, top 20, right 50,
  // bottom 40.
  EXPECT_EQ((std::vector<LONG>{box.left, box.top, box.right, box.bottom}), (std::vector<LONG>{10, 20, 50, 40}));

  // A zero-width rectangle is an empty region, reported as NULLREGION. The count stays at 1
  // because the old region was deleted when the new one came in.
  ASSERT_TRUE(SetWindowRgn(w, CreateRectRgn(0, 0, 0, 5), TRUE));
  EXPECT_EQ(Live(winsim::LiveKind::GdiObject), 1) << "the replaced region is deleted by the system";
  EXPECT_EQ(GetWindowRgnBox(w, &box), NULLREGION);
  // A null region removes the window's region, and the system deletes it, so no GDI object is left
  // alive.
  ASSERT_TRUE(SetWindowRgn(w, nullptr, TRUE));
  EXPECT_EQ(GetWindowRgnBox(w, &box), ERROR);
  EXPECT_EQ(Live(winsim::LiveKind::GdiObject), 0);

  // A failed SetWindowRgn leaves the region with the program, which must delete it.
  Fail("SetWindowRgn", 0);
  const HRGN kept = CreateRectRgn(0, 0, 5, 5);
  EXPECT_FALSE(SetWindowRgn(w, kept, TRUE));
  EXPECT_EQ(GetWindowRgnBox(w, &box), ERROR);
  EXPECT_TRUE(DeleteObject(kept));
  // The second delete fails because the first one freed the region.
  EXPECT_FALSE(DeleteObject(kept));
  Fail("CreateRectRgn", 0);
  // The injected failure returns null and counts no object.
  EXPECT_EQ(CreateRectRgn(0, 0, 5, 5), nullptr);
  EXPECT_EQ(Live(winsim::LiveKind::GdiObject), 0);

  // Stock objects are shared: never counted, and deleting one keeps it.
  const HGDIOBJ black = GetStockObject(BLACK_BRUSH);
  ASSERT_NE(black, nullptr);
  // DeleteObject reports success on the stock brush, yet the same handle keeps coming back.
  EXPECT_TRUE(DeleteObject(black));
  EXPECT_EQ(GetStockObject(BLACK_BRUSH), black);
  EXPECT_EQ(Live(winsim::LiveKind::GdiObject), 0);
}

TEST(IntersectRectTest, OverlapOrTheEmptyRectangle) {
  struct Case {
    RECT a, b;
    BOOL overlaps;
    RECT out;
  };
  // Touching edges and a zero-width rectangle give no overlap. The second case clips the negative
  // left edge to 0.
  const Case cases[] = {
      {{0, 0, 100, 100}, {50, 60, 200, 200}, TRUE, {50, 60, 100, 100}},
      {{-50, 0, 100, 100}, {0, 0, 1920, 1080}, TRUE, {0, 0, 100, 100}},
      {{10, 10, 20, 20}, {0, 0, 100, 100}, TRUE, {10, 10, 20, 20}},
      {{0, 0, 100, 100}, {100, 0, 200, 100}, FALSE, {0, 0, 0, 0}},  // edges touch only
      {{0, 0, 10, 10}, {20, 20, 30, 30}, FALSE, {0, 0, 0, 0}},
      {{5, 5, 5, 50}, {0, 0, 100, 100}, FALSE, {0, 0, 0, 0}},  // no area
  };
  for (const auto& c : cases) {
    // The 7s must be overwritten with the empty rectangle even when the call fails.
    RECT out{7, 7, 7, 7};
    EXPECT_EQ(IntersectRect(&out, &c.a, &c.b), c.overlaps);
    EXPECT_EQ((std::vector<LONG>{out.left, out.top, out.right, out.bottom}),
              (std::vector<LONG>{c.out.left, c.out.top, c.out.right, c.out.bottom}));
  }
}

TEST(DisplayAffinityTest, OwnTopLevelWindowsOnlyAndExclusionFromWindows10_2004) {
  struct Case {
    const char* what;
    uint32_t build;
    bool ownWindow;
    DWORD asked;
    BOOL succeeds;
    DWORD result;  // the affinity afterwards, or the error
  };
  // Exclusion from capture is kept on build 19045 and stored as WDA_MONITOR on build 18363.
  const Case cases[] = {
      {"excluded from capture", 19045, true, WDA_EXCLUDEFROMCAPTURE, TRUE, WDA_EXCLUDEFROMCAPTURE},
      {"before 2004 exclusion is monitor-only", 18363, true, WDA_EXCLUDEFROMCAPTURE, TRUE, WDA_MONITOR},
      {"monitor-only", 19045, true, WDA_MONITOR, TRUE, WDA_MONITOR},
      {"no such affinity", 19045, true, 2, FALSE, ERROR_INVALID_PARAMETER},
      {"another program's window", 19045, false, WDA_MONITOR, FALSE, ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestWorld world(Desk(c.build));
    ASSERT_NE(RegisterClass("Recorder"), 0);
    // The emulator belongs to another program, so the set must be refused.
    const HWND w = c.ownWindow ? Make("Recorder") : kEmulator;
    SetLastError(0);
    EXPECT_EQ(SetWindowDisplayAffinity(w, c.asked), c.succeeds);
    DWORD affinity = 99;
    ASSERT_TRUE(GetWindowDisplayAffinity(w, &affinity));
    // A failed case checks GetLastError from the refused set. A successful case checks the
    // affinity read back.
    EXPECT_EQ(c.succeeds ? affinity : GetLastError(), c.result);
  }
  // A last world checks an injected fault: it fails only the next call, with 5 as the error.
  TestWorld world(Desk());
  ASSERT_NE(RegisterClass("Recorder"), 0);
  const HWND w = Make("Recorder");
  Fail("SetWindowDisplayAffinity", 5);
  EXPECT_FALSE(SetWindowDisplayAffinity(w, WDA_EXCLUDEFROMCAPTURE));
  EXPECT_EQ(GetLastError(), 5u);
  EXPECT_TRUE(SetWindowDisplayAffinity(w, WDA_MONITOR)) << "the fault was for one call";
}

TEST_F(WindowingTest, LayeredAttributesBelongToLayeredWindows) {
  const HWND plain = Make("Recorder");
  const HWND layered = Make("Recorder", WS_EX_LAYERED);
  // A window without WS_EX_LAYERED takes no layered attributes.
  EXPECT_FALSE(SetLayeredWindowAttributes(plain, 0, 255, LWA_ALPHA));
  BYTE alpha = 0;
  DWORD flags = 0;
  EXPECT_FALSE(GetLayeredWindowAttributes(layered, nullptr, &alpha, &flags)) << "nothing set yet";
  ASSERT_TRUE(SetLayeredWindowAttributes(layered, 0, 200, LWA_ALPHA));
  ASSERT_TRUE(GetLayeredWindowAttributes(layered, nullptr, &alpha, &flags));
  EXPECT_EQ(alpha, 200);
  EXPECT_EQ(flags, DWORD(LWA_ALPHA));
  // Styles change through SetWindowLongPtrA, except top-most, which only SetWindowPos changes.
  EXPECT_EQ(SetWindowLongPtrA(layered, GWL_EXSTYLE, WS_EX_TOPMOST), LONG_PTR(WS_EX_LAYERED));
  EXPECT_EQ(GetWindowLongPtrA(layered, GWL_EXSTYLE), 0);
  EXPECT_FALSE(GetLayeredWindowAttributes(layered, nullptr, &alpha, &flags));
  // An index that names no field reads 0 and sets ERROR_INVALID_INDEX.
  EXPECT_EQ(GetWindowLongPtrA(layered, 12345), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_INDEX));
}

TEST(WindowTimelineTest, EventsActivateWindowsAndPostToTheOverlay) {
  // The timeline is parsed on its own and copied in. The checks show that a hex message and a
  // plain wParam become numbers, and that a postToOverlay entry with only its kind is refused.
  winsim::Scene scene = Desk();
  const winsim::Scene events = winsim::ParseScene(R"({"timeline": [
      {"at": 1.0, "kind": "setForeground", "hwnd": "0x200"},
      {"at": 2.0, "kind": "postToOverlay", "message": "0x402", "wParam": 1},
      {"at": 2.0, "kind": "postToOverlay", "hwnd": "0x200", "message": "0x403"},
      {"at": 3.0, "kind": "closeWindow", "hwnd": "0x10010"}]})",
                                                  "events");
  scene.timeline = events.timeline;
  EXPECT_EQ(scene.timeline[1].message, 0x402u);
  EXPECT_EQ(scene.timeline[1].wParam, 1u);
  EXPECT_THROW(winsim::ParseScene(R"({"timeline": [{"kind": "postToOverlay"}]})", "t"), winsim::SceneError);
  TestWorld world(scene);
  ASSERT_NE(RegisterClass("MirvaneFG"), 0);
  const HWND overlay = Make("MirvaneFG", WS_EX_TOPMOST);
  // The closeWindow event names this handle, so the overlay must be the program's first window.
  // The postToOverlay event without an hwnd reaches it below.
  ASSERT_EQ(overlay, Hwnd(0x10010)) << "program windows are numbered from 0x10010 past the scene's";
  gReceived.clear();

  // Scene time moves with Sleep. At 999 ms the event at 1.0 s has not fired yet; one more
  // millisecond fires it.
  Sleep(999);
  EXPECT_EQ(GetForegroundWindow(), kEditor);
  Sleep(1);
  EXPECT_EQ(GetForegroundWindow(), kEmulator);
  // The emulator rises above the editor, and the top-most overlay stays first.
  EXPECT_EQ(ZOrder(), (std::vector<HWND>{overlay, kEmulator, kEditor}));

  MSG msg{};
  // Before 2 s nothing is queued for this program.
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  Sleep(1000);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  // The event without an hwnd was posted to the overlay.
  EXPECT_EQ(msg.hwnd, overlay);
  EXPECT_EQ(msg.message, 0x402u);
  EXPECT_EQ(msg.wParam, WPARAM(1));
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "the emulator's message is its own";

  // Closing a window of the program asks it to close, as the system does for a user.
  Sleep(1000);
  // At 3 s the overlay still exists. Closing only queues WM_CLOSE, and the window is destroyed
  // when DefWindowProcA handles that message on dispatch.
  EXPECT_TRUE(IsWindow(overlay));
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT(WM_CLOSE));
  DispatchMessageA(&msg);
  EXPECT_EQ(MessagesFor(overlay), (std::vector<UINT>{WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(IsWindow(overlay));
}

}  // namespace
