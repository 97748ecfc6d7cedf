// The guards before the flash, on a whole update run against the board
// simulator: every power and BitLocker state given through the seams, what
// the run ends in, whether BitLocker is suspended and only right before
// the flash, whether the ROM tool is asked to flash, and what the window
// will be told. And the real calls on this machine that change nothing,
// which the end-to-end runs rely on; the real suspension is never called.
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "TestSupport.h"
#include "update/FlashGuards.h"
#include "update/PrivateCapsule.h"
#include "update/UpdateRun.h"
#include "platform/Handles.h"
#include "platform/Seams.h"

// Names in failure messages instead of bytes.
void PrintTo(FlashRefusal Refusal, std::ostream* Out) {
  const char* names[] = {"None", "OnBattery", "BatteryLow", "PowerUnreadable", "BitLockerNotSuspended",
                         "BitLockerUnreadable", "BitLockerNoRestartCount"};
  *Out << names[static_cast<int>(Refusal)];
}

namespace {

using apptest::TestKit;
using platform::seams::BitLockerResumeFn;
using platform::seams::BitLockerState;
using platform::seams::BitLockerStateFn;
using platform::seams::BitLockerSuspendFn;
using platform::seams::BitLockerSuspension;
using platform::seams::PowerStatusFn;
using platform::seams::ScopedSeam;

const std::string Payload = "ROM IMAGE OF THE TEST BOARD";

// SYSTEM_POWER_STATUS as Windows reports it.
constexpr BYTE Offline = 0;
constexpr BYTE Online = 1;
constexpr BYTE Unknown = 255;
constexpr BYTE High = 1;
constexpr BYTE Low = 2;
constexpr BYTE Critical = 4;
constexpr BYTE Charging = 8;
constexpr BYTE NoBattery = 128;

struct Power {
  bool Read;
  BYTE AcLine;
  BYTE BatteryFlag;
  BYTE Percent;
};
constexpr Power OnAdapter = {true, Online, High | Charging, 80};

struct Case {
  const char* Name;
  Power PowerState;
  // The BitLocker seams' answers; none: that seam must not be asked.
  std::optional<BitLockerState> State;
  std::optional<BitLockerSuspension> Suspension;
  FlashRefusal Refusal;
  // The completion view's note on BitLocker.
  BitLockerAction BitLocker = BitLockerAction::None;
};

const Case Cases[] = {
    {"on battery, 80 %", {true, Offline, High, 80}, std::nullopt, std::nullopt, FlashRefusal::OnBattery},
    {"on battery, 10 %", {true, Offline, Low, 10}, std::nullopt, std::nullopt, FlashRefusal::OnBattery},
    {"on battery, 9 %", {true, Offline, Critical, 9}, std::nullopt, std::nullopt, FlashRefusal::OnBattery},
    {"adapter, 9 %", {true, Online, Critical | Charging, 9}, std::nullopt, std::nullopt, FlashRefusal::BatteryLow},
    {"adapter, 10 %", {true, Online, Low | Charging, 10}, BitLockerState::NotProtected, std::nullopt,
     FlashRefusal::None},
    {"adapter, battery full", {true, Online, High, 100}, BitLockerState::NotProtected, std::nullopt,
     FlashRefusal::None},
    // A desktop runs on mains whatever its AC line and level read.
    {"no battery, AC unknown", {true, Unknown, NoBattery, Unknown}, BitLockerState::NotProtected, std::nullopt,
     FlashRefusal::None},
    {"no battery, AC offline", {true, Offline, NoBattery, Unknown}, BitLockerState::NotProtected, std::nullopt,
     FlashRefusal::None},
    {"power status not read", {false, Online, High, 80}, std::nullopt, std::nullopt, FlashRefusal::PowerUnreadable},
    {"battery flag unknown", {true, Online, Unknown, 80}, std::nullopt, std::nullopt, FlashRefusal::PowerUnreadable},
    {"battery, AC line unknown", {true, Unknown, High, 80}, std::nullopt, std::nullopt,
     FlashRefusal::PowerUnreadable},
    {"adapter, level unknown", {true, Online, Charging, Unknown}, std::nullopt, std::nullopt,
     FlashRefusal::PowerUnreadable},
    // Only a protected volume is suspended.
    {"no BitLocker interface", OnAdapter, BitLockerState::NoInterface, std::nullopt, FlashRefusal::None},
    {"BitLocker state unreadable", OnAdapter, BitLockerState::Unreadable, std::nullopt,
     FlashRefusal::BitLockerUnreadable},
    {"protected and suspended", OnAdapter, BitLockerState::Protected, BitLockerSuspension::Suspended,
     FlashRefusal::None, BitLockerAction::Suspended},
    {"protected, suspension refused", OnAdapter, BitLockerState::Protected, BitLockerSuspension::Refused,
     FlashRefusal::BitLockerNotSuspended},
    {"protected, unreadable at the suspension", OnAdapter, BitLockerState::Protected,
     BitLockerSuspension::Unreadable, FlashRefusal::BitLockerUnreadable},
    // Windows 7: no suspension for one restart; one the user made beforehand passes.
    {"protected, no restart count", OnAdapter, BitLockerState::Protected,
     BitLockerSuspension::RefusedNoRestartCount, FlashRefusal::BitLockerNoRestartCount},
    {"protected, suspended by the user, no restart count", OnAdapter, BitLockerState::Protected,
     BitLockerSuspension::AlreadySuspended, FlashRefusal::None, BitLockerAction::StaysSuspended},
};

// The seams answer what a case gives and count how often they were asked;
// the suspension also notes which programs had run by then.
class GuardSeams {
public:
  GuardSeams(const Case& C, const TestKit& Kit)
      : FPower(platform::seams::PowerStatusSeam, PowerStatusFn([this, C](SYSTEM_POWER_STATUS& Status) {
                 ++PowerReads;
                 Status = {};
                 Status.ACLineStatus = C.PowerState.AcLine;
                 Status.BatteryFlag = C.PowerState.BatteryFlag;
                 Status.BatteryLifePercent = C.PowerState.Percent;
                 return C.PowerState.Read;
               })),
        FState(platform::seams::BitLockerStateSeam, BitLockerStateFn([this, C] {
                 ++StateReads;
                 return C.State.value_or(BitLockerState::Unreadable);
               })),
        FSuspend(platform::seams::BitLockerSuspendSeam, BitLockerSuspendFn([this, C, &Kit] {
                   ++Suspensions;
                   RunBeforeSuspension = Kit.Journal().size();
                   return C.Suspension.value_or(BitLockerSuspension::Refused);
                 })) {}
  int PowerReads = 0;
  int StateReads = 0;
  int Suspensions = 0;
  std::size_t RunBeforeSuspension = 0;

private:
  ScopedSeam<PowerStatusFn> FPower;
  ScopedSeam<BitLockerStateFn> FState;
  ScopedSeam<BitLockerSuspendFn> FSuspend;
};

std::vector<String> Programs(const TestKit& Kit) {
  std::vector<String> programs;
  for (const auto& run : Kit.Journal()) {
    programs.push_back(run.Program + (run.Arguments.empty() ? L"" : L" " + run.Arguments[0]));
  }
  return programs;
}

const std::vector<String> CheckRuns = {L"QoUpIoIns.exe", L"Romgate.exe -GetROMInfo", L"Romgate.exe -GetFileInfo"};

RunOutcome RunOn(const TestKit& Kit, const String& Capsule) {
  UpdateJob job;
  job.Folder = Kit.Path();
  job.BiosFile = Capsule;
  job.Me = MeDecision::NotNeeded;
  RunObserver observer;
  return RunUpdate(job, observer);
}

TEST(FlashGuards, EveryPowerAndBitLockerStateDecidesWhetherTheRomToolIsAskedToFlash) {
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.Name);
    TestKit kit;
    GuardSeams seams(c, kit);
    const String capsule = kit.Path() + L"bios.cap";
    TestKit::MakeCapsule(capsule, "SIMBOARD-TEST", Payload);

