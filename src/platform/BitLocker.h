// How BitLocker.cpp reads the answers of the system's BitLocker interface
// (WMI, class Win32_EncryptableVolume): the decisions that need no system,
// so that each is tested on every answer. The two seams built on them,
// ReadBitLockerState and SuspendBitLockerForOneRestart, are in Seams.h.
#pragma once

#include <windows.h>

#include <objbase.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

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

// The steps of finding the Windows volume, in their order.
enum class LookupStep {
  Connect,    // ConnectServer to the BitLocker namespace
  ReadClass,  // GetObject of the class Win32_EncryptableVolume
  Query,      // ExecQuery for the Windows volume
  Enumerate,  // Next on the query's answer
};

// What a failed step of finding the Windows volume means: NoInterface only
// when the system does not have the namespace (Connect:
// WBEM_E_INVALID_NAMESPACE) or the class (ReadClass: WBEM_E_INVALID_CLASS or
// WBEM_E_NOT_FOUND, how GetObject says an object is absent; Query:
// WBEM_E_INVALID_CLASS). Anything else, WBEM_E_NOT_FOUND from the query or
// its answer, access denied and RPC failures among them, is Unreadable: a
// provider that fails must not let a flash go ahead unsuspended.
seams::BitLockerState LookupFailure(LookupStep Step, HRESULT Result);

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

// How long the reads, and the suspension with its read-back, may take. WMI
// waits for its provider without a limit of its own (ConnectServer,
// ExecMethod): a provider that hangs must not hold the update for ever.
// Past the limit the answer is Unreadable and nothing is flashed.
constexpr DWORD ReadLimitMs = 2 * 60 * 1000;
constexpr DWORD SuspendLimitMs = 2 * 60 * 1000;

// Runs Work on a thread of its own and waits for its answer at most
// LimitMs; empty when the limit passed first. The thread is left to finish
// on its own then, and hands its late answer to Late (when given), on its
// own thread: a suspension that arrives after the run gave up is taken back
// there.
template <class T>
std::optional<T> RunWithinLimit(DWORD LimitMs, std::function<T()> Work,
                                std::function<void(const T&)> Late = nullptr);

// The process's COM security, set once at start (CoInitializeSecurity,
// which the WMI documentation asks of every client): the BitLocker provider
// accepts only callers at packet privacy (RPC_C_AUTHN_LEVEL_PKT_PRIVACY)
// that let it impersonate them (RPC_C_IMP_LEVEL_IMPERSONATE). The calling
// thread must be in a COM apartment. Call is the system's function, or a
// test's recorder. True when the call succeeded, or security had already
// been set (RPC_E_TOO_LATE).
using CoInitializeSecurityFn = HRESULT(WINAPI*)(PSECURITY_DESCRIPTOR, LONG, SOLE_AUTHENTICATION_SERVICE*, void*,
                                                DWORD, DWORD, void*, DWORD, void*);
bool InitializeComSecurity(CoInitializeSecurityFn Call = CoInitializeSecurity);

template <class T>
std::optional<T> RunWithinLimit(DWORD LimitMs, std::function<T()> Work, std::function<void(const T&)> Late) {
  // Shared with the thread, which may outlive this call.
  struct Shared {
    std::mutex Lock;
    std::condition_variable Done;
    std::optional<T> Answer;
    bool GaveUp = false;
  };
  const auto shared = std::make_shared<Shared>();
  try {
    std::thread([shared, Work = std::move(Work), Late = std::move(Late)] {
      T answer = Work();
      bool late = false;
      {
        const std::lock_guard<std::mutex> hold(shared->Lock);
        shared->Answer = answer;
        late = shared->GaveUp;
      }
      shared->Done.notify_all();
      if (late && Late) {
        Late(answer);
      }
    }).detach();
  } catch (...) {
    // No thread: nothing was asked.
    return std::nullopt;
  }
  std::unique_lock<std::mutex> hold(shared->Lock);
  if (!shared->Done.wait_for(hold, std::chrono::milliseconds(LimitMs), [&] { return shared->Answer.has_value(); })) {
    shared->GaveUp = true;
    return std::nullopt;
  }
  return shared->Answer;
}


}  // namespace platform::bitlocker

