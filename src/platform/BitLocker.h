// How BitLocker.cpp reads the answers of the system's BitLocker interface
// (WMI, class Win32_EncryptableVolume): the decisions that need no system,
// so that each is tested on every answer. The two seams built on them,
// ReadBitLockerState and SuspendBitLockerForOneRestart, are in Seams.h.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "platform/Seams.h"

namespace platform::bitlocker {

// GetProtectionStatus: ProtectionStatus.
enum ProtectionStatus : uint32_t {
  ProtectionOff = 0,  // also while the encryption is under way, and while suspended
  ProtectionOn = 1,
  ProtectionUnknown = 2,  // a locked volume
};

// GetConversionStatus: ConversionStatus.
enum ConversionStatus : uint32_t {
  FullyDecrypted = 0,
  FullyEncrypted = 1,
  EncryptionInProgress = 2,
  DecryptionInProgress = 3,
  EncryptionPaused = 4,
  DecryptionPaused = 5,
};

// What a failed step of finding the Windows volume (connecting to the
// namespace, reading the class, querying and enumerating its volumes) means:
// NoInterface only when the system does not have the namespace or the class
// (WBEM_E_INVALID_NAMESPACE, WBEM_E_INVALID_CLASS, WBEM_E_NOT_FOUND);
// anything else, access denied and RPC failures among them, is Unreadable.
seams::BitLockerState LookupFailure(HRESULT Result);

// Whether the Windows volume is protected, from GetProtectionStatus,
// GetConversionStatus and the number of key protectors GetKeyProtectors
// lists. "Off" alone is not enough: a volume whose encryption is under way
// or paused reads "off", yet its TPM protector asks for the recovery key
// after a firmware change. A status outside its documented values, or
// "unknown", is Unreadable.
seams::BitLockerState VolumeProtection(uint32_t Protection, uint32_t Conversion, uint32_t KeyProtectors);

// Whether a suspension for one restart reads back as done: protection off
// and, where the system has GetSuspendCount (Windows 8 and later), a count
// of at least one restart. Without GetSuspendCount (SuspendCount empty) the
// system's own answer to DisableKeyProtectors, whose signature takes the
// restart count, and protection reading off are all there is to read.
bool SuspensionConfirmed(uint32_t Protection, std::optional<uint32_t> SuspendCount);

// On a system whose DisableKeyProtectors takes no restart count (Windows 7)
// the tool suspends nothing: a volume whose key is already in the clear
// (protection off on a fully encrypted volume: the user suspended it) is
// AlreadySuspended, anything else RefusedNoRestartCount. An encryption still
// under way reads "off" as well, so only a fully encrypted volume passes.
seams::BitLockerSuspension WithoutRestartCount(uint32_t Protection, uint32_t Conversion);

}  // namespace platform::bitlocker