    const RunOutcome outcome = RunOn(kit, capsule);

    const bool flashes = c.Refusal == FlashRefusal::None;
    EXPECT_EQ(outcome.Result, flashes ? RunResult::Completed : RunResult::GuardRefused);
    EXPECT_EQ(outcome.Refusal, c.Refusal);
    EXPECT_EQ(outcome.BitLocker, c.BitLocker);
    EXPECT_EQ(seams.PowerReads, 1);
    // BitLocker is read only once the power is fit for the flash, and
    // suspended only when the read found it protected: after every check,
    // as the last thing before the flash.
    EXPECT_EQ(seams.StateReads, c.State ? 1 : 0);
    EXPECT_EQ(seams.Suspensions, c.Suspension ? 1 : 0);
    if (c.Suspension) {
      EXPECT_EQ(seams.RunBeforeSuspension, CheckRuns.size());
    }
    std::vector<String> expected = CheckRuns;
    if (flashes) {
      expected.push_back(L"Romgate.exe -FlashBIOS");
    }
    EXPECT_EQ(Programs(kit), expected);
    if (flashes) {
      EXPECT_EQ(apptest::ReadTextFile(kit.RomFile()), Payload);
    } else {
      EXPECT_FALSE(apptest::FileExists(kit.RomFile()));
    }
  }
}

