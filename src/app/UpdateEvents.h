// The events between the worker and the window.
//
// An event is raised by arming a window timer on the main window with the
// event's identifier; its handling first stops that timer, so each arming is
// handled once. SetTimer and KillTimer work on a window of another thread of
// the same process, which is how the worker reaches the UI thread without a
// lock.
#pragma once

#include <windows.h>

enum UpdateEvent : UINT_PTR {
  WaitTextTimer = 1,    // the wait-text animation of the flashing view
  FinishTimer = 2,      // the update is over: run the bar up, then completion
  FailTimer = 3,        // "BIOS update fail."
  WrongFileTimer = 4,   // "BIOS file is not correct."
  FlashCreepTimer = 5,  // the flashing view; the bar creeps one per cent a tick
  GuardRefusedTimer = 6,  // a guard before the flash refused it (FlashGuards.h)
};

constexpr UINT EventDelayMs = 1000;
constexpr UINT FlashCreepDelayMs = 4800;

// Arms a one-shot event (identifiers 2 to 4 and 6) on Window with 1000 ms.
void RaiseEvent(HWND Window, UpdateEvent Event);

// The flash creep. Stopping it is final: a creep tick that arrives after the
// stop (already queued, or re-armed by a handling that raced with the stop)
// finds IsFlashCreepRunning false and changes nothing.
void StartFlashCreep(HWND Window);
void StopFlashCreep(HWND Window);
bool IsFlashCreepRunning();
