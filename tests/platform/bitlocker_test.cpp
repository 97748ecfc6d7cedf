// How the answers of the BitLocker interface are read, on every answer that
// matters, without a system to ask; and the two seams. Nothing here calls
// the real suspension.
#include "platform/BitLocker.h"

#include <gtest/gtest.h>
#include <wbemidl.h>

#include <optional>

namespace platform::seams {
// Names in failure messages instead of numbers.
void PrintTo(BitLockerState State, std::ostream* Out) {
  const char* names[] = {"NoInterface", "NotProtected", "Protected", "Unreadable"};
  *Out << names[static_cast<int>(State)];
}
void PrintTo(BitLockerSuspension Suspension, std::ostream* Out) {
  const char* names[] = {"Suspended", "AlreadySuspended", "Refused", "RefusedNoRestartCount", "Unreadable"};
  *Out << names[static_cast<int>(Suspension)];
}
}  // namespace platform::seams

namespace {

using namespace platform::bitlocker;
using platform::seams::BitLockerState;
using platform::seams::BitLockerSuspension;

constexpr uint32_t Off = ProtectionOff;
constexpr uint32_t On = ProtectionOn;
constexpr uint32_t Unknown = ProtectionUnknown;

// Only a namespace or a class the system does not have means "no BitLocker";
// every other failure stops the run.
TEST(BitLocker, OnlyAnAbsentNamespaceOrClassMeansNoInterface) {
  const struct {
    const char* Name;
    HRESULT Result;
    BitLockerState State;
  } cases[] = {
      {"invalid namespace", static_cast<HRESULT>(WBEM_E_INVALID_NAMESPACE), BitLockerState::NoInterface},
      {"invalid class", static_cast<HRESULT>(WBEM_E_INVALID_CLASS), BitLockerState::NoInterface},
      {"not found", static_cast<HRESULT>(WBEM_E_NOT_FOUND), BitLockerState::NoInterface},
      {"WMI access denied", static_cast<HRESULT>(WBEM_E_ACCESS_DENIED), BitLockerState::Unreadable},
      {"access denied", E_ACCESSDENIED, BitLockerState::Unreadable},
      {"RPC server unavailable", HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE), BitLockerState::Unreadable},
      {"RPC disconnected", RPC_E_DISCONNECTED, BitLockerState::Unreadable},
      {"generic failure", static_cast<HRESULT>(WBEM_E_FAILED), BitLockerState::Unreadable},
      {"provider load failure", static_cast<HRESULT>(WBEM_E_PROVIDER_LOAD_FAILURE), BitLockerState::Unreadable},
      {"invalid query", static_cast<HRESULT>(WBEM_E_INVALID_QUERY), BitLockerState::Unreadable},
      {"type mismatch", static_cast<HRESULT>(WBEM_E_TYPE_MISMATCH), BitLockerState::Unreadable},
      {"invalid method", static_cast<HRESULT>(WBEM_E_INVALID_METHOD), BitLockerState::Unreadable},
      {"out of memory", E_OUTOFMEMORY, BitLockerState::Unreadable},
      {"call failed", E_FAIL, BitLockerState::Unreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(LookupFailure(c.Result), c.State);
  }
}

TEST(BitLocker, AVolumeIsUnprotectedOnlyWhenFullyDecryptedAndWithoutKeyProtectors) {
  const struct {
    const char* Name;
    uint32_t Protection;
    uint32_t Conversion;
    uint32_t KeyProtectors;
    BitLockerState State;
  } cases[] = {
      {"never encrypted", Off, FullyDecrypted, 0, BitLockerState::NotProtected},
      {"on", On, FullyEncrypted, 2, BitLockerState::Protected},
      // "Off" while the encryption is under way or paused: the TPM protector
      // already asks for the recovery key after a firmware change.
      {"encrypting", Off, EncryptionInProgress, 2, BitLockerState::Protected},
      {"encryption paused", Off, EncryptionPaused, 2, BitLockerState::Protected},
      {"encrypting, no protector yet", Off, EncryptionInProgress, 0, BitLockerState::Protected},
      {"decrypting", Off, DecryptionInProgress, 1, BitLockerState::Protected},
      {"decryption paused", Off, DecryptionPaused, 0, BitLockerState::Protected},
      {"protectors, not encrypted yet", Off, FullyDecrypted, 1, BitLockerState::Protected},
      {"suspended", Off, FullyEncrypted, 2, BitLockerState::Protected},
      {"encrypted, key in the clear", Off, FullyEncrypted, 0, BitLockerState::Protected},
      {"protection unknown", Unknown, FullyEncrypted, 2, BitLockerState::Unreadable},
      {"protection unknown, decrypted", Unknown, FullyDecrypted, 0, BitLockerState::Unreadable},
      {"protection out of range", 3, FullyDecrypted, 0, BitLockerState::Unreadable},
      {"protection negative", 0xFFFFFFFFu, FullyDecrypted, 0, BitLockerState::Unreadable},
      {"conversion out of range", Off, 6, 0, BitLockerState::Unreadable},
      {"conversion out of range, on", On, 6, 1, BitLockerState::Unreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(VolumeProtection(c.Protection, c.Conversion, c.KeyProtectors), c.State);
  }
}

TEST(BitLocker, ASuspensionCountsOnlyWhenItReadsBackForAtLeastOneRestart) {
  const struct {
    const char* Name;
    uint32_t Protection;
    std::optional<uint32_t> SuspendCount;  // empty: no GetSuspendCount (before Windows 8)
    bool Confirmed;
  } cases[] = {
      {"one restart", Off, 1u, true},
      {"two restarts", Off, 2u, true},
      // A count of 0 is a suspension until resumed by hand.
      {"until resumed", Off, 0u, false},
      {"still on", On, 1u, false},
      {"unknown", Unknown, 1u, false},
      {"no count to read, off", Off, std::nullopt, true},
      {"no count to read, on", On, std::nullopt, false},
      {"no count to read, unknown", Unknown, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(SuspensionConfirmed(c.Protection, c.SuspendCount), c.Confirmed);
  }
}

// Windows 7: nothing is suspended by the tool; only a volume whose key the
// user already put in the clear passes.
TEST(BitLocker, WithoutARestartCountOnlyAVolumeTheUserSuspendedPasses) {
  const struct {
    const char* Name;
    uint32_t Protection;
    uint32_t Conversion;
    BitLockerSuspension Suspension;
  } cases[] = {
      {"suspended by the user", Off, FullyEncrypted, BitLockerSuspension::AlreadySuspended},
      {"on", On, FullyEncrypted, BitLockerSuspension::RefusedNoRestartCount},
      // "Off" here does not tell whether the protectors are suspended.
      {"encrypting", Off, EncryptionInProgress, BitLockerSuspension::RefusedNoRestartCount},
      {"encryption paused", Off, EncryptionPaused, BitLockerSuspension::RefusedNoRestartCount},
      {"decrypting", Off, DecryptionInProgress, BitLockerSuspension::RefusedNoRestartCount},
      {"protectors, not encrypted yet", Off, FullyDecrypted, BitLockerSuspension::RefusedNoRestartCount},
      {"unknown", Unknown, FullyEncrypted, BitLockerSuspension::RefusedNoRestartCount},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(WithoutRestartCount(c.Protection, c.Conversion), c.Suspension);
  }
}

TEST(BitLocker, TheReadAndTheSuspensionGoThroughTheirOwnSeams) {
  using namespace platform::seams;
  int reads = 0;
  int suspensions = 0;
  {
    ScopedSeam state(BitLockerStateSeam, BitLockerStateFn([&reads] {
                       ++reads;
                       return BitLockerState::Protected;
                     }));
    ScopedSeam suspend(BitLockerSuspendSeam, BitLockerSuspendFn([&suspensions] {
                         ++suspensions;
                         return BitLockerSuspension::RefusedNoRestartCount;
                       }));
    EXPECT_EQ(ReadBitLockerState(), BitLockerState::Protected);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(suspensions, 0);
    EXPECT_EQ(SuspendBitLockerForOneRestart(), BitLockerSuspension::RefusedNoRestartCount);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(suspensions, 1);
  }
  // Back to the real calls (the suspension is only looked at, never called).
  using Read = BitLockerState (*)();
  using Suspend = BitLockerSuspension (*)();
  ASSERT_NE(BitLockerStateSeam.target<Read>(), nullptr);
  EXPECT_EQ(*BitLockerStateSeam.target<Read>(), &RealReadBitLockerState);
  ASSERT_NE(BitLockerSuspendSeam.target<Suspend>(), nullptr);
  EXPECT_EQ(*BitLockerSuspendSeam.target<Suspend>(), &RealSuspendBitLockerForOneRestart);
}

// The real read changes nothing, so a test may make it: Wine has no
// BitLocker interface.
TEST(BitLocker, TheRealReadOnThisMachineFindsNoInterface) {
  EXPECT_EQ(platform::seams::ReadBitLockerState(), BitLockerState::NoInterface);
}

}  // namespace
