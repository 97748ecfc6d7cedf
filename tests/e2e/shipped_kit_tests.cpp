// End-to-end runs of the shipped 32-bit BIOSUpdate.exe on copies of the
// shipped kit, driven from this (64-bit) process as in e2e_tests. On 64-bit
// Windows the shipped tool is a WOW64 process: it finds the ME driver's value
// in the 32-bit registry view and runs the 64-bit ME probe and update tool,
// fwprobe64.bat and FWUpdLcl64.exe, which these runs check in the journal.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KitCopy.h"
#include "Scenario.h"
#include "ToolDriver.h"
#include "platform/Sha256.h"

namespace e2e {
namespace {

// Each wait is the 64-bit kit's wait times the kit's one slowness factor (Scaled).
constexpr DWORD StartMs = 60000;
constexpr DWORD CompletionMs = 120000;
constexpr DWORD FailureMs = 60000;
constexpr DWORD ExitMs = 20000;

class ShippedKitRun : public ::testing::Test {
protected:
  // The driver's value where a 32-bit tool on 64-bit Windows reads it; the
  // 64-bit view holds none, so a tool reading the wrong view shows the notice.
  MeDriverValue FDriver32{true, KEY_WOW64_32KEY};
  MeDriverValue FDriver64{false, KEY_WOW64_64KEY};

