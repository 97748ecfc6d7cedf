// The one place where the tool reaches things a test must not trigger for
// real: the modal message box, ending the process, restarting the computer,
// the file dialog, the folder the tool lives in, and the two system states
// that decide whether a flash may start: the power supply and BitLocker.
//
// Each seam is a replaceable std::function (the ...Seam variable) whose
// default is the real call; code calls the plain function. Tests replace a
// seam for one scope with ScopedSeam, which restores the previous one.
//
// Class index:
//   ShowMessageBox / MessageBoxSeam   MessageBoxW
//   ExitProcessNow / ExitProcessSeam  ExitProcess (returns only when replaced)
//   RequestRestart / RestartSeam      InitiateSystemShutdownExW (restart, planned
//                                     "Hardware: Installation", RestartGraceSeconds)
//   RunOpenDialog / OpenDialogSeam    GetOpenFileNameW
//   ToolFolder / ToolFolderSeam       the executable's folder, with its closing backslash
//   ReadPowerStatus / PowerStatusSeam GetSystemPowerStatus
//   ReadBitLockerState / BitLockerStateSeam
//                                     whether BitLocker protects the Windows volume; reads
//                                     only (WMI, in BitLocker.cpp)
//   ResumeBitLocker / BitLockerResumeSeam
//                                     turns a suspended volume's protection on again
//   SuspendBitLockerForOneRestart / BitLockerSuspendSeam
//                                     suspends a protected Windows volume's BitLocker
//                                     protection for one restart and reads it back
//   PlanBitLockerSuspension / BitLockerPlanSeam
//                                     what that suspension would answer, read without
//                                     suspending (a check's answer)
//   ScopedSeam<F>                     replaces one seam for a scope
#pragma once

#include "platform/Types.h"

// commdlg.h needs windows.h before it (WIN32_LEAN_AND_MEAN leaves it out).
#include <windows.h>
#include <commdlg.h>
#include <reason.h>

#include <functional>
#include <utility>

