// The events between the window and the threads beside it.
//
// The update thread and the ME version probe only post: each event reaches
// the main window as one UpdateEventMessage, and the window's own thread arms
// the event's timer on its window, so the view changes one delay later. Only
// that thread arms and kills the window's timers: SetTimer and KillTimer want
// the window to belong to the calling thread. The timer's handling first
// stops it, so each arming is handled once.
//
// Posted messages keep their order: the stop of the flash creep is handled
// before the run's final event that follows it.
#pragma once

#include <windows.h>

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

// The window's private message: wParam an UpdateEvent; for FlashCreepTimer,
// lParam a FlashCreepChange.
constexpr UINT UpdateEventMessage = WM_APP + 1;
enum FlashCreepChange : LPARAM {
  FlashCreepStarts = 1,
  FlashCreepStops = 2,
};

// Posts a one-shot event (identifiers 2 to 4, 6 and 7) to Window; the
// window arms it with EventDelayMs. False when the message could not be
// posted (the window is gone, or its queue is full): the caller has no
// other way to reach the window.
bool RaiseEvent(HWND Window, UpdateEvent Event);

// The flash creep, posted to Window like the events. The window starts it
// with FlashCreepDelayMs to its first tick; its stop is final: a creep tick
// that arrives after it (already queued at the stop) changes nothing.
bool StartFlashCreep(HWND Window);
bool StopFlashCreep(HWND Window);