  void SetUp() override { ASSERT_TRUE(FDriver32.Ok() && FDriver64.Ok()); }
};

TEST(ShippedKit, HoldsThe32BitToolAndLibraries) {
  const std::wstring kit = HostPath(E2E_KIT_DIR);
  for (const wchar_t* file : {L"BIOSUpdate.exe", L"QoMultiLang.dll", L"Pixlode.dll", L"Tintwork.dll"}) {
    EXPECT_EQ(PeMachine(kit + L"\\" + file), IMAGE_FILE_MACHINE_I386) << ToUtf8(file);
  }
}

TEST_F(ShippedKitRun, AKilledCopysFlashBlocksTheNextCopyUntilItEnds) {
  KilledDuringItsFlashThenStartedAgain(true);
}

TEST_F(ShippedKitRun, ProgramsAndAnswersReplacedInTheKitFolderChangeNothing) {
  ReplacedKitFilesChangeNothing(true);
}

TEST_F(ShippedKitRun, GoodCapsuleIsFlashedAndTheMeFirmwareUpdatedWithThe64BitMeTools) {
  const auto kit = MakeScenarioKit(BoardSettings{}, {L"demo.cap"});
  ASSERT_TRUE(kit->Error().empty());
  const std::wstring capsule = kit->CapsulePath(L"demo.cap");
  const auto image = ReadCapsule(capsule);
  ASSERT_TRUE(image.has_value());
  ASSERT_NE(image->Payload, KitCopy::OriginalRom);

  ToolProcess tool;
  ASSERT_NO_FATAL_FAILURE(StartWithFile(tool, *kit, capsule));
  ASSERT_TRUE(tool.Click(L"Yes")) << tool.Error();
  ASSERT_TRUE(tool.WaitForView(ToolView::Completion, Scaled(CompletionMs))) << tool.Error();

  EXPECT_TRUE(kit->Rom() == image->Payload) << "the ROM does not hold the capsule's payload";
  EXPECT_EQ(kit->BoardValue(L"MeVersion"), MeImageVersion(kit->File(L"Mefw.BIN")));
  const std::wstring folder = kit->Folder();
  const std::vector<JournalEntry> updateRuns = {
      {L"Romgate.exe", PrivateKit, {L"-FlashBIOS", PrivateCopyOf(capsule)}},
      {L"FWUpdLcl64.exe", PrivateKit, {L"-f", L"Mefw.BIN"}},
  };
  EXPECT_EQ(kit->Journal(), StartUpRuns(PrivateKit, true) + CheckRuns(PrivateKit, PrivateCopyOf(capsule)) + updateRuns);
  EXPECT_EQ(tool.ProgressPosition(), 100);

  ASSERT_TRUE(tool.Click(L"No")) << tool.Error();
  EXPECT_EQ(tool.WaitForExit(Scaled(ExitMs)), std::optional<DWORD>(0)) << tool.Describe();
}

TEST_F(ShippedKitRun, KeysAloneTakeTheUpdateFromStartToTheRestartQuestion) {
  const auto kit = MakeScenarioKit(BoardSettings{}, {L"demo.cap"});
  ASSERT_TRUE(kit->Error().empty());
  const std::wstring capsule = kit->CapsulePath(L"demo.cap");
  const auto image = ReadCapsule(capsule);
  ASSERT_TRUE(image.has_value());

  ToolProcess tool;
  ASSERT_NO_FATAL_FAILURE(UpdateWithKeysAlone(tool, *kit, capsule));
  EXPECT_TRUE(kit->Rom() == image->Payload) << "the ROM does not hold the capsule's payload";
  EXPECT_EQ(kit->BoardValue(L"MeVersion"), MeImageVersion(kit->File(L"Mefw.BIN")));
}

TEST_F(ShippedKitRun, FailedFlashShowsTheFailureAndLeavesTheRomAndMeAsTheyWere) {
  BoardSettings board;
  board.FlashResult = 5;
  const auto kit = MakeScenarioKit(board, {L"demo.cap"});
  ASSERT_TRUE(kit->Error().empty());
  const std::wstring capsule = kit->CapsulePath(L"demo.cap");

  ToolProcess tool;
  ASSERT_NO_FATAL_FAILURE(StartWithFile(tool, *kit, capsule));
  ASSERT_TRUE(tool.Click(L"Yes")) << tool.Error();
  ASSERT_TRUE(tool.WaitForView(ToolView::Failure, Scaled(FailureMs))) << tool.Error();

  EXPECT_EQ(kit->Rom(), KitCopy::OriginalRom);
  EXPECT_EQ(kit->BoardValue(L"MeVersion"), L"11.8.50.3425");
  const std::wstring folder = kit->Folder();
  const std::vector<JournalEntry> flashRun = {{L"Romgate.exe", PrivateKit, {L"-FlashBIOS", PrivateCopyOf(capsule)}}};
  EXPECT_EQ(kit->Journal(), StartUpRuns(PrivateKit, true) + CheckRuns(PrivateKit, PrivateCopyOf(capsule)) + flashRun);

  ASSERT_TRUE(tool.Click(L"Exit")) << tool.Error();
  EXPECT_EQ(tool.WaitForExit(Scaled(ExitMs)), std::optional<DWORD>(0)) << tool.Describe();
}

// The lock of one update per machine holds for the shipped tool too: a
// second copy says so and ends with 1618, touching nothing.
TEST_F(ShippedKitRun, ASecondCopySaysSoAndTouchesNothing) {
  const auto kit = MakeScenarioKit(BoardSettings{}, {L"demo.cap"});
  ASSERT_TRUE(kit->Error().empty());
  const std::wstring capsule = kit->CapsulePath(L"demo.cap");
  const std::wstring folder = kit->Folder();

  ToolProcess first;
  ASSERT_NO_FATAL_FAILURE(StartWithFile(first, *kit, capsule));
  const std::vector<JournalEntry> before = kit->Journal();
  ToolProcess second;
  ASSERT_TRUE(second.Launch(folder)) << second.Error();
  ASSERT_TRUE(second.WaitForMessageBox(Scaled(StartMs))) << second.Error();
  EXPECT_EQ(ToUtf8(second.MessageBoxes()), "BIOS update tool: Another BIOS update is already running.");
  ASSERT_TRUE(second.CloseMessageBoxes());
  EXPECT_EQ(second.WaitForExit(Scaled(ExitMs)), std::optional<DWORD>(1618)) << second.Describe();
  EXPECT_EQ(kit->Journal(), before);
  EXPECT_EQ(before, StartUpRuns(PrivateKit, true));

  ASSERT_TRUE(first.Click(L"Yes")) << first.Error();
  ASSERT_TRUE(first.WaitForView(ToolView::Completion, Scaled(CompletionMs))) << first.Error();
  ASSERT_TRUE(first.Click(L"No")) << first.Error();
  EXPECT_EQ(first.WaitForExit(Scaled(ExitMs)), std::optional<DWORD>(0)) << first.Describe();
}

// The chosen file replaced right after the check: the shipped tool flashes
// the private copy it had checked.
TEST_F(ShippedKitRun, ACapsuleReplacedAfterTheCheckIsNotWhatIsFlashed) {
  BoardSettings board;
  board.SwapTarget = ToUtf8(ScenarioFolder() + L"\\capsules\\demo.cap");
  board.SwapWith = "capsules\\demo large.cap";
  const auto kit = MakeScenarioKit(board, {L"demo.cap", L"demo large.cap"});
  ASSERT_TRUE(kit->Error().empty());
  const std::wstring capsule = kit->CapsulePath(L"demo.cap");
  const auto checked = ReadCapsule(capsule);
  ASSERT_TRUE(checked.has_value());

  ToolProcess tool;
  ASSERT_NO_FATAL_FAILURE(StartWithFile(tool, *kit, capsule));
  ASSERT_TRUE(tool.Click(L"Yes")) << tool.Error();
  ASSERT_TRUE(tool.WaitForView(ToolView::Completion, Scaled(CompletionMs))) << tool.Error();
  EXPECT_TRUE(kit->Rom() == checked->Payload) << "the board does not hold the checked capsule";
  EXPECT_NE(ReadCapsule(capsule)->Payload, checked->Payload) << "the chosen file was not replaced";
  const std::wstring folder = kit->Folder();
  const std::vector<JournalEntry> afterCheck = {
      {L"Romgate.exe", PrivateKit, {L"SWAPPED", capsule, kit->CapsulePath(L"demo large.cap")}},
      {L"Romgate.exe", PrivateKit, {L"-FlashBIOS", PrivateCopy(L"demo.cap")}},
      {L"FWUpdLcl64.exe", PrivateKit, {L"-f", L"Mefw.BIN"}},
  };
  EXPECT_EQ(kit->Journal(), StartUpRuns(PrivateKit, true) + CheckRuns(PrivateKit, PrivateCopy(L"demo.cap")) + afterCheck);
  ASSERT_TRUE(tool.Click(L"No")) << tool.Error();
  EXPECT_EQ(tool.WaitForExit(Scaled(ExitMs)), std::optional<DWORD>(0)) << tool.Describe();
}

// The quiet mode of the shipped tool, as an engine runs it: a good capsule,
// a failed flash and a check, each with its exit code, no window, and the
// board as it should be.
TEST_F(ShippedKitRun, TheQuietModeAnswersWithItsExitCodes) {
  ASSERT_TRUE(FDriver32.Ok() && FDriver64.Ok());
  struct Case {
    const char* Name;
    const wchar_t* Mode;
    int FlashResult;
    DWORD Code;
    bool Flashed;
  };
  const Case cases[] = {
      {"install", L"/install", 0, 3010, true},
      {"failed flash", L"/install", 5, 19, false},
      {"check", L"/check", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    BoardSettings board;
    board.FlashResult = c.FlashResult;
    const auto kit = MakeScenarioKit(board, {L"demo.cap"});
    ASSERT_TRUE(kit->Error().empty());
    const std::wstring capsule = kit->CapsulePath(L"demo.cap");
    const auto image = ReadCapsule(capsule);
    ASSERT_TRUE(image.has_value());
    // The log in a folder the run makes: the tool writes only into folders
    // no one but SYSTEM, Administrators and TrustedInstaller may write, or
    // that it made (Wine shows every other folder as its user's).
    const std::wstring logFile = kit->File(L"records\\run.log");
    const QuietRunResult run = RunQuiet(kit->Folder(),
                                        std::wstring(c.Mode) + L" \"" + capsule + L"\" \"/log:" + logFile + L"\"",
                                        Scaled(CompletionMs));
    ASSERT_TRUE(run.ExitCode.has_value()) << run.Error;
    EXPECT_EQ(*run.ExitCode, c.Code);
    EXPECT_FALSE(run.ShowedAWindow) << run.Error;
    if (c.Flashed) {
      EXPECT_TRUE(kit->Rom() == image->Payload) << "the ROM does not hold the capsule's payload";
      EXPECT_EQ(kit->Journal().back(), (JournalEntry{L"FWUpdLcl64.exe", PrivateKit, {L"-f", L"Mefw.BIN"}}));
    } else {
      EXPECT_EQ(kit->Rom(), KitCopy::OriginalRom);
    }
    const auto log = ReadFileBytes(logFile);
    ASSERT_TRUE(log.has_value());
    EXPECT_NE(log->find("ended: exit code " + std::to_string(c.Code)), std::string::npos);
  }
}

// The shipped tool, a WOW64 process, writes the detection value of its flash
// and answers /status from the record in the 64-bit view: right after its
// own flash, a restart is pending.
TEST_F(ShippedKitRun, StatusAfterAFlashSaysARestartIsPending) {
  const auto kit = MakeScenarioKit(BoardSettings{}, {L"demo.cap"});
  ASSERT_TRUE(kit->Error().empty());
  // Each run's records in a folder that run makes (see above).
  const QuietRunResult install =
      RunQuiet(kit->Folder(),
               L"/install \"" + kit->CapsulePath(L"demo.cap") + L"\" \"/log:" + kit->File(L"install\\run.log") + L"\"",
               Scaled(CompletionMs));
  ASSERT_TRUE(install.ExitCode.has_value()) << install.Error;
  ASSERT_EQ(*install.ExitCode, 3010u);
  // The detection value names the flashed capsule, in the 64-bit view the
  // 32-bit tool writes to (this test program is 64-bit: its view).
  const auto digest = platform::Sha256OfFile(kit->CapsulePath(L"demo.cap"));
  ASSERT_TRUE(digest.has_value());
  wchar_t detection[80] = {};
  DWORD detectionBytes = sizeof detection;
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Corvault\\BIOSUpdate", L"FlashedCapsuleSha256",
                         RRF_RT_REG_SZ, nullptr, detection, &detectionBytes),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(detection), platform::HexOf(*digest));
  const std::wstring result = kit->File(L"status\\status.json");
  const QuietRunResult status = RunQuiet(
      kit->Folder(), L"/status \"/result:" + result + L"\" \"/log:" + kit->File(L"status\\run.log") + L"\"",
      Scaled(CompletionMs));
  ASSERT_TRUE(status.ExitCode.has_value()) << status.Error;
  EXPECT_EQ(*status.ExitCode, 3010u);
  EXPECT_FALSE(status.ShowedAWindow) << status.Error;
  const auto document = ReadFileBytes(result);
  ASSERT_TRUE(document.has_value());
  EXPECT_NE(document->find("\"status\": \"pending restart\""), std::string::npos) << *document;
  EXPECT_NE(document->find("\"mode\": \"status\""), std::string::npos) << *document;
  wchar_t text[64] = {};
  DWORD bytes = sizeof text;
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Corvault\\BIOSUpdate", L"BiosUpdateStatus",
                         RRF_RT_REG_SZ, nullptr, text, &bytes),
            ERROR_SUCCESS);
  EXPECT_STREQ(text, L"pending restart");
}

}  // namespace
}  // namespace e2e
