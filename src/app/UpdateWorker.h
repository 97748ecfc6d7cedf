// The window's update thread: the one thread besides the UI thread.
//
// Yes starts it with a heap UpdateJob; it runs the engine's RunUpdate
// (update/UpdateRun.h) with the run's records and the flash creep on the
// window, publishes the outcome for the window's views, and posts the
// matching event of UpdateEvents.h.
#pragma once

#include <windows.h>

#include "app/UpdateEvents.h"
#include "update/UpdateRun.h"

// What the thread needs beside the run itself.
struct WindowUpdateJob {
  HWND Window = nullptr;  // where the events are posted
  UpdateJob Run;
};

// The outcome of the last run the thread finished, for the window's views;
// published before the run's event is raised.
RunOutcome LastRunOutcome();
void PublishRunOutcome(const RunOutcome& Outcome);
// The event of the window that shows Outcome.
UpdateEvent EventFor(const RunOutcome& Outcome);

// The thread entry started by Yes, given a heap WindowUpdateJob that it
// takes over: RunUpdate with the flash creep on the job's window, then the
// outcome published and its event raised; returns 0.
DWORD WINAPI UpdateWorker(LPVOID Job);
