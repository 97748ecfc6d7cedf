// Runs one of the board maker's programs as a step of the update: hidden,
// in a job object of its own, waited for until the whole process tree it
// started has ended, within a time limit.
//
// A ROM tool or ME tool may hand its work to another process (a 64-bit
// helper, an elevation stub) and exit 0 at once. Waiting for the program
// alone would let the next step start, or the window say "completed" and
// offer a restart, while the chip is still being written. A job holds the
// program from its first instruction and everything it starts; the step
// ends when the job is empty.
//
// Contents:
//   StepEnding    how a step ended: NotStarted, Exited, TimedOut
//   StepResult    the ending, the program's exit code, the time the tree ran
//   NoTimeLimit   the time limit of a step that may take as long as it takes
//   RunStep       runs a program (or a batch file) and waits for its tree
#pragma once

#include <windows.h>

#include "platform/Types.h"

enum class StepEnding {
  // Nothing ran: the program is missing or could not be started, or its
  // tree could not be put in a job to be watched (see RunStep).
  NotStarted,
  // Every process of the tree has ended within the time limit.
  Exited,
  // The time limit passed first; every process of the tree was ended.
  TimedOut,
};

struct StepResult {
  StepEnding Ending = StepEnding::NotStarted;
  // The program's own exit code (not its helpers'); meaningful only when
  // Exited. A code that cannot be read is reported as UnreadableExitCode.
  DWORD ExitCode = 0;
  // From the start of the program until the last process of its tree ended
  // (for TimedOut: until the ended tree was gone, or the wait for it gave up).
  DWORD ElapsedMs = 0;
  // Why a step did not start: the system's error of the call that failed
  // (ERROR_FILE_NOT_FOUND for a batch file or command interpreter that is
  // not there); 0 once it started.
  DWORD StartError = 0;
};

// Never 0, so an exit code that cannot be read never passes for success.
constexpr DWORD UnreadableExitCode = 0xFFFFFFFF;

constexpr DWORD NoTimeLimit = INFINITE;

// Runs Program hidden (SW_HIDE, and no console window for a console program)
// in Directory with Parameters, inheriting no handles, in a job object of
// its own, and waits until every process in the job has ended: the program
// and everything it started, at most TimeLimitMs. When the limit passes,
// every process of the job is ended and the result is TimedOut.
//
// - Parameters are put on the command line as given, after the quoted
//   program path; the caller quotes what must stay one argument.
// - A batch file (.bat, .cmd) runs through the native cmd.exe of the system
//   folder (Sysnative from a 32-bit tool on 64-bit Windows), never the one
//   %COMSPEC% names; its parameters pass through cmd's own parsing, so they
//   must hold none of cmd's special characters.
// - The step ends when the job's count of active processes is 0, never on a
//   message of its port alone: the port also hears jobs nested in ours.
// - The tool may itself run in a job (a deployment engine's). The program
//   is then started outside it where that job allows; otherwise inside it,
//   and our job is nested in it (Windows 8 and later). Where neither works
//   (Windows 7 does not nest jobs) the program is ended before it ran a
//   single instruction and the result is NotStarted: a step whose tree
//   cannot be watched is not run.
// - A program that is missing or cannot be started gives NotStarted without
//   any error box; the tool's error mode is left as it is.
// - The job does not end its processes when it is closed: should the tool
//   itself die during a flash, the flash goes on to its end.
// - With a JobName (Global\..., from the run's marker, PrivateRun.h) the
//   job is made under that name, for SYSTEM and Administrators only: it
//   lives as long as a process of the tree does, so the next copy of the
//   tool sees a flash that goes on after this one was killed. A job of that
//   name that exists already is somebody else's: NotStarted.
// - What the system starts on the program's behalf (a service the driver
//   installer starts, a COM server) is not of its tree and is not waited for.
StepResult RunStep(const String& Program, const String& Directory, const String& Parameters,
                   DWORD TimeLimitMs, const String& JobName = String());
