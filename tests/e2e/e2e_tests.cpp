// End-to-end runs of the real BIOSUpdate.exe on a copy of the kit, with the
// board simulator standing in for the board. Each scenario starts the tool
// on its own fresh kit, drives its window from this process as a user would
// (skin buttons, the real file dialog), and judges what the user and the
// board get: the screens, the ROM file, the simulator's journal of the
// programs the tool ran, and the tool's exit code. The timers are real, so a
// run to completion takes the tool's half-minute run-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "KitCopy.h"
#include "Scenario.h"
#include "ScreenReader.h"
#include "ToolDriver.h"

namespace e2e {
namespace {

// From the click on Yes: a short flash, the ME update and the run-up by 4 per
// second from the bar's place to 100 (25 seconds from 0).
constexpr DWORD CompletionTimeoutMs = 120000;
constexpr DWORD FailureTimeoutMs = 60000;
constexpr DWORD ExitTimeoutMs = 20000;

// Every scenario starts from a fresh kit of its own (Scenario.h).
class ToolRun : public ::testing::Test {};

TEST_F(ToolRun, GoodCapsuleIsFlashedTheMeFirmwareUpdatedAndNoLeaves) {
  MeDriverValue driver(true);
  ASSERT_TRUE(driver.Ok());
  const auto kit = MakeScenarioKit(BoardSettings{}, {L"demo.cap"});
  ASSERT_TRUE(kit->Error().empty());
  const std::wstring capsule = kit->CapsulePath(L"demo.cap");
  const auto image = ReadCapsule(capsule);
  ASSERT_TRUE(image.has_value());
  ASSERT_NE(image->Payload, KitCopy::OriginalRom);

  ToolProcess tool;
  ASSERT_NO_FATAL_FAILURE(StartWithFile(tool, *kit, capsule));
  ASSERT_TRUE(tool.Click(L"Yes")) << tool.Error();
  ASSERT_TRUE(tool.WaitForView(ToolView::Completion, CompletionTimeoutMs)) << tool.Error();

  EXPECT_TRUE(kit->Rom() == image->Payload) << "the ROM does not hold the capsule's payload";
  EXPECT_EQ(kit->BoardValue(L"MeVersion"), MeImageVersion(kit->File(L"Mefw.BIN")));
  const std::wstring folder = kit->Folder();
  const std::vector<JournalEntry> updateRuns = {
      {L"Romgate.exe", PrivateKit, {L"-FlashBIOS", PrivateCopyOf(capsule)}},
      {L"FWUpdLcl.exe", PrivateKit, {L"-f", L"Mefw.BIN"}},
  };
  EXPECT_EQ(kit->Journal(), StartUpRuns(PrivateKit) + CheckRuns(PrivateKit, PrivateCopyOf(capsule)) + updateRuns);
  EXPECT_EQ(tool.ProgressPosition(), 100);

  ASSERT_TRUE(tool.Click(L"No")) << tool.Error();
  EXPECT_EQ(tool.WaitForExit(ExitTimeoutMs), std::optional<DWORD>(0)) << tool.Describe();
}

TEST_F(ToolRun, KeysAloneTakeTheUpdateFromStartToTheRestartQuestion) {
  MeDriverValue driver(true);
  ASSERT_TRUE(driver.Ok());
  const auto kit = MakeScenarioKit(BoardSettings{}, {L"demo.cap"});
  ASSERT_TRUE(kit->Error().empty());
  const std::wstring capsule = kit->CapsulePath(L"demo.cap");
  const auto image = ReadCapsule(capsule);
  ASSERT_TRUE(image.has_value());

  ToolProcess tool;
  ASSERT_NO_FATAL_FAILURE(UpdateWithKeysAlone(tool, *kit, capsule));
  EXPECT_TRUE(kit->Rom() == image->Payload) << "the ROM does not hold the capsule's payload";
  EXPECT_EQ(kit->BoardValue(L"MeVersion"), MeImageVersion(kit->File(L"Mefw.BIN")));
  const std::vector<JournalEntry> updateRuns = {
      {L"Romgate.exe", PrivateKit, {L"-FlashBIOS", PrivateCopyOf(capsule)}},
      {L"FWUpdLcl.exe", PrivateKit, {L"-f", L"Mefw.BIN"}},
  };
  EXPECT_EQ(kit->Journal(), StartUpRuns(PrivateKit) + CheckRuns(PrivateKit, PrivateCopyOf(capsule)) + updateRuns);
}

TEST_F(ToolRun, ClosingTheWindowDuringAFlashIsRefused) {
  MeDriverValue driver(true);
  ASSERT_TRUE(driver.Ok());
  // Long enough for the flashing view, which comes 4.8 s after the flash starts.
  BoardSettings board;
  board.FlashSeconds = 8;
  // Above the tool's large-file mark: the ME update takes the large image.
  const auto kit = MakeScenarioKit(board, {L"demo large.cap"});
  ASSERT_TRUE(kit->Error().empty());
  const std::wstring capsule = kit->CapsulePath(L"demo large.cap");
  const auto image = ReadCapsule(capsule);
  ASSERT_TRUE(image.has_value());

  ToolProcess tool;
  ASSERT_NO_FATAL_FAILURE(StartWithFile(tool, *kit, capsule));
  ASSERT_TRUE(tool.Click(L"Yes")) << tool.Error();
  const JournalEntry flash{L"Romgate.exe", PrivateKit, {L"-FlashBIOS", PrivateCopyOf(capsule)}};
  ASSERT_TRUE(WaitUntil([&] { return !kit->Journal().empty() && kit->Journal().back() == flash; }, 60000))
      << "the flash did not start" << tool.Describe();

  tool.RequestClose();
  EXPECT_FALSE(WaitUntil([&] { return tool.View() == ToolView::Gone || !tool.Running(); }, 3000))
      << "the window closed during the flash" << tool.Describe();
  ASSERT_TRUE(tool.WaitForView(ToolView::Flashing, 15000)) << tool.Error();
  EXPECT_GE(tool.ProgressPosition(), 1);

  ASSERT_TRUE(tool.WaitForView(ToolView::Completion, CompletionTimeoutMs)) << tool.Error();
  EXPECT_TRUE(kit->Rom() == image->Payload) << "the ROM does not hold the capsule's payload";
  const std::vector<JournalEntry> journal = kit->Journal();
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back(), (JournalEntry{L"FWUpdLcl.exe", PrivateKit, {L"-f", L"Mefw5M.BIN"}}));
  EXPECT_EQ(kit->BoardValue(L"MeVersion"), MeImageVersion(kit->File(L"Mefw5M.BIN")));

