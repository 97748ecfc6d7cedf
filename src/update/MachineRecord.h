// The machine's record of the tool's last run, for the fleet's detection
// rules and compliance items (Intune, Configuration Manager), which read the
// registry rather than the tool's log.
//
// Every run, in the window or quiet, refused or not, rewrites these values of
// HKLM\SOFTWARE\Corvault\BIOSUpdate, in the 64-bit view of the registry on
// 64-bit Windows (the 32-bit tool too, so that a 64-bit script finds them
// where it looks first). A run without administrator rights cannot write
// there and leaves the last record as it was.
//   LastExitCode          REG_DWORD  the process's exit code (ExitCodes.h)
//   LastExitCodeName      REG_SZ     its name, "RestartNeeded"
//   LastOutcome           REG_SZ     one English sentence on what the run did
//   LastRunUtc            REG_SZ     when the run ended, "2026-12-16T12:33:52Z"
//   LastCapsuleSha256     REG_SZ     SHA-256 of the last run's capsule, flashed or not; empty when none
//   LastMode              REG_SZ     "window", "check", "install"
//   ToolVersion           REG_SZ     "4.00.01"
//   RestartPending        REG_DWORD  1 when the run left a restart to finish the update, else 0
//   RestartPendingBootId  REG_SZ     the boot that restart is pending in; empty when none
// and the firmware the run found and what became of the last flash
// (BiosVendor ... BiosUpdateStatus), listed in BiosUpdateStatus.h.
//
// The detection values, written only by a run that flashed the BIOS (exit
// code 3010, 1641, 20 or 21 after a flash); every other run, a check and a
// refusal included, leaves them as they were:
//   FlashedCapsuleSha256  REG_SZ     SHA-256 of the capsule last flashed, 64 lower-case hex digits
//   FlashedUtc            REG_SZ     when that flash's run ended, "2026-12-16T12:33:52Z"
// A rule on LastCapsuleSha256 would call a machine installed after a wrong
// file, a refusal or a check: the engine would never try it again.
//
// A restart is pending only until Windows starts again. The tool tells one
// start of Windows from the next by the subkey Boot of the tool's key, a
// volatile key: it lives in memory only, and Windows drops it at every
// restart and full shutdown (it survives a "shut down" with Fast Startup,
// which keeps the running kernel: there the restart still reads as pending,
// the safe side; a restart always clears it). Its value BootId is a random
// GUID, made by the first run in a boot that leaves a restart pending. The
// boot time (GetTickCount64 or the kernel's) is not used: it moves whenever
// the clock is set, and a time sync in the same boot could make a pending
// restart read as done. Wine keeps volatile keys until its server ends,
// which is its restart.
//
// RestartPending stays 1 until the next run rewrites it; the restart does
// not clear it. So a rule reads it together with the boot:
//   $key  = 'HKLM:\SOFTWARE\Corvault\BIOSUpdate'
//   $last = Get-ItemProperty $key -ErrorAction SilentlyContinue
//   $boot = (Get-ItemProperty "$key\Boot" -ErrorAction SilentlyContinue).BootId
//   $pending = $last.RestartPending -eq 1 -and $boot -and $last.RestartPendingBootId -eq $boot
// (a 32-bit PowerShell host opens the 64-bit view with
// [Microsoft.Win32.RegistryKey]::OpenBaseKey('LocalMachine', 'Registry64')).
// A rule on the last run's result reads LastExitCode: 3010 or 1641 after a
// flash that waits for its restart, 0 after a check that found nothing
// against a flash; FlashedCapsuleSha256 names the capsule last flashed.
//
// A run in a boot whose restart is still pending flashes nothing (UpdateRun)
// and keeps the pending restart in the record, whatever its own code.
#pragma once

#include <optional>
#include <string>

#include "update/RunRecord.h"

namespace update {

// Writes Record's outcome under the tool's key; false when it cannot (never throws).
bool WriteMachineRecord(const RunRecord& Record);

// True when the last run's record asks for a restart and Windows has not
// started again since; false when it does not, or when it cannot be read.
bool IsRestartPending();

// When a restart is pending in this start of Windows: the SHA-256 of the
// capsule whose flash waits for it (empty when the record names none).
// Nothing when no restart is pending or the record cannot be read.
std::optional<std::wstring> PendingFlashSha256();

// The sentence LastOutcome holds, for Code in a run of Mode ("check", ...).
std::wstring OutcomeSentence(ExitCode Code, const std::wstring& Mode);

// Where the record lives; tests point it at a key of their own (a seam).
extern std::wstring MachineRecordKey;  // default L"SOFTWARE\\Corvault\\BIOSUpdate"

}  // namespace update
