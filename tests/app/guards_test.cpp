// The guards before the flash, on a whole worker run against the board
// simulator: every power and BitLocker state given through the seams, which
// event the run raises, whether the ROM tool is asked to flash, and what the
// window will be told. And the real calls on this machine, which the
// end-to-end runs rely on.
#include <gtest/gtest.h>

#include <optional>

#include "TestSupport.h"
#include "app/FlashGuards.h"
#include "app/UpdateEvents.h"
#include "app/UpdateWorker.h"
#include "platform/Seams.h"

// Names in failure messages instead of bytes.
void PrintTo(FlashRefusal Refusal, std::ostream* Out) {
  const char* names[] = {"None", "OnBattery", "BatteryLow", "PowerUnreadable", "BitLockerNotSuspended",
                         "BitLockerUnreadable"};
  *Out << names[static_cast<int>(Refusal)];
}

namespace {

using apptest::TestKit;
using platform::seams::BitLockerFn;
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
  // The BitLocker seam's answer; none: it must not be asked.
  std::optional<BitLockerSuspension> BitLocker;
  FlashRefusal Refusal;
  bool Suspended = false;
};

const Case Cases[] = {
    {"on battery, 80 %", {true, Offline, High, 80}, std::nullopt, FlashRefusal::OnBattery},
    {"on battery, 10 %", {true, Offline, Low, 10}, std::nullopt, FlashRefusal::OnBattery},
    {"on battery, 9 %", {true, Offline, Critical, 9}, std::nullopt, FlashRefusal::OnBattery},
    {"adapter, 9 %", {true, Online, Critical | Charging, 9}, std::nullopt, FlashRefusal::BatteryLow},
    {"adapter, 10 %", {true, Online, Low | Charging, 10}, BitLockerSuspension::NotProtected, FlashRefusal::None},
    {"adapter, battery full", {true, Online, High, 100}, BitLockerSuspension::NotProtected, FlashRefusal::None},
    // A desktop runs on mains whatever its AC line and level read.
    {"no battery, AC unknown", {true, Unknown, NoBattery, Unknown}, BitLockerSuspension::NotProtected,
     FlashRefusal::None},
    {"no battery, AC offline", {true, Offline, NoBattery, Unknown}, BitLockerSuspension::NotProtected,
     FlashRefusal::None},
    {"power status not read", {false, Online, High, 80}, std::nullopt, FlashRefusal::PowerUnreadable},
    {"battery flag unknown", {true, Online, Unknown, 80}, std::nullopt, FlashRefusal::PowerUnreadable},
    {"battery, AC line unknown", {true, Unknown, High, 80}, std::nullopt, FlashRefusal::PowerUnreadable},
    {"adapter, level unknown", {true, Online, Charging, Unknown}, std::nullopt, FlashRefusal::PowerUnreadable},
    {"protected and suspended", OnAdapter, BitLockerSuspension::Suspended, FlashRefusal::None, true},
    {"suspension refused", OnAdapter, BitLockerSuspension::Refused, FlashRefusal::BitLockerNotSuspended},
    {"no BitLocker interface", OnAdapter, BitLockerSuspension::NoInterface, FlashRefusal::None},
    {"BitLocker state unreadable", OnAdapter, BitLockerSuspension::Unreadable, FlashRefusal::BitLockerUnreadable},
};

// The seams answer what a case gives and count how often they were asked.
class GuardSeams {
public:
  explicit GuardSeams(const Case& C)
      : FPower(platform::seams::PowerStatusSeam, PowerStatusFn([this, C](SYSTEM_POWER_STATUS& Status) {
                 ++PowerReads;
                 Status = {};
                 Status.ACLineStatus = C.PowerState.AcLine;
                 Status.BatteryFlag = C.PowerState.BatteryFlag;
                 Status.BatteryLifePercent = C.PowerState.Percent;
                 return C.PowerState.Read;
               })),
        FBitLocker(platform::seams::BitLockerSeam, BitLockerFn([this, C] {
                     ++BitLockerCalls;
                     return C.BitLocker.value_or(BitLockerSuspension::Refused);
                   })) {}
  int PowerReads = 0;
  int BitLockerCalls = 0;

private:
  ScopedSeam<PowerStatusFn> FPower;
  ScopedSeam<BitLockerFn> FBitLocker;
};

std::vector<String> Programs(const TestKit& Kit) {
  std::vector<String> programs;
  for (const auto& run : Kit.Journal()) {
    programs.push_back(run.Program + (run.Arguments.empty() ? L"" : L" " + run.Arguments[0]));
  }
  return programs;
}

const std::vector<String> CheckRuns = {L"QoUpIoIns.exe", L"Romgate.exe -GetROMInfo", L"Romgate.exe -GetFileInfo"};

UpdateJob JobFor(const apptest::EventWindow& Window, const TestKit& Kit, const String& Capsule) {
  UpdateJob job;
  job.Window = Window.Handle();
  job.Folder = Kit.Path();
  job.BiosFile = Capsule;
  return job;
}

TEST(FlashGuards, EveryPowerAndBitLockerStateDecidesWhetherTheRomToolIsAskedToFlash) {
  apptest::EventWindow window;
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.Name);
    ResetFlashGuards();
    GuardSeams seams(c);
    TestKit kit;
    const String capsule = kit.Path() + L"bios.cap";
    TestKit::MakeCapsule(capsule, "SIMBOARD-TEST", Payload);

    RunUpdate(JobFor(window, kit, capsule));

    const bool flashes = c.Refusal == FlashRefusal::None;
    EXPECT_EQ(window.TakeArmed(), std::vector<UINT_PTR>{flashes ? FinishTimer : GuardRefusedTimer});
    EXPECT_EQ(LastFlashRefusal(), c.Refusal);
    EXPECT_EQ(BitLockerSuspendedUntilRestart(), c.Suspended);
    EXPECT_EQ(seams.PowerReads, 1);
    // BitLocker is touched only once the power is fit for the flash.
    EXPECT_EQ(seams.BitLockerCalls, c.BitLocker ? 1 : 0);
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
  apptest::EventWindow window;
  ResetFlashGuards();
  const Case onBattery = Cases[0];
  GuardSeams seams(onBattery);
  TestKit kit;
  const String capsule = kit.Path() + L"other board.cap";
  TestKit::MakeCapsule(capsule, "OTHER-BOARD", Payload);
  RunUpdate(JobFor(window, kit, capsule));
  EXPECT_EQ(window.TakeArmed(), std::vector<UINT_PTR>{WrongFileTimer});
  EXPECT_EQ(seams.PowerReads, 0);
  EXPECT_EQ(seams.BitLockerCalls, 0);
  EXPECT_EQ(LastFlashRefusal(), FlashRefusal::None);
}

// The end-to-end runs start the real tool: on this machine its real calls
// must let a flash go ahead. Wine reports no system battery and has no
// BitLocker interface.
TEST(FlashGuards, TheRealCallsOnThisMachineLetTheFlashGoAhead) {
  SYSTEM_POWER_STATUS status = {};
  const bool read = platform::seams::RealPowerStatus(status);
  EXPECT_EQ(JudgePower(read, status), FlashRefusal::None)
      << "read " << read << ", AC line " << int(status.ACLineStatus) << ", battery flag "
      << int(status.BatteryFlag) << ", level " << int(status.BatteryLifePercent);
  EXPECT_EQ(platform::seams::RealSuspendBitLocker(), BitLockerSuspension::NoInterface);
}

}  // namespace
