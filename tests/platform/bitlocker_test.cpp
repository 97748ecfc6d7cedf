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
// every other failure stops the run, WBEM_E_NOT_FOUND from the query or its
// answer among them (a provider error, not an absent interface).
TEST(BitLocker, OnlyAnAbsentNamespaceOrClassMeansNoInterface) {
  const HRESULT invalidNamespace = static_cast<HRESULT>(WBEM_E_INVALID_NAMESPACE);
  const HRESULT invalidClass = static_cast<HRESULT>(WBEM_E_INVALID_CLASS);
  const HRESULT notFound = static_cast<HRESULT>(WBEM_E_NOT_FOUND);
  const struct {
    const char* Name;
    LookupStep Step;
    HRESULT Result;
    BitLockerState State;
  } absent[] = {
      {"connect: invalid namespace", LookupStep::Connect, invalidNamespace, BitLockerState::NoInterface},
      {"class: invalid class", LookupStep::ReadClass, invalidClass, BitLockerState::NoInterface},
      {"class: not found", LookupStep::ReadClass, notFound, BitLockerState::NoInterface},
      {"query: invalid class", LookupStep::Query, invalidClass, BitLockerState::NoInterface},
      {"connect: not found", LookupStep::Connect, notFound, BitLockerState::Unreadable},
      {"query: not found", LookupStep::Query, notFound, BitLockerState::Unreadable},
      {"enumerate: not found", LookupStep::Enumerate, notFound, BitLockerState::Unreadable},
      {"enumerate: invalid class", LookupStep::Enumerate, invalidClass, BitLockerState::Unreadable},
      {"class: invalid namespace", LookupStep::ReadClass, invalidNamespace, BitLockerState::Unreadable},
  };
  for (const auto& c : absent) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(LookupFailure(c.Step, c.Result), c.State);
  }
  // Failures that never mean an absent interface, at any step.
  const struct {
    const char* Name;
    HRESULT Result;
  } failures[] = {
      {"WMI access denied", static_cast<HRESULT>(WBEM_E_ACCESS_DENIED)},
      {"access denied", E_ACCESSDENIED},
      {"RPC server unavailable", HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE)},
      {"RPC disconnected", RPC_E_DISCONNECTED},
      {"generic failure", static_cast<HRESULT>(WBEM_E_FAILED)},
      {"provider load failure", static_cast<HRESULT>(WBEM_E_PROVIDER_LOAD_FAILURE)},
      {"invalid query", static_cast<HRESULT>(WBEM_E_INVALID_QUERY)},
      {"type mismatch", static_cast<HRESULT>(WBEM_E_TYPE_MISMATCH)},
      {"invalid method", static_cast<HRESULT>(WBEM_E_INVALID_METHOD)},
      {"timed out", static_cast<HRESULT>(WBEM_E_TIMED_OUT)},
      {"out of memory", E_OUTOFMEMORY},
      {"call failed", E_FAIL},
  };
  for (const auto& c : failures) {
    for (const LookupStep step : {LookupStep::Connect, LookupStep::ReadClass, LookupStep::Query, LookupStep::Enumerate}) {
      SCOPED_TRACE(testing::Message() << c.Name << ", step " << static_cast<int>(step));
      EXPECT_EQ(LookupFailure(step, c.Result), BitLockerState::Unreadable);
    }
  }
}

// The BitLocker provider answers only callers at packet privacy that let it
// impersonate them (the class's documented requirement); the process sets
// that once, for every proxy it will get.
struct SecurityCall {
  int Count = 0;
  LONG AuthenticationServices = 0;
  DWORD AuthenticationLevel = 0;
  DWORD ImpersonationLevel = 0;
  HRESULT Answer = S_OK;
};
SecurityCall call;

HRESULT WINAPI RecordSecurity(PSECURITY_DESCRIPTOR, LONG Services, SOLE_AUTHENTICATION_SERVICE*, void*,
                              DWORD Authentication, DWORD Impersonation, void*, DWORD, void*) {
  ++call.Count;
  call.AuthenticationServices = Services;
  call.AuthenticationLevel = Authentication;
  call.ImpersonationLevel = Impersonation;
  return call.Answer;
}

TEST(BitLocker, TheProcessSecurityIsWhatTheProviderRequires) {
  const CoInitializeSecurityFn recorder = RecordSecurity;
  const struct {
    HRESULT Answer;
    bool Set;
  } answers[] = {{S_OK, true}, {RPC_E_TOO_LATE, true}, {E_OUTOFMEMORY, false}};
  for (const auto& a : answers) {
    call = SecurityCall();
    call.Answer = a.Answer;
    EXPECT_EQ(InitializeComSecurity(recorder), a.Set);
    EXPECT_EQ(call.Count, 1);
    EXPECT_EQ(call.AuthenticationServices, -1);
    EXPECT_EQ(call.AuthenticationLevel, static_cast<DWORD>(RPC_C_AUTHN_LEVEL_PKT_PRIVACY));
    EXPECT_EQ(call.ImpersonationLevel, static_cast<DWORD>(RPC_C_IMP_LEVEL_IMPERSONATE));
  }
}

// A provider that does not answer within the limit is given up on; a late
// answer goes to Late, on the worker's thread (a suspension is taken back
// there). The work waits on an event the test sets, not on a clock.
TEST(BitLocker, AnAnswerPastItsLimitIsGivenUpAndHandedOnLate) {
  EXPECT_EQ(RunWithinLimit<int>(60 * 1000, [] { return 7; }), std::optional<int>(7));

  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE lateSeen = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(release, nullptr);
  ASSERT_NE(lateSeen, nullptr);
  static int lateAnswer = 0;
  const std::optional<int> answer = RunWithinLimit<int>(
      50,
      [release] {
        WaitForSingleObject(release, INFINITE);
        return 5;
      },
      [lateSeen](const int& Late) {
        lateAnswer = Late;
        SetEvent(lateSeen);
      });
  EXPECT_EQ(answer, std::nullopt);
  SetEvent(release);
  EXPECT_EQ(WaitForSingleObject(lateSeen, 60 * 1000), WAIT_OBJECT_0);
  EXPECT_EQ(lateAnswer, 5);
  // Late is only for answers that came too late.
  int lateCalls = 0;
  EXPECT_EQ(RunWithinLimit<int>(60 * 1000, [] { return 3; }, [&lateCalls](const int&) { ++lateCalls; }),
            std::optional<int>(3));
  CloseHandle(release);
  CloseHandle(lateSeen);
  EXPECT_EQ(lateCalls, 0);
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
    int resumptions = 0;
    ScopedSeam resume(BitLockerResumeSeam, BitLockerResumeFn([&resumptions] {
                        ++resumptions;
                        return true;
                      }));
    EXPECT_TRUE(ResumeBitLocker());
    EXPECT_EQ(resumptions, 1);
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
  using Resume = bool (*)();
  ASSERT_NE(BitLockerResumeSeam.target<Resume>(), nullptr);
  EXPECT_EQ(*BitLockerResumeSeam.target<Resume>(), &RealResumeBitLocker);
}

// The real read changes nothing, so a test may make it: Wine has no
// BitLocker interface.
TEST(BitLocker, TheRealReadOnThisMachineFindsNoInterface) {
  EXPECT_EQ(platform::seams::ReadBitLockerState(), BitLockerState::NoInterface);
}

}  // namespace