TEST(FlashGuards, AFileThatFailsItsCheckNeverReachesTheGuards) {
  const Case protectedOnAdapter = {"protected", OnAdapter, BitLockerState::Protected, BitLockerSuspension::Suspended,
                                   FlashRefusal::None};
  TestKit kit;
  GuardSeams seams(protectedOnAdapter, kit);
  const String capsule = kit.Path() + L"other board.cap";
  TestKit::MakeCapsule(capsule, "OTHER-BOARD", Payload);
  const RunOutcome outcome = RunOn(kit, capsule);
  EXPECT_EQ(outcome.Result, RunResult::WrongFile);
  EXPECT_EQ(seams.PowerReads, 0);
  EXPECT_EQ(seams.StateReads, 0);
  EXPECT_EQ(seams.Suspensions, 0);
  EXPECT_EQ(outcome.Refusal, FlashRefusal::None);
}

// The suspension is the last step before the flash: the copy is found
// unchanged before it, and a run that ends without a flash after it turns the
// protection on again and says so.
TEST(FlashGuards, NoRunEndsWithoutAFlashAndWithBitLockerSuspended) {
  struct EndCase {
    const char* Name;
    bool WriterOnThePrivateCopy;       // another program has the copy open for writing
    bool RemoveRomToolAtSuspension;    // the flash cannot start
    bool ResumeWorks;
    RunCause Cause;
    int Suspensions;
    int Resumptions;
    BitLockerAction Action;
  };
  const EndCase cases[] = {
      {"the copy open for writing: nothing suspended", true, false, true, RunCause::CapsuleChanged, 0, 0,
       BitLockerAction::None},
      {"the flash did not start: resumed", false, true, true, RunCause::FlashFailed, 1, 1, BitLockerAction::Resumed},
      {"the flash did not start, resumption refused: suspended for the restart", false, true, false,
       RunCause::FlashFailed, 1, 1, BitLockerAction::Suspended},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Opened before the copy is held (between its writing and its hold) and
    // kept past the flash: it could change the copy at any moment.
    UniqueHandle writer;
    String heldOpen;
    ScopedSeam<std::function<void(const String&)>> gap(PrivateCapsule::WrittenSeam, [&](const String& Copy) {
      if (c.WriterOnThePrivateCopy) {
        heldOpen = Copy;
        writer.reset(CreateFileW(Copy.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
      }
    });
    TestKit kit;
    const String capsule = kit.Path() + L"bios.cap";
    TestKit::MakeCapsule(capsule, "SIMBOARD-TEST", Payload);
    int suspensions = 0;
    int resumptions = 0;
    ScopedSeam power(platform::seams::PowerStatusSeam, PowerStatusFn([](SYSTEM_POWER_STATUS& Status) {
                       Status = {};
                       Status.ACLineStatus = OnAdapter.AcLine;
                       Status.BatteryFlag = OnAdapter.BatteryFlag;
                       Status.BatteryLifePercent = OnAdapter.Percent;
                       return true;
                     }));
    ScopedSeam state(platform::seams::BitLockerStateSeam,
                     BitLockerStateFn([] { return BitLockerState::Protected; }));
    ScopedSeam suspend(platform::seams::BitLockerSuspendSeam, BitLockerSuspendFn([&] {
                         ++suspensions;
                         if (c.RemoveRomToolAtSuspension) {
                           kit.RemoveRomTool();
                         }
                         return BitLockerSuspension::Suspended;
                       }));
    ScopedSeam resume(platform::seams::BitLockerResumeSeam, BitLockerResumeFn([&] {
                        ++resumptions;
                        return c.ResumeWorks;
                      }));

    const RunOutcome outcome = RunOn(kit, capsule);

    EXPECT_EQ(static_cast<bool>(writer), c.WriterOnThePrivateCopy);
    // The run could not remove a copy that was open; its folder goes too.
    if (writer) {
      writer.reset();
      DeleteFileW(heldOpen.c_str());
      RemoveDirectoryW(heldOpen.substr(0, heldOpen.rfind(L'\\')).c_str());
    }
    EXPECT_EQ(outcome.Result, RunResult::Failed);
    EXPECT_EQ(outcome.Cause, c.Cause);
    EXPECT_EQ(suspensions, c.Suspensions);
    EXPECT_EQ(resumptions, c.Resumptions);
    EXPECT_EQ(outcome.BitLocker, c.Action);
    EXPECT_FALSE(apptest::FileExists(kit.RomFile()));
  }
}

// A flash that ran and failed may have written part of the chip: the
// suspension stays for the restart.
TEST(FlashGuards, AFlashThatRanKeepsItsSuspension) {
  for (const bool crash : {false, true}) {
    SCOPED_TRACE(crash ? "the ROM tool crashed" : "the ROM tool failed");
    apptest::BoardSettings board;
    board.FlashResult = crash ? 0 : 3;
    board.FlashCrash = crash;
    TestKit kit(board);
    const Case protectedOnAdapter = {"protected", OnAdapter, BitLockerState::Protected,
                                     BitLockerSuspension::Suspended, FlashRefusal::None};
    GuardSeams seams(protectedOnAdapter, kit);
    int resumptions = 0;
    ScopedSeam resume(platform::seams::BitLockerResumeSeam, BitLockerResumeFn([&] {
                        ++resumptions;
                        return true;
                      }));
    const String capsule = kit.Path() + L"bios.cap";
    TestKit::MakeCapsule(capsule, "SIMBOARD-TEST", Payload);
    const RunOutcome outcome = RunOn(kit, capsule);
    EXPECT_EQ(outcome.Cause, RunCause::FlashFailed);
    EXPECT_EQ(outcome.BitLocker, BitLockerAction::Suspended);
    EXPECT_EQ(resumptions, 0);
  }
}

// The end-to-end runs start the real tool: on this machine its real reads
// must let a flash go ahead. Wine reports no system battery and has no
// BitLocker interface. Both calls only read.
TEST(FlashGuards, TheRealReadsOnThisMachineLetTheFlashGoAhead) {
  SYSTEM_POWER_STATUS status = {};
  const bool read = platform::seams::RealPowerStatus(status);
  EXPECT_EQ(JudgePower(read, status), FlashRefusal::None)
      << "read " << read << ", AC line " << int(status.ACLineStatus) << ", battery flag "
      << int(status.BatteryFlag) << ", level " << int(status.BatteryLifePercent);
  const BitLockerState state = platform::seams::RealReadBitLockerState();
  EXPECT_EQ(state, BitLockerState::NoInterface);
  EXPECT_EQ(JudgeBitLockerState(state), FlashRefusal::None);
}

// A check that must change nothing reads the guards and never suspends:
// a protected volume passes, as the update would suspend it.
TEST(FlashGuards, AReadOnlyPassReadsEveryGuardAndSuspendsNothing) {
  struct ReadOnlyCase {
    const char* Name;
    BYTE AcLine;
    BitLockerState State;
    BitLockerSuspension Plan;  // what the suspension would answer
    FlashRefusal Refusal;
    std::size_t Readings;
  };
  // A check answers what the install would before its flash: Windows 7,
  // whose suspension takes no restart count, refuses unless the user
  // suspended protection beforehand.
  const ReadOnlyCase cases[] = {
      {"protected", 1, BitLockerState::Protected, BitLockerSuspension::Suspended, FlashRefusal::None, 2},
      {"protected, no restart count", 1, BitLockerState::Protected, BitLockerSuspension::RefusedNoRestartCount,
       FlashRefusal::BitLockerNoRestartCount, 2},
      {"protected, suspended by the user", 1, BitLockerState::Protected, BitLockerSuspension::AlreadySuspended,
       FlashRefusal::None, 2},
      {"protected, plan unreadable", 1, BitLockerState::Protected, BitLockerSuspension::Unreadable,
       FlashRefusal::BitLockerUnreadable, 2},
      {"not protected", 1, BitLockerState::NotProtected, BitLockerSuspension::RefusedNoRestartCount,
       FlashRefusal::None, 2},
      {"unreadable", 1, BitLockerState::Unreadable, BitLockerSuspension::Suspended, FlashRefusal::BitLockerUnreadable,
       2},
      {"on battery", 0, BitLockerState::Protected, BitLockerSuspension::Suspended, FlashRefusal::OnBattery, 1},
  };
  for (const ReadOnlyCase& c : cases) {
    SCOPED_TRACE(c.Name);
    int suspensions = 0;
    ScopedSeam power(platform::seams::PowerStatusSeam, PowerStatusFn([&c](SYSTEM_POWER_STATUS& Status) {
                       Status = {};
                       Status.ACLineStatus = c.AcLine;
                       Status.BatteryFlag = 1;
                       Status.BatteryLifePercent = 80;
                       return true;
                     }));
    ScopedSeam state(platform::seams::BitLockerStateSeam, BitLockerStateFn([&c] { return c.State; }));
    ScopedSeam suspend(platform::seams::BitLockerSuspendSeam, BitLockerSuspendFn([&suspensions] {
                         ++suspensions;
                         return BitLockerSuspension::Suspended;
                       }));
    ScopedSeam plan(platform::seams::BitLockerPlanSeam, platform::seams::BitLockerPlanFn([&c] { return c.Plan; }));
    const FlashGuardResult result = PassFlashGuards(MinimumBatteryPercent, true);
    EXPECT_EQ(result.Refusal, c.Refusal);
    EXPECT_EQ(result.Readings.size(), c.Readings);
    EXPECT_EQ(result.BitLocker, BitLockerAction::None);
    EXPECT_EQ(suspensions, 0);
  }
}

// A fleet may raise the battery floor, never lower it.
TEST(FlashGuards, TheBatteryFloorCanOnlyBeRaised) {
  SYSTEM_POWER_STATUS status = {};
  status.ACLineStatus = 1;
  status.BatteryFlag = 1;
  const struct {
    BYTE Percent;
    int Floor;
    FlashRefusal Refusal;
  } cases[] = {
      {9, 5, FlashRefusal::BatteryLow},  {10, 5, FlashRefusal::None},       {29, 30, FlashRefusal::BatteryLow},
      {30, 30, FlashRefusal::None},      {99, 100, FlashRefusal::BatteryLow}, {100, 100, FlashRefusal::None},
  };
  for (const auto& c : cases) {
    status.BatteryLifePercent = c.Percent;
    EXPECT_EQ(JudgePower(true, status, c.Floor), c.Refusal) << int(c.Percent) << " % with a floor of " << c.Floor;
  }
}

}  // namespace
