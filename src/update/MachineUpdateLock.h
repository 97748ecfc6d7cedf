// One update per machine.
//
// Two copies of the tool (UAC accepted twice, a double-click twice) would
// share BIOSInfo.ini and the version files in the tool's folder: one copy's
// answer could stand in for the other's, both could flash, and their
// start-up probes would delete each other's files. The first copy takes a
// named mutex in the Global\ namespace (one for all sessions of the machine)
// before it touches any file, and holds it until the process ends. A copy
// that was killed leaves the mutex abandoned, which counts as free.
#pragma once

#include <windows.h>

#include "platform/Types.h"

// The name every copy of the tool uses.
inline constexpr const wchar_t* MachineUpdateLockName = L"Global\\Corvault.BIOSUpdate.UpdateRun";

class MachineUpdateLock {
public:
  // Tries to take the lock Name without waiting.
  explicit MachineUpdateLock(const String& Name = MachineUpdateLockName);
  // Releases the lock if held. (Ending the process releases it too.)
  ~MachineUpdateLock();
  MachineUpdateLock(const MachineUpdateLock&) = delete;
  MachineUpdateLock& operator=(const MachineUpdateLock&) = delete;

  // False when another copy holds it, or when the mutex cannot be opened at
  // all (one made by somebody else that this copy may not use).
  bool Held() const { return FHeld; }

private:
  HANDLE FMutex = nullptr;  // owned
  bool FHeld = false;
};