  // Once the update is over the window closes again, and the tool ends.
  tool.RequestClose();
  EXPECT_EQ(tool.WaitForExit(ExitTimeoutMs), std::optional<DWORD>(0)) << tool.Describe();
}

// Something the scenario does to the kit besides its board.
enum class KitFault {
  None,
  StaleReadOnlyAnswer,  // a read-only BIOSInfo.ini saying "fit", left from before
  CapsuleGone,          // the chosen capsule gone before Yes (a stick pulled)
};

struct FailureCase {
  const char* Name;
  const wchar_t* Capsule;
  BoardSettings Board;
  KitFault Fault;
  bool Asks;        // the ROM tool is asked about the board and the file
  bool Flashes;     // the ROM tool is asked to flash
  bool UpdatesMe;   // the ME update tool is run
  bool RomFlashed;  // the ROM holds the payload afterwards
};

BoardSettings Board(void (*Change)(BoardSettings&)) {
  BoardSettings board;
  Change(board);
  return board;
}

class FailedRun : public ToolRun, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedRun, ShowsTheFailureViewAndExitLeaves) {
  const FailureCase& c = GetParam();
  MeDriverValue driver(true);
  ASSERT_TRUE(driver.Ok());
  const auto kit = MakeScenarioKit(c.Board, {c.Capsule});
  ASSERT_TRUE(kit->Error().empty());
  const std::wstring capsule = kit->CapsulePath(c.Capsule);
  const std::wstring answer = kit->File(L"BIOSInfo.ini");
  if (c.Fault == KitFault::StaleReadOnlyAnswer) {
    const std::optional<Capsule> image = ReadCapsule(capsule);
    ASSERT_TRUE(image.has_value());
    ASSERT_TRUE(WriteFileBytes(answer, "[ROM Information]\r\nModel=" + image->Model +
                                           "\r\n[File Information]\r\nModel=" + image->Model +
                                           "\r\nCheckStatus=0\r\n"));
    ASSERT_TRUE(SetFileAttributesW(answer.c_str(), FILE_ATTRIBUTE_READONLY));
  }

