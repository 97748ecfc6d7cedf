#include "app/UpdateEvents.h"

#include <atomic>

namespace {
// Written by the worker, read by the UI thread's creep handling.
std::atomic<bool> flashCreepRunning{false};

UINT_PTR RealSetTimer(HWND Window, UINT_PTR Id, UINT DelayMs) {
  return SetTimer(Window, Id, DelayMs, nullptr);
}

// The timer, or else the message the timer would have sent.
bool ArmOrPost(HWND Window, UINT_PTR Id, UINT DelayMs) {
  const UINT_PTR armed = SetTimerSeam ? SetTimerSeam(Window, Id, DelayMs) : RealSetTimer(Window, Id, DelayMs);
  if (armed != 0) {
    return true;
  }
  return PostMessageW(Window, WM_TIMER, Id, 0) != FALSE;
}
}  // namespace

SetTimerFn SetTimerSeam = RealSetTimer;

bool RaiseEvent(HWND Window, UpdateEvent Event) {
  return ArmOrPost(Window, Event, EventDelayMs);
}

void StartFlashCreep(HWND Window) {
  flashCreepRunning.store(true);
  ArmOrPost(Window, FlashCreepTimer, FlashCreepDelayMs);
}

void StopFlashCreep(HWND Window) {
  // The flag goes first: a handling that sees it still set re-arms the timer
  // at most once more, and that tick then finds the creep stopped.
  flashCreepRunning.store(false);
  KillTimer(Window, FlashCreepTimer);
}

bool IsFlashCreepRunning() {
  return flashCreepRunning.load();
}
