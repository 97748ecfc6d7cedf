// The two guards the worker runs after the file check passed and right
// before the ROM tool is asked to flash.
//
// Power: a laptop that goes flat during a flash leaves a half-written chip,
// so a machine with a system battery flashes only on its AC adapter and with
// the battery at 10 % or more; a desktop (no system battery) passes; a state
// that cannot be read stops.
// BitLocker: a new firmware changes what the TPM measured when it sealed the
// disk key, so the next start would ask for the recovery key. The state is
// read first (reads only); only a protected Windows volume is suspended, for
// one restart, as the last step before the flash. A suspension that fails,
// a system whose suspension takes no restart count (Windows 7) unless the
// user suspended protection beforehand, or a state that cannot be read,
// stops. Only a system without the BitLocker interface, or a volume fully
// decrypted and without key protectors, counts as unprotected.
//
// The worker cannot hand text through a timer: it stores the reason of a
// refusal (and what became of BitLocker) in atomics before it arms the
// event, and the UI thread reads them when the event comes.
#pragma once

#include <windows.h>

#include "platform/Seams.h"

enum class FlashRefusal {
  None,
  OnBattery,              // a battery and no AC adapter
  BatteryLow,             // on the adapter, but the battery is below the minimum
  PowerUnreadable,        // the power state could not be read
  BitLockerNotSuspended,  // the Windows volume is protected and stays protected
  BitLockerUnreadable,    // whether BitLocker protects the volume could not be read
  BitLockerNoRestartCount,  // protected, and the system cannot suspend for one restart only
                            // (Windows 7)
};

// The battery level below which a laptop is not flashed, even on its adapter.
constexpr int MinimumBatteryPercent = 10;

FlashRefusal JudgePower(bool Read, const SYSTEM_POWER_STATUS& Status);
// The read state alone: None only for no interface and not protected; a
// protected volume stays refused until its suspension says otherwise.
FlashRefusal JudgeBitLockerState(platform::seams::BitLockerState State);
FlashRefusal JudgeBitLocker(platform::seams::BitLockerSuspension Suspension);

// Both guards, power first, on the calling (worker) thread. True when the
// flash may go ahead; otherwise the reason is stored and GuardRefusedTimer
// armed on Window. BitLocker is read only once the power passed, and
// suspended only when the read found the volume protected.
bool PassFlashGuards(HWND Window);

// Forgets the last run's refusal and suspension; Yes calls it before a new
// run starts.
void ResetFlashGuards();
// The reason of the last refusal, for the refusal view.
FlashRefusal LastFlashRefusal();
// Whether the last run that reached the guards suspended BitLocker, for the
// completion view.
bool BitLockerSuspendedUntilRestart();
// The English note of the completion view on BitLocker after the last run
// that reached the guards: suspended until the next restart, or (Windows 7,
// suspended by the user) to be resumed by hand; nullptr for none.
const wchar_t* BitLockerNote();

// The English text of a refusal (None has none: nullptr).
const wchar_t* RefusalText(FlashRefusal Refusal);