  ToolProcess tool;
  ASSERT_NO_FATAL_FAILURE(StartWithFile(tool, *kit, capsule));
  if (c.Fault == KitFault::CapsuleGone) {
    ASSERT_TRUE(DeleteFileW(capsule.c_str()));
  }
  ASSERT_TRUE(tool.Click(L"Yes")) << tool.Error();
  ASSERT_TRUE(tool.WaitForView(ToolView::Failure, FailureTimeoutMs)) << tool.Error();

  if (c.RomFlashed) {
    const auto image = ReadCapsule(kit->CapsulePath(c.Capsule));
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(kit->Rom() == image->Payload) << "the ROM does not hold the capsule's payload";
  } else {
    EXPECT_EQ(kit->Rom(), KitCopy::OriginalRom);
  }
  EXPECT_EQ(kit->BoardValue(L"MeVersion"), L"11.8.50.3425");
  const std::wstring folder = kit->Folder();
  std::vector<JournalEntry> expected = StartUpRuns(PrivateKit);
  if (c.Asks) {
    expected = expected + CheckRuns(PrivateKit, PrivateCopyOf(capsule));
  }
  if (c.Flashes) {
    expected.push_back({L"Romgate.exe", PrivateKit, {L"-FlashBIOS", PrivateCopyOf(capsule)}});
  }
  if (c.UpdatesMe) {
    expected.push_back({L"FWUpdLcl.exe", PrivateKit, {L"-f", L"Mefw.BIN"}});
  }
  EXPECT_EQ(kit->Journal(), expected);

  ASSERT_TRUE(tool.Click(L"Exit")) << tool.Error();
  EXPECT_EQ(tool.WaitForExit(ExitTimeoutMs), std::optional<DWORD>(0)) << tool.Describe();
  SetFileAttributesW(answer.c_str(), FILE_ATTRIBUTE_NORMAL);
}

INSTANTIATE_TEST_SUITE_P(
    Kit, FailedRun,
    ::testing::Values(
        // A capsule for another board: refused before anything is flashed.
        FailureCase{"wrong_model", L"wrong model.cap", {}, KitFault::None, true, false, false, false},
        // A capsule whose payload does not match its checksum.
        FailureCase{"damaged", L"damaged.cap", {}, KitFault::None, true, false, false, false},
        // The ROM tool fails the flash: no ME update follows.
        FailureCase{"failed_flash", L"demo.cap", Board([](BoardSettings& b) { b.FlashResult = 5; }),
                    KitFault::None, true, true, false, false},
        // The ROM tool crashes during the flash.
        FailureCase{"crashed_flash", L"demo.cap", Board([](BoardSettings& b) { b.FlashCrash = true; }),
                    KitFault::None, true, true, false, false},
        // A check status the profile reader would read as 0.
        FailureCase{"non_numeric_check_status", L"demo.cap",
                    Board([](BoardSettings& b) { b.CheckStatusText = "FAIL"; }), KitFault::None, true, false,
                    false, false},
        // An answer without models must not pass the board check.
        FailureCase{"answer_without_models", L"demo.cap",
                    Board([](BoardSettings& b) { b.AnswerModels = false; }), KitFault::None, true, false, false,
                    false},
        // No capsule to copy: no tool is asked at all.
        // (An earlier "fit" left read-only in the kit folder no longer
        // matters: the answers are read in the run's private folder, and
        // ProgramsAndAnswersReplacedInTheKitFolderChangeNothing shows a
        // forged one there changes nothing.)
        FailureCase{"capsule_gone", L"demo.cap", {}, KitFault::CapsuleGone, false, false, false, false}),
    [](const ::testing::TestParamInfo<FailureCase>& Info) { return std::string(Info.param.Name); });

