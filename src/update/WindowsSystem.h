// What the update run asks of the Windows it runs on: whether the process is
// a 32-bit one on 64-bit Windows, whether it runs elevated, and the restart.
#pragma once

#include <windows.h>

#include <cstdint>

// Larger than this many bytes (ten million, not 10 MiB) is a large capsule:
// the ME update then uses the 5 MB image.
constexpr std::int64_t LargeBiosFileLimit = 10000000;

using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE Process, PBOOL Wow64Process);
// "IsWow64Process" of kernel32, looked up when the module starts; null on a
// system that lacks it. Tests point it at their own function.
extern IsWow64ProcessFn IsWow64ProcessEntry;

// True for a 32-bit process on 64-bit Windows: the ME registry keys, the ME
// update tool and the version probe then take their 64-bit forms.
bool IsRunningOnWow64();

// Enables the shutdown privilege and asks the system to restart (through
// the restart seam); ERROR_SUCCESS when the request was accepted, else the
// system's error code (why it was refused).
DWORD RestartWindows();

// Whether the process runs with administrator rights (an elevated token, or
// a system without split tokens where the user is an administrator).
bool RunsElevated();
