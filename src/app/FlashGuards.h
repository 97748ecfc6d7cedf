// The two guards the worker runs after the file check passed and right
// before the ROM tool is asked to flash.
//
// Power: a laptop that goes flat during a flash leaves a half-written chip,
// so a machine with a system battery flashes only on its AC adapter and with
// the battery at 10 % or more; a desktop (no system battery) passes; a state
// that cannot be read stops.
// BitLocker: a new firmware changes what the TPM measured when it sealed the
// disk key, so the next start would ask for the recovery key. A protected
// Windows volume is suspended for one restart first; a suspension that fails,
// or a state that cannot be read, stops. No BitLocker interface counts as
// unprotected.
//
// The worker cannot hand text through a timer: it stores the reason of a
// refusal (and whether BitLocker was suspended) in atomics before it arms
// the event, and the UI thread reads them when the event comes.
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
};

// The battery level below which a laptop is not flashed, even on its adapter.
constexpr int MinimumBatteryPercent = 10;

FlashRefusal JudgePower(bool Read, const SYSTEM_POWER_STATUS& Status);
FlashRefusal JudgeBitLocker(platform::seams::BitLockerSuspension Suspension);

// Both guards, power first, on the calling (worker) thread. True when the
// flash may go ahead; otherwise the reason is stored and GuardRefusedTimer
// armed on Window. BitLocker is asked only once the power passed.
bool PassFlashGuards(HWND Window);

// Forgets the last run's refusal and suspension; Yes calls it before a new
// run starts.
void ResetFlashGuards();
// The reason of the last refusal, for the refusal view.
FlashRefusal LastFlashRefusal();
// Whether the last run that reached the guards suspended BitLocker, for the
// completion view.
bool BitLockerSuspendedUntilRestart();

// The English text of a refusal (None has none: nullptr).
const wchar_t* RefusalText(FlashRefusal Refusal);
