#include "update/MachineUpdateLock.h"

MachineUpdateLock::MachineUpdateLock(const String& Name) {
  FMutex = CreateMutexW(nullptr, FALSE, Name.c_str());
  if (FMutex == nullptr) {
    return;
  }
  const DWORD waited = WaitForSingleObject(FMutex, 0);
  // WAIT_ABANDONED: the copy that held it ended without releasing it; the
  // mutex is ours now.
  FHeld = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

MachineUpdateLock::~MachineUpdateLock() {
  if (FMutex == nullptr) {
    return;
  }
  if (FHeld) {
    ReleaseMutex(FMutex);
  }
  CloseHandle(FMutex);
}