TEST_F(ToolRun, BrowseAndYesDoNothingDuringARun) {
  MeDriverValue driver(true);
  ASSERT_TRUE(driver.Ok());
  BoardSettings board;
  board.FlashSeconds = 6;
  const auto kit = MakeScenarioKit(board, {L"demo.cap", L"wrong model.cap"});
  ASSERT_TRUE(kit->Error().empty());
  const std::wstring capsule = kit->CapsulePath(L"demo.cap");
  const auto image = ReadCapsule(capsule);
  ASSERT_TRUE(image.has_value());

  ToolProcess tool;
  ASSERT_NO_FATAL_FAILURE(StartWithFile(tool, *kit, capsule));
  ASSERT_TRUE(tool.Click(L"Yes")) << tool.Error();
  // Right after Yes, before the flashing view hides Browse.
  ASSERT_TRUE(WaitUntil([&] { return !tool.Enabled(L"Yes"); }, 5000)) << tool.Describe();
  EXPECT_FALSE(tool.Enabled(L"Browse")) << tool.Describe();
  ASSERT_TRUE(tool.ClickEvenIfDisabled(L"Browse")) << tool.Error();
  ASSERT_TRUE(tool.ClickEvenIfDisabled(L"Yes")) << tool.Error();
  EXPECT_FALSE(WaitUntil([&] { return tool.ShowsDialog(); }, 2000)) << "Browse opened the file dialog";
  EXPECT_EQ(ToUtf8(tool.FileBoxText()), ToUtf8(capsule));

  ASSERT_TRUE(tool.WaitForView(ToolView::Completion, CompletionTimeoutMs)) << tool.Error();
  EXPECT_TRUE(kit->Rom() == image->Payload) << "the ROM does not hold the capsule's payload";
  const std::wstring folder = kit->Folder();
  const std::vector<JournalEntry> updateRuns = {
      {L"Romgate.exe", PrivateKit, {L"-FlashBIOS", PrivateCopyOf(capsule)}},
      {L"FWUpdLcl.exe", PrivateKit, {L"-f", L"Mefw.BIN"}},
  };
  EXPECT_EQ(kit->Journal(), StartUpRuns(PrivateKit) + CheckRuns(PrivateKit, PrivateCopyOf(capsule)) + updateRuns);
  ASSERT_TRUE(tool.Click(L"No")) << tool.Error();
  EXPECT_EQ(tool.WaitForExit(ExitTimeoutMs), std::optional<DWORD>(0)) << tool.Describe();
}

