// Timers belong to the window's thread: SetTimer's documentation wants the
// window to belong to the calling thread; Wine checks the process only. So
// the update thread never arms one: RaiseEvent posts the event, and the
// window's own thread takes it from its queue and arms its timer there.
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
  void TearDown() override {
    if (FWindow != nullptr) {
      DestroyWindow(FWindow);
    }
  }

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

TEST_F(TimerWindow, AnEventRaisedFromTheWorkersThreadIsPostedOnceAndArmsNoTimer) {
  std::thread worker([&] { EXPECT_TRUE(RaiseEvent(FWindow, FailTimer)); });
  worker.join();
  EXPECT_FALSE(KillTimer(FWindow, FailTimer)) << "the worker's thread armed a timer on the window";
  // PeekMessage reads the calling thread's queue only: the window's thread.
  MSG message;
  ASSERT_TRUE(PeekMessageW(&message, FWindow, UpdateEventMessage, UpdateEventMessage, PM_REMOVE))
      << "the event never reached the window's queue";
  EXPECT_EQ(message.wParam, static_cast<WPARAM>(FailTimer));
  EXPECT_FALSE(PeekMessageW(&message, FWindow, UpdateEventMessage, UpdateEventMessage, PM_REMOVE))
      << "the event was posted twice";
  EXPECT_FALSE(PeekMessageW(&message, FWindow, WM_TIMER, WM_TIMER, PM_REMOVE)) << "a timer message came too";
}

TEST_F(TimerWindow, AnEventForAWindowThatIsGoneIsReportedUndelivered) {
  DestroyWindow(FWindow);
  std::thread worker([&] {
    EXPECT_FALSE(RaiseEvent(FWindow, FinishTimer));
    EXPECT_FALSE(StopFlashCreep(FWindow));
  });
  worker.join();
  FWindow = nullptr;
}

}  // namespace
}  // namespace contracts
