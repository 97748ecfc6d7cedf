// The two guards the update run checks after the file check passed and right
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
#pragma once

#include <windows.h>

#include <vector>

#include "platform/Seams.h"
#include "platform/Types.h"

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

// MinimumBattery may only raise MinimumBatteryPercent (a fleet's floor).
FlashRefusal JudgePower(bool Read, const SYSTEM_POWER_STATUS& Status, int MinimumBattery = MinimumBatteryPercent);
// The read state alone: None only for no interface and not protected; a
// protected volume stays refused until its suspension says otherwise.
FlashRefusal JudgeBitLockerState(platform::seams::BitLockerState State);
FlashRefusal JudgeBitLocker(platform::seams::BitLockerSuspension Suspension);

// What the run did to BitLocker: every view and record after the guards
// says so, since the disk key is not sealed until the restart.
enum class BitLockerAction {
  None,
  Suspended,       // suspended now, for one restart
  StaysSuspended,  // already suspended by the user (Windows 7: until resumed by hand)
  Resumed,         // suspended now, then turned on again: the run ended without a flash
};

// One check's reading, for the run's records.
struct GuardReading {
  String Name;     // "power", "BitLocker"
  String Reading;  // what was read: "AC online, battery 80 %", "protected"
  bool Refused = false;
};

// What the guards found.
struct FlashGuardResult {
  FlashRefusal Refusal = FlashRefusal::None;
  std::vector<GuardReading> Readings;  // the checks that ran, in order
  BitLockerAction BitLocker = BitLockerAction::None;
  // The reads found a protected volume: the preparing step suspends it.
  bool BitLockerToSuspend = false;
};

// The guards on the calling (run's) thread: a list of checks that only
// read (power, then BitLocker), each run once the one before passed, then
// one preparing step that changes the machine (a protected volume's
// BitLocker suspended for one restart), last by construction. The flash may
// go ahead when the result has no refusal. ReadOnly (a check that must
// change nothing) stops after the reads: a protected volume passes, as the
// update would suspend it.
FlashGuardResult PassFlashGuards(int MinimumBattery = MinimumBatteryPercent, bool ReadOnly = false);

// The two halves of PassFlashGuards, for a run that has a last check of its
// own between them (the capsule copy's hash): ReadFlashGuards only reads;
// SuspendForFlash is the preparing step, for a result without a refusal,
// and sets its refusal and BitLocker action.
FlashGuardResult ReadFlashGuards(int MinimumBattery = MinimumBatteryPercent);
void SuspendForFlash(FlashGuardResult& Result);
// For a check that must change nothing, in place of SuspendForFlash: what
// the suspension would answer where that is known without suspending (a
// system whose suspension takes no restart count, Windows 7, refuses as the
// update would).
void PlanSuspensionForCheck(FlashGuardResult& Result);

// After a suspension (BitLocker Suspended) that no flash followed: turns
// the protection on again and makes the action Resumed; when the system
// refuses, the suspension stays (it ends at the next restart by itself).
void ResumeWithoutFlash(BitLockerAction& Action);
