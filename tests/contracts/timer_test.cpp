// The worker raises its events on the window with SetTimer from its own
// thread. The documentation wants the window to belong to the calling
// thread; Wine checks the process only. Whatever Windows answers, the event
// must reach the window's thread: a timer that fires there, or, when the
// timer is refused, the message RaiseEvent posts instead.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

#include "Contracts.h"
#include "app/UpdateEvents.h"

namespace contracts {
namespace {

std::atomic<UINT_PTR> lastTimer{0};
std::atomic<DWORD> timerThread{0};
std::atomic<int> timerCount{0};

LRESULT CALLBACK TimerWindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L) {
  if (Message == WM_TIMER) {
    // Each arming handled once, as the window's handling does.
    KillTimer(Window, W);
    lastTimer = W;
    timerThread = GetCurrentThreadId();
    ++timerCount;
    return 0;
  }
  return DefWindowProcW(Window, Message, W, L);
}

class TimerWindow : public ::testing::Test {
protected:
  HWND FWindow = nullptr;

  void SetUp() override {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = TimerWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"ContractTimerWindow";
    RegisterClassW(&windowClass);
    FWindow = CreateWindowExW(0, L"ContractTimerWindow", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(FWindow, nullptr);
    lastTimer = 0;
    timerThread = 0;
    timerCount = 0;
  }
  void TearDown() override { DestroyWindow(FWindow); }

  // Pumps this thread's messages until a WM_TIMER was handled or TimeoutMs passed.
  bool PumpUntilTimer(DWORD TimeoutMs) {
    const DWORD start = GetTickCount();
    while (timerCount == 0 && GetTickCount() - start < TimeoutMs) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&message);
      }
    }
    return timerCount != 0;
  }
};

TEST_F(TimerWindow, SetTimerFromAnotherThreadIsRefusedOrFiresOnTheWindowsThread) {
  if (UnderWine()) {
    GTEST_SKIP() << WineCannotShow("SetTimer's check of the window's thread (Wine checks the process only)");
  }
  constexpr UINT_PTR Id = 41;
  UINT_PTR armed = 0;
  DWORD error = 0;
  std::thread other([&] {
    SetLastError(0);
    armed = SetTimer(FWindow, Id, 50, nullptr);
    error = GetLastError();
  });
  other.join();
  RecordProperty("SetTimerAnswer", static_cast<int>(armed));
  RecordProperty("SetTimerError", static_cast<int>(error));
  if (armed == 0) {
    EXPECT_NE(error, 0u) << "a refused timer says why";
    EXPECT_FALSE(PumpUntilTimer(500)) << "a refused timer fired anyway";
  } else {
    ASSERT_TRUE(PumpUntilTimer(5000)) << "SetTimer answered " << armed << " but the timer never fired";
    EXPECT_EQ(lastTimer.load(), Id);
    EXPECT_EQ(timerThread.load(), GetCurrentThreadId()) << "the timer fired away from the window's thread";
  }
}

TEST_F(TimerWindow, AnEventRaisedFromTheWorkersThreadReachesTheWindowOnce) {
  std::thread worker([&] { EXPECT_TRUE(RaiseEvent(FWindow, FailTimer)); });
  worker.join();
  ASSERT_TRUE(PumpUntilTimer(EventDelayMs * 5)) << "the event never reached the window";
  EXPECT_EQ(lastTimer.load(), static_cast<UINT_PTR>(FailTimer));
  EXPECT_EQ(timerThread.load(), GetCurrentThreadId());
  timerCount = 0;
  EXPECT_FALSE(PumpUntilTimer(EventDelayMs * 2)) << "the event arrived twice";
}

}  // namespace
}  // namespace contracts