// A second copy, started while the first one flashes: it says so, touches
// nothing and ends with the code installers give for "another installation
// is running"; the first one completes with one flash.
TEST_F(ToolRun, ASecondCopyDuringAFlashSaysSoAndTouchesNothing) {
  MeDriverValue driver(true);
  ASSERT_TRUE(driver.Ok());
  BoardSettings board;
  board.FlashSeconds = 8;
  const auto kit = MakeScenarioKit(board, {L"demo.cap"});
  ASSERT_TRUE(kit->Error().empty());
  const std::wstring capsule = kit->CapsulePath(L"demo.cap");
  const auto image = ReadCapsule(capsule);
  ASSERT_TRUE(image.has_value());

  ToolProcess first;
  ASSERT_NO_FATAL_FAILURE(StartWithFile(first, *kit, capsule));
  ASSERT_TRUE(first.Click(L"Yes")) << first.Error();
  const std::wstring folder = kit->Folder();
  const JournalEntry flash{L"Romgate.exe", PrivateKit, {L"-FlashBIOS", PrivateCopyOf(capsule)}};
  ASSERT_TRUE(WaitUntil([&] { return !kit->Journal().empty() && kit->Journal().back() == flash; }, 60000))
      << "the flash did not start" << first.Describe();

  ToolProcess second;
  ASSERT_TRUE(second.Launch(folder)) << second.Error();
  ASSERT_TRUE(second.WaitForMessageBox(30000)) << second.Error();
  EXPECT_EQ(ToUtf8(second.MessageBoxes()), "BIOS update tool: Another BIOS update is already running.");
  EXPECT_EQ(second.View(), ToolView::Gone) << "the second copy opened its window";
  ASSERT_TRUE(second.CloseMessageBoxes());
  EXPECT_EQ(second.WaitForExit(ExitTimeoutMs), std::optional<DWORD>(1618)) << second.Describe();

  ASSERT_TRUE(first.WaitForView(ToolView::Completion, CompletionTimeoutMs)) << first.Error();
  EXPECT_TRUE(kit->Rom() == image->Payload) << "the ROM does not hold the capsule's payload";
  // The second copy ran no probe and asked no tool.
  const std::vector<JournalEntry> updateRuns = {flash, {L"FWUpdLcl.exe", PrivateKit, {L"-f", L"Mefw.BIN"}}};
  EXPECT_EQ(kit->Journal(), StartUpRuns(PrivateKit) + CheckRuns(PrivateKit, PrivateCopyOf(capsule)) + updateRuns);
  ASSERT_TRUE(first.Click(L"No")) << first.Error();
  EXPECT_EQ(first.WaitForExit(ExitTimeoutMs), std::optional<DWORD>(0)) << first.Describe();

  // With the first copy gone, a new one starts as usual.
  ToolProcess third;
  ASSERT_TRUE(third.Start(folder)) << third.Error();
  ASSERT_TRUE(third.WaitForView(ToolView::Start, 10000)) << third.Error();
  third.RequestClose();
  EXPECT_EQ(third.WaitForExit(ExitTimeoutMs), std::optional<DWORD>(0)) << third.Describe();
}

TEST_F(ToolRun, AKilledCopysFlashBlocksTheNextCopyUntilItEnds) {
  MeDriverValue driver(true);
  ASSERT_TRUE(driver.Ok());
  KilledDuringItsFlashThenStartedAgain(false);
}

TEST_F(ToolRun, ProgramsAndAnswersReplacedInTheKitFolderChangeNothing) {
  MeDriverValue driver(true);
  ASSERT_TRUE(driver.Ok());
  ReplacedKitFilesChangeNothing(false);
}

