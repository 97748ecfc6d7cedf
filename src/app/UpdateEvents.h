// The events between the worker and the window.
//
// An event is raised by arming a window timer on the main window with the
// event's identifier; its handling first stops that timer, so each arming is
// handled once. SetTimer's documentation wants the window to belong to the
// calling thread, and the worker's is another: when the system refuses the
// timer, the event is posted to the window as a WM_TIMER message instead, so
// a run always reaches its final view.
#pragma once

#include <windows.h>

#include <functional>

enum UpdateEvent : UINT_PTR {
  WaitTextTimer = 1,    // the wait-text animation of the flashing view
  FinishTimer = 2,      // the update is over: run the bar up, then completion
  FailTimer = 3,        // "BIOS update fail."
  WrongFileTimer = 4,   // "BIOS file is not correct."
  FlashCreepTimer = 5,  // the flashing view; the bar creeps one per cent a tick
  GuardRefusedTimer = 6,  // a guard before the flash refused it (FlashGuards.h)
  ProbeAnsweredTimer = 7,  // the ME version probe has answered (MePreChecks.h)
};

constexpr UINT EventDelayMs = 1000;
constexpr UINT FlashCreepDelayMs = 4800;

// SetTimer, replaceable so a test can refuse the timer.
using SetTimerFn = std::function<UINT_PTR(HWND Window, UINT_PTR Id, UINT DelayMs)>;
extern SetTimerFn SetTimerSeam;

// Arms a one-shot event (identifiers 2 to 4, 6 and 7) on Window with 1000 ms;
// posts it when the timer is refused. False only when neither worked.
bool RaiseEvent(HWND Window, UpdateEvent Event);

// The flash creep. Stopping it is final: a creep tick that arrives after the
// stop (already queued, or re-armed by a handling that raced with the stop)
// finds IsFlashCreepRunning false and changes nothing.
void StartFlashCreep(HWND Window);
void StopFlashCreep(HWND Window);
bool IsFlashCreepRunning();
