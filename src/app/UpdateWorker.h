// The update worker: the one thread besides the UI thread.
//
// It runs the board maker's tools in the tool's folder one after another,
// hidden, each to its end: the I/O driver installer, the ROM tool (board
// model, file model and check, flash) and, when the delivered ME image is
// newer, Intel's ME update tool. It judges the outcome from the result file
// BIOSInfo.ini (RomAnswer.h) and from the exit codes of the flash and the ME
// update (one that cannot be started counts as failed), and
// tells the window only by raising one of the events of UpdateEvents.h.
#pragma once

#include <windows.h>

#include <optional>

#include "platform/Types.h"

// Runs Program hidden in Directory with Parameters and waits without a time
// limit until it and every process it started have ended (RunStep with
// NoTimeLimit, ProcessTree.h). Returns the program's own exit code, or
// nothing when it did not run (missing, not startable, or its tree could not
// be watched; silently: no error box).
std::optional<DWORD> RunAndWait(const String& Program, const String& Directory,
                                const String& Parameters);

// Deletes a file that an earlier run may have left. True when it is gone
// (deleted now, or never there); false when it still exists (read-only,
// locked, a folder of that name), so it could pass for a new answer.
bool RemoveStaleFile(const String& Path);

// Everything one run works with, copied when the worker starts, so a later
// Browse does not change a running update.
struct UpdateJob {
  HWND Window = nullptr;        // where the events are raised
  String Folder;                // the tool's folder, with its closing backslash
  String BiosFile;              // the chosen firmware file
  bool LargeBiosFile = false;   // picks the 5 MB ME image
  bool MeUpdateNeeded = false;  // run the ME update after the flash
  bool Wow64 = false;           // picks the 64-bit ME update tool
};

// One whole run, on the calling thread; raises exactly one of FinishTimer,
// FailTimer, WrongFileTimer or GuardRefusedTimer, and starts and stops the
// flash creep around the flash.
void RunUpdate(const UpdateJob& Job);

// The thread entry started by Yes, given a heap UpdateJob that it takes
// over: RunUpdate, then 0.
DWORD WINAPI UpdateWorker(LPVOID Job);