// The flash went through and the ME update after it did not: the BIOS is
// new, so the restart is still offered, and the text says what happened.
TEST_F(ToolRun, AFailedMeUpdateAfterAGoodFlashStillOffersTheRestart) {
  MeDriverValue driver(true);
  ASSERT_TRUE(driver.Ok());
  struct Case {
    const char* Name;
    int MeResult;
    bool RemoveMeTool;
  };
  const Case cases[] = {{"ME update fails", 7, false}, {"ME update tool missing", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    BoardSettings board;
    board.MeResult = c.MeResult;
    const auto kit = MakeScenarioKit(board, {L"demo.cap"});
    ASSERT_TRUE(kit->Error().empty());
    const std::wstring capsule = kit->CapsulePath(L"demo.cap");
    const auto image = ReadCapsule(capsule);
    ASSERT_TRUE(image.has_value());

    ToolProcess tool;
    ASSERT_NO_FATAL_FAILURE(StartWithFile(tool, *kit, capsule));
    if (c.RemoveMeTool) {
      // The tool runs the ME tool from its private copy (the kit's own is
      // never started after the start): that copy goes.
      wchar_t programData[MAX_PATH] = {};
      ASSERT_GT(GetEnvironmentVariableW(L"ProgramData", programData, MAX_PATH), 0u);
      WIN32_FIND_DATAW found = {};
      const std::wstring pattern = std::wstring(programData) + L"\\BIOSUpdate-*";
      const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
      ASSERT_NE(search, INVALID_HANDLE_VALUE);
      bool removed = false;
      do {
        const std::wstring copy = std::wstring(programData) + L"\\" + found.cFileName + L"\\FWUpdLcl.exe";
        removed = DeleteFileW(copy.c_str()) || removed;
      } while (FindNextFileW(search, &found));
      FindClose(search);
      ASSERT_TRUE(removed) << "no private copy of the ME tool";
    }
    ASSERT_TRUE(tool.Click(L"Yes")) << tool.Error();
    ASSERT_TRUE(tool.WaitForView(ToolView::Completion, CompletionTimeoutMs)) << tool.Error();
    const std::vector<std::string> screen = ReadScreen(tool.Window());
    EXPECT_NE(std::find(screen.begin(), screen.end(),
                        "text \"The BIOS was updated, but the ME firmware update failed. Restart the computer to "
                        "finish the BIOS update. Do you want to restart the computer?\""),
              screen.end())
        << "the view reads:" << ::testing::PrintToString(screen);
    EXPECT_TRUE(kit->Rom() == image->Payload) << "the ROM does not hold the capsule's payload";
    EXPECT_EQ(kit->BoardValue(L"MeVersion"), L"11.8.50.3425");
    ASSERT_TRUE(tool.Click(L"No")) << tool.Error();
    EXPECT_EQ(tool.WaitForExit(ExitTimeoutMs), std::optional<DWORD>(0)) << tool.Describe();
  }
}

// The chosen file is replaced right after the ROM tool checked it, as a sync
// client or another program of the user's could while the tool waits: the
// ROM tool checked and flashes the tool's private copy, so the board gets
// the checked capsule, and the copy's folder is gone after the run.
TEST_F(ToolRun, ACapsuleReplacedAfterTheCheckIsNotWhatIsFlashed) {
  MeDriverValue driver(true);
  ASSERT_TRUE(driver.Ok());
  BoardSettings board;
  // The stand-in replaces the file the user chose, not the copy it was handed.
  board.SwapTarget = ToUtf8(ScenarioFolder() + L"\\capsules\\demo.cap");
  board.SwapWith = "capsules\\demo large.cap";
  board.RecordCapsuleFolder = true;
  const auto kit = MakeScenarioKit(board, {L"demo.cap", L"demo large.cap"});
  ASSERT_TRUE(kit->Error().empty());
  const std::wstring capsule = kit->CapsulePath(L"demo.cap");
  ASSERT_EQ(ToUtf8(capsule), board.SwapTarget);
  const std::wstring swap = kit->CapsulePath(L"demo large.cap");
  // Same board, another firmware: the ROM tool's own checks would take it.
  const auto checked = ReadCapsule(capsule);
  const auto swapped = ReadCapsule(swap);
  ASSERT_TRUE(checked.has_value() && swapped.has_value());
  ASSERT_EQ(checked->Model, swapped->Model);
  ASSERT_NE(checked->Payload, swapped->Payload);

  ToolProcess tool;
  ASSERT_NO_FATAL_FAILURE(StartWithFile(tool, *kit, capsule));
  ASSERT_TRUE(tool.Click(L"Yes")) << tool.Error();
  ASSERT_TRUE(tool.WaitForView(ToolView::Completion, CompletionTimeoutMs)) << tool.Error();

  EXPECT_TRUE(kit->Rom() == checked->Payload) << "the board does not hold the checked capsule";
  const auto nowChosen = ReadCapsule(capsule);
  ASSERT_TRUE(nowChosen.has_value());
  EXPECT_EQ(nowChosen->Payload, swapped->Payload) << "the chosen file was not replaced";
  const std::wstring folder = kit->Folder();
  const std::vector<JournalEntry> journal = kit->Journal();
  const std::vector<JournalEntry> checks = CheckRuns(PrivateKit, PrivateCopy(L"demo.cap"));
  const std::vector<JournalEntry> afterCheck = {
      {L"Romgate.exe", PrivateKit, {L"SWAPPED", capsule, swap}},
      {L"Romgate.exe", PrivateKit, {L"-FlashBIOS", PrivateCopy(L"demo.cap")}},
      {L"FWUpdLcl.exe", PrivateKit, {L"-f", L"Mefw.BIN"}},
  };
  EXPECT_EQ(journal, StartUpRuns(PrivateKit) + checks + afterCheck);

  // The folder the copy lay in: under ProgramData, and only
  // SYSTEM and Administrators may write there. (Wine rebuilds a folder's
  // DACL from its Unix mode, so the test looks for any entry that lets
  // Everyone, Users or Authenticated Users write, not for an exact text.)
  const auto record = ReadFileBytes(kit->File(L"capsule-folder.txt"));
  ASSERT_TRUE(record.has_value());
  const std::string privateFolder = record->substr(0, record->find("\r\n"));
  // Its own folder inside the run's private folder.
  std::wstring folded = FromUtf8(privateFolder) + L"\\demo.cap";
  EXPECT_TRUE(FoldPrivatePath(folded) && folded == PrivateCopy(L"demo.cap")) << privateFolder;
  EXPECT_FALSE(FileExists(FromUtf8(privateFolder))) << "the private folder outlived the run";
  for (const char* trustee : {";WD)", ";BU)", ";AU)"}) {
    for (std::size_t at = record->find(trustee); at != std::string::npos; at = record->find(trustee, at + 1)) {
      const std::size_t open = record->rfind('(', at);
      const std::string ace = record->substr(open, at - open + 4);
      EXPECT_TRUE(ace.rfind("(A;", 0) != 0 || (ace.find("FA") == std::string::npos &&
                                                ace.find("GA") == std::string::npos &&
                                                ace.find("GW") == std::string::npos &&
                                                ace.find("FW") == std::string::npos))
          << "an entry lets others write: " << ace;
    }
  }
  ASSERT_TRUE(tool.Click(L"No")) << tool.Error();
  EXPECT_EQ(tool.WaitForExit(ExitTimeoutMs), std::optional<DWORD>(0)) << tool.Describe();
}

// A ROM tool that hands the flash to a child process and exits 0 at once:
// the ME update starts, and completion shows, only after the child wrote
// the ROM.
TEST_F(ToolRun, AFlashHandedToAChildIsWaitedForToItsEnd) {
  MeDriverValue driver(true);
  ASSERT_TRUE(driver.Ok());
  BoardSettings board;
  board.FlashInChild = true;
  board.FlashSeconds = 5;
  const auto kit = MakeScenarioKit(board, {L"demo.cap"});
  ASSERT_TRUE(kit->Error().empty());
  const std::wstring capsule = kit->CapsulePath(L"demo.cap");
  const auto image = ReadCapsule(capsule);
  ASSERT_TRUE(image.has_value());

  ToolProcess tool;
  ASSERT_NO_FATAL_FAILURE(StartWithFile(tool, *kit, capsule));
  ASSERT_TRUE(tool.Click(L"Yes")) << tool.Error();
  ASSERT_TRUE(tool.WaitForView(ToolView::Completion, CompletionTimeoutMs)) << tool.Error();
  EXPECT_TRUE(kit->Rom() == image->Payload) << "the ROM does not hold the capsule's payload";

  const std::wstring folder = kit->Folder();
  const std::wstring handed = PrivateCopyOf(capsule);
  const std::vector<JournalEntry> updateRuns = {
      {L"Romgate.exe", PrivateKit, {L"-FlashBIOS", handed}},
      {L"Romgate.exe", PrivateKit, {L"-FlashChild", handed}},
      {L"Romgate.exe", PrivateKit, {L"ROM-WRITTEN", kit->File(L"board.rom")}},
      {L"FWUpdLcl.exe", PrivateKit, {L"-f", L"Mefw.BIN"}},
      {L"FWUpdLcl.exe", PrivateKit, {L"ME-WRITTEN", MeImageVersion(kit->File(L"Mefw.BIN"))}},
  };
  EXPECT_EQ(kit->Journal(), StartUpRuns(PrivateKit) + CheckRuns(PrivateKit, handed) + updateRuns);
  ASSERT_TRUE(tool.Click(L"No")) << tool.Error();
  EXPECT_EQ(tool.WaitForExit(ExitTimeoutMs), std::optional<DWORD>(0)) << tool.Describe();
}

// A slow version probe: the window is there at once and says it is still
// checking; the file can be chosen; Yes waits for the probe's answer before
// any tool is asked, and the run then goes on with it.
TEST_F(ToolRun, ASlowProbeKeepsNeitherTheWindowNorTheChoiceWaiting) {
  MeDriverValue driver(true);
  ASSERT_TRUE(driver.Ok());
  BoardSettings board;
  board.HangIn = "Probe";
  board.HangSeconds = 20;
  const auto kit = MakeScenarioKit(board, {L"demo.cap"});
  ASSERT_TRUE(kit->Error().empty());
  const std::wstring capsule = kit->CapsulePath(L"demo.cap");
  const std::wstring folder = kit->Folder();

  ToolProcess tool;
  ASSERT_TRUE(tool.Start(folder, 10000)) << tool.Error();
  EXPECT_TRUE(WaitUntil(
      [&] {
        const auto screen = ReadScreen(tool.Window());
        return std::find(screen.begin(), screen.end(),
                         "text \"Checking the ME firmware version, please wait ...\"") != screen.end();
      },
      5000))
      << "the window does not say it is checking";
  ASSERT_TRUE(tool.ChooseFile(capsule)) << tool.Error();
  ASSERT_TRUE(tool.WaitForView(ToolView::FileChosen, 10000)) << tool.Error();
  ASSERT_TRUE(tool.Click(L"Yes")) << tool.Error();
  // The probe still hangs: no tool is asked meanwhile.
  const auto journalAtYes = kit->Journal();
  ASSERT_EQ(journalAtYes.size(), 2u) << "the probe answered before Yes; the test cannot tell anything";
  EXPECT_FALSE(WaitUntil([&] { return kit->Journal().size() > 2; }, 3000)) << "a tool ran before the probe answered";

  ASSERT_TRUE(tool.WaitForView(ToolView::Completion, CompletionTimeoutMs + 30000)) << tool.Error();
  const std::wstring handed = PrivateCopyOf(capsule);
  const std::vector<JournalEntry> updateRuns = {
      {L"Romgate.exe", PrivateKit, {L"-FlashBIOS", handed}},
      {L"FWUpdLcl.exe", PrivateKit, {L"-f", L"Mefw.BIN"}},
  };
  EXPECT_EQ(kit->Journal(), StartUpRuns(PrivateKit) + CheckRuns(PrivateKit, handed) + updateRuns);
  ASSERT_TRUE(tool.Click(L"No")) << tool.Error();
  EXPECT_EQ(tool.WaitForExit(ExitTimeoutMs), std::optional<DWORD>(0)) << tool.Describe();
}

TEST_F(ToolRun, WithoutTheMeDriverOnlyTheNoticeAndNoAreOffered) {
  MeDriverValue driver(false);
  ASSERT_TRUE(driver.Ok());
  const auto kit = MakeScenarioKit(BoardSettings{}, {});
  ASSERT_TRUE(kit->Error().empty());

  ToolProcess tool;
  ASSERT_TRUE(tool.Start(kit->Folder())) << tool.Error();
  ASSERT_TRUE(tool.WaitForView(ToolView::NoDriver, 10000)) << tool.Error();
  // The window is up after the pre-checks: without the driver no probe ran.
  EXPECT_EQ(kit->Journal(), std::vector<JournalEntry>{});

  ASSERT_TRUE(tool.Click(L"No")) << tool.Error();
  EXPECT_EQ(tool.WaitForExit(ExitTimeoutMs), std::optional<DWORD>(0)) << tool.Describe();
}

}  // namespace
}  // namespace e2e
