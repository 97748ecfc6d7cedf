// The process-wide values of the update workflow, and the WOW64 question.
//
// The UI thread writes the chosen file and its size flag (Browse) and the ME
// decision (start-up) before the worker starts; the worker copies what it
// needs when it starts. The progress values belong to the UI thread alone.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/Types.h"

// The firmware file chosen with Browse; only Browse writes it.
extern String SelectedBiosFile;
// The chosen file is larger than 10,000,000 bytes: the ME update then uses
// the 5 MB image.
extern bool LargeBiosFile;
// Larger than this many bytes (ten million, not 10 MiB) is a large file.
constexpr std::int64_t LargeBiosFileLimit = 10000000;

// Progress of the flashing view and of the finishing run-up (0..100).
extern int FlashProgress;
extern int FinishProgress;
// The run-up took the bar's position once; never cleared.
extern bool FinishProgressCaptured;

using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE Process, PBOOL Wow64Process);
// "IsWow64Process" of kernel32, looked up when the module starts; null on a
// system that lacks it. Tests point it at their own function.
extern IsWow64ProcessFn IsWow64ProcessEntry;

// True for a 32-bit process on 64-bit Windows: the ME registry keys, the ME
// update tool and the version probe then take their 64-bit forms.
bool IsRunningOnWow64();

// Enables the shutdown privilege and asks the system to restart (through
// the restart seam); true when the request was accepted.
bool RestartWindows();

// Whether the process runs with administrator rights (an elevated token, or
// a system without split tokens where the user is an administrator).
bool RunsElevated();