namespace platform::seams {

using MessageBoxFn = std::function<int(HWND Owner, const String& Text, const String& Caption, UINT Flags)>;
using ExitProcessFn = std::function<void(UINT Code)>;
using RestartFn = std::function<bool()>;
using OpenDialogFn = std::function<bool(OPENFILENAMEW& Ofn)>;
using ToolFolderFn = std::function<String()>;
using PowerStatusFn = std::function<bool(SYSTEM_POWER_STATUS& Status)>;

// Whether BitLocker protects the Windows volume.
enum class BitLockerState {
  NoInterface,   // the system has no BitLocker interface (its namespace or class is absent)
  NotProtected,  // fully decrypted and without key protectors
  Protected,     // key protectors, or an encryption or decryption under way or paused: the
                 // next start after a firmware change may ask for the recovery key
  Unreadable,    // the interface is there but an answer could not be read
};
using BitLockerStateFn = std::function<BitLockerState()>;

// What became of the suspension of a protected Windows volume.
enum class BitLockerSuspension {
  Suspended,              // suspended until the next restart, and read back as such
  AlreadySuspended,       // a system whose suspension takes no restart count (Windows 7),
                          // where the user suspended protection beforehand: it stays
                          // suspended until the user resumes it; nothing was changed
  Refused,                // could not be suspended for one restart; protection is as before
                          // (a suspension that was not read back was resumed)
  RefusedNoRestartCount,  // the system's suspension takes no restart count (Windows 7) and
                          // would last until resumed by hand; nothing was changed
  Unreadable,             // the interface could not be read; nothing was changed
};
using BitLockerSuspendFn = std::function<BitLockerSuspension()>;
// Turns a suspended volume's protection on again; true when the system said so.
using BitLockerResumeFn = std::function<bool()>;
using BitLockerPlanFn = std::function<BitLockerSuspension()>;

extern MessageBoxFn MessageBoxSeam;
extern ExitProcessFn ExitProcessSeam;
extern RestartFn RestartSeam;
extern OpenDialogFn OpenDialogSeam;
extern ToolFolderFn ToolFolderSeam;
extern PowerStatusFn PowerStatusSeam;
extern BitLockerStateFn BitLockerStateSeam;
extern BitLockerSuspendFn BitLockerSuspendSeam;
extern BitLockerResumeFn BitLockerResumeSeam;
extern BitLockerPlanFn BitLockerPlanSeam;

// The real calls, for restoring or wrapping.
int RealMessageBox(HWND Owner, const String& Text, const String& Caption, UINT Flags);
void RealExitProcess(UINT Code);
bool RealRestart();
bool RealOpenDialog(OPENFILENAMEW& Ofn);
String RealToolFolder();
bool RealPowerStatus(SYSTEM_POWER_STATUS& Status);
BitLockerState RealReadBitLockerState();
BitLockerSuspension RealSuspendBitLockerForOneRestart();
bool RealResumeBitLocker();
BitLockerSuspension RealPlanBitLockerSuspension();

// MessageBoxW's answer (IDOK, IDYES, ...; 0 on failure).
int ShowMessageBox(HWND Owner, const String& Text, const String& Caption, UINT Flags);
// Ends the process with Code. Returns only when a test replaced the seam, so
// callers must not rely on it not returning.
void ExitProcessNow(UINT Code);
// Asks the system to restart after RestartGraceSeconds, with RestartReason;
// true when accepted, else false with the system's error as the last error.
// The caller enables the shutdown privilege first.
inline constexpr DWORD RestartGraceSeconds = 15;
inline constexpr DWORD RestartReason =
    SHTDN_REASON_MAJOR_HARDWARE | SHTDN_REASON_MINOR_INSTALLATION | SHTDN_REASON_FLAG_PLANNED;
bool RequestRestart();
// Shows the open-file dialog; true when the user chose a file.
bool RunOpenDialog(OPENFILENAMEW& Ofn);
// The folder of the running executable, ending in a backslash.
String ToolFolder();
// The power supply as GetSystemPowerStatus gives it; false when it cannot be read.
bool ReadPowerStatus(SYSTEM_POWER_STATUS& Status);
// Reads whether BitLocker protects the Windows volume. Changes nothing, so
// a check that must leave the machine as it is and a test may call it.
BitLockerState ReadBitLockerState();
// Suspends the BitLocker protection of the Windows volume for one restart
// (DisableKeyProtectors with DisableCount 1: Windows resumes it by itself at
// the next start) and reads the suspension back; for a volume that
// ReadBitLockerState found protected. Changes the machine: a test reaches it
// only through BitLockerSuspendSeam.
BitLockerSuspension SuspendBitLockerForOneRestart();
// Turns the Windows volume's key protectors on again (EnableKeyProtectors)
// after a suspension that no flash followed; true when the system answered
// 0. Changes the machine: a test reaches it only through BitLockerResumeSeam.
bool ResumeBitLocker();
// What SuspendBitLockerForOneRestart would answer, as far as it can be known
// without suspending: RefusedNoRestartCount or AlreadySuspended where the
// system's suspension takes no restart count (Windows 7), Suspended where it
// takes one (whether it reads back is known only by doing it), Unreadable.
// Changes nothing.
BitLockerSuspension PlanBitLockerSuspension();

// Replaces Slot with Replacement until the end of the scope.
template <class F>
class ScopedSeam {
 public:
  ScopedSeam(F& Slot, F Replacement) : FSlot(Slot), FSaved(std::exchange(Slot, std::move(Replacement))) {}
  ScopedSeam(const ScopedSeam&) = delete;
  ScopedSeam& operator=(const ScopedSeam&) = delete;
  ~ScopedSeam() { FSlot = std::move(FSaved); }

 private:
  F& FSlot;
  F FSaved;
};

template <class F, class R>
ScopedSeam(F&, R) -> ScopedSeam<F>;

}  // namespace platform::seams
