#include "app/UpdateEvents.h"

#include <atomic>

namespace {
// Written by the worker, read by the UI thread's creep handling.
std::atomic<bool> flashCreepRunning{false};
}  // namespace

void RaiseEvent(HWND Window, UpdateEvent Event) {
  SetTimer(Window, Event, EventDelayMs, nullptr);
}

void StartFlashCreep(HWND Window) {
  flashCreepRunning.store(true);
  SetTimer(Window, FlashCreepTimer, FlashCreepDelayMs, nullptr);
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
