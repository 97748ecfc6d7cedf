// One update per machine.
//
// Two copies of the tool (UAC accepted twice, a double-click twice, an
// engine's retry) would share the maker's answers and could both flash. The
// first copy opens a lock file exclusively (no sharing at all) before it
// touches anything else, and keeps it open until the process ends; a second
// open fails with a sharing violation, which is "another copy".
//
// The file lies in the tool's folder under ProgramData
// (%ProgramData%\Corvault\BIOSUpdate), which only SYSTEM and Administrators
// may write: a named mutex or event in Global\ needs no privilege, so any
// user could have held such a name first and made every run answer 1618 for
// ever. The folders are made admin-only where missing, and made so again
// where found otherwise (AdminOnlyFolder.h). A lock that cannot be had for
// any other reason (a folder that cannot be made admin-only, a file of the
// lock's name that cannot be opened) is Unavailable, with the system's error
// for the log, never "another copy".
//
// A copy that was killed closes the file with its process: the lock is free
// again, although the maker's programs it started may still run (they
// outlive the tool on purpose). The run's marker (PrivateRun.h) covers them.
#pragma once

#include <windows.h>

#include "platform/Types.h"

enum class LockState {
  Held,            // this copy holds it
  HeldElsewhere,   // another copy holds it: 1618
  Unavailable,     // it cannot be taken for another reason (see Error)
};

class MachineUpdateLock {
public:
  // Tries to take the lock file in Folder (made admin-only, with its
  // parent, when missing) without waiting.
  explicit MachineUpdateLock(const String& Folder = DefaultFolder());
  // Closes the file if held. (Ending the process closes it too.)
  ~MachineUpdateLock();
  MachineUpdateLock(const MachineUpdateLock&) = delete;
  MachineUpdateLock& operator=(const MachineUpdateLock&) = delete;

  bool Held() const { return FState == LockState::Held; }
  LockState State() const { return FState; }
  // With Unavailable: the system's error code.
  DWORD Error() const { return FError; }
  // What the log says of an Unavailable lock: the place and the error.
  String Reason() const;

  // %ProgramData%\Corvault\BIOSUpdate, or nothing when the system does not
  // name ProgramData.
  static String DefaultFolder();
  // The lock file's name in its folder.
  static constexpr const wchar_t* FileName = L"update.lock";

private:
  String FPath;
  HANDLE FFile = INVALID_HANDLE_VALUE;  // owned
  LockState FState = LockState::Unavailable;
  DWORD FError = ERROR_SUCCESS;
};
